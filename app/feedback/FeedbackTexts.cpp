/*
 * Translates the words of the feedback screens, looked up by their English text, and registers the
 * Italian ones. Fixed wording needs a single lookup. A reason kept in English with its values
 * already filled in matches no key, so its pattern is recognised, the values are taken out, and
 * the translated pattern is filled with them again. The translations go into the L10n tables, so
 * registration must come before any lookup that is to find them. A reason with values is
 * translated only if its pattern is both in the list of stored patterns and a key of the table.
 */
#include "app/feedback/FeedbackTexts.hpp"

#include <optional>
#include <regex>
#include <span>
#include <vector>

#include "app/feedback/FeedbackDelivery.hpp"
#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/PNWEFeedbackWindowModel.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::FeedbackTexts {

namespace {

// The reasons kept with their values in them.
constexpr std::string_view storedPatterns[] = {
    PNWEFeedbackChatVM::rejectedAttachmentReason, FeedbackAnswerReason::networkError,
    FeedbackAnswerReason::busy, FeedbackAnswerReason::keyRefused, FeedbackAnswerReason::rejected};

// The values of `pattern`'s "%@" (any text) and "%lld" (digits) in `said`,
// in order, when `said` is `pattern` filled; none otherwise.
std::optional<std::vector<std::string>> patternValues(std::string_view pattern,
                                                      std::string_view said) {
    // The pattern is rewritten as a regular expression with one group for each placeholder. "HTTP
    // (%lld)%@" becomes "HTTP \((-?[0-9]+)\)(.*)", which splits "HTTP (503) later" into "503" and
    // " later".
    std::string expression;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const std::string_view rest = pattern.substr(at);
        if (rest.starts_with("%@")) {
            // The group also accepts nothing, so a pattern ending in "%@" still matches when its
            // value was empty. That value is returned as an empty string and keeps its place in
            // the list.
            expression += "(.*)";
            // Together with the loop's own step this passes both characters of "%@"; the longer
            // "%lld" below needs three extra steps for its four.
            at += 1;
        } else if (rest.starts_with("%lld")) {
            // At least one digit is required, so a text with a word where the number belongs does
            // not match. The value stays text and is not converted.
            expression += "(-?[0-9]+)";
            at += 3;
        } else if (rest.starts_with("%%")) {
            // A doubled percent sign in a pattern stands for a single one in the filled text, so
            // just one is expected there.
            expression += '%';
            at += 1;
        } else {
            // Characters with a meaning in regular expressions are escaped. Without this, the
            // bracket in "(HTTP %lld)" would open a group of its own and shift the values. Letters
            // beyond ASCII pass through byte by byte, since none of their UTF-8 bytes is in this
            // list.
            if (std::string_view(".^$|()[]{}*+?\\/").find(pattern[at]) != std::string_view::npos)
                expression += '\\';
            expression += pattern[at];
        }
    }
    // Compiled anew on each call, so a stored text that fits no pattern costs five compilations in
    // storedText. Keep that in mind before calling it for long lists.
    const std::regex matcher(expression);
    std::match_results<std::string_view::const_iterator> match;
    // The whole text has to fit; a longer sentence that merely contains the reason is not taken
    // for it.
    if (!std::regex_match(said.begin(), said.end(), match, matcher)) return std::nullopt;
    std::vector<std::string> values;
    // Group 0 is the entire match, so the values start at 1. They are copied and do not depend on
    // `said` afterwards. A pattern without placeholders would give an empty list, which still
    // counts as a match, unlike none.
    for (std::size_t group = 1; group < match.size(); ++group) values.push_back(match[group].str());
    return values;
}

}  // namespace

// The English wording is its own key. Changing a single character of it where it is used loses the
// translation until the key in the table is changed too.
std::string text(std::string_view english) {
    return platform::L10n::text(english, english);
}

// Goes from the exact text to the patterns to the text itself. In Italian, a network error kept
// with the value "timeout" has no entry of its own, but its pattern matches, and "errore di rete:
// %@" is filled to give "errore di rete: timeout". The value itself is not translated.
std::string storedText(std::string_view english) {
    // A result that differs from the English is a translation and settles the matter; this serves
    // the reasons without values. The same text coming back means that no different wording was
    // found, and the search goes on.
    if (std::string exact = text(english); exact != english) return exact;
    // The first pattern that fits wins. A new one wide enough to fit another's texts would
    // therefore change results depending on its place in the list.
    for (const std::string_view pattern : storedPatterns)
        if (auto values = patternValues(pattern, english))
            return platform::L10n::format(text(pattern), std::span<const std::string>(*values));
    // Text that fits neither an entry nor a pattern is shown as it was stored, so an unknown
    // reason stays readable in English.
    return std::string(english);
}

// Adds the Italian texts under their English keys. The values are handed to the formatter as a
// plain list in the order of the English placeholders, so each translation here keeps their kind
// and order: "%lld of %lld attachments used" has the used count first in both languages. A literal
// percent sign is doubled, as in "%lld%% JPEG". Singular and plural are separate entries, and the
// code that shows them picks one.
void registerTranslations() {
    using Model = PNWEFeedbackWindowModel;
    // Keys made from constants follow a change of the English wording by themselves, but the
    // Italian beside them does not. The introduction, for example, repeats the limits of 6
    // attachments and 5 MB as plain words, so new limits must be written into both languages. Keys
    // typed out as literals have to match the text used elsewhere character for character, dashes,
    // quotes and ellipses included. "feedback.sending" is a name instead of a sentence, and one
    // window text uses "%1" as its placeholder.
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
            {"%lld of %lld attachments used", "Allegati usati: %lld su %lld"},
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
            {"“%@” needs %lld attachment slots and only %lld are left — send it in a separate "
             "message.",
             "“%@” richiede %lld allegati e ne restano solo %lld: invialo in un messaggio a "
             "parte."},
            // Why a file was not taken, after its name.
            {"could not be read", "non è stato possibile leggerlo"},
            {"is %@, too large to read", "è di %@, troppo grande per essere letto"},
            {"is %@, over the %@ limit, and could not be recompressed",
             "è di %@, oltre il limite di %@, e non è stato possibile ricomprimerlo"},
            {"SVG is %@, over the %@ per-file limit",
             "l'SVG è di %@, oltre il limite di %@ per file"},
            {"“.%@” is not an image format we can send — attach a PNG, JPEG or SVG (or paste a "
             "screenshot)",
             "“.%@” non è un formato di immagine che possiamo inviare: allega un PNG, JPEG o SVG "
             "(o incolla una schermata)"},
            {"could not be zipped", "non è stato possibile comprimerlo in ZIP"},
            {"zipped it is %@ (from %@), over the %@ per-attachment limit — zip it yourself and "
             "send it another way",
             "compresso in ZIP è di %@ (da %@), oltre il limite di %@ per allegato: comprimilo tu "
             "e invialo in un altro modo"},
            // What the intake did to a file.
            {"preview rasterized to %@", "anteprima rasterizzata in %@"},
            {"%@; original NOT sent — %@", "%@; originale NON inviato: %@"},
            {"original sent zipped as “%@.zip” (%@)",
             "originale inviato compresso come “%@.zip” (%@)"},
            {"recompressed to fit %@", "ricompresso per rientrare in %@"},
            {"converted from .%@ to %@", "convertito da .%@ a %@"},
            {"converted from .%@ to %@, %@", "convertito da .%@ a %@, %@"},
            {"recompressed to JPEG to fit %@", "ricompresso in JPEG per rientrare in %@"},
            {"scaled to %lld%% JPEG to fit %@", "ridotto al %lld%% in JPEG per rientrare in %@"},
            // Sent messages in the history.
            {std::string(PNWEFeedbackChatVM::attachmentOnlyText), "(solo allegato)"},
            {"(no text)", "(nessun testo)"},
            {"feedback.sending", "invio…"},
            {std::string(PNWEFeedbackChatVM::rejectedAttachmentReason),
             "allegato rifiutato: tipo non supportato o oltre %@"},
            {std::string(PNWEFeedbackQueue::offlineReason),
             "sei offline: verrà inviato automaticamente quando tornerai online"},
            {std::string(PNWEFeedbackQueue::notSavedReason),
             "non è stato possibile salvarlo sul disco: si prova a inviarlo subito"},
            {std::string(PNWEFeedbackQueue::outboxFullReason),
             "nessun servizio di feedback è configurato e 50 segnalazioni aspettano già su questo "
             "computer: questa non è stata conservata"},
            {std::string(FeedbackAnswerReason::networkError), "errore di rete: %@"},
            {std::string(FeedbackAnswerReason::noResponse), "nessuna risposta dal server"},
            {std::string(FeedbackAnswerReason::busy),
             "il server è occupato (HTTP %lld): verrà ritentato"},
            {std::string(FeedbackAnswerReason::tooMany),
             "troppe segnalazioni in poco tempo: verrà ritentato (HTTP 429)"},
            {std::string(FeedbackAnswerReason::keyRefused),
             "il server ha rifiutato la chiave di questa app (HTTP %lld)%@"},
            {std::string(FeedbackAnswerReason::tooLarge),
             "gli allegati sono troppo grandi per il server (HTTP 413)"},
            {std::string(FeedbackAnswerReason::rejected),
             "il server ha rifiutato la segnalazione (HTTP %lld)%@"},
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
