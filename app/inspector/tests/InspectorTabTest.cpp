/*
 * Covers the inspector's pure helpers: the mapping from a stored tab value to its position and
 * pane, the header's status texts and layout, the choice of when to refresh the cache summary, and
 * the rows of the XMP operations tab. None of them needs a running main loop, so each test calls a
 * function and compares the result. Only the test of singular counts changes the process-wide
 * language, and it resets it at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/inspector/InspectorTab.hpp"
#include "app/inspector/InspectorTexts.hpp"
#include "app/inspector/PublishQueueRows.hpp"
#include "app/inspector/ThumbnailPaneTexts.hpp"
#include "app/inspector/XMPOperationsRows.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {
namespace {

TEST(InspectorTab, StoredValuesAreNotPositionsAndUnknownValuesShowXMPData) {
    // The stored values in display order. The second tab stores 8 and the seventh stores 3, so
    // using a position as a stored value would open the wrong tab.
    const int order[] = {0, 8, 1, 4, 5, 2, 3, 6, 7};
    std::set<int> values;
    for (std::size_t i = 0; i < inspectorTabs.size(); ++i) {
        EXPECT_EQ(inspectorTabs[i].storedValue, order[i]);
        EXPECT_EQ(inspectorTabPosition(order[i]), i);
        values.insert(inspectorTabs[i].storedValue);
    }
    // The set drops duplicates, so equal sizes prove that no two tabs share a stored value.
    EXPECT_EQ(values.size(), inspectorTabs.size());
    EXPECT_EQ(inspectorPaneForStoredValue(3), InspectorPane::xmpData);
    EXPECT_EQ(inspectorTabPosition(3), 6u);
    // An unknown value selects no position but still yields a pane, so there is something to show.
    for (std::int64_t outside : {9, -1, 1000}) {
        EXPECT_EQ(inspectorTabPosition(outside), std::nullopt) << outside;
        EXPECT_EQ(inspectorPaneForStoredValue(outside), InspectorPane::xmpData) << outside;
    }
    EXPECT_EQ(inspectorPaneForStoredValue(8), InspectorPane::thumbnails);
    EXPECT_EQ(inspectorPaneForStoredValue(2), InspectorPane::xmpOperations);
}

TEST(InspectorTab, StatusTextBySelectedTab) {
    // Tab 0 shows the summary it is given, or an ellipsis while that is empty. Tab 2 ignores the
    // summary and shows the count; the other values have no status.
    EXPECT_EQ(inspectorStatusText(0, "", 3), "\u2026");
    EXPECT_EQ(inspectorStatusText(0, "12 immagini", 3), "12 immagini");
    EXPECT_EQ(inspectorStatusText(2, "x", 0), "0 ops");
    EXPECT_EQ(inspectorStatusText(2, "x", 41), "41 ops");
    for (std::int64_t other : {1, 3, 4, 5, 6, 7, 8, 9, -1})
        EXPECT_EQ(inspectorStatusText(other, "x", 1), std::nullopt) << other;
}

// A count of one reads in the singular in either language.
TEST(InspectorTab, CountsOfOneReadInTheSingular) {
    InspectorTexts::registerTranslations();
    PublishQueueGallery gallery;
    gallery.createdAt = platform::Date::fromUnixTime(0);
    ThumbnailPipelineInspectorModel::Snapshot busy;
    const auto bytes = [](std::int64_t n) { return std::to_string(n); };
    // Each entry turns a count into the text under test. The last two write the count into the
    // shared gallery or busy snapshot before formatting it.
    const std::function<std::string(std::int64_t)> texts[] = {
        [](std::int64_t n) { return *inspectorStatusText(2, "", static_cast<std::size_t>(n)); },
        [&](std::int64_t n) {
            gallery.photoCount = n;
            const auto detail = publishGalleryDetail(gallery, platform::TimeZone::utc);
            // Cuts the detail at its separator, leaving "1 photo" without the time.
            return detail.substr(0, detail.find(" \u00B7"));
        },
        [&](std::int64_t n) {
            busy.queued = n;
            return thumbnailPaneStatus(busy, std::nullopt, std::nullopt, bytes).status;
        },
    };
    // Indexed by text, then language (English, Italian), then count (one, two). The Italian nouns
    // here are the same for both counts.
    const std::string expected[][2][2] = {
        {{"1 op", "2 ops"}, {"1 op.", "2 op."}},
        {{"1 photo", "2 photos"}, {"1 foto", "2 foto"}},
        {{"Generating \u00B7 1 photo", "Generating \u00B7 2 photos"},
         {"In generazione \u00B7 1 foto", "In generazione \u00B7 2 foto"}},
    };
    for (std::size_t t = 0; t < std::size(texts); ++t)
        for (int language = 0; language < 2; ++language) {
            platform::L10n::setLanguage(language == 0 ? "en" : "it");
            EXPECT_EQ(texts[t](1), expected[t][language][0]) << t;
            EXPECT_EQ(texts[t](2), expected[t][language][1]) << t;
        }
    platform::L10n::resetForTesting();
}

TEST(InspectorTab, CacheSummaryLocalisesOnlyTheSize) {
    auto bytes = [](std::int64_t n) { return "<" + std::to_string(n) + ">"; };
    // The count is written without a thousands separator; the angle brackets show that only the
    // size went through the formatter.
    EXPECT_EQ(cacheSummaryText(1234, 5000, bytes),
              "1234 immagini \u00B7 <5000> \u00B7 nessun limite");
    EXPECT_EQ(cacheSummaryText(0, 0, bytes), "0 immagini \u00B7 <0> \u00B7 nessun limite");
}

TEST(InspectorTab, HeaderDropsTheStatusFirstThenScrolls) {
    EXPECT_EQ(inspectorHeaderLayout(400, 216, 100.0), InspectorHeaderLayout::withStatus);
    // The selector, a gap of at least 8 and the status, 8 between each.
    EXPECT_EQ(inspectorHeaderLayout(340, 216, 100.0), InspectorHeaderLayout::withStatus);
    // 216 + 8 + 8 + 8 + 100 is 340, the exact fit above; one less drops the status.
    EXPECT_EQ(inspectorHeaderLayout(339, 216, 100.0), InspectorHeaderLayout::selectorOnly);
    // The selector and a gap of at least 0, 8 between them.
    EXPECT_EQ(inspectorHeaderLayout(224, 216, std::nullopt), InspectorHeaderLayout::selectorOnly);
    EXPECT_EQ(inspectorHeaderLayout(223, 216, 100.0), InspectorHeaderLayout::scrolling);
    // The selector itself would fit in 216, but the spacing after it needs 8 more, so the header
    // scrolls.
    EXPECT_EQ(inspectorHeaderLayout(216, 216, std::nullopt), InspectorHeaderLayout::scrolling);
}

TEST(InspectorTab, SummaryRefreshesOnlyWhenSwitchingToCache) {
    // The arguments are the previous and the new stored value. Coming from any other value, even
    // the unknown 9, refreshes; staying on 0 or leaving it does not.
    EXPECT_TRUE(inspectorRefreshesSummary(1, 0));
    EXPECT_TRUE(inspectorRefreshesSummary(9, 0));
    EXPECT_FALSE(inspectorRefreshesSummary(0, 0));
    EXPECT_FALSE(inspectorRefreshesSummary(0, 1));
}

TEST(XMPOperationsRows, NewestFirstWithTheLoggedCodesAndMillisecondTimes) {
    // Builds a time in UTC, the zone the rows are formatted in below, so the expected texts do not
    // depend on the machine. A failed parse would throw from value().
    auto at = [](int h, int m, int s, int ms) {
        return platform::Date::parse("yyyy-MM-dd HH:mm:ss.SSS",
                                     fmt::format("2024-03-05 {:02}:{:02}:{:02}.{:03}", h, m, s, ms),
                                     platform::TimeZone::utc)
            .value();
    };
    std::vector<XMPOperation> log = {
        {"a", at(14, 3, 7, 45), "SET_RATING", "A.jpg", "rating=3"},
        {"b", at(14, 3, 8, 999), "SET_LABEL", "B.jpg", ""},
        {"c", at(23, 59, 59, 1), "RESET_XMP", "C.jpg", "all"},
    };
    const auto rows = xmpOperationRows(log, platform::TimeZone::utc);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (XMPOperationRow{"c", "RESET_XMP", "23:59:59.001", "C.jpg", "all"}));
    EXPECT_EQ(rows[1], (XMPOperationRow{"b", "SET_LABEL", "14:03:08.999", "B.jpg", ""}));
    // Milliseconds are padded to three digits: 45 becomes ".045".
    EXPECT_EQ(rows[2], (XMPOperationRow{"a", "SET_RATING", "14:03:07.045", "A.jpg", "rating=3"}));
    EXPECT_TRUE(xmpOperationRows({}).empty());
}

}  // namespace
}  // namespace quillmarsh
