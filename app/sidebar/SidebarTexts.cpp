#include "app/sidebar/SidebarTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SidebarTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            // The headers.
            {"Catalog", "Catalogo"},
            {"Filter", "Filtro"},
            {"Collapse or expand the Catalog section (Alt-click: clear catalog selection)",
             "Comprimi o espandi la sezione Catalogo (Alt-clic: annulla la selezione del "
             "catalogo)"},
            {"Collapse or expand the Filter section (Alt-click: clear all filters)",
             "Comprimi o espandi la sezione Filtro (Alt-clic: togli tutti i filtri)"},
            // The favourites.
            {"Favorites", "Preferiti"},
            {"Add Folder…", "Aggiungi cartella…"},
            {"Show in File Manager", "Mostra nel file manager"},
            {"Publish Folder Online…", "Pubblica la cartella online…"},
            {"Remove from Favorites", "Rimuovi dai Preferiti"},
            // A favourite's row: its subtitle, help and symbols.
            {"photo", "foto"},
            {"Disk not connected", "Disco non collegato"},
            {"This favourite lives on an external disk that is not connected. Reconnect it "
             "and the folder comes back by itself — nothing was removed.",
             "Questo preferito si trova su un disco esterno non collegato. Ricollegalo e la "
             "cartella torna da sola: non è stato rimosso nulla."},
            {"Photos in this cloud folder and its subfolders. “11/26” means 26 photos, 11 "
             "of them already downloaded to this computer; the rest arrive on their own.",
             "Foto di questa cartella del cloud e delle sue sottocartelle. “11/26” vuol dire "
             "26 foto, 11 delle quali già scaricate su questo computer; le altre arrivano da "
             "sole."},
            {"Photos in this folder and its subfolders. Page documents (PDF, SVG, AI, EPS) "
             "are not counted, so this can be lower than the grid's image count.",
             "Foto di questa cartella e delle sue sottocartelle. I documenti impaginati (PDF, "
             "SVG, AI, EPS) non sono contati, quindi il numero può essere minore di quello "
             "delle immagini della griglia."},
            {"Caching thumbnails in this folder…", "Preparazione delle miniature della cartella…"},
            {"On an external disk", "Su un disco esterno"},
            {"External disk not connected", "Disco esterno non collegato"},
            {"Shared with other people via the cloud",
             "Condivisa con altre persone tramite il cloud"},
            // The menus of the shared-content sections under the favourites.
            {"Open", "Apri"},
            {"Refresh sharing status", "Aggiorna lo stato della condivisione"},
            {"Sharing Options…", "Opzioni di condivisione…"},
            {"Shared With…", "Condivisa con…"},
            {"Stop Sharing", "Interrompi la condivisione"},
            {"Stop Participating…", "Smetti di partecipare…"},
            {"Stop Participating in All Shared Folders…",
             "Smetti di partecipare a tutte le cartelle condivise…"},
            {"Remove from Sidebar…", "Rimuovi dalla barra laterale…"},
            // The people the search index recognised.
            {"People", "Persone"},
            {"No one recognized yet.", "Ancora nessuno riconosciuto."},
            {"Unnamed person", "Persona senza nome"},
            {"Name", "Nome"},
            {"Rename…", "Rinomina…"},
            {"Merge into…", "Unisci a…"},
            {"Hide", "Nascondi"},
            {"Use as Cover", "Usa come copertina"},
            // The path bar.
            {"Computer", "Questo computer"},
            {"Copy Path", "Copia percorso"},
            // The facet sections.
            {"filterPanel.title.File Type", "Tipo di file"},
            {"filterPanel.title.Date Created", "Data di creazione"},
            {"filterPanel.title.Date Modified", "Data di modifica"},
            {"filterPanel.title.Orientation", "Orientamento"},
            {"filterPanel.title.Aspect Ratio", "Proporzioni"},
            {"filterPanel.title.Color Mode", "Modalità colore"},
            {"filterPanel.title.Color Profile", "Profilo colore"},
            {"filterPanel.title.File Size", "Dimensione del file"},
            {"filterPanel.title.Resolution", "Risoluzione"},
            // The types' and the facets' values.
            {"filterPanel.value.%@ image", "Immagine %@"},
            {"filterPanel.value.%@ document", "Documento %@"},
            {"filterPanel.value.Folder", "Cartella"},
            {"filterPanel.value.Other", "Altro"},
            {"filterPanel.value.Landscape", "Orizzontale"},
            {"filterPanel.value.Portrait", "Verticale"},
            {"filterPanel.value.Square", "Quadrata"},
            {"filterPanel.value.Unknown", "Sconosciuto"},
            {"filterPanel.value.Grayscale", "Scala di grigi"},
            {"filterPanel.value.No Color Mode", "Nessuna modalità colore"},
            {"filterPanel.value.Invalid", "Non valido"},
            {"filterPanel.value.Untagged", "Senza profilo"},
            // The date rows.
            {"Today", "Oggi"},
            {"Yesterday", "Ieri"},
            {"Last 7 Days", "Ultimi 7 giorni"},
            {"This Month", "Questo mese"},
            {"Last Month", "Il mese scorso"},
            {"This Year", "Quest'anno"},
            {"Last Year", "L'anno scorso"},
        });
}

}  // namespace quillmarsh::SidebarTexts
