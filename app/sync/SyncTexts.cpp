#include "app/sync/SyncTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::SyncTexts {

void registerTranslations() {
    platform::L10n::addTexts(
        "it",
        {
            {"This computer's cloud account comes from the settings file %@, which the "
             "cloud's administrator makes with \u201Ccloudctl user add --write-settings\u201D "
             "(see the cloudctl README).",
             "L'account cloud di questo computer viene dal file di impostazioni %@, che "
             "l'amministratore del cloud crea con \u201Ccloudctl user add "
             "--write-settings\u201D (vedi il README di cloudctl)."},
            {"Originals stay on this computer unless another computer asks for one: your own "
             "computers get it at once, someone you share a folder with once you approve the "
             "request.",
             "Gli originali restano su questo computer finché un altro computer non ne chiede "
             "uno: i tuoi computer lo ricevono subito, chi condivide una cartella con te dopo "
             "che hai approvato la richiesta."},
            {"Scanning %@", "Scansione di %@"},
            {"Comparing \u201C%@\u201D with the local library database.",
             "Confronto di \u201C%@\u201D con il database locale della libreria."},
            {"%lld left", "%lld da caricare"},
            {"1 photo to upload.", "1 foto da caricare."},
            {"%lld photos to upload.", "%lld foto da caricare."},
            {"%lld photos to upload. Large batches take a while \u2014 keep working; uploads run "
             "in the background and pick up where they left off after a restart.",
             "%lld foto da caricare. I lotti grandi richiedono tempo \u2014 continua a lavorare; "
             "i caricamenti vanno in sottofondo e riprendono da dove erano rimasti dopo un "
             "riavvio."},
            {"Sync error", "Errore di sincronizzazione"},
            {"Sync off", "Sincronizzazione spenta"},
            {"Cloud sync is off. Browsed folders stay on this computer; turn it on in Settings.",
             "La sincronizzazione cloud è spenta. Le cartelle sfogliate restano su questo "
             "computer; accendila nelle Impostazioni."},
            {"Synced", "Sincronizzato"},
            {"Nothing left to upload.", "Niente da caricare."},
            {"Paused", "In pausa"},
            {"Uploads are paused. Folders are still scanned into the local database, nothing "
             "goes on the network.",
             "I caricamenti sono in pausa. Le cartelle vengono ancora lette nel database "
             "locale, niente va in rete."},
            {"Could not be determined", "Non determinabile"},
            {"Signed in", "Collegato"},
            {"Restricted (parental controls or a device profile)",
             "Limitato (controllo parentale o un profilo del dispositivo)"},
            {"Not signed in \u2014 no cloud account on this computer. ",
             "Non collegato \u2014 nessun account cloud su questo computer. "},
            {"Temporarily unavailable \u2014 check your cloud account in Settings",
             "Temporaneamente non disponibile \u2014 controlla il tuo account cloud nelle "
             "Impostazioni"},
            {"Unknown", "Sconosciuto"},
            // Why the account could not be read: the settings file refused.
            {"cloud.json: not found \u2014 cloud sync off",
             "cloud.json: non trovato \u2014 sincronizzazione cloud spenta"},
            {"cloud.json: permissions too open \u2014 cloud sync off",
             "cloud.json: permessi troppo aperti \u2014 sincronizzazione cloud spenta"},
            {"cloud.json: cannot be read \u2014 cloud sync off",
             "cloud.json: non si può leggere \u2014 sincronizzazione cloud spenta"},
            {"cloud.json: not a settings file of this version \u2014 cloud sync off",
             "cloud.json: non è un file di impostazioni di questa versione \u2014 "
             "sincronizzazione cloud spenta"},
            {"cloud.json: the sqlite entry needs container and user",
             "cloud.json: la voce sqlite richiede container e user"},
            {"cloud.json: the postgresql entry needs dbname and user",
             "cloud.json: la voce postgresql richiede dbname e user"},
            {"cloud.json: a server on another host needs sslmode verify-full",
             "cloud.json: un server su un altro host richiede sslmode verify-full"},
            {"cloud.json: unknown backend \u2014 cloud sync off",
             "cloud.json: backend sconosciuto \u2014 sincronizzazione cloud spenta"},
            {"cloud.json: shareBaseURL must be a quillmarsh-cloud: or https: address",
             "cloud.json: shareBaseURL deve essere un indirizzo quillmarsh-cloud: o https:"},
        });
}

}  // namespace quillmarsh::SyncTexts
