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

}  // namespace
}  // namespace quillmarsh
