// The confirmation opens at the saved option and its summary follows the
// option picked.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "app/search/ui/KeywordExportDialog.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(KeywordExportDialogTest, TheSummaryFollowsThePickedThreshold) {
    platform::qt::ensureTestApplication();
    namespace ke = SearchKeywordExport;
    KeywordExportDialog dialog(0.5,
                               [](double t) { return std::to_string(static_cast<int>(t * 10)); });
    EXPECT_EQ(dialog.thresholds()->count(), 4);
    EXPECT_EQ(dialog.thresholds()->currentIndex(), 2);
    EXPECT_EQ(dialog.thresholds()->itemText(0).toStdString(),
              "Every recognized tag (0.10 and above)");
    EXPECT_EQ(dialog.summary()->text().toStdString(), "5");
    dialog.thresholds()->setCurrentIndex(3);
    EXPECT_DOUBLE_EQ(dialog.threshold(), ke::thresholdOptions[3]);
    EXPECT_EQ(dialog.summary()->text().toStdString(), "8");
    KeywordExportDialog stranger(0.42, [](double) { return std::string("x"); });
    EXPECT_EQ(stranger.thresholds()->currentIndex(), 0);
}

}  // namespace
}  // namespace quillmarsh
