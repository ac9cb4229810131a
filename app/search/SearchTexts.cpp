/*
 * Supplies the Italian wording for the search feature, from query explanations and the search
 * field to the inspector and the keyword and people exports. The whole table goes to the
 * localization layer in one call, with the English text itself as the key, and no state is kept
 * here. SearchTagLocalizer::addLabelNames, for example, asks for "index words: " and appends the
 * labels it found.
 */
#include "app/search/SearchTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SearchTexts {

// Each pair holds the English key first and the Italian text second. A key has to equal the text
// used at the call, including curly quotes, the one-character ellipsis and spaces at either end,
// so rewording an English text means changing it in both places. As the key carries no context,
// every use of a text shares one translation: "off" is "spento" wherever it appears. Register the
// table before the first lookup that should come out in Italian.
void registerTranslations() {
    // Both sides of a pair need the same placeholders in the same order, because unnumbered %lld
    // and %@ take their arguments in sequence. With 120 and 5000, "%lld of %lld photos read"
    // becomes "120 foto su 5000"; a translation naming the total first would swap the numbers.
    // Singular and plural are separate keys, even where Italian has one form, as in "%lld foto".
    // Texts that begin with " · " or end in "added to " are fragments joined to others, so their
    // outer spaces must stay. Adjacent literals are joined without a space, so each piece carries
    // its own.
    platform::L10n::addTexts(
        "it",
        {
            // Explanations of a query.
            {"rating %lld+", "valutazione %lld+"},
            {"label %@", "etichetta %@"},
            {"portrait", "verticale"},
            {"landscape", "orizzontale"},
            {"square", "quadrata"},
            {"with text (OCR)", "con testo (OCR)"},
            {"with people", "con persone"},
            {"time of day: %@", "momento del giorno: %@"},
            {"text: %@", "testo: %@"},
            {"ignored: %@", "ignorate: %@"},
            {"ISO ~%lld", "ISO ~%lld"},
            {"format %@", "formato %@"},
            {"camera/lens “%@”", "fotocamera/obiettivo «%@»"},
            {"today", "oggi"},
            {"yesterday", "ieri"},
            {"this week", "questa settimana"},
            {"last week", "la settimana scorsa"},
            {"this month", "questo mese"},
            {"last month", "il mese scorso"},
            {"this year", "quest'anno"},
            {"last year", "l'anno scorso"},
            {"index words: ", "parole dell'indice: "},
            {"in %@ and its subfolders", "in %@ e nelle sue sottocartelle"},
            {"similar to %@", "simili a %@"},
            {"sorted by visual similarity (on-device Vision)",
             "ordinate per somiglianza visiva (Vision sul dispositivo)"},
            {"another device", "un altro dispositivo"},
            // The search field.
            {"Search (Ctrl+F) — understood: ", "Cerca (Ctrl+F) — capito: "},
            {"Search (Ctrl+F) — the language model understood: ",
             "Cerca (Ctrl+F) — il modello linguistico ha capito: "},
            {"Search (Ctrl+F). Try: dog, beach, cane, spiaggia, with text, people, 3 stars, red, "
             "october 2019, portrait, raw, iso 3200, f/1.4, 50mm, or part of a file name.",
             "Cerca (Ctrl+F). Prova: cane, spiaggia, dog, beach, con testo, persone, 3 stelle, "
             "rosso, ottobre 2019, verticale, raw, iso 3200, f/1.4, 50mm, o parte del nome di un "
             "file."},
            // The inspector.
            {"Search", "Cerca"},
            {"Search “%@”", "Cerca «%@»"},
            {"Searchable words", "Parole cercabili"},
            {"Every term the index will match for this photo. Click one to search it.",
             "Ogni termine che l'indice troverà per questa foto. Fai clic su uno per cercarlo."},
            {"File name", "Nome del file"},
            {"Keywords", "Parole chiave"},
            {"Camera / Lens", "Fotocamera / Obiettivo"},
            {"Date", "Data"},
            {"Rating / Label", "Valutazione / Etichetta"},
            {"Orientation", "Orientamento"},
            {"Kind", "Tipo"},
            {"Size / Resolution / Exposure", "Dimensione / Risoluzione / Esposizione"},
            {"Vision tags", "Etichette Vision"},
            {"Text (OCR)", "Testo (OCR)"},
            {"Caption", "Didascalia"},
            {"not yet", "non ancora"},
            {"nothing here", "niente qui"},
            {"done", "fatto"},
            {"done (from the cloud, %@)", "fatto (dal cloud, %@)"},
            {"off", "spento"},
            {"queued", "in coda"},
            {"never", "mai"},
            {"this computer", "questo computer"},
            {"analysis off", "analisi spenta"},
            {"analyzing…", "analisi in corso…"},
            {"up to date", "aggiornato"},
            {"after the metadata pass", "dopo la lettura dei metadati"},
            {"Index: %lld / %lld files", "Indice: %lld / %lld file"},
            {"Vision: %lld / %lld files", "Vision: %lld / %lld file"},
            {"indexing off", "indicizzazione spenta"},
            // An empty search result while the index is being built.
            {"The search index is still being built: %lld of %lld photos read so far, so more "
             "may match later.",
             "L'indice di ricerca è ancora in costruzione: finora lette %lld foto su %lld, "
             "altre potrebbero corrispondere più avanti."},
            {"The search index is still being built: %lld of %lld photos analyzed so far, so "
             "more may match later.",
             "L'indice di ricerca è ancora in costruzione: finora analizzate %lld foto su %lld, "
             "altre potrebbero corrispondere più avanti."},
            // Where the picture models cannot run.
            {"The picture models cannot run on this computer, so photos are not analyzed for "
             "what they show (objects, scenes and faces), and words such as “dog” or “beach” "
             "find nothing.",
             "I modelli delle immagini non possono funzionare su questo computer: le foto non "
             "vengono analizzate per ciò che mostrano (oggetti, scene e volti) e parole come "
             "«cane» o «spiaggia» non trovano nulla."},
            {"Auto-rotation is off: it needs the face models, which cannot run on this computer.",
             "La rotazione automatica è spenta: le servono i modelli dei volti, che non possono "
             "funzionare su questo computer."},
            {"The models come with the model helper, which needs Node.js and the helper's "
             "packages: run scripts/deps in the Quillmarsh source folder (scripts/run does it "
             "too), then restart Quillmarsh.",
             "I modelli arrivano con l'aiutante dei modelli, che richiede Node.js e i suoi "
             "pacchetti: esegui scripts/deps nella cartella dei sorgenti di Quillmarsh (lo fa "
             "anche scripts/run), poi riavvia Quillmarsh."},
            {"QUILLMARSH_MODEL_RUNNER names “%@”, which holds no model helper: set it to the "
             "absolute path of a tools/model-runner folder with its packages, or unset it, then "
             "restart Quillmarsh.",
             "QUILLMARSH_MODEL_RUNNER indica «%@», dove non c'è l'aiutante dei modelli: impostala "
             "sul percorso assoluto di una cartella tools/model-runner con i suoi pacchetti, o "
             "toglila, poi riavvia Quillmarsh."},
            {"Find Similar needs the picture models",
             "Trova simili richiede i modelli delle immagini"},
            {"%lld of %lld photos read for their text only.",
             "%lld foto su %lld lette solo per il testo."},
            {"not available: the picture models cannot run",
             "non disponibile: i modelli delle immagini non possono funzionare"},
            {"idle", "inattivo"},
            {"paused: thermal", "in pausa: temperatura"},
            {"paused: the grid is still loading", "in pausa: la griglia sta ancora caricando"},
            {"paused: you are using the app", "in pausa: stai usando l'app"},
            {"Select an image to see what the search index knows about it",
             "Seleziona un'immagine per vedere che cosa ne sa l'indice di ricerca"},
            {"On-device analysis (Vision)", "Analisi sul dispositivo (Vision)"},
            {"Photo content analysis is off (Settings ▸ Search).",
             "L'analisi del contenuto delle foto è spenta (Impostazioni ▸ Ricerca)."},
            {"Background indexing is off (Settings ▸ Search).",
             "L'indicizzazione in background è spenta (Impostazioni ▸ Ricerca)."},
            {"%lld faces", "%lld volti"},
            {"1 face", "1 volto"},
            {"fingerprint stored", "impronta salvata"},
            {"no fingerprint", "nessuna impronta"},
            {"Text read in the photo (OCR)", "Testo letto nella foto (OCR)"},
            {"No text found in this photo.", "Nessun testo trovato in questa foto."},
            {"Find Similar", "Trova simili"},
            {"Unnamed person", "Persona senza nome"},
            {"not grouped", "non raggruppato"},
            {"too small", "troppo piccolo"},
            {"Face of %lld px, recognizable.", "Volto di %lld px, riconoscibile."},
            {"Face of %lld px — too small to tell who it is, so it is left unassigned.",
             "Volto di %lld px — troppo piccolo per dire chi è, quindi resta non assegnato."},
            {"Not this person", "Non è questa persona"},
            {"Use as Cover", "Usa come copertina"},
            {"Debug", "Debug"},
            {"Copy Debug Info", "Copia le informazioni di debug"},
            {"The query grammar does not filter by this yet.",
             "La grammatica delle ricerche non filtra ancora per questo."},
            // The keyword export.
            {"Every recognized tag (%@ and above)", "Ogni etichetta riconosciuta (%@ e oltre)"},
            {"Only tags above %@", "Solo le etichette oltre %@"},
            {"Add recognized tags as keywords?",
             "Aggiungere le etichette riconosciute come parole chiave?"},
            {"Add Keywords", "Aggiungi parole chiave"},
            {"Cancel", "Annulla"},
            {"%lld photo", "%lld foto"},
            {"%lld photos", "%lld foto"},
            {"%lld new keyword", "%lld parola chiave nuova"},
            {"%lld new keywords", "%lld parole chiave nuove"},
            {" · %lld not analyzed yet", " · %lld non ancora analizzate"},
            {" · %lld read-only", " · %lld in sola lettura"},
            {"Recognition is not available on this system",
             "Il riconoscimento non è disponibile su questo sistema"},
            {"No image classifier is installed, so Quillmarsh recognizes no tags in photos and "
             "has none to add as keywords.",
             "Non è installato alcun classificatore di immagini: Quillmarsh non riconosce "
             "etichette nelle foto e non ne ha da aggiungere come parole chiave."},
            {"These photos have not been analyzed yet",
             "Queste foto non sono ancora state analizzate"},
            {"These photos are in a read-only shared folder",
             "Queste foto sono in una cartella condivisa in sola lettura"},
            {"Ask the owner of the share for editing access.",
             "Chiedi al proprietario della condivisione l'accesso in modifica."},
            {"0 new keywords", "0 parole chiave nuove"},
            {"%lld keyword added to ", "%lld parola chiave aggiunta a "},
            {"%lld keywords added to ", "%lld parole chiave aggiunte a "},
            {"Every tag above the chosen confidence was already in those sidecars.",
             "Ogni etichetta sopra la confidenza scelta era già in quei sidecar."},
            {"They are in the XMP sidecars now, next to the photos, where Lightroom and Bridge "
             "read them.",
             "Ora sono nei sidecar XMP, accanto alle foto, dove le leggono Lightroom e Bridge."},
            {"They are in the XMP sidecars now, next to the photos, where Lightroom, Bridge and "
             "Windows read them.",
             "Ora sono nei sidecar XMP, accanto alle foto, dove le leggono Lightroom, Bridge e "
             "Windows."},
            {"%lld photos have not been analyzed yet and were left alone.",
             "%lld foto non sono ancora state analizzate e sono rimaste com'erano."},
            {"%lld photos are in a read-only shared folder and were skipped.",
             "%lld foto sono in una cartella condivisa in sola lettura e sono state saltate."},
            {"%lld sidecars could not be changed and were left exactly as they were: %@",
             "%lld sidecar non si sono potuti modificare e sono rimasti esattamente com'erano: "
             "%@"},
            {"Writing keywords into the sidecars…", "Scrittura delle parole chiave nei sidecar…"},
            // The people export.
            {"%lld photos · %lld people", "%lld foto · %lld persone"},
            {" · %lld without a name", " · %lld senza nome"},
            {"The on-device face recognition runs in the background, after the thumbnails have "
             "been made, and it stops while you are working. It can be turned off in Settings ▸ "
             "Search.",
             "Il riconoscimento dei volti sul dispositivo lavora in background, dopo che le "
             "miniature sono pronte, e si ferma mentre stai lavorando. Si può spegnere in "
             "Impostazioni ▸ Ricerca."},
            {"Nobody here has a name yet", "Qui nessuno ha ancora un nome"},
            {"Only people you have named are written into the sidecar: give a group a name in "
             "the People section of the sidebar, or click a face in the viewer and answer “Who "
             "is this?”.",
             "Nel sidecar vengono scritte solo le persone a cui hai dato un nome: dai un nome a "
             "un gruppo nella sezione Persone della barra laterale, oppure fai clic su un volto "
             "nel visore e rispondi a «Chi è?»."},
            {"Write the recognized people into the sidecars?",
             "Scrivere le persone riconosciute nei sidecar?"},
            {"The face rectangles go into the photo's XMP sidecar in the two schemas that other "
             "programs read — MWG (Lightroom, Bridge, Apple Photos) and Microsoft Photo "
             "(Windows). Regions that are already there are left alone and nothing else in the "
             "sidecar changes.\n\nThis cannot be undone from Quillmarsh: to remove a region "
             "afterwards, delete it in Lightroom.",
             "I rettangoli dei volti vanno nel sidecar XMP della foto, nei due schemi che leggono "
             "gli altri programmi — MWG (Lightroom, Bridge, Apple Photos) e Microsoft Photo "
             "(Windows). Le regioni già presenti restano come sono e nient'altro nel sidecar "
             "cambia.\n\nNon si può annullare da Quillmarsh: per togliere una regione in "
             "seguito, eliminala in Lightroom."},
            {"Write People", "Scrivi le persone"},
            {"Also add the names as keywords (dc:subject)",
             "Aggiungi i nomi anche come parole chiave (dc:subject)"},
            {"Writing the people into the sidecars…", "Scrittura delle persone nei sidecar…"},
            {"0 new people", "0 persone nuove"},
            {"%lld people written into %lld photos", "%lld persone scritte in %lld foto"},
            {"Every recognized person was already in those sidecars.",
             "Ogni persona riconosciuta era già in quei sidecar."},
            {"%lld photos have faces that nobody has named yet and were left alone.",
             "%lld foto hanno volti a cui nessuno ha ancora dato un nome e sono rimaste "
             "com'erano."},
        });
}

}  // namespace quillmarsh::SearchTexts
