#include "app/preferences/PreferencesTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::PreferencesTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            // The window.
            {"Settings", "Impostazioni"},
            {"Done", "Fine"},
            // The panes.
            {"Cloud Sync", "Sincronizzazione cloud"},
            {"Folders", "Cartelle"},
            {"Open With", "Apri con"},
            {"Cache", "Cache"},
            {"Display", "Schermo"},
            {"Editor", "Editor"},
            {"Print simulation", "Simulazione di stampa"},
            {"Plugins", "Plugin"},
            // Search: the index.
            {"Index photos in the background", "Indicizza le foto in background"},
            {"%lld of %lld photos indexed.", "%lld foto su %lld indicizzate."},
            {"Rebuild Index", "Ricostruisci l'indice"},
            {"The index is what makes the search field above the grid answer instantly: file "
             "names, capture date, camera and lens, rating, color label and XMP keywords, read "
             "once per photo and kept up to date as files change. It is built only from folders "
             "you have opened — nothing walks your disks on its own — and it pauses whenever you "
             "are working, whenever the thumbnail cache is busy, and whenever the computer gets "
             "hot. Rebuilding throws the whole thing away and starts again; nothing of yours is "
             "lost, only the reading has to be done a second time.",
             "L'indice è ciò che fa rispondere subito il campo di ricerca sopra la griglia: nomi "
             "dei file, data di scatto, fotocamera e obiettivo, valutazione, etichetta colore e "
             "parole chiave XMP, letti una volta per foto e tenuti aggiornati quando i file "
             "cambiano. Si costruisce solo dalle cartelle che hai aperto — niente percorre i tuoi "
             "dischi da solo — e si ferma ogni volta che stai lavorando, che la cache delle "
             "miniature è occupata e che il computer si scalda. Ricostruirlo butta via tutto e "
             "ricomincia; non perdi niente di tuo, solo la lettura va fatta una seconda volta."},
            // Search: the analysis.
            {"Analyze photo content on this computer",
             "Analizza il contenuto delle foto su "
             "questo computer"},
            {"%lld of %lld photos analyzed.", "%lld foto su %lld analizzate."},
            {"Rebuild AI Index", "Ricostruisci l'indice AI"},
            {"This is the part that looks at the pictures, running on this computer and nowhere "
             "else — no network, no account, nothing leaves the machine. It reads the words "
             "written inside a photo, whether there are faces, what a picture model recognises "
             "in it where one is installed, and a visual fingerprint that powers “Find Similar” "
             "in the right-click menu. It works on the thumbnails the program has already made — "
             "it never opens your originals — so a photo is analyzed shortly after its thumbnail "
             "exists, and photos whose thumbnail is not ready yet are simply looked at again "
             "later. It is the last thing in the queue: metadata first, and it stops whenever "
             "you are working. Rebuilding the AI index throws away only this analysis; names, "
             "dates and ratings stay where they are.",
             "Questa è la parte che guarda le immagini, e lavora su questo computer e da nessun "
             "altra parte — niente rete, niente account, niente esce dalla macchina. Legge le "
             "parole scritte dentro una foto, se ci sono volti, che cosa vi riconosce un modello "
             "delle immagini dove ce n'è uno installato, e un'impronta visiva che fa funzionare "
             "«Trova simili» nel menu del clic destro. Lavora sulle miniature che il programma ha "
             "già fatto — non apre mai i tuoi originali — così una foto viene analizzata poco "
             "dopo che esiste la sua miniatura, e le foto la cui miniatura non è ancora pronta "
             "vengono semplicemente riguardate più tardi. È l'ultima cosa in coda: prima i "
             "metadati, e si ferma ogni volta che stai lavorando. Ricostruire l'indice AI butta "
             "via solo questa analisi; nomi, date e valutazioni restano dove sono."},
            {"The recognized tags stay in this index unless you ask for them: %@ (also in the "
             "grid's right-click menu) writes them into the photo's XMP sidecar as keywords, "
             "where other photo programs read them. It only ever adds, never removes, and it "
             "never runs on its own.",
             "Le etichette riconosciute restano in questo indice finché non le chiedi: %@ "
             "(anche nel menu del clic destro della griglia) le scrive come parole chiave nel "
             "sidecar XMP della foto, dove le leggono "
             "gli altri programmi per foto. Aggiunge soltanto, non toglie mai, e non parte mai "
             "da sola."},
            // Search: people.
            {"Recognize people (on this computer only)",
             "Riconosci le persone (solo su questo computer)"},
            {"%lld of %lld analyzed photos scanned for people.",
             "%lld foto analizzate su %lld esaminate per le persone."},
            {"Rebuild People", "Ricostruisci le persone"},
            {"This one groups the faces in your photos so that the same person can be found in "
             "all of them, and given a name. It runs entirely on this computer: two small models "
             "in the program read the thumbnails that have already been made — never your "
             "originals — and turn each face into a list of numbers. Those numbers, and the "
             "names you give, stay on this computer: they are never uploaded, never synced, and "
             "never leave the machine, because a face is not the same kind of data as a "
             "keyword. A face has to be reasonably large in the thumbnail to be recognized at "
             "all; smaller ones are shown in the photo but left unassigned, because putting a "
             "face in the wrong group is worse than leaving it out. Rebuilding throws away the "
             "grouping and does it again, keeping the people you have named.",
             "Questa raggruppa i volti nelle tue foto, così la stessa persona si ritrova in tutte "
             "e le si può dare un nome. Lavora interamente su questo computer: due piccoli "
             "modelli nel programma leggono le miniature già fatte — mai i tuoi originali — e "
             "trasformano ogni volto in una lista di numeri. Quei numeri, e i nomi che dai, "
             "restano su questo computer: non vengono mai caricati, mai sincronizzati e non "
             "lasciano mai la macchina, perché un volto non è un dato dello stesso tipo di una "
             "parola chiave. Un volto deve essere abbastanza grande nella miniatura per essere "
             "riconosciuto; quelli più piccoli si vedono nella foto ma restano non assegnati, "
             "perché mettere un volto nel gruppo sbagliato è peggio che lasciarlo fuori. "
             "Ricostruire butta via il raggruppamento e lo rifà, tenendo le persone a cui hai "
             "dato un nome."},
            // Search: languages and the language model.
            {"Search languages", "Lingue della ricerca"},
            {"English", "Inglese"},
            {"The picture labels the analysis finds are searched by their English names and, "
             "through the program's own table, by their Italian ones; other languages would "
             "need a translation service, which this system does not have.",
             "Le etichette delle immagini che l'analisi trova si cercano con i loro nomi inglesi "
             "e, attraverso la tabella del programma, con quelli italiani; altre lingue "
             "richiederebbero un servizio di traduzione, che questo sistema non ha."},
            {"Interpret searches with the on-device language model",
             "Interpreta le ricerche con il modello linguistico sul dispositivo"},
            {"Needs a newer system. The search grammar reads your phrases, as it always has.",
             "Richiede un sistema più recente. La grammatica delle ricerche legge le tue frasi, "
             "come ha sempre fatto."},
            {"No on-device language model is available on this computer. The search grammar "
             "reads your phrases, as it always has.",
             "Su questo computer non c'è un modello linguistico sul dispositivo. La grammatica "
             "delle ricerche legge le tue frasi, come ha sempre fatto."},
            {"The on-device language model is turned off in the system settings.",
             "Il modello linguistico sul dispositivo è spento nelle impostazioni di sistema."},
            {"The on-device model is still downloading. It will work as soon as the system has "
             "finished.",
             "Il modello sul dispositivo si sta ancora scaricando. Funzionerà appena il sistema "
             "avrà finito."},
            {"With this on, a whole sentence works: “photos of the dog at the beach last "
             "summer”. The on-device model reads it — again, nothing leaves this computer — and "
             "turns it into the same filters you could have set by hand, translating your words "
             "into the English tags the analysis produced. It never delays anything: results "
             "appear immediately from the search grammar, and the model's reading replaces them "
             "a moment later only if it has one. With it off, or without a model, the search "
             "behaves exactly as it did before.",
             "Con questa attiva funziona una frase intera: «foto del cane in spiaggia l'estate "
             "scorsa». Il modello sul dispositivo la legge — anche qui niente lascia questo "
             "computer — e la trasforma negli stessi filtri che avresti potuto impostare a mano, "
             "traducendo le tue parole nelle etichette inglesi prodotte dall'analisi. Non "
             "ritarda mai niente: i risultati compaiono subito dalla grammatica delle ricerche, e "
             "la lettura del modello li sostituisce un momento dopo solo se ne ha una. Con "
             "questa spenta, o senza un modello, la ricerca si comporta esattamente come prima."},
        });
}

}  // namespace quillmarsh::PreferencesTexts
