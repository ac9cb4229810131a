// The confirmation opens with the keywords box as it was left and shows the
// plan's summary.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "app/search/ui/PeopleExportDialog.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

TEST(PeopleExportDialogTest, TheBoxOpensAsItWasLeftUnderThePlansSummary) {
    platform::qt::ensureTestApplication();
    for (const bool keywords : {true, false}) {
        PeopleExportDialog dialog(keywords, "2 photos · 3 people");
        EXPECT_EQ(dialog.keywords()->isChecked(), keywords);
        EXPECT_EQ(dialog.keywords()->text().toStdString(),
                  "Also add the names as keywords (dc:subject)");
        EXPECT_EQ(dialog.summary()->text().toStdString(), "2 photos · 3 people");
    }
}

// The accessory: 360 x 48, the check box on top, the summary under it at
// the small size.
TEST(PeopleExportDialogTest, TheCheckBoxStandsOverTheSummaryAtTheirFrames) {
    platform::qt::ensureTestApplication();
    PeopleExportDialog dialog(true, "2 photos · 3 people");
    QWidget* accessory = dialog.keywords()->parentWidget();
    ASSERT_EQ(accessory, dialog.summary()->parentWidget());
    EXPECT_EQ(accessory->size(), QSize(360, 48));
    EXPECT_EQ(dialog.keywords()->geometry(), QRect(0, 4, 360, 20));
    EXPECT_EQ(dialog.summary()->geometry(), QRect(2, 28, 360, 18));
    EXPECT_EQ(dialog.summary()->font().pixelSize(), 11);
}

}  // namespace
}  // namespace quillmarsh
