#include "app/shell/ShellTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::ShellTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            // The menus; "File" reads the same.
            {"Edit", "Modifica"},
            {"View", "Vista"},
            {"Share", "Condividi"},
            {"Go", "Vai"},
            {"Photo", "Foto"},
            {"Label", "Etichetta"},
            {"Transform", "Trasforma"},
            {"Help", "Aiuto"},
            // File.
            {"Settings…", "Impostazioni…"},
            {"Check for Updates…", "Controlla aggiornamenti…"},
            {"Quit", "Esci"},
            // Edit.
            {"Undo", "Annulla"},
            {"Redo", "Ripeti"},
            {"Undo %@", "Annulla %@"},
            {"Redo %@", "Ripeti %@"},
            // What undo names after "Undo ": the grid's, the viewer's and the
            // file commands' gestures.
            {"Set Rating", "Imposta valutazione"},
            {"Set Color Label", "Imposta etichetta colore"},
            {"Rotate", "Ruota"},
            {"Duplicate", "Duplica"},
            {"New Version", "Nuova versione"},
            {"Copy", "Copia"},
            {"Paste", "Incolla"},
            {"Select All", "Seleziona tutto"},
            {"Find…", "Trova…"},
            // View.
            {"Sort By", "Ordina per"},
            {"Ascending", "Crescente"},
            {"Descending", "Decrescente"},
            {"Folders First", "Prima le cartelle"},
            {"Name", "Nome"},
            {"Capture Date", "Data di scatto"},
            {"Date Modified", "Data di modifica"},
            {"File Size", "Dimensione file"},
            {"Rating", "Valutazione"},
            {"Color Label", "Etichetta colore"},
            {"Kind", "Tipo"},
            // Share.
            {"Publish Photos Online…", "Pubblica foto online…"},
            {"Publish / Unpublish Web…", "Pubblica / ritira dal web…"},
            {"Open Web Page in Browser", "Apri la pagina web nel browser"},
            {"Share Gallery via Cloud…", "Condividi la galleria via cloud…"},
            {"Share Current Folder via Cloud…", "Condividi la cartella corrente via cloud…"},
            {"Published Galleries…", "Gallerie pubblicate…"},
            // Go.
            {"Enclosing Folder", "Cartella superiore"},
            {"Back", "Indietro"},
            {"Forward", "Avanti"},
            // Photo.
            {"Duplicate (Alias)", "Duplica (alias)"},
            {"Edit Image...", "Modifica immagine..."},
            {"Open in Default App", "Apri con l'app predefinita"},
            {"Edit in %@", "Modifica in %@"},
            {"Copy RAW Settings", "Copia impostazioni RAW"},
            {"Paste RAW Settings", "Incolla impostazioni RAW"},
            {"Paste RAW Settings (Special)…", "Incolla impostazioni RAW (speciale)…"},
            {"Show XMP Data", "Mostra dati XMP"},
            {"Reset XMP Metadata", "Reimposta metadati XMP"},
            {"Export Recognized Tags to XMP…", "Esporta le etichette riconosciute in XMP…"},
            {"Export People to XMP…", "Esporta le persone in XMP…"},
            {"Convert…", "Converti…"},
            // Label.
            {"Red", "Rosso"},
            {"Yellow", "Giallo"},
            {"Green", "Verde"},
            {"Blue", "Blu"},
            {"Purple", "Viola"},
            {"None", "Nessuna"},
            // Transform; "Show in File Manager" comes with the sidebar's texts.
            {"Rotate Clockwise", "Ruota in senso orario"},
            {"Rotate Counter-Clockwise", "Ruota in senso antiorario"},
            // Help.
            {"Send Feedback…", "Invia feedback…"},
            {"Feedback Chat", "Chat di feedback"},
            // The toolbar's navigation and title.
            {"Go to parent folder (Ctrl+\u2191)", "Vai alla cartella superiore (Ctrl+\u2191)"},
            {"Top of this favourite", "Sei in cima a questo preferito"},
            {"Apps: ", "App: "},
            {"Search: ", "Ricerca: "},
            {"Search results", "Risultati della ricerca"},
            {"Language model understood: ", "Il modello linguistico ha capito: "},
            {"Understood: ", "Capito: "},
            {"Catalog: ", "Catalogo: "},
            {"Updating\u2026", "Aggiornamento\u2026"},
            {"Every file of these types in the project", "Ogni file di questi tipi nel progetto"},
            // The subfolders switch and the group menu.
            {"Show Subfolders", "Mostra sottocartelle"},
            {"Show Subfolders: showing images from subfolders",
             "Mostra sottocartelle: mostra anche le immagini delle sottocartelle"},
            {"Show Subfolders: showing only current folder",
             "Mostra sottocartelle: mostra solo la cartella corrente"},
            {"Group", "Raggruppa"},
            {"Group the grid into sections", "Raggruppa la griglia in sezioni"},
            {"By folder", "Per cartella"},
            {"Edited", "Modificate"},
            {"Not edited", "Non modificate"},
            {"Unknown device", "Dispositivo sconosciuto"},
            {"Date received", "Data di ricezione"},
            {"Thumbnail size: %lldpx (Ctrl++ / Ctrl+- o Super++ / Super+-)",
             "Dimensione miniature: %lldpx (Ctrl++ / Ctrl+- o Super++ / Super+-)"},
            // The count and its tally.
            {"%lld result", "%lld risultato"},
            {"%lld results", "%lld risultati"},
            {"%lld image", "%lld immagine"},
            {"%lld images", "%lld immagini"},
            {"%lld / %lld image", "%lld / %lld immagine"},
            {"%lld / %lld images", "%lld / %lld immagini"},
            {"\u00b7 %lld skipped", "\u00b7 %lld saltati"},
            {"%lld image shown", "%lld immagine mostrata"},
            {"%lld images shown", "%lld immagini mostrate"},
            {"%lld folder (not counted)", "%lld cartella (non contata)"},
            {"%lld folders (not counted)", "%lld cartelle (non contate)"},
            {"%lld XMP/ACR sidecar", "%lld sidecar XMP/ACR"},
            {"%lld XMP/ACR sidecars", "%lld sidecar XMP/ACR"},
            {"%lld file that is not an image", "%lld file che non è un'immagine"},
            {"%lld files that are not images", "%lld file che non sono immagini"},
            {"The sidebar counts PHOTOS instead \u2014 page documents (PDF, SVG, AI, EPS) "
             "excluded, subfolders included \u2014 so its number is a different number on "
             "purpose.",
             "La barra laterale conta invece le FOTO \u2014 documenti impaginati (PDF, SVG, AI, "
             "EPS) esclusi, sottocartelle incluse \u2014 quindi il suo numero è diverso di "
             "proposito."},
            // The "More" menu.
            {"More: check for updates, show or hide the log.",
             "Altro: controlla aggiornamenti, mostra o nascondi il registro."},
            {"Hide Log", "Nascondi registro"},
            {"Show Log", "Mostra registro"},
            // The grid area when the filters leave nothing.
            {"No items match the selected filters",
             "Nessun elemento corrisponde ai filtri selezionati"},
            {"Clear Filters", "Azzera filtri"},
        });
}

}  // namespace quillmarsh::ShellTexts
