#include "app/sharing/SharingTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SharingTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            // A share link that opens nothing.
            {"The share link can't be opened", "Non è possibile aprire il link di condivisione"},
            {"This computer has no cloud account to open the link with. %@ Then open the link "
             "again.",
             "Questo computer non ha un account cloud con cui aprire il link. %@ Poi apri di nuovo "
             "il link."},
            {"The link is unknown, belongs to another cloud, or was not shared with your account.",
             "Il link è sconosciuto, appartiene a un altro cloud o non è stato condiviso con il "
             "tuo "
             "account."},
            // The folder menus' share commands.
            {"share.menu.share", "Condividi cartella…"},
            {"share.menu.options", "Opzioni di condivisione…"},
            {"share.menu.people", "Gestisci persone…"},
            {"share.menu.stop", "Interrompi condivisione"},
            {"share.menu.insideShare", "Condivisa come parte di “%@”"},
            {"share.menu.innerShare",
             "“%@” è condivisa a parte e non fa parte di questa condivisione"},
            {"share.menu.sharedWithMe", "Condivisa con te — solo il proprietario può condividerla"},
            {"share.menu.fromMyDevices", "Condividila dal computer dove sono le foto"},
            {"share.progress.sharing", "Condivido “%@”…"},
            {"share.progress.unsharing", "Riporto indietro “%@”…"},
            {"share.progress.preparing", "Preparazione…"},
            {"share.stop.title", "Interrompere la condivisione di “%@”?"},
            {"share.stop.message",
             "Tutte le persone che hai invitato perderanno l'accesso e la cartella torna nella tua "
             "libreria personale nel cloud. I tuoi file su questo computer non vengono toccati."},
            {"share.stop.confirm", "Interrompi condivisione"},
            {"share.stop.cancel", "Annulla"},
            {"share.error.title", "Non è stato possibile condividere “%@”"},
            {"share.error.stopTitle", "“%@” è ancora condivisa"},
            {"share.error.openPicker", "Non è stato possibile aprire le opzioni di condivisione"},
            {"share.alert.ok", "OK"},
            {"share.dev.title", "Questa è una condivisione di sviluppo"},
            {"share.dev.message",
             "Questa copia di Quillmarsh lavora nel database cloud di sviluppo (Development). Solo "
             "chi usa una build di sviluppo di Quillmarsh può aprire questo invito — una build di "
             "rilascio cerca in Production, non trova niente e il link non fa proprio nulla.\n\n"
             "Il link che consegni finisce con il segno “~development”, così potrai riconoscerlo "
             "in seguito. Il segno è nostro: il cloud lo ignora."},
            {"share.dev.continue", "Continua"},

            // The participants window.
            {"share.people.window", "“%@” — Condivisa con"},
            {"share.people.empty",
             "Non hai ancora invitato nessuno. Usa Opzioni di condivisione… per mandare un "
             "invito."},
            {"share.people.noShare",
             "Questa cartella risulta condivisa, ma il cloud non ha nessun invito per lei."},
            {"share.people.repair", "Ripara la condivisione"},
            {"share.people.link", "Link d'invito"},
            {"share.people.copy", "Copia"},
            {"share.people.invite", "Opzioni di condivisione…"},
            {"share.participant.unnamed", "Persona invitata"},
            {"share.status.pending", "Invito inviato"},
            {"share.status.accepted", "Accettato"},
            {"share.status.removed", "Rimosso"},
            {"share.status.unknown", "Sconosciuto"},
            {"share.permission.read", "Può vedere"},
            {"share.permission.write", "Può modificare"},
            {"share.dev.linkNote",
             "Condivisione di sviluppo: il “~development” in fondo è nostro — il cloud lo ignora. "
             "Solo una build di sviluppo di Quillmarsh può aprire questo link."},

            // The folder-share errors.
            {"share.error.notEnrolled",
             "“%@” non è ancora sincronizzata con il cloud. Aprila una volta con la "
             "sincronizzazione attiva, poi riprova."},
            {"share.error.fromMyDevices",
             "“%@” sta su un altro dei tuoi computer. Condividila da quel computer, dove sono le "
             "foto."},
            {"share.error.sharedWithMe",
             "“%@” è stata condivisa con te da qualcun altro. Solo il proprietario può "
             "condividerla."},
            {"share.error.insideShare",
             "Questa cartella fa già parte della cartella condivisa “%@”. Condividere una cartella "
             "condivide tutto ciò che contiene, quindi non può essere condivisa di nuovo da sola."},
            {"share.error.migration",
             "Non è stato possibile spostare la cartella nella sua zona condivisa (%@). Non si è "
             "perso niente — è ancora nella tua libreria personale."},
            {"share.error.unshare",
             "Non è stato possibile riportare la cartella nella tua libreria personale (%@). Non "
             "si è perso niente — quello che non si è spostato è ancora nella sua zona condivisa; "
             "scegli di nuovo Interrompi condivisione per finire."},
            {"share.error.repair",
             "Questa cartella risulta condivisa, ma il cloud non ha nessun invito per lei, e "
             "crearne uno non è riuscito (%@). Le tue foto non sono state toccate — riprova quando "
             "il cloud è raggiungibile."},
            {"share.error.syncUnavailable",
             "La sincronizzazione della libreria con il cloud è spenta, quindi non c'è ancora "
             "niente da condividere."},
            {"share.error.alreadyShared", "Questa cartella è già condivisa."},
            {"share.error.notShared", "Questa cartella non è condivisa."},
            {"share.error.noURL",
             "Il cloud ha salvato la condivisione ma non ha restituito un link. La condivisione "
             "potrebbe non essere abilitata per questo container cloud."},
            {"share.error.sensitiveContent",
             "Non è stato condiviso niente: questa cartella contiene foto che potrebbero essere "
             "esplicite e hai scelto di non condividerla."},
            {"share.error.busy",
             "Questa cartella è già in corso di condivisione o di ritiro. Riprova quando è "
             "finito."},
            {"share.error.unsavedRecords", "%lld record su %lld non sono stati copiati"},

            // The explicit-content check's sheet and alerts ("Cancel", "OK" and "Open
            // Privacy Settings" are the publishing table's, the same words there).
            {"Checking for explicit content", "Controllo dei contenuti espliciti"},
            {"Checking the photos for explicit content…",
             "Controllo delle foto per contenuti espliciti…"},
            {"The check runs entirely on this computer. Nothing is uploaded to do it.",
             "Il controllo avviene tutto su questo computer. Per farlo non si carica niente."},
            {"This is an automatic guess by the content filter, and it can be wrong in both "
             "directions. Look at the photos before you decide.",
             "È una stima automatica del filtro dei contenuti, e può sbagliare in entrambi i "
             "sensi. Guarda le foto prima di decidere."},
            {"Share Anyway", "Condividi comunque"},
            {"Stopping…", "Interruzione…"},
            {"” contains photos that may be explicit",
             "” contiene foto che potrebbero essere esplicite"},
            {" of ", " di "},
            {" photos in this folder were flagged.",
             " foto di questa cartella sono state segnalate."},
            {"” is about to be shared in the cloud: everyone you invite will see everything "
             "inside it.",
             "” sta per essere condivisa nel cloud: tutte le persone che inviti vedranno tutto ciò "
             "che contiene."},
            {"These photos can't be checked for explicit content",
             "Non è possibile controllare se queste foto hanno contenuti espliciti"},

            // The content filter's texts and notice.
            {"This copy of Quillmarsh can't run the content filter: no content model is "
             "installed. Nothing can be published from this copy.",
             "Questa copia di Quillmarsh non può usare il filtro dei contenuti: non c'è nessun "
             "modello dei contenuti installato. Da questa copia non si può pubblicare niente."},
            {"The content filter needs “Check photos for explicit content before publishing”, "
             "which is off in Settings ▸ Cloud. Turn it on to publish.",
             "Il filtro dei contenuti ha bisogno di “Controlla le foto per contenuti espliciti "
             "prima di pubblicarle”, che è spento in Impostazioni ▸ Cloud. Accendilo per "
             "pubblicare."},
            {"No preview of these photos could be read.",
             "Non è stato possibile leggere nessuna anteprima di queste foto."},
            {"The content filter couldn't analyze these photos.",
             "Il filtro dei contenuti non è riuscito ad analizzare queste foto."},
            {"The content filter didn't answer in time.",
             "Il filtro dei contenuti non ha risposto in tempo."},
            {" photo will be published", " foto sarà pubblicata"},
            {" photos will be published", " foto saranno pubblicate"},
            {" blocked by the content filter", " bloccate dal filtro dei contenuti"},
            {" could not be verified", " non verificabili"},
            {"Photos the filter flags as explicit are never published.",
             "Le foto che il filtro segnala come esplicite non vengono mai pubblicate."},
            {"Some photos were not published", "Alcune foto non sono state pubblicate"},
            {"Nothing was published", "Non è stato pubblicato niente"},
            {"Content filter", "Filtro dei contenuti"},
        });
}

}  // namespace quillmarsh::SharingTexts
