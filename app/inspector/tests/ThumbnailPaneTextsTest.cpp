/*
 * Checks the strings the thumbnail pane shows for its status, rate, cache and folder coverage. The
 * tests fill a snapshot by hand, pass it to thumbnailPaneStatus with a byte formatter of their
 * own, and compare the resulting rows, so no pipeline runs. The number form depends on the
 * process-wide language, so the tests that show a rate hold a LanguageChoice.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/inspector/ThumbnailPaneTexts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

// Numbers follow the chosen language; the tests choose it and give the
// one they found back.
struct LanguageChoice {
    // Initialised before the constructor body runs, so it holds the language found and not the one
    // being set.
    std::string before = platform::L10n::language();
    explicit LanguageChoice(std::string_view language) { platform::L10n::setLanguage(language); }
    ~LanguageChoice() { platform::L10n::setLanguage(before); }
};

TEST(ThumbnailPaneTexts, StatusRowsIdleAndBusy) {
    const LanguageChoice english("en");
    // A plain formatter, so the expected cache text does not depend on how sizes are normally
    // written.
    auto bytes = [](std::int64_t n) { return std::to_string(n) + " B"; };
    ThumbnailPipelineInspectorModel::Snapshot idle;
    auto status = thumbnailPaneStatus(idle, std::nullopt, std::nullopt, bytes);
    EXPECT_FALSE(status.busy);
    EXPECT_EQ(status.statusDot, PipelineDot::green);
    EXPECT_EQ(status.status, "Idle");
    // Optional rows with nothing to say are absent, not empty strings.
    EXPECT_FALSE(status.counts);
    EXPECT_FALSE(status.folder);
    EXPECT_FALSE(status.rate);
    EXPECT_FALSE(status.cache);
    EXPECT_EQ(status.governor, "Active \u2014 one job at a time");
    EXPECT_EQ(status.governorTip, "No input for 0 s");

    ThumbnailPipelineInspectorModel::Snapshot busy;
    busy.currentPath = "/photos/trip/day1/a.jpg";
    busy.queued = 12;
    busy.running = 2;
    busy.visible = 3;
    busy.prefetch = 4;
    busy.batch = 5;
    busy.governorIdle = true;
    status =
        thumbnailPaneStatus(busy, 2.345, ThumbnailPipelineInspectorModel::CacheSize{900, 7}, bytes);
    EXPECT_EQ(status.statusDot, PipelineDot::orange);
    // 12 queued + 2 running = 14.
    EXPECT_EQ(status.status, "Generating \u00B7 14 photos");
    EXPECT_EQ(status.counts, "3 visible \u00B7 4 prefetch \u00B7 5 batch \u00B7 2 running");
    EXPECT_FALSE(status.openFolder);
    busy.openFolder = 2;
    // The open folder's 2 are part of the 4 prefetch jobs, not extra ones. This is a separate
    // call; status still holds the earlier result.
    EXPECT_EQ(thumbnailPaneStatus(busy, 0, std::nullopt, bytes).openFolder,
              "2 of the prefetch are the open folder");
    // The name of the folder that holds currentPath, with its full path beside it.
    EXPECT_EQ(status.folder, "day1");
    EXPECT_EQ(status.folderPath, "/photos/trip/day1");
    EXPECT_EQ(status.rate, "2.3 photos/s \u00B7 last minute");
    EXPECT_EQ(status.cache, "900 B \u00B7 7 images");
    EXPECT_EQ(status.governorDot, PipelineDot::green);
}

TEST(ThumbnailPaneTexts, TheRateFollowsTheLanguagesNumberForm) {
    struct Case {
        const char* language;
        double rate;
        const char* shown;
    };
    // One decimal throughout, so 3 reads 3.0. German takes a decimal comma, and Italian also
    // groups thousands: 1234.56 becomes 1.234,6.
    const Case cases[] = {
        {"en", 2.345, "2.3 photos/s \u00B7 last minute"},
        {"en", 3, "3.0 photos/s \u00B7 last minute"},
        {"de_DE", 2.345, "2,3 photos/s \u00B7 last minute"},
        {"it", 1234.56, "1.234,6 photos/s \u00B7 last minute"},
    };
    // One object spans the whole loop: the cases switch the language freely, and its destructor
    // restores the one found at the start.
    const LanguageChoice choice("en");
    auto bytes = [](std::int64_t n) { return std::to_string(n); };
    for (const auto& [language, rate, shown] : cases) {
        platform::L10n::setLanguage(language);
        EXPECT_EQ(thumbnailPaneStatus({}, rate, std::nullopt, bytes).rate, std::string(shown))
            << language;
    }
}

TEST(ThumbnailPaneTexts, CoverageCountsAndTheFolderBeingWorkedIn) {
    // Without a total, the last flag chooses between a count under way and a folder not indexed.
    // With a total of 40 and 12 done, the text gives both and the pixel size of the level.
    EXPECT_EQ(coverageCountText({"/a", "a", std::nullopt, 0, true}, CacheLevel::small),
              "counting\u2026");
    EXPECT_EQ(coverageCountText({"/a", "a", std::nullopt, 0, false}, CacheLevel::small),
              "not indexed yet");
    EXPECT_EQ(coverageCountText({"/a", "a", 40, 12, false}, CacheLevel::small),
              "12 / 40 at 512 px");
}

}  // namespace
}  // namespace quillmarsh
