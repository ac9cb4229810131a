/*
 * Supplies the Italian wording for the publishing windows and their errors, and turns a cloud
 * error into text to show. The two parts are tied together by the English text:
 * registerTranslations() files the cloud's standard descriptions under their English wording, and
 * cloudErrorText() looks them up by that same wording. The registration has to come first for the
 * lookup to find them.
 */
#include "app/publishing/PublishingTexts.hpp"

#include "platform/L10n.hpp"

namespace quillmarsh::PublishingTexts {

// Two sorts of key share the table. Most are the English text itself, so changing a word of the
// English in a window means changing the key here too, or the translation no longer matches. The
// dotted ones, such as "publish.error.busy", are identifiers and hold no English, so they can stay
// when the wording changes. Some texts are the same in both languages, such as "Album" and "OK",
// and are listed all the same.
void registerTranslations() {
    // Keys must match to the character, including "…", curly quotes, dashes and outer spaces;
    // adjacent literals join into one key. Placeholders carry no position numbers, so a
    // translation must keep their order and type: "%lld of %@ uploaded" becomes "%lld di %@
    // caricate", number first. Texts that begin or end with a space are pieces of a longer
    // message, and the space keeps the words apart. Singulars have entries of their own: keys
    // ending in ".one" write the 1 out and take no number, while their plurals take "%d".
    platform::L10n::addTexts(
        "it",
        {
            // The publish sheet.
            {"Publish Photos Online", "Pubblica foto online"},
            {"Share Gallery via Cloud", "Condividi la galleria via cloud"},
            {"Album title", "Titolo dell'album"},
            {"Album", "Album"},
            {"Photos", "Foto"},
            {"Access", "Accesso"},
            {"Web — %lld px JPEG", "Web — JPEG da %lld px"},
            {"Web previews — %lld px JPEG", "Anteprime web — JPEG da %lld px"},
            {"Full resolution JPEG", "JPEG a piena risoluzione"},
            {"Anyone with the link", "Chiunque abbia il link"},
            {"Invited people only", "Solo le persone invitate"},
            {"Open Privacy Settings", "Apri le impostazioni della privacy"},
            {"Blocked by the content filter", "Bloccata dal filtro dei contenuti"},
            {"Not verified — won't be published", "Non verificata — non sarà pubblicata"},
            {"Preparing…", "Preparazione…"},
            {"Development build: these photos are in the Development database. The link carries "
             "“&env=development” so this page can read them — it is not a link to send to anyone "
             "else.",
             "Versione di sviluppo: queste foto sono nel database Development. Il link contiene "
             "“&env=development” perché questa pagina possa leggerle — non è un link da mandare "
             "ad altri."},
            {"Cancel", "Annulla"},
            {"Copy Link", "Copia link"},
            {"Open Link", "Apri link"},
            {"Retry", "Riprova"},
            {"Publish", "Pubblica"},
            {"Done", "Fine"},
            {"Close", "Chiudi"},
            {"Anyone with the link opens the gallery in a web browser — no app, no account. The "
             "photos are stored on the cloud server and the page reads them from there. Anyone "
             "who finds the link can see them: unpublish from Share ▸ Published Galleries…",
             "Chiunque abbia il link apre la galleria in un browser web — senza app, senza "
             "account. Le foto sono conservate sul server cloud e la pagina le legge da lì. "
             "Chiunque trovi il link può vederle: ritirale da Condividi ▸ Gallerie pubblicate…"},
            {"Only people you invite with their cloud account can open it. Invite them from "
             "Share ▸ Published Galleries… once it's published.",
             "Possono aprirla solo le persone che inviti con il loro account cloud. Invitale da "
             "Condividi ▸ Gallerie pubblicate… una volta pubblicata."},
            {"Anyone you send the link to can view the photos in Quillmarsh, signed in to the "
             "same cloud service.",
             "Chiunque riceva il link può vedere le foto in Quillmarsh, con l'accesso allo stesso "
             "servizio cloud."},
            {"%lld photo", "%lld foto"},
            {"%lld photos", "%lld foto"},
            {"%lld of %@ uploaded", "%lld di %@ caricate"},
            {"Checking the photos for explicit content… %lld / %lld",
             "Controllo dei contenuti espliciti nelle foto… %lld / %lld"},
            {"No photo can be published: none has passed the content filter.",
             "Nessuna foto può essere pubblicata: nessuna ha superato il filtro dei contenuti."},
            {"Checking your cloud account…", "Verifica dell'account cloud…"},
            {"Publishing… keep this window open.", "Pubblicazione… tieni aperta questa finestra."},
            {"Published — link copied to the clipboard", "Pubblicata — link copiato negli appunti"},
            {"Published", "Pubblicata"},
            {"It's a web page: it opens in any browser, with no app.",
             "È una pagina web: si apre in qualsiasi browser, senza app."},
            {"Invited people only — invite them from Published Galleries.",
             "Solo le persone invitate — invitale da Gallerie pubblicate."},
            {"It's a cloud link: it opens in Quillmarsh.",
             "È un link cloud: si apre in Quillmarsh."},
            // The published galleries window.
            {"Published Galleries", "Gallerie pubblicate"},
            {"No published galleries", "Nessuna galleria pubblicata"},
            {"Select photos and choose Share ▸ Publish Photos Online… (Shift+Ctrl+P).",
             "Seleziona delle foto e scegli Condividi ▸ Pubblica foto online… (Maiusc+Ctrl+P)."},
            {"Unpublishing is permanent.", "Il ritiro è definitivo."},
            {"1 photo", "1 foto"},
            {"1 gallery", "1 galleria"},
            {"%lld galleries", "%lld gallerie"},
            {"Web %lld px", "Web %lld px"},
            {"Full resolution", "Piena risoluzione"},
            {"Original files", "File originali"},
            {"OK", "OK"},
            {"Couldn't change who can open “%@”", "Impossibile cambiare chi può aprire “%@”"},
            {"Invite someone to “%@”", "Invita qualcuno in “%@”"},
            {"Type the email address or phone number of their cloud account. They'll be able to "
             "open the gallery in Quillmarsh — view only.",
             "Scrivi l'indirizzo email o il numero di telefono del suo account cloud. Potrà aprire "
             "la galleria in Quillmarsh — solo in visione."},
            {"Invite", "Invita"},
            {"Invited %@", "Invitato %@"},
            {"They'll find “%@” in the cloud once they open the link.",
             "Troverà “%@” nel cloud quando aprirà il link."},
            {"Couldn't invite %@", "Impossibile invitare %@"},
            {"Republish “%@” as a cloud share?", "Ripubblicare “%@” come condivisione cloud?"},
            {"Its %@ will be downloaded from the old public copy and uploaded again as a cloud "
             "share, then the public copy is removed.",
             "Le sue %@ saranno scaricate dalla vecchia copia pubblica e caricate di nuovo come "
             "condivisione cloud, poi la copia pubblica sarà rimossa."},
            {"The link CHANGES: the old one stops working, so anyone you already sent it to will "
             "need the new one.",
             "Il link CAMBIA: il vecchio smette di funzionare, quindi chi l'ha già ricevuto avrà "
             "bisogno di quello nuovo."},
            {"Republish", "Ripubblica"},
            {"Starting…", "Avvio…"},
            {"Couldn't republish “%@”", "Impossibile ripubblicare “%@”"},
            {"The gallery is unchanged: the old link still works.",
             "La galleria è invariata: il vecchio link funziona ancora."},
            {"“%@” is now a cloud share", "“%@” ora è una condivisione cloud"},
            {"The old public gallery couldn't be removed (%@) and is still online. It stays in "
             "this list so you can try “Unpublish…” again.",
             "Non è stato possibile rimuovere la vecchia galleria pubblica (%@), che è ancora "
             "online. Resta in questo elenco perché tu possa riprovare “Ritira…”."},
            {"The new link is in the list. The old web link no longer works.",
             "Il nuovo link è nell'elenco. Il vecchio link web non funziona più."},
            {" will be removed from the public site. ", " saranno rimosse dal sito pubblico. "},
            {" will be removed from the cloud, including for anyone who already opened the "
             "share. ",
             " saranno rimosse dal cloud, anche per chi ha già aperto la condivisione. "},
            {"Unpublish “%@”?", "Ritirare “%@”?"},
            {"Unpublish %lld web galleries?", "Ritirare %lld gallerie web?"},
            {"Its %lld photo will be removed from the public site. ",
             "%lld foto sarà rimossa dal sito pubblico. "},
            {"Its %lld photos will be removed from the public site. ",
             "Le sue %lld foto saranno rimosse dal sito pubblico. "},
            {"%@ — %lld photos in all — will be removed from the public site. ",
             "%@ — %lld foto in tutto — saranno rimosse dal sito pubblico. "},
            {"Everything you have selected is already online: that is why this command would "
             "unpublish instead of publish.",
             "Tutto ciò che hai selezionato è già online: per questo il comando ritirerebbe "
             "invece di pubblicare."},
            {"The gallery and its %@", "La galleria e le sue %@"},
            {"Anyone with the link will no longer be able to open it. This can't be undone.",
             "Chi ha il link non potrà più aprirla. L'operazione non si può annullare."},
            {"Unpublish", "Ritira"},
            {"Couldn't unpublish “%@”", "Impossibile ritirare “%@”"},
            {"The gallery is still online and stays in this list so you can try again. “Remove "
             "from List Only” forgets it here without taking it offline.",
             "La galleria è ancora online e resta in questo elenco perché tu possa riprovare. "
             "“Togli solo dall'elenco” la dimentica qui senza toglierla dalla rete."},
            {"Remove from List Only", "Togli solo dall'elenco"},
            {"Remove “%@” from this list only?", "Togliere “%@” solo da questo elenco?"},
            {"The gallery stays online and anyone with the link can still open it. You will no "
             "longer be able to unpublish it from here; it can still be deleted with the cloud "
             "service's administration tools.",
             "La galleria resta online e chi ha il link può ancora aprirla. Non potrai più "
             "ritirarla da qui; si potrà ancora eliminare con gli strumenti di amministrazione "
             "del servizio cloud."},
            {"Link: %@", "Link: %@"},
            {"Remove from List", "Togli dall'elenco"},
            {"web link (legacy)", "link web (vecchio)"},
            {"public web page", "pagina web pubblica"},
            {"invited only", "solo invitati"},
            {"Retry Unpublish…", "Riprova a ritirare…"},
            {"Unpublish…", "Ritira…"},
            {"Unpublishing…", "Ritiro…"},
            {"Copied", "Copiato"},
            {"Invite…", "Invita…"},
            {"Republish…", "Ripubblica…"},
            {"Invite Someone…", "Invita qualcuno…"},
            {"Let Anyone with the Link View", "Consenti la visione a chiunque abbia il link"},
            {"Restrict to Invited People", "Limita alle persone invitate"},
            {"Republish as Cloud Share…", "Ripubblica come condivisione cloud…"},
            {"Remove from List Only…", "Togli solo dall'elenco…"},
            // The shared gallery window.
            {"Try Again", "Riprova"},
            {"Double-click a photo to open it.", "Fai doppio clic su una foto per aprirla."},
            {"Open", "Apri"},
            {"Save…", "Salva…"},
            // Errors.
            {"publish.error.unknownParticipant", "Il cloud non conosce un account per “%@”."},
            {"publish.error.contentNotVerified.one",
             "Non è stato pubblicato nulla: 1 foto non ha superato il filtro dei contenuti "
             "(segnalata come esplicita, o non è stato possibile controllarla)."},
            {"publish.error.contentNotVerified",
             "Non è stato pubblicato nulla: %d foto non hanno superato il filtro dei contenuti "
             "(segnalate come esplicite, o non è stato possibile controllarle)."},
            {"publish.error.busy",
             "È in corso la pubblicazione di un'altra galleria. Attendi che finisca."},
            {"publish.error.nothingToPublish", "Non ci sono foto da pubblicare."},
            {"publish.error.shareWithoutURL",
             "Il servizio cloud ha salvato la galleria ma non ha restituito un link di "
             "condivisione. Controlla che la condivisione sia attiva per questa app."},
            {"publish.error.wrongGeneration",
             "Questa galleria non è una condivisione cloud, quindi non ha opzioni di "
             "condivisione."},
            {"publish.error.nothingToMigrate",
             "Nessuna foto di questa galleria è stata scaricata dalla vecchia copia pubblica."},
            {"publish.export.cannotDecode", "Impossibile elaborare “%@”."},
            {"publish.export.cannotEncode", "Impossibile salvare “%@” come JPEG."},
            {"publish.export.cannotCopy", "Impossibile copiare “%@”: %@"},
            {"publish.error.network.retryAfter.one",
             "Il server ha chiesto di riprovare tra 1 secondo."},
            {"publish.error.network.retryAfter",
             "Il server ha chiesto di riprovare tra %d secondi."},
            {"publish.error.network",
             "Impossibile raggiungere il server. Controlla la connessione e riprova."},
            {"publish.error.quotaExceeded",
             "Spazio online insufficiente per pubblicare questa galleria."},
            {"publish.error.notSignedIn",
             "Per pubblicare serve un account cloud su questo computer. "},
            {"publish.error.cancelled", "La pubblicazione è stata annullata."},
            {"shared.error.noGallery",
             "Questa galleria non è più disponibile — chi l'ha condivisa potrebbe averla "
             "rimossa."},
            {"shared.error.noImage", "Non è stato possibile scaricare questa foto."},
            {"publish.gallery.untitled", "Galleria senza titolo"},
            {"share.dev.receiveHint",
             "Questa copia di Quillmarsh usa il database cloud Development. Se l'invito arriva "
             "da una copia pubblicata, si trova in Production e non si può aprire da qui."},
            // The cloud's own descriptions, shown inside the windows' messages.
            {"Internal error", "Errore interno"},
            {"Some items failed", "Alcuni elementi non sono riusciti"},
            {"Cannot connect to the cloud server", "Impossibile collegarsi al server cloud"},
            {"The connection was lost during the request",
             "La connessione si è interrotta durante la richiesta"},
            {"Unknown container", "Container sconosciuto"},
            {"The cloud server is unavailable", "Il server cloud non è disponibile"},
            {"Too many requests", "Troppe richieste"},
            {"Not signed in to this account", "Non collegato a questo account"},
            {"Permission denied", "Permesso negato"},
            {"Record not found", "Record non trovato"},
            {"Invalid arguments", "Argomenti non validi"},
            {"The record was changed on the server", "Il record è stato modificato sul server"},
            {"Unknown server schema version", "Versione dello schema del server sconosciuta"},
            {"Asset file not found", "File dell'asset non trovato"},
            {"Operation cancelled", "Operazione annullata"},
            {"Change token expired", "Token delle modifiche scaduto"},
            {"Another item of the request failed",
             "Un altro elemento della richiesta non è riuscito"},
            {"The zone is busy", "La zona è occupata"},
            {"Quota exceeded", "Quota superata"},
            {"Zone not found", "Zona non trovata"},
            {"Request or record too large", "Richiesta o record troppo grande"},
            {"The zone was purged", "La zona è stata eliminata"},
            {"Already shared", "Già condiviso"},
            {"The participant may need verification",
             "Il partecipante potrebbe dover essere verificato"},
            {"Unknown share link", "Link di condivisione sconosciuto"},
            {"The share was accepted before", "La condivisione era già stata accettata"},
            {"The share is not open to this user", "La condivisione non è aperta a questo utente"},
            {"The container is open for reading only", "Il container è aperto in sola lettura"},
            {"Cannot write the asset cache", "Impossibile scrivere la cache degli asset"},
            {"A stored record cannot be read", "Non si può leggere un record salvato"},
            {"Every session with the cloud database is busy",
             "Tutte le sessioni con il database cloud sono occupate"},
            // A web gallery address the settings file refused.
            {"cloud.json: webGalleryBaseURL must be an https: address (http: on this computer "
             "only) \u2014 no links to web galleries",
             "cloud.json: webGalleryBaseURL deve essere un indirizzo https: (http: solo su questo "
             "computer) \u2014 niente link alle gallerie web"},
        });
}

// Gives a cloud error as text for the user, in the interface language where the table has it. An
// error with code zoneNotFound and no description, for example, takes the standard text for that
// code; if that is "Zone not found", Italian shows "Zona non trovata". The function of the same
// name in PublishedGallerySync.cpp is a separate one that leaves the English as it is, for the log
// and for the search of isMissingIndexError().
std::string cloudErrorText(const platform::cloud::CloudError& error) {
    // The server's own description wins over the standard one, as it may say more. It is also less
    // likely to be in the table, which lists short fixed sentences: "Zone not found" has an entry,
    // the same words followed by a zone's name do not.
    const std::string english = error.description.empty()
                                    ? std::string(platform::cloud::defaultDescription(error.code))
                                    : error.description;
    // The English text is passed both as the key and as the second argument, because here the key
    // is itself readable wording, unlike the dotted keys of the table. Rewording a standard
    // description therefore needs the matching key in registerTranslations() changed with it.
    return platform::L10n::text(english, english);
}

}  // namespace quillmarsh::PublishingTexts
