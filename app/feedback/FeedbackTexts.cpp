#include "app/feedback/FeedbackTexts.hpp"

#include "app/feedback/FeedbackDelivery.hpp"
#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/PNWEFeedbackWindowModel.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::FeedbackTexts {

std::string text(std::string_view english) {
    return platform::L10n::text(english, english);
}

void registerTranslations() {
    using Model = PNWEFeedbackWindowModel;
    platform::L10n::addTexts(
        "it",
        {
            // The floating button and the palette.
            {"Send Feedback", "Invia feedback"},
            {"Send Feedback (drag to move)", "Invia feedback (trascina per spostare)"},
            {"Feedback", "Feedback"},
            {"Send us your feedback", "Inviaci il tuo feedback"},
            {std::string(feedbackIntroText),
             "Hai trovato un errore o hai un'idea? Scrivicelo qui: ogni segnalazione viene "
             "registrata e letta. Trascina o incolla schermate e file (PNG, JPEG, SVG; TIFF/HEIC "
             "diventano PNG). Un file .ai, .eps o .pdf viene inviato SIA come anteprima PNG SIA "
             "come originale compresso, così riceviamo il tuo vero file: fino a 6 allegati, al "
             "massimo 5 MB ciascuno."},
            {"Hide this message", "Nascondi questo messaggio"},
            {"Close", "Chiudi"},
            {"Describe a bug or idea… (Enter to send)",
             "Descrivi un errore o un'idea… (Invio per inviare)"},
            {"Attach images…", "Allega immagini…"},
            {"Paste image (Ctrl+V)", "Incolla immagine (Ctrl+V)"},
            {"Send", "Invia"},
            {"Attach", "Allega"},
            {"Images and documents", "Immagini e documenti"},
            {"Retry", "Riprova"},
            {"Sending failed — retry with the same text and attachments",
             "Invio non riuscito: riprova con lo stesso testo e gli stessi allegati"},
            {"Send text only", "Invia solo il testo"},
            {"Re-send just the message, without the attachments",
             "Invia di nuovo solo il messaggio, senza gli allegati"},
            {"Put this message back in the composer so nothing is lost",
             "Riporta questo messaggio nel campo di scrittura, così non si perde nulla"},
            {"⏳ queued", "⏳ in coda"},
            {"✓ sent", "✓ inviato"},
            {"✗ failed", "✗ non riuscito"},
            {" — click to remove", " — fai clic per rimuovere"},
            {"%lld report sending in the background", "%lld segnalazione in invio in background"},
            {"%lld reports sending in the background", "%lld segnalazioni in invio in background"},
            {"No feedback service is set up: %lld report waits on this computer.",
             "Nessun servizio di feedback configurato: %lld segnalazione resta su questo "
             "computer."},
            {"No feedback service is set up: %lld reports wait on this computer.",
             "Nessun servizio di feedback configurato: %lld segnalazioni restano su questo "
             "computer."},
            {"%lld of %lld attachments used", "%lld allegati usati su %lld"},
            {"Only %lld attachments per message — extra images were not added.",
             "Al massimo %lld allegati per messaggio: le immagini in più non sono state "
             "aggiunte."},
            {"A pasted image could not be encoded.",
             "Non è stato possibile codificare un'immagine incollata."},
            {"Only %lld attachments per message — “%@” was not added.",
             "Al massimo %lld allegati per messaggio: “%@” non è stato aggiunto."},
            {"Only %lld attachments per message — the dropped artwork was not added.",
             "Al massimo %lld allegati per messaggio: la grafica trascinata non è stata "
             "aggiunta."},
            {"That piece of artwork is too large to attach (over %lld MB).",
             "Questa grafica è troppo grande da allegare (oltre %lld MB)."},
            // The classic window.
            {"Tell us what happened", "Raccontaci cosa è successo"},
            {"Describe the problem or suggestion. Paste screenshots with Ctrl+V.",
             "Descrivi il problema o il suggerimento. Incolla le schermate con Ctrl+V."},
            {"Screenshots (Ctrl+V to paste — up to %1)",
             "Schermate (Ctrl+V per incollare, fino a %1)"},
            {"Paste screenshots here (Ctrl+V)", "Incolla qui le schermate (Ctrl+V)"},
            {"Remove", "Rimuovi"},
            {"Cancel", "Annulla"},
            {"Up to %lld screenshots per report — nothing was added.",
             "Al massimo %lld schermate per segnalazione: non è stato aggiunto nulla."},
            {"Up to %lld screenshots per report — %lld were not added.",
             "Al massimo %lld schermate per segnalazione: %lld non sono state aggiunte."},
            {std::string(Model::emptyReportText), "Aggiungi prima un messaggio o una schermata."},
            {std::string(Model::sendingText), "Invio…"},
            {std::string(Model::thanksText), "Grazie! Il tuo feedback è stato inviato."},
            {std::string(Model::offlineText),
             "Sei offline: il tuo feedback è in coda e verrà inviato automaticamente quando "
             "tornerai online."},
            {std::string(Model::refusedAlertText), "Impossibile inviare il feedback"},
            {"Your feedback is queued: %@.", "Il tuo feedback è in coda: %@."},
            {std::string(noServiceReason),
             "nessun servizio di feedback è configurato: resta su questo computer"},
            {std::string(misconfiguredReason), "l'indirizzo del servizio non è configurato bene"},
        });
}

}  // namespace quillmarsh::FeedbackTexts
