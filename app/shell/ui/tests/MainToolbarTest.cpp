#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <memory>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/tests/ShellWidgetTest.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class MainToolbarTest : public testing::ShellWidgetTest {
protected:
    template <class W>
    static W* child(QWidget& parent, const char* name) {
        W* widget = parent.findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(MainToolbarTest, ShowsTheLayoutsItemsAndForwardsActions) {
    int logToggles = 0, updateChecks = 0;
    std::vector<double> sizes;
    MainToolbar toolbar(*folders,
                        {[](QWidget* parent) { return new QLabel("search", parent); }, {}, {}},
                        {[&](double size) { sizes.push_back(size); }, [&] { ++logToggles; },
                         [&] { ++updateChecks; }});
    MainToolbarInputs in;
    in.width = 669;
    in.currentDirectory = platform::URL::fileURL("/Photos/Trip", true);
    toolbar.update(in);
    toolbar.show();
    EXPECT_FALSE(child<QWidget>(toolbar, "count")->isVisible());
    EXPECT_FALSE(child<QWidget>(toolbar, "sizeControl")->isVisible());
    EXPECT_TRUE(child<QWidget>(toolbar, "title")->isVisible());
    EXPECT_FALSE(child<QToolButton>(toolbar, "back")->isEnabled());

    in.width = 1100;
    in.canGoBack = true;
    in.total = in.shown = 12;
    toolbar.update(in);
    EXPECT_TRUE(child<QWidget>(toolbar, "count")->isVisible());
    EXPECT_TRUE(child<QWidget>(toolbar, "sizeControl")->isVisible());
    EXPECT_TRUE(child<QToolButton>(toolbar, "back")->isEnabled());
    ASSERT_EQ(toolbar.findChildren<QLabel*>("countPart").size(), 1);
    EXPECT_EQ(toolbar.findChild<QLabel*>("countPart")->text(), "12 images");

    auto* slider = toolbar.findChild<QSlider*>();
    slider->setValue(333);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), 330);

    auto* toggle = toolbar.findChild<QCheckBox*>();
    EXPECT_EQ(toggle->text(), "Show Subfolders");
    toggle->click();
    EXPECT_TRUE(folders->includeSubfolders.get());

    const QList<QAction*> items = child<QToolButton>(toolbar, "more")->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), "Hide Log");
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(logToggles, 1);
}

}  // namespace
}  // namespace quillmarsh
