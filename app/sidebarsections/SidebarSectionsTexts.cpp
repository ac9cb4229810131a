#include "app/sidebarsections/SidebarSectionsTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SidebarSectionsTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            {"share.readOnly.title", "Questa cartella è condivisa con te in sola lettura"},
            {"share.readOnly.body",
             "“%@” non si può modificare qui (%@). Chiedi a chi ha condiviso la cartella il "
             "permesso di modificarla."},
            {"share.preview.titleFrom", "Condivisa con te da %@ — stai lavorando su un'anteprima"},
            {"share.preview.title", "Stai lavorando su un'anteprima"},
            {"share.preview.body",
             "Le foto di una cartella condivisa con te sono anteprime — gli originali "
             "restano sul computer del proprietario, e viaggiano solo le loro miniature. Le "
             "impostazioni di sviluppo e le valutazioni tornano a lui, ma ogni file che "
             "salvi da qui ha le dimensioni dell'anteprima, non la piena risoluzione."},
            {"zelko.preview.body",
             "Le foto di una libreria Zelko sono anteprime — gli originali restano nella "
             "libreria, sul computer dove Zelko la tiene. Valutazioni e impostazioni di "
             "sviluppo tornano a Zelko; per la piena risoluzione usa Richiedi originale "
             "(Zelko deve essere aperto con “Sincronizza questa libreria con il cloud” "
             "attivo)."},
            {"device.preview.body",
             "Le foto di una cartella caricata da un telefono o da un tablet sono anteprime "
             "di ~2048px — gli originali restano sul dispositivo. Le impostazioni di "
             "sviluppo e le valutazioni tornano a esso, ma ogni file che salvi da qui ha le "
             "dimensioni dell'anteprima, non la piena risoluzione."},
            {"share.received.from", "da %@"},
            {"device.received.previewsOnly",
             "Caricata da uno dei tuoi dispositivi. Queste sono anteprime di ~2048px, non i "
             "file originali: puoi sfogliarle, valutarle e svilupparle, e le modifiche "
             "tornano al dispositivo — ma non puoi esportare a piena risoluzione."},
            {"share.received.sharedBy", "Condivisa con te da %@."},
            {"share.received.previewsOnly",
             "Queste sono anteprime, non i file originali: puoi sfogliarle, valutarle e "
             "svilupparle, ma non esportarle a piena risoluzione."},
            {"share.received.readOnly",
             "Il proprietario ha condiviso questa cartella in sola lettura: le modifiche "
             "sono disattivate."},
            {"Read-only", "Sola lettura"},
            {"share.byMe.tooltip",
             "Condividi questa cartella tramite il cloud. Le persone che hai invitato "
             "vedono anteprime, valutazioni e impostazioni di sviluppo — i file originali "
             "restano su questo computer."},
            {"The copy of %@ on this computer is too old to open synced documents — its "
             "documents can be browsed here, not opened. Update %@ to open them.",
             "La copia di %@ su questo computer è troppo vecchia per aprire i documenti "
             "sincronizzati — i suoi documenti si possono sfogliare qui, non aprire. "
             "Aggiorna %@ per aprirli."},
            {"%@ is not installed on this computer — its documents can be browsed here, not "
             "opened.",
             "%@ non è installato su questo computer — i suoi documenti si possono "
             "sfogliare qui, non aprire."},
            {"Put photos online from Zelko to see them here",
             "Metti online delle foto da Zelko per vederle qui"},
            {"Put documents online from %@ to see them here",
             "Metti online dei documenti da %@ per vederli qui"},
            {"%lld documents", "%lld documenti"},
            {"1 document", "1 documento"},
            {"%lld libraries", "%lld librerie"},
            {"1 library", "1 libreria"},
            {"1 photo", "1 foto"},
            {"No libraries yet", "Ancora nessuna libreria"},
            {"No documents yet", "Ancora nessun documento"},
            {"Documents %@ syncs through the cloud. Double-click one to open it in %@.",
             "Documenti che %@ sincronizza tramite il cloud. Fai doppio clic su uno per "
             "aprirlo in %@."},
            {"%lld of %lld photos here", "%lld foto su %lld qui"},
            {"This collection is empty", "Questa raccolta è vuota"},
            {"%lld photos — none downloaded yet", "%lld foto — nessuna ancora scaricata"},
            {"1 photo — none downloaded yet", "1 foto — non ancora scaricata"},
            {"Previews appear here as they arrive from the cloud",
             "Le anteprime compaiono qui man mano che arrivano dal cloud"},
            {"Zelko library on %@. These are previews, not the original files: use Request "
             "Original for full resolution.",
             "Libreria Zelko su %@. Queste sono anteprime, non i file originali: usa "
             "Richiedi originale per la piena risoluzione."},
            {"Zelko library. These are previews, not the original files: use Request "
             "Original for full resolution.",
             "Libreria Zelko. Queste sono anteprime, non i file originali: usa Richiedi "
             "originale per la piena risoluzione."},
            {"Zelko collection set: shows the photos of every collection inside it.",
             "Gruppo di raccolte Zelko: mostra le foto di ogni raccolta che contiene."},
            {"Zelko collection.", "Raccolta Zelko."},
            {"Remove “%@” from the sidebar?", "Rimuovere “%@” dalla barra laterale?"},
            {"Nothing is deleted: the folder stays on the device that uploaded it and in "
             "the cloud, and the photos already downloaded stay on this computer. Only its "
             "row goes away. Edit ▸ Undo (Ctrl+Z) puts it back.",
             "Non si cancella niente: la cartella resta sul dispositivo che l'ha caricata e "
             "nel cloud, e le foto già scaricate restano su questo computer. Se ne va solo "
             "la sua riga. Modifica ▸ Annulla (Ctrl+Z) la rimette."},
            {"Nothing is deleted: %lld folders stop being listed here. They stay on the "
             "device that uploaded them and in the cloud, and the photos already downloaded "
             "stay on this computer. Edit ▸ Undo (Ctrl+Z) puts them back.",
             "Non si cancella niente: %lld cartelle non vengono più elencate qui. Restano "
             "sul dispositivo che le ha caricate e nel cloud, e le foto già scaricate "
             "restano su questo computer. Modifica ▸ Annulla (Ctrl+Z) le rimette."},
            {"Remove", "Rimuovi"},
            {"Stop participating in the folders shared by %@?",
             "Smettere di partecipare alle cartelle condivise da %@?"},
            {"You will lose access to %lld folders and the previews downloaded to this "
             "computer will be deleted. The owner keeps everything — nothing of theirs is "
             "removed. This can't be undone.",
             "Perderai l'accesso a %lld cartelle e le anteprime scaricate su questo "
             "computer saranno cancellate. Il proprietario tiene tutto — niente di suo "
             "viene tolto. Non si può annullare."},
            {"Stop participating in “%@”?", "Smettere di partecipare a “%@”?"},
            {"You will lose access to this folder and the previews downloaded to this "
             "computer will be deleted. The owner keeps everything — nothing of theirs is "
             "removed. This can't be undone.",
             "Perderai l'accesso a questa cartella e le anteprime scaricate su questo "
             "computer saranno cancellate. Il proprietario tiene tutto — niente di suo "
             "viene tolto. Non si può annullare."},
            {"Stop Participating", "Smetti di partecipare"},
            {"Remove from Sidebar", "Rimuovi dalla barra laterale"},
            {"Photos of this Zelko collection whose previews are already on this computer. "
             "The others appear as they download.",
             "Foto di questa raccolta Zelko le cui anteprime sono già su questo computer. "
             "Le altre compaiono man mano che si scaricano."},
            {"No documents", "Nessun documento"},
            {"Apps", "App"},
        });
}

}  // namespace quillmarsh::SidebarSectionsTexts
