/*
 * Checks the texts that the palette shows for history entries, pending attachments and counters,
 * first in English and then in an Italian session. The history holds its marks and reasons in
 * English, and the text functions translate them on the way to the screen, so the inputs stay
 * English in both tests. The functions get plain values, and no queue, server or window takes
 * part. The last test covers which files count as attachable.
 */
#include <gtest/gtest.h>

#include "app/feedback/FeedbackDelivery.hpp"
#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/tests/FeedbackItalianSession.hpp"
#include "app/sidebar/FolderRowText.hpp"

namespace quillmarsh {
namespace {

TEST(FeedbackPaletteTextsTest, StatusLinesTooltipsAndCounters) {
    struct Case {
        long long images;
        std::optional<bool> ok, queued;
        const char* line;
    };
    // Two optional flags give four marks: neither set means sending, queued means waiting in the
    // outbox, and otherwise ok tells sent from failed. The paper clip is left out when there are
    // no images.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, "28 Dec 2026, 19:30  …"},
        {2, std::nullopt, true, "📎2  28 Dec 2026, 19:30  ⏳ queued"},
        {1, true, false, "📎1  28 Dec 2026, 19:30  ✓ sent"},
        {0, false, false, "28 Dec 2026, 19:30  ✗ failed"},
    };
    for (const auto& c : cases) {
        const PNWEFeedbackEntry entry{.text = "t", .imageCount = c.images, .ok = c.ok, .ts = 1,
                                      .err = std::nullopt, .queued = c.queued};
        // The date arrives already formatted, which is why the entry's own ts of 1 has no effect
        // on the line.
        EXPECT_EQ(feedbackStatusLine(entry, "28 Dec 2026, 19:30"), c.line);
    }
    EXPECT_EQ(feedbackSendingTooltip(1), "1 report sending in the background");
    EXPECT_EQ(feedbackSendingTooltip(2), "2 reports sending in the background");
    EXPECT_EQ(feedbackAttachmentCounter(6), "6/6");
    EXPECT_EQ(feedbackAttachmentCounterTooltip(5), "5 of 6 attachments used");

    // The tooltip gets the byte formatter as an argument; with the one used here 12,400 bytes read
    // as 12 KB.
    PNWEFeedbackPendingAttachment shot{
        .id = "1", .file = {.name = "shot.png", .mime = "image/png", .data = std::string(12'400, 'x')},
        .note = std::nullopt};
    EXPECT_EQ(feedbackAttachmentTooltip(shot, fileStyleByteCount), "shot.png (12 KB) — click to remove");
    // A note is placed between the size and the hint about removing.
    shot.note = "recompressed to fit 5.2 MB";
    EXPECT_EQ(feedbackAttachmentTooltip(shot, fileStyleByteCount),
              "shot.png (12 KB) — recompressed to fit 5.2 MB — click to remove");
}

// What the history keeps in English shows in Italian: the bubble's marks,
// the sending mark and the reasons, their values kept; other texts as kept.
TEST(FeedbackPaletteTextsTest, AnItalianSessionShowsTheHistoryInItalian) {
    // Has to live until the last expectation, since its destructor clears the translation tables.
    const quillmarsh::testing::FeedbackItalianSession italian;
    PNWEFeedbackEntry entry{.text = "(attachment only)",
                            .imageCount = 2,
                            .ok = std::nullopt,
                            .ts = 1,
                            .err = std::nullopt,
                            .queued = std::nullopt};
    EXPECT_EQ(feedbackBubbleText(entry), "(solo allegato)");
    EXPECT_EQ(feedbackStatusLine(entry, "28 dic 2026, 19:30"), "📎2  28 dic 2026, 19:30  invio…");
    // An empty text and the attachment-only mark are separate cases with their own words, while
    // text typed by the user passes through unchanged.
    entry.text = "";
    EXPECT_EQ(feedbackBubbleText(entry), "(nessun testo)");
    entry.text = "si blocca";
    EXPECT_EQ(feedbackBubbleText(entry), "si blocca");

    // A reason is recognised by its full pattern, and the variable parts are carried over: from
    // "(HTTP 400) — bad json" both the number and the server's words survive. The last two lack
    // part of the pattern and come back as they are.
    const std::pair<std::string, std::string> reasons[] = {
        {"attachment rejected: unsupported type or over 5.2 MB",
         "allegato rifiutato: tipo non supportato o oltre 5.2 MB"},
        {"the server rejected the report (HTTP 400) — bad json",
         "il server ha rifiutato la segnalazione (HTTP 400) — bad json"},
        {"the server refused this app’s key (HTTP 401)",
         "il server ha rifiutato la chiave di questa app (HTTP 401)"},
        {"the server is busy (HTTP 503) — will retry",
         "il server è occupato (HTTP 503): verrà ritentato"},
        {"network error — timed out", "errore di rete: timed out"},
        {std::string(FeedbackAnswerReason::tooLarge),
         "gli allegati sono troppo grandi per il server (HTTP 413)"},
        {std::string(PNWEFeedbackQueue::outboxFullReason),
         "nessun servizio di feedback è configurato e 50 segnalazioni aspettano già su questo "
         "computer: questa non è stata conservata"},
        {std::string(noServiceReason),
         "nessun servizio di feedback è configurato: resta su questo computer"},
        // Not one of the program's reasons: as it came.
        {"the server rejected the report", "the server rejected the report"},
        {"(HTTP 400) — x", "(HTTP 400) — x"},
    };
    for (const auto& [english, shown] : reasons)
        EXPECT_EQ(FeedbackTexts::storedText(english), shown) << english;
}

TEST(FeedbackPaletteTextsTest, OnlyAttachableFilesCount) {
    // Extensions are compared without regard to case, so .PNG and .Zip pass, and the order is
    // kept. The text file is left out here, even though attachmentsForFile would take one as a zip
    // archive.
    const std::vector<std::filesystem::path> files{"/a/SHOT.PNG", "/a/notes.txt", "/a/design.sketch",
                                                   "/a/noextension", "/a/archive.Zip"};
    EXPECT_EQ(acceptedAttachmentFiles(files),
              (std::vector<std::filesystem::path>{"/a/SHOT.PNG", "/a/design.sketch",
                                                  "/a/archive.Zip"}));
}

}  // namespace
}  // namespace quillmarsh
