#include <gtest/gtest.h>

#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/sidebar/FolderRowText.hpp"

namespace quillmarsh {
namespace {

TEST(FeedbackPaletteTextsTest, StatusLinesTooltipsAndCounters) {
    struct Case {
        long long images;
        std::optional<bool> ok, queued;
        const char* line;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, "28 Dec 2026, 19:30  …"},
        {2, std::nullopt, true, "📎2  28 Dec 2026, 19:30  ⏳ queued"},
        {1, true, false, "📎1  28 Dec 2026, 19:30  ✓ sent"},
        {0, false, false, "28 Dec 2026, 19:30  ✗ failed"},
    };
    for (const auto& c : cases) {
        const PNWEFeedbackEntry entry{.text = "t", .imageCount = c.images, .ok = c.ok, .ts = 1,
                                      .err = std::nullopt, .queued = c.queued};
        EXPECT_EQ(feedbackStatusLine(entry, "28 Dec 2026, 19:30"), c.line);
    }
    EXPECT_EQ(feedbackSendingTooltip(1), "1 report sending in the background");
    EXPECT_EQ(feedbackSendingTooltip(2), "2 reports sending in the background");
    EXPECT_EQ(feedbackAttachmentCounter(6), "6/6");
    EXPECT_EQ(feedbackAttachmentCounterTooltip(5), "5 of 6 attachments used");

    PNWEFeedbackPendingAttachment shot{
        .id = "1", .file = {.name = "shot.png", .mime = "image/png", .data = std::string(12'400, 'x')},
        .note = std::nullopt};
    EXPECT_EQ(feedbackAttachmentTooltip(shot, fileStyleByteCount), "shot.png (12 KB) — click to remove");
    shot.note = "recompressed to fit 5.2 MB";
    EXPECT_EQ(feedbackAttachmentTooltip(shot, fileStyleByteCount),
              "shot.png (12 KB) — recompressed to fit 5.2 MB — click to remove");
}

TEST(FeedbackPaletteTextsTest, OnlyAttachableFilesCount) {
    const std::vector<std::filesystem::path> files{"/a/SHOT.PNG", "/a/notes.txt", "/a/design.sketch",
                                                   "/a/noextension", "/a/archive.Zip"};
    EXPECT_EQ(acceptedAttachmentFiles(files),
              (std::vector<std::filesystem::path>{"/a/SHOT.PNG", "/a/design.sketch",
                                                  "/a/archive.Zip"}));
}

}  // namespace
}  // namespace quillmarsh
