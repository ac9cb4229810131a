/*
 * Checks the grouping button through its public surface: tooltip, symbol colour, icon pixels, menu
 * entries, the groupingChosen signal and the optional caption. The fixture pins the language to
 * English and makes sure an application object exists, since each test builds a real widget and
 * compares English text. Icon checks read rendered pixels, either searching for one colour or
 * comparing against a freshly drawn symbol.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <memory>
#include <vector>

#include "app/browser/ui/GridGroupMenu.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {
namespace {

class GridGroupMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        platform::L10n::setLanguage("en");
        platform::qt::ensureTestApplication();
    }
    // The language setting is shared by the process, so it is reset here as well, or it would leak
    // into tests that run later.
    void TearDown() override { platform::L10n::resetForTesting(); }

    // One fully opaque pixel of exactly this colour is enough; antialiased edge pixels are partly
    // transparent and do not count.
    static bool iconHasColour(const QIcon& icon, const QColor& colour) {
        const QImage image = icon.pixmap(QSize(16, 16)).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).rgb() == colour.rgb() &&
                    qAlpha(image.pixel(x, y)) == 255)
                    return true;
        return false;
    }
};

TEST_F(GridGroupMenuTest, ShowsTheGroupingInHelpTextAndSymbolTint) {
    GridGroupMenu menu;
    EXPECT_EQ(menu.grouping(), GridGrouping::none);
    EXPECT_EQ(menu.symbolColor(), menu.palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(menu.toolTip(), QString::fromUtf8("Group the grid into sections \u2014 None"));

    menu.setGrouping(GridGrouping::dateReceived);
    EXPECT_EQ(menu.toolTip(),
              QString::fromUtf8("Group the grid into sections \u2014 Date received"));
    EXPECT_EQ(menu.symbolColor(), menu.palette().color(QPalette::Highlight));
    // Shows that the two palette colours differ, without which the tint checks could not tell
    // grouped from ungrouped.
    EXPECT_NE(menu.symbolColor(), menu.palette().color(QPalette::PlaceholderText));
    EXPECT_TRUE(iconHasColour(menu.icon(), menu.palette().color(QPalette::Highlight)));
}

// The symbol is the program's drawing named "rectangle.3.group", in the ink of the grouping.
TEST_F(GridGroupMenuTest, SymbolIsTheNamedGroupSymbol) {
    ASSERT_TRUE(platform::qt::hasSymbol("rectangle.3.group"));
    GridGroupMenu menu;
    for (const auto grouping : {GridGrouping::none, GridGrouping::edited}) {
        menu.setGrouping(grouping);
        // Both images are taken at scale 1 and brought to the same pixel format, so the comparison
        // depends on the drawing alone.
        const QImage expected =
            platform::qt::symbolImage("rectangle.3.group", 16, menu.symbolColor(), 1)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = menu.icon()
                                 .pixmap(QSize(16, 16), 1.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(GridGroupMenuTest, EntriesFollowTheTableAndChoosingOneReportsIt) {
    GridGroupMenu menu;
    std::vector<GridGrouping> chosen;
    QObject::connect(&menu, &GridGroupMenu::groupingChosen,
                     [&](GridGrouping grouping) { chosen.push_back(grouping); });

    const auto actions = menu.menu()->actions();
    // Stops the test on a mismatch, because the loop and the fixed indices below rely on the entry
    // count.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(gridGroupings.size()));
    const char* titles[] = {"None", "By folder", "Edited", "Date received"};
    for (int i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i]->text(), titles[i]);
    EXPECT_TRUE(actions[0]->isChecked());

    menu.setGrouping(GridGrouping::folder);  // shown, not chosen
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(actions[1]->isChecked());

    // trigger() takes the same path as a click: it stores the grouping, moves the check mark and
    // emits once.
    actions[2]->trigger();
    EXPECT_EQ(chosen, std::vector<GridGrouping>{GridGrouping::edited});
    EXPECT_EQ(menu.grouping(), GridGrouping::edited);
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_EQ(menu.toolTip(), QString::fromUtf8("Group the grid into sections \u2014 Edited"));
}

TEST_F(GridGroupMenuTest, LabelIsShownOnlyWhenAsked) {
    GridGroupMenu menu;
    EXPECT_EQ(menu.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_TRUE(menu.text().isEmpty());
    const int iconOnlyWidth = menu.sizeHint().width();

    menu.setShowsLabel(true);
    EXPECT_EQ(menu.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(menu.text(), "Group");
    EXPECT_GT(menu.sizeHint().width(), iconOnlyWidth);
    // The caption widens the size hint, but the policy must stay fixed so that a layout does not
    // stretch the button.
    EXPECT_EQ(menu.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    menu.resize(menu.sizeHint());
    // grab() paints the widget off screen, so the captioned style is actually drawn once.
    EXPECT_FALSE(menu.grab().isNull());
}

}  // namespace
}  // namespace quillmarsh
