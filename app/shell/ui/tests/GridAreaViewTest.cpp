/*
 * Feeds a grid area view with content computed from GridAreaInputs and checks the page, the path
 * bar and the texts it shows. The inputs are plain values: a test changes some, computes the
 * content again and passes it to update(), which is the only way the view learns of the change.
 * The folder manager comes from the shared fixture, so a click in the view can be checked on its
 * filters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/ui/GridAreaView.hpp"
#include "app/shell/ui/tests/ShellWidgetTest.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using GridAreaViewTest = testing::ShellWidgetTest;

TEST_F(GridAreaViewTest, SwitchesPagesAndClearsFilters) {
    auto* grid = new QLabel("grid");
    int pathBars = 0;
    GridAreaView area(*folders, grid, {{}, {}, {}, {}, [&](QWidget* parent) {
                                           ++pathBars;
                                           return new QLabel("path", parent);
                                       }});
    area.show();
    GridAreaInputs in;
    area.update(gridAreaContent(in));
    EXPECT_EQ(area.kindShown(), GridAreaKind::noFolder);
    EXPECT_FALSE(grid->isVisible());

    in.hasCurrentDirectory = true;
    in.currentItemsEmpty = false;
    in.filteredItemsEmpty = false;
    area.update(gridAreaContent(in));
    // The same content a second time: a bar built anew on each update would bring the count to 2.
    area.update(gridAreaContent(in));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(pathBars, 1);  // kept while the bar's kind stays

    in.filteredItemsEmpty = true;
    area.update(gridAreaContent(in));
    auto* clear = area.findChild<QPushButton*>();
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->text(), "Clear Filters");
    clear->click();
    EXPECT_TRUE(folders->filters().isUpdating());
}

// The tally line under "This folder is empty" is set smaller than the notice
// itself, as a callout under body text.
TEST_F(GridAreaViewTest, TheTallyLineIsACalloutUnderTheNotice) {
    GridAreaView area(*folders, new QLabel("grid"), {});
    area.show();
    GridAreaInputs in;
    in.hasCurrentDirectory = true;
    in.otherFiles = 3;
    // Given out of order on purpose; the line below expects them sorted and with dots.
    in.otherExtensions = {"psd", "mov", "txt"};
    area.update(gridAreaContent(in));
    const QLabel* notice = nullptr;
    const QLabel* tally = nullptr;
    for (const QLabel* label : area.findChildren<QLabel*>()) {
        if (label->text() == "This folder is empty") notice = label;
        if (label->text() == "3 files Quillmarsh can't show here (.mov, .psd, .txt)") tally = label;
    }
    ASSERT_TRUE(notice && tally);
    EXPECT_TRUE(tally->isVisible());
    // A ratio, so it holds for any font size: a notice at 13 points has its tally at 12, one at 26
    // has it at 24.
    EXPECT_DOUBLE_EQ(tally->font().pointSizeF(), notice->font().pointSizeF() * 12.0 / 13.0);
}

}  // namespace
}  // namespace quillmarsh
