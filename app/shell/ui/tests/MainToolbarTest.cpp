/*
 * Drives the toolbar through its inputs and its widgets. One test feeds it a narrow and then a
 * wide state, checks which parts appear, and operates the controls to see what reaches the
 * callbacks and the folder manager. The other compares the pictures on its buttons and labels with
 * freshly drawn symbols, by covered pixels and not by colour. Widgets are found by object name or
 * by type, so renaming one or adding a second of a type can break the lookups.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSlider>
#include <QToolButton>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/tests/ShellWidgetTest.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

class MainToolbarTest : public testing::ShellWidgetTest {
protected:
    template <class W>
    static W* child(QWidget& parent, const char* name) {
        W* widget = parent.findChild<W*>(name);
        // EXPECT only records the failure and the null is still returned, so a caller that must
        // not go on needs its own ASSERT.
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
    // At 669 the count and the size control give way while the title stays; at 1100 below all of
    // them fit.
    in.width = 669;
    in.currentDirectory = platform::URL::fileURL("/Photos/Trip", true);
    toolbar.update(in);
    // isVisible is false for children of a window that was not shown, so the checks need this
    // call.
    toolbar.show();
    EXPECT_FALSE(child<QWidget>(toolbar, "count")->isVisible());
    EXPECT_FALSE(child<QWidget>(toolbar, "sizeControl")->isVisible());
    EXPECT_TRUE(child<QWidget>(toolbar, "title")->isVisible());
    EXPECT_FALSE(child<QToolButton>(toolbar, "back")->isEnabled());

    in.width = 1100;
    in.canGoBack = true;
    // With as many shown as there are in total, the count is a single part, "12 images".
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
    // The slider's value is rounded on its way to the callback: 333 arrives as 330.
    EXPECT_EQ(sizes.back(), 330);

    auto* toggle = toolbar.findChild<QCheckBox*>();
    EXPECT_EQ(toggle->text(), "Show Subfolders");
    toggle->click();
    // The check box has no callback in the list above; its click lands in the folder manager
    // directly.
    EXPECT_TRUE(folders->includeSubfolders.get());

    const QList<QAction*> items = child<QToolButton>(toolbar, "more")->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), "Hide Log");
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(logToggles, 1);
}

// The navigation buttons, the size control, the sparkles of an interpreted
// search and the "More" menu show the program's own drawings of their symbols.
TEST_F(MainToolbarTest, TheRowsSymbolsAreTheProgramsOwnDrawings) {
    MainToolbar toolbar(*folders, {}, {});
    // The shape of a picture, whatever its ink: which pixels it covers.
    const auto shape = [](const QImage& picture) {
        // Alpha8 keeps the opacity and drops the colour, so black ink and the toolbar's own ink
        // compare equal.
        const QImage alpha = picture.convertToFormat(QImage::Format_Alpha8);
        std::vector<bool> covered;
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x)
                covered.push_back(alpha.pixelColor(x, y).alpha());
        // The size has to be part of the result because the rows are flattened: fully covered
        // pictures of 2 by 6 and 3 by 4 both give twelve times true.
        return std::pair(alpha.size(), covered);
    };
    const auto expectDrawing = [&](const QPixmap& shown, std::string_view symbol) {
        SCOPED_TRACE(std::string(symbol));
        // An ASSERT inside a lambda leaves only the lambda, so the remaining symbols are still
        // checked.
        ASSERT_FALSE(shown.isNull());
        // A pixmap's width counts device pixels while the drawing is asked for in logical ones: 32
        // pixels at a ratio of 2 ask for a side of 16.
        const QImage drawing = platform::qt::symbolImage(
            symbol, shown.width() / shown.devicePixelRatio(), Qt::black, shown.devicePixelRatio());
        EXPECT_EQ(shape(shown.toImage()), shape(drawing));
    };
    using L = MainToolbarLayout;
    const struct {
        const char* button;
        std::string_view symbol;
    } buttons[] = {{"back", L::backSymbol},
                   {"forward", L::forwardSymbol},
                   {"up", L::upSymbol},
                   {"more", L::moreSymbol}};
    for (const auto& b : buttons) {
        auto* button = child<QToolButton>(toolbar, b.button);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text().isEmpty()) << b.button;
        // A disabled icon may be fainter, but any opacity above zero counts as covered, so both
        // modes must match the same drawing.
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            expectDrawing(button->icon().pixmap(button->iconSize(), mode), b.symbol);
    }
    // The loop above compares with the layout's constants and would follow a changed one; these
    // lines pin the names themselves.
    EXPECT_EQ(L::backSymbol, "chevron.left");
    EXPECT_EQ(L::forwardSymbol, "chevron.right");
    EXPECT_EQ(L::upSymbol, "chevron.up");
    EXPECT_EQ(L::moreSymbol, "ellipsis.circle");
    const QLabel* sparkles = child<QLabel>(toolbar, "sparkles");
    // The label is there without any search having been made, since findChild also returns hidden
    // widgets.
    ASSERT_NE(sparkles, nullptr);
    EXPECT_TRUE(sparkles->text().isEmpty());
    expectDrawing(sparkles->pixmap(), "sparkles");
    const QLabel* photo = child<QLabel>(toolbar, "sizeSymbol");
    ASSERT_NE(photo, nullptr);
    expectDrawing(photo->pixmap(), "photo");
}

}  // namespace
}  // namespace quillmarsh
