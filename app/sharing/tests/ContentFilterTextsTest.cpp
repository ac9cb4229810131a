#include <gtest/gtest.h>

#include "app/log/tests/LogCapture.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;
using FilterReason = PublishContentUnverifiedReason;

PublishContentReport filterReport(std::vector<PublishContentVerdict> verdicts) {
    PublishContentReport report;
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        report.urls.push_back(platform::URL::fileURL("/p/" + std::to_string(i) + ".jpg"));
    report.verdicts = std::move(verdicts);
    return report;
}

const auto filterVerified = PublishContentVerdict::verified();
const auto filterBlocked = PublishContentVerdict::blocked();
PublishContentVerdict filterUnverified(FilterReason reason) {
    return PublishContentVerdict::unverifiable(reason);
}

TEST(ContentFilterTextsTest, SummaryDetailAndNoticeOfAReport) {
    const auto mixed = filterReport({filterVerified, filterVerified, filterVerified, filterBlocked,
                                     filterUnverified(FilterReason::unreadable),
                                     filterUnverified(FilterReason::unreadable)});
    EXPECT_EQ(publishSummaryText(mixed),
              "3 photos will be published · 1 blocked by the content filter · 2 could not be "
              "verified");
    EXPECT_EQ(publishDetailText(mixed),
              "No preview of these photos could be read.\nPhotos the filter flags as explicit are "
              "never published.");
    auto notice = publishOutcomeNotice(mixed, true);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Some photos were not published");
    EXPECT_FALSE(notice->offerSettings);

    const auto disabled = filterReport({filterUnverified(FilterReason::analysisDisabled),
                                        filterUnverified(FilterReason::analysisDisabled)});
    EXPECT_EQ(publishSummaryText(disabled), "0 photos will be published · 2 could not be verified");
    // The switch it needs, by its label, and the settings pane that holds it.
    EXPECT_EQ(publishDetailText(disabled),
              "The content filter needs “Check photos for explicit content before publishing”, "
              "which is off in Settings ▸ Cloud. Turn it on to publish.");
    notice = publishOutcomeNotice(disabled, false);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Nothing was published");
    EXPECT_TRUE(notice->offerSettings);

    const auto noModel = filterReport({filterUnverified(FilterReason::notEntitled)});
    EXPECT_FALSE(publishOutcomeNotice(noModel, false)->offerSettings);

    EXPECT_EQ(publishSummaryText(filterReport({filterVerified})), "1 photo will be published");
    EXPECT_EQ(publishSummaryText(filterReport({filterVerified, filterBlocked})),
              "1 photo will be published · 1 blocked by the content filter");

    const auto clean = filterReport({filterVerified, filterVerified});
    EXPECT_EQ(publishOutcomeNotice(clean, true), std::nullopt);
    EXPECT_EQ(publishDetailText(clean), std::nullopt);
}

TEST(ContentFilterTextsTest, ANewNoticeReplacesTheOldAndKeepsItsFullTime) {
    platform::testing::TestTimeScope time;
    ContentFilterNoticeCenter center;
    std::vector<std::optional<ContentFilterNotice>> shown;
    center.onChange = [&shown](const std::optional<ContentFilterNotice>& n) { shown.push_back(n); };
    center.show({"first", "a", std::nullopt, false});
    time.advanceAndRun(10.0);
    center.show({"second", "b", std::nullopt, true});
    time.advanceAndRun(10.0);
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->title, "second");
    time.advanceAndRun(2.0);
    EXPECT_FALSE(center.current());
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown.back());

    int opened = 0;
    openPrivacySettingsHook() = [&opened] { ++opened; };
    center.show({"third", "c", std::nullopt, true});
    center.openSettings();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(center.current());
    openPrivacySettingsHook() = nullptr;

    // Without a settings window to open, the button only closes the notice.
    quillmarsh::testing::LogCapture log;
    center.show({"fourth", "d", std::nullopt, true});
    center.openSettings();
    EXPECT_FALSE(center.current());
    EXPECT_EQ(log.text(), "");
}

}  // namespace
