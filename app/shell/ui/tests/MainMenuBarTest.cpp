/*
 * Checks the main menu bar from three sides: the menus it builds, the sort submenu's tie to the
 * sort store, and shortcuts handed on from the feedback palette. Commands are observed as
 * notifications, which arrive during the trigger itself, so the results are checked without
 * running an event loop. The store belongs to the fixture, while the menu hooks, the language and
 * the palette are shared by the process and have to be put back after use.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <memory>
#include <vector>

#include <QKeyEvent>

#include "app/browser/GridSortStore.hpp"
#include "app/feedback/ui/PNWEFeedbackComposerTextView.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteRoot.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/shell/ui/MainMenuBar.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

class MainMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::L10n::resetForTesting();
        // The tests compare titles literally, so the language is fixed before a test body builds
        // its bar.
        platform::L10n::setLanguage("en");
        resetMenuCommandHooksForTesting();
        platform::qt::ensureTestApplication();
    }
    void TearDown() override {
        resetMenuCommandHooksForTesting();
        platform::L10n::resetForTesting();
    }

    // The order of these three matters: members are initialised as declared, the defaults take the
    // file's path and the store takes the defaults. GoogleTest makes a new fixture object for each
    // test, so a sort order chosen in one does not live on in this store.
    std::filesystem::path file = platform::testing::makeScratchFolder("menubar") / "d.json";
    platform::UserDefaults defaults{file};
    GridSortStore store{defaults};
};

QStringList titles(const QList<QAction*>& actions) {
    QStringList result;
    for (const QAction* action : actions)
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

TEST_F(MainMenuBarTest, BuildsTheMenusFromTheTableAndForwardsATrigger) {
    MainMenuBar bar(store);
    // The tests reach menus by position in this row: 0 is File, 2 is View and 6 is Label. A menu
    // added in between shifts those indexes.
    EXPECT_EQ(titles(bar.actions()), (QStringList{"File", "Edit", "View", "Share", "Go", "Photo",
                                                  "Label", "Transform", "Help"}));
    QMenu* label = bar.actions()[6]->menu();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(titles(label->actions()),
              (QStringList{"Red", "Yellow", "Green", "Blue", "Purple", "-", "None"}));

    QMenu* file = bar.actions()[0]->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(titles(file->actions()),
              (QStringList{"Settings…", "Check for Updates…", "-", "Quit"}));
    EXPECT_EQ(bar.actionFor("quit")->shortcut(), QKeySequence(QKeySequence::Quit));

    QAction* special = bar.actionFor("pasteRawSettingsSpecial");
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
    ASSERT_NE(bar.actionFor("back"), nullptr);
    EXPECT_EQ(bar.actionFor("back")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Left));

    // Declared before the subscription and so destroyed after it, since the handler writes into
    // this vector by reference.
    std::vector<RotateImage> posted;
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observe<RotateImage>(
            [&](const RotateImage& turn) { posted.push_back(turn); });
    QAction* rotate = bar.actionFor("rotateCounterClockwise");
    ASSERT_NE(rotate, nullptr);
    rotate->trigger();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].direction, RotationDirection::counterClockwise);
}

TEST_F(MainMenuBarTest, SortSubmenuFollowsAndChangesTheStore) {
    MainMenuBar bar(store);
    QMenu* view = bar.actions()[2]->menu();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->actions().size(), 1);
    QMenu* sort = view->actions()[0]->menu();
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->title(), "Sort By");
    const QList<QAction*> items = sort->actions();
    ASSERT_EQ(items.size(), 12);

    const auto checkedNames = [&] {
        QStringList names;
        // The marks are read anew from the menu at each call, in menu order, so the expected lists
        // depend on that order as well.
        for (const QAction* item : sort->actions())
            if (item->isChecked()) names << item->objectName();
        return names;
    };
    EXPECT_EQ(checkedNames(), (QStringList{"name", "Ascending", "Folders First"}));
    items[4]->trigger();  // "Rating"
    // Picking a key can change the direction too: from name, ascending, the trigger on Rating
    // leads to rating, descending (the false), while folders first stays true.
    EXPECT_EQ(store.order(), (GridSortOrder{GridSortKey::rating, false, true}));
    EXPECT_EQ(checkedNames(), (QStringList{"rating", "Descending", "Folders First"}));
    items[9]->trigger();  // "Descending" while on: nothing changes, still checked
    // Qt toggles a checkable action on a trigger unless an exclusive group holds it, so a second
    // pick of the current direction could otherwise clear its mark.
    EXPECT_EQ(checkedNames(), (QStringList{"rating", "Descending", "Folders First"}));

    store.setFoldersFirst(false);  // a change from elsewhere shows too
    EXPECT_EQ(checkedNames(), (QStringList{"rating", "Descending"}));
}

// The palette is a window of its own: a shortcut typed there that nothing in it
// takes still reaches the main menu; what the composer takes stays there.
TEST_F(MainMenuBarTest, AShortcutThePaletteLeavesReachesTheMenuBar) {
    MainMenuBar bar(store);
    auto& palette = PNWEFeedbackPaletteController::shared();
    // The shared palette outlives this test but the handler refers to the local bar, so it has to
    // be removed before the bar goes.
    palette.setUnhandledKeys([&bar](const QKeySequence& keys) { return bar.performShortcut(keys); });
    auto* composer = palette.ensurePanel()->root()->composer();
    composer->setPlainText("draft");
    std::vector<RotateImage> turns;
    int selectAlls = 0;
    const platform::Subscription turned =
        platform::NotificationCenter::defaultCenter().observe<RotateImage>(
            [&](const RotateImage& turn) { turns.push_back(turn); });
    const platform::Subscription selected =
        platform::NotificationCenter::defaultCenter().observe<SelectAllImages>(
            [&](const SelectAllImages&) { ++selectAlls; });
    const auto type = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        // The event goes straight to the composer and is handled before sendEvent returns. Its
        // accepted flag then tells whether the composer or the handler took the key.
        QCoreApplication::sendEvent(composer, &press);
        return press.isAccepted();
    };

    EXPECT_TRUE(type(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].direction, RotationDirection::counterClockwise);
    EXPECT_TRUE(type(Qt::Key_A, Qt::ControlModifier));  // the composer's own select-all
    // Zero shows that the key stopped at the composer and was not also passed on as a command for
    // the grid.
    EXPECT_EQ(selectAlls, 0);
    EXPECT_EQ(composer->textCursor().selectedText(), "draft");
    EXPECT_FALSE(type(Qt::Key_F12, Qt::ControlModifier));  // no item has it
    palette.setUnhandledKeys(nullptr);
    // The same keys that turned the image above are now refused, which shows that they reached the
    // menu only through the handler.
    EXPECT_FALSE(type(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(turns.size(), 1u);
    // The panel is shared, so the draft would still be there for the next user of the palette.
    composer->clear();
}

}  // namespace
}  // namespace quillmarsh
