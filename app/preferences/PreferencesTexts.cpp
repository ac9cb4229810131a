/*
 * Supplies the Italian wording for the preferences window, from its title and pane names to the
 * long explanations under the controls. The work is a single call that hands the localisation
 * layer one table for the language code "it", each row pairing an English text with its Italian
 * counterpart. No state is kept here and nothing is looked up or formatted here: the rows are
 * plain literals, and placeholders such as %lld and %@ pass through unfilled. The English half of
 * a row has to stay in step with the wording used for the window, so a change to one calls for a
 * change to the other.
 */
#include "app/preferences/PreferencesTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::PreferencesTexts {

// Takes no input and reports no result, so a caller learns nothing here about whether the texts
// were accepted. Each English text has one Italian form with its gender and number already fixed:
// "enrolled" becomes "iscritte" and "none" becomes "nessuna", both feminine, which suits folders
// ("cartelle") but would read wrongly beside a masculine noun. Before reusing a short row for
// another label, check that its Italian form agrees there. Singular and plural are separate rows,
// not a computed form: "1 folder" gives "1 cartella", while "%lld folders" gives "%lld cartelle".
void registerTranslations() {
    // Both halves of a row carry the same placeholders in the same order, because they have no
    // position numbers: in "%lld foto su %lld indicizzate.", 3 and 10 give "3 foto su 10
    // indicizzate.", and a translation that put the total first would swap the figures. Adjacent
    // literals join with nothing between them, so the space before a closing quote separates words
    // across source lines; without it "file " and "names" would become "filenames". Spaces or
    // commas at the outer ends, as in ", %lld with an XMP sidecar" or " (%@ of sidecar text)",
    // belong to the text and are repeated in the Italian.
    platform::L10n::addTexts(
        "it",
        {
            // The window.
            {"Settings", "Impostazioni"},
            {"Done", "Fine"},
            // The panes ("Cloud", "Cache" and "Editor" read the same in Italian) and the
            // cloud pane's section.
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
            {"This is the part that looks at the pictures: the picture models, running on "
             "this computer and nowhere else — no network, no account, nothing leaves the "
             "machine. It reads what is in a photo (the objects and scenes the installed "
             "models know, in English and Italian), the text written inside it, whether there "
             "are faces, and a visual fingerprint that powers “Find Similar” in the "
             "right-click menu. It works on the thumbnails the program has already made — it "
             "never opens your originals — so a photo is analyzed shortly after its thumbnail "
             "exists, and photos whose thumbnail is not ready yet are simply looked at again "
             "later. It is the last thing in the queue: metadata first, and it stops whenever "
             "you are working. Rebuilding the AI index throws away only this analysis; names, "
             "dates and ratings stay where they are.",
             "Questa è la parte che guarda le immagini: i modelli delle immagini, che "
             "lavorano su questo computer e da nessun altra parte — niente rete, niente "
             "account, niente esce dalla macchina. Legge che cosa c'è in una foto (gli "
             "oggetti e le scene che i modelli installati conoscono, in inglese e in "
             "italiano), il testo scritto dentro, se ci sono volti, e un'impronta visiva che "
             "fa funzionare «Trova simili» nel menu del clic destro. Lavora sulle miniature "
             "che il programma ha già fatto — non apre mai i tuoi originali — così una foto "
             "viene analizzata poco dopo che esiste la sua miniatura, e le foto la cui "
             "miniatura non è ancora pronta vengono semplicemente riguardate più tardi. È "
             "l'ultima cosa in coda: prima i metadati, e si ferma ogni volta che stai "
             "lavorando. Ricostruire l'indice AI butta via solo questa analisi; nomi, date e "
             "valutazioni restano dove sono."},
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
            // Cloud Sync, Folders, Open With, Cache, Display, Editor, Print simulation, Plugins.
            {"Turn on cloud sync?", "Attivare la sincronizzazione cloud?"},
            {"Every folder you browse from now on joins your cloud library, starting with "
             "the next one you open.",
             "Ogni cartella che sfogli d'ora in poi entra nella tua libreria cloud, a "
             "cominciare dalla prossima che apri."},
            {"Every folder you browse from now on joins your cloud library. “%@” is on the "
             "excluded list, so it starts with the next folder you open.",
             "Ogni cartella che sfogli d'ora in poi entra nella tua libreria cloud. “%@” è "
             "nell'elenco delle escluse, quindi si comincia dalla prossima cartella che "
             "apri."},
            {"Every folder you browse from now on joins your cloud library, starting right "
             "away with “%@”: ",
             "Ogni cartella che sfogli d'ora in poi entra nella tua libreria cloud, a "
             "cominciare subito da “%@”: "},
            {"1 photo", "1 foto"},
            {"%lld photos", "%lld foto"},
            {", %lld with an XMP sidecar", ", %lld con un sidecar XMP"},
            {" (%@ of sidecar text)", " (%@ di testo dei sidecar)"},
            {"What goes up now: one small record per photo — file name, size, dates, "
             "rating, label and the text of its XMP sidecar. ",
             "Cosa sale adesso: un piccolo record per foto — nome del file, dimensione, "
             "date, valutazione, etichetta e il testo del suo sidecar XMP. "},
            {"Right after each record: its thumbnails and a preview of up to %lld pixels, "
             "the mask of a masked photo, and a sidecar over %@ as a file of its own.",
             "Subito dopo ogni record: le sue miniature e un'anteprima fino a %lld pixel, "
             "la maschera di una foto mascherata e un sidecar oltre %@ come file a sé."},
            {"Right after each record: its thumbnails, the mask of a masked photo, and a "
             "sidecar over %@ as a file of its own. Previews stay on this computer "
             "(BTUploadsProxies).",
             "Subito dopo ogni record: le sue miniature, la maschera di una foto mascherata "
             "e un sidecar oltre %@ come file a sé. Le anteprime restano su questo computer "
             "(BTUploadsProxies)."},
            {"This uses the cloud storage of the account signed in on this computer: ",
             "Usa lo spazio cloud dell'account collegato su questo computer: "},
            {"Checking…", "Verifica…"},
            {"A library database from an earlier session is already on this computer (%lld "
             "folders, %lld photos): anything it still had to send resumes now.",
             "Su questo computer c'è già un database della libreria di una sessione "
             "precedente (%lld cartelle, %lld foto): quello che doveva ancora inviare "
             "riprende adesso."},
            {"You can pause uploads or exclude folders at any time. Turning sync off stops "
             "all traffic; it does not delete what is already in the cloud.",
             "Puoi sospendere i caricamenti o escludere cartelle in qualsiasi momento. "
             "Spegnere la sincronizzazione ferma tutto il traffico; non cancella ciò che è "
             "già nel cloud."},
            {"Without a usable cloud account the sync turns on but waits: nothing is sent "
             "until this computer has one. ",
             "Senza un account cloud utilizzabile la sincronizzazione si accende ma "
             "aspetta: non si invia niente finché questo computer non ne ha uno. "},
            {"Open in Default App", "Apri con l'app predefinita"},
            {"Off", "Spento"},
            {"Automatic (detect display)", "Automatica (rileva lo schermo)"},
            {"NanoVG", "NanoVG"},
            {"wgpu (soon)", "wgpu (in arrivo)"},
            {"Black start", "Inizio del nero"},
            {"Black gamma", "Gamma del nero"},
            {"Black maximum", "Massimo del nero"},
            {"Cyan", "Ciano"},
            {"Magenta", "Magenta"},
            {"Yellow", "Giallo"},
            {"Black", "Nero"},
            {"This service is not available.", "Questo servizio non è disponibile."},
            {"This control does not take that action.",
             "Questo controllo non esegue quell'azione."},
            {"Cancelled.", "Annullato."},
            {"Sync library with the cloud", "Sincronizza la libreria con il cloud"},
            {"Every folder you browse is enrolled in your cloud library and its photo "
             "records (metadata and XMP sidecar text) are uploaded. ",
             "Ogni cartella che sfogli entra nella tua libreria cloud e i record delle sue "
             "foto (metadati e testo dei sidecar XMP) vengono caricati. "},
            {" Turning this off stops all traffic; what is already in the cloud stays there.",
             " Spegnendola si ferma tutto il traffico; ciò che è già nel cloud resta lì."},
            {"Off: nothing is uploaded, no database is opened, no request is made. Turn it "
             "on to keep your browsed folders' metadata and XMP edits in the cloud (uses "
             "the storage of the cloud account signed in on this computer).",
             "Spenta: non si carica niente, non si apre nessun database, non si fa nessuna "
             "richiesta. Accendila per tenere nel cloud i metadati e le modifiche XMP delle "
             "cartelle che sfogli (usa lo spazio dell'account cloud collegato su questo "
             "computer)."},
            {"Cloud account", "Account cloud"},
            {"Library sync is not available in this build.",
             "La sincronizzazione della libreria non è disponibile in questa build."},
            {"Status", "Stato"},
            {"Storage", "Spazio"},
            {"Measuring…", "Misurazione…"},
            {"Refresh", "Aggiorna"},
            {"Pause uploads", "Sospendi i caricamenti"},
            {"Folders keep being scanned into the local database; nothing goes on the "
             "network until you resume.",
             "Le cartelle continuano a essere lette nel database locale; niente va in rete "
             "finché non riprendi."},
            {"Excluded folders", "Cartelle escluse"},
            {"None — every favorite and every folder you browse goes to the cloud.",
             "Nessuna — ogni preferito e ogni cartella che sfogli va nel cloud."},
            {"Add Folder…", "Aggiungi cartella…"},
            {"Exclude “%@”", "Escludi “%@”"},
            {"Excluded folders (and everything inside them) are skipped when you browse "
             "them. What they already sent to the cloud stays there.",
             "Le cartelle escluse (e tutto ciò che contengono) vengono saltate quando le "
             "sfogli. Quello che hanno già inviato al cloud resta lì."},
            {"Publishing", "Pubblicazione"},
            {"Content filter: active", "Filtro dei contenuti: attivo"},
            {"Content filter: not available — publishing is disabled",
             "Filtro dei contenuti: non disponibile — la pubblicazione è disattivata"},
            {"Check photos for explicit content before publishing",
             "Controlla le foto per contenuti espliciti prima di pubblicarle"},
            {"Before anything is published, each photo is checked on this computer by the "
             "content filter. Only photos it has checked and found not explicit are "
             "published; photos it flags, or that it could not check, are left out.",
             "Prima di pubblicare qualcosa, ogni foto viene controllata su questo computer "
             "dal filtro dei contenuti. Si pubblicano solo le foto che ha controllato e "
             "trovato non esplicite; le foto che segnala, o che non ha potuto controllare, "
             "restano fuori."},
            {"No library database yet — nothing from this computer has been synced.",
             "Ancora nessun database della libreria — niente di questo computer è stato "
             "sincronizzato."},
            {"Not measured", "Non misurato"},
            {"%lld folders", "%lld cartelle"},
            {"1 folder", "1 cartella"},
            {"%lld bytes", "%lld byte"},
            {"Originals on disk: %@ (not synced; sent only when another computer asks)",
             "Originali su disco: %@ (non sincronizzati; inviati solo quando un altro "
             "computer li chiede)"},
            {"In the cloud: metadata records only (a few KB per photo plus the sidecar "
             "text). This computer has no synced folders, so it uploads nothing of its own.",
             "Nel cloud: solo i record dei metadati (pochi KB per foto più il testo del "
             "sidecar). Questo computer non ha cartelle sincronizzate, quindi non carica "
             "niente di suo."},
            {"In the cloud: metadata records only (a few KB per photo plus the sidecar "
             "text). Thumbnails and previews are not uploaded by this build yet.",
             "Nel cloud: solo i record dei metadati (pochi KB per foto più il testo del "
             "sidecar). Miniature e anteprime non vengono ancora caricate da questa build."},
            {"In the cloud: ≈ %@ — %lld photos, %lld thumbnail levels (%@ of 4 per photo), "
             "%lld previews (estimate; metadata records not counted). When the queue is "
             "done: ≈ %@.",
             "Nel cloud: ≈ %@ — %lld foto, %lld livelli di miniature (%@ su 4 per foto), "
             "%lld anteprime (stima; record dei metadati non contati). Quando la coda sarà "
             "finita: ≈ %@."},
            {"Local database: %@", "Database locale: %@"},
            {"Remembered locations", "Posizioni ricordate"},
            {"Last folder opened", "Ultima cartella aperta"},
            {"No favourites in the sidebar yet.", "Ancora nessun preferito nella barra laterale."},
            {"Data", "Dati"},
            {"Application data", "Dati dell'applicazione"},
            {"Every folder above opens by path; the list says where the program goes at the "
             "next launch. Each folder is also remembered with the identity of its disk, so "
             "a folder on a disk that comes back is found again. A folder shown as locked "
             "is missing or cannot be read; nothing is removed from the list.",
             "Ogni cartella qui sopra si apre dal suo percorso; l'elenco dice dove va il "
             "programma al prossimo avvio. Ogni cartella è anche ricordata con l'identità "
             "del suo disco, così una cartella su un disco che torna viene ritrovata. Una "
             "cartella mostrata con il lucchetto manca o non si può leggere; niente viene "
             "tolto dall'elenco."},
            {"System Default", "Predefinita di sistema"},
            {"Other…", "Altro…"},
            {"Not installed", "Non installata"},
            {"%lld of %lld photos read for their text only.",
             "%lld foto su %lld lette solo per il testo."},
            {"Don't cache files smaller than", "Non mettere in cache i file più piccoli di"},
            {"Small images are usually thumbnails or caches of other apps; they are shown "
             "as they are. Below this size nothing is written to the thumbnail cache and "
             "nothing is queued to build one: the file is decoded straight from the "
             "original, which for a file this small is the faster of the two. RAW files and "
             "page documents (PDF, SVG, Illustrator, EPS) are never treated as small — "
             "those need the cache whatever they weigh.",
             "Le immagini piccole di solito sono miniature o cache di altre app; vengono "
             "mostrate come sono. Sotto questa dimensione non si scrive niente nella cache "
             "delle miniature e non si mette niente in coda per crearne una: il file viene "
             "decodificato direttamente dall'originale, che per un file così piccolo è la "
             "via più veloce delle due. I file RAW e i documenti a pagine (PDF, SVG, "
             "Illustrator, EPS) non sono mai trattati come piccoli — a quelli serve la "
             "cache qualunque sia il loro peso."},
            {"Clear Cache", "Svuota la cache"},
            {"Clearing throws away every thumbnail on disk. Nothing of yours is lost — "
             "photos, sidecars and edits are untouched — but every folder you open has to "
             "build its thumbnails again.",
             "Svuotarla butta via ogni miniatura su disco. Non perdi niente di tuo — foto, "
             "sidecar e modifiche restano intatti — ma ogni cartella che apri deve ricreare "
             "le sue miniature."},
            {"RAW preview color depth", "Profondità colore dell'anteprima RAW"},
            {"HDR highlights", "Alte luci HDR"},
            {"This system's displays show no extended range: highlights stay within SDR "
             "white, and the setting is kept for when they do. Exported files stay SDR.",
             "Gli schermi di questo sistema non mostrano una gamma estesa: le alte luci "
             "restano entro il bianco SDR, e l'impostazione resta per quando lo faranno. I "
             "file esportati restano SDR."},
            {"Highlights are clipped to SDR white.", "Le alte luci sono tagliate al bianco SDR."},
            {"The RAW preview always uses the 8-bit surface, on any display.",
             "L'anteprima RAW usa sempre la superficie a 8 bit, su qualsiasi schermo."},
            {"On a display with more than 8 bits per channel the RAW preview is drawn in "
             "deep color (floating-point surface in extended sRGB). The control updates "
             "itself when the window moves to the other display. The grid always stays at 8 "
             "bit.",
             "Su uno schermo con più di 8 bit per canale l'anteprima RAW è disegnata a "
             "colori profondi (superficie in virgola mobile in sRGB esteso). Il controllo "
             "si aggiorna da solo quando la finestra passa all'altro schermo. La griglia "
             "resta sempre a 8 bit."},
            {"Vectorscope", "Vettorscopio"},
            {"The wgpu backend is not in this build yet: for now the vectorscope stays drawn "
             "with Qt's painter. The setting is remembered and will switch to wgpu as soon as "
             "it ships.",
             "Il backend wgpu non è ancora in questa build: per ora il vettorscopio resta "
             "disegnato con il pittore di Qt. L'impostazione è ricordata e passerà a wgpu "
             "appena sarà disponibile."},
            {"No vectorscope: the space at the top of the panel goes back to the sliders.",
             "Nessun vettorscopio: lo spazio in cima al pannello torna ai cursori."},
            {"The vectorscope at the top of the RAW editor panel is drawn with Qt's painter. "
             "It always measures the current develop — same adjustments, same engine as the "
             "grid and the export.",
             "Il vettorscopio in cima al pannello dell'editor RAW è disegnato con il pittore "
             "di Qt. Misura sempre lo sviluppo corrente — stesse regolazioni, stesso motore "
             "della griglia e dell'esportazione."},
            {"Auto-rotate scans with AI", "Raddrizza le scansioni con l'AI"},
            {"Auto-rotate confidence", "Sicurezza del raddrizzamento automatico"},
            {"When a thumbnail is created, the program looks at the faces in the photo to "
             "tell whether it is upside down or sideways and straightens it in the sidecar, "
             "only when it is at least this sure. A photo without a face is left as it is. "
             "Each photo is checked once, and a rotation set by hand is never changed. "
             "Scans of film negatives can occasionally get a confident but wrong 180°: fix "
             "it with Ctrl+R or Shift+Ctrl+R.",
             "Quando si crea una miniatura, il programma guarda i volti nella foto per "
             "capire se è capovolta o di lato e la raddrizza nel sidecar, solo quando ne è "
             "almeno così sicuro. Una foto senza volti resta com'è. Ogni foto viene "
             "controllata una volta sola, e una rotazione impostata a mano non viene mai "
             "cambiata. Le scansioni di negativi possono ogni tanto ricevere un 180° sicuro "
             "ma sbagliato: correggilo con Ctrl+R o Maiusc+Ctrl+R."},
            {"The black-generation curve for \"CMYK separation\": black starts where "
             "min(C,M,Y) passes the start point, grows with the given gamma up to the "
             "maximum, and is subtracted from the three colors (UCR). The four inks compose "
             "in multiply, in printing order C → M → Y → K.",
             "La curva di generazione del nero per \"Separazione CMYK\": il nero comincia "
             "dove min(C,M,Y) supera il punto di inizio, cresce con la gamma data fino al "
             "massimo, ed è sottratto dai tre colori (UCR). I quattro inchiostri si "
             "compongono in moltiplica, nell'ordine di stampa C → M → Y → K."},
            {"Ink intensity", "Intensità degli inchiostri"},
            {"Reset Ink Intensities", "Ripristina le intensità degli inchiostri"},
            {"The intensity of each ink: 1.00 prints it as it is, 0 leaves the plate out, "
             "2.00 lays down twice the ink film. It changes the density of the same dots, "
             "so the whole tonal scale of that color gets darker or lighter together.",
             "L'intensità di ogni inchiostro: 1.00 lo stampa com'è, 0 lascia fuori la "
             "lastra, 2.00 stende un film d'inchiostro doppio. Cambia la densità degli "
             "stessi punti, così tutta la scala tonale di quel colore diventa più scura o "
             "più chiara insieme."},
            {"Scanning…", "Scansione…"},
            {"Scan OFX plugins", "Cerca i plugin OFX"},
            {"Finds and describes the OpenFX plugins in /usr/OFX/Plugins and in OFX/Plugins "
             "of your data folder; the ones that describe cleanly render in the editor's "
             "effects palette.",
             "Trova e descrive i plugin OpenFX in /usr/OFX/Plugins e in OFX/Plugins della "
             "tua cartella dei dati; quelli che si descrivono correttamente disegnano nella "
             "palette degli effetti dell'editor."},
            {"Turn On", "Attiva"},
            {"Reset to 1.00", "Ripristina a 1.00"},
            {"Stop excluding this folder", "Smetti di escludere questa cartella"},
            {"Choose an Application", "Scegli un'applicazione"},
            {"Choose", "Scegli"},
            {"Exclude", "Escludi"},
            {"Folders to leave out of the cloud library",
             "Cartelle da lasciare fuori dalla libreria cloud"},
            {"Edit in %@", "Modifica in %@"},
            {"Open With %@", "Apri con %@"},
            {"enrolled", "iscritte"},
            {"missing", "mancante"},
            {"none", "nessuna"},
            {"A double-click in the grid — and the \"Open With\" item in the contextual menu — "
             "hands the file to the application chosen here. \"System Default\" means whatever the "
             "file manager would use. \"Quillmarsh\" opens the built-in editor, which is where RAW "
             "files go unless you say otherwise; it handles TIFF, JPEG and HEIC too. The choice is "
             "remembered as the application's identifier, so it survives the app being moved or "
             "updated.",
             "Un doppio clic nella griglia — e la voce \"Apri con\" del menu contestuale — passa "
             "il "
             "file all'applicazione scelta qui. \"Predefinita di sistema\" indica quella che "
             "userebbe il file manager. \"Quillmarsh\" apre l'editor integrato, dove vanno i file "
             "RAW se non dici altrimenti; gestisce anche TIFF, JPEG e HEIC. La scelta è ricordata "
             "come identificatore dell'applicazione, così resta valida se l'app viene spostata o "
             "aggiornata."},
            {"Images", "Immagini"},
            {"JPEG, PNG, TIFF, HEIC and every other photo the grid shows",
             "JPEG, PNG, TIFF, HEIC e ogni altra foto che la griglia mostra"},
            {"RAW images", "Immagini RAW"},
            {"Camera RAW files (CR2, CR3, NEF, ARW, DNG…)",
             "File RAW delle fotocamere (CR2, CR3, NEF, ARW, DNG…)"},
            {"Vector documents", "Documenti vettoriali"},
            {"SVG, Illustrator, EPS and PostScript", "SVG, Illustrator, EPS e PostScript"},
            {"PDF documents", "Documenti PDF"},
            {"IDML and INDD — support for these files is coming later",
             "IDML e INDD — il supporto per questi file arriverà più avanti"},
            {"Layered images", "Immagini a livelli"},
            {"PSD and PSB — edited in Orvel or another image editor, never here",
             "PSD e PSB — si modificano in Orvel o in un altro editor di immagini, mai qui"},
        });
}

}  // namespace quillmarsh::PreferencesTexts
