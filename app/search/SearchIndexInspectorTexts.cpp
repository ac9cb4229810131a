/*
 * Adds one Italian table to the platform's text registry, in a single call and with no state of
 * its own. Each entry pairs an English sentence, which serves as the key, with its Italian
 * wording, so there are no separate identifiers to keep. The entries follow the order of the tab:
 * the photo's state, the stages and the whole index, the words and analysis, then the debug card.
 * A state's short title and its longer explanation are separate entries, so a new state needs two.
 */
#include "app/search/SearchIndexInspectorTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SearchIndexInspectorTexts {

// The wording depends on itself in places. The explanation of “Stale” quotes the button “Reindex
// This File”, and its Italian text quotes «Reindicizza questo file», so renaming the button means
// changing both entries in both languages. The state titles that describe the photo are feminine
// in Italian to agree with “foto”, as in “Indicizzata”, while “File mancante” describes the file.
void registerTranslations() {
    // A key has to match the English text character for character, including the single-character
    // “…”, the long dashes and the curly quotes. Long texts are split over adjacent literals that
    // the compiler joins without adding anything, so the space before a closing quote is part of
    // the sentence: without it “or the ” and “catalog” would become “or thecatalog”. A format such
    // as %lld must appear in the translation with the same type; only the text around it may
    // differ, as in “%lldpx” and “%lld px”.
    platform::L10n::addTexts(
        "it",
        {
            // The photo's state in the index.
            {"Reading the index…", "Lettura dell'indice…"},
            {"Not indexed", "Non indicizzata"},
            {"The index has never seen this file. It enters when its folder is opened or the "
             "catalog is rebuilt.",
             "L'indice non ha mai visto questo file. Ci entra quando si apre la sua cartella o "
             "si ricostruisce il catalogo."},
            {"Queued", "In coda"},
            {"The row exists but its metadata has not been read yet. The pump works in the "
             "background and stops while you are working.",
             "La riga esiste ma i suoi metadati non sono ancora stati letti. La pompa lavora in "
             "background e si ferma mentre stai lavorando."},
            {"Indexed", "Indicizzata"},
            {"Name, EXIF and sidecar are in the index: this photo answers to the search.",
             "Nome, EXIF e sidecar sono nell'indice: questa foto risponde alla ricerca."},
            {"Stale", "Da rileggere"},
            {"The file or its sidecar changed after it was indexed. The pump will read it "
             "again; “Reindex This File” puts it first.",
             "Il file o il suo sidecar sono cambiati dopo l'indicizzazione. La pompa lo "
             "rileggerà; «Reindicizza questo file» lo mette per primo."},
            {"Unavailable", "Non disponibile"},
            {"Its disk is not connected. The row is kept and switched off — it comes back by "
             "itself when the volume is mounted again.",
             "Il suo disco non è collegato. La riga resta, spenta — torna da sola quando il "
             "volume viene montato di nuovo."},
            {"File missing", "File mancante"},
            {"The row is in the index but the file is not on disk any more. It goes away at the "
             "next catalog reconciliation.",
             "La riga è nell'indice ma il file non è più sul disco. Se ne va alla prossima "
             "riconciliazione del catalogo."},
            {"Error", "Errore"},
            {"The metadata could not be read. The pump does not try again until the file "
             "changes.",
             "Non è stato possibile leggere i metadati. La pompa non ci riprova finché il file "
             "non cambia."},
            // The stages and the whole index.
            {"META — file name, EXIF, sidecar", "META — nome del file, EXIF, sidecar"},
            {"VISION — objects and scenes", "VISION — oggetti e scene"},
            {"OCR — text in the photo", "OCR — testo nella foto"},
            {"PEOPLE — who is in the photo", "PERSONE — chi c'è nella foto"},
            {"CAPTION — a sentence describing it", "DIDASCALIA — una frase che la descrive"},
            {"indexing…", "indicizzazione in corso…"},
            {"The whole index, not this photo: how many files have been read, how many have "
             "been through the on-device Vision analysis, and whether the background pump is "
             "running, off, or held back.",
             "L'intero indice, non questa foto: quanti file sono stati letti, quanti sono "
             "passati dall'analisi Vision sul dispositivo, e se la pompa in background è in "
             "funzione, spenta o trattenuta."},
            // The photo's words and analysis.
            {"capture_date as stored. Search by year, month name or time of day.",
             "capture_date come è salvata. Cerca per anno, nome del mese o momento del giorno."},
            {"Already written into the XMP sidecar", "Già scritta nel sidecar XMP"},
            {"%lldpx", "%lld px"},
            {"Not analyzed yet. The analysis runs after the metadata pass, on the thumbnail the "
             "app has already made — it never opens the original — and it stops while you are "
             "working.",
             "Non ancora analizzata. L'analisi lavora dopo la lettura dei metadati, sulla "
             "miniatura che l'app ha già fatto — non apre mai l'originale — e si ferma mentre "
             "stai lavorando."},
            // The debug card.
            {"FTS document (as stored)", "Documento FTS (come è salvato)"},
            {"Reindex This File", "Reindicizza questo file"},
            {"Index This File", "Indicizza questo file"},
        });
}

}  // namespace quillmarsh::SearchIndexInspectorTexts
