// The RAW editor opened from the program's own main window and closed each
// way a user closes it: afterwards the window answers clicks and typing that
// arrive through the window system, as a user's do.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenuBar>
#include <QWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/search/ui/GridSearchField.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/ui/RawEditWindow.hpp"

// Qt's own entries into the window system's event queue, which its test
// library uses: the events pass the checks a user's input passes, modal
// windows among them.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
// Both functions are declared by hand, so their parameter lists must match the exports of the
// linked QtGui exactly, or the test no longer links.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::composedProgram;
using testing::turnUntil;

// A click of the left button at a point of `widget`, delivered to its window.
void clickThroughWindowSystem(QWidget* widget, QPoint at) {
    // Shared by all clicks and raised by 1000 ms per event: the first click is stamped 1000 and
    // 2000, the next press 3000. Qt therefore reads two clicks on the same spot as two single
    // clicks, not a double click.
    static int timestamp = 0;
    QWindow* window = widget->window()->windowHandle();
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(window);
    // The event goes to the top-level window, which finds the child under the point itself, so the
    // position must be in the window's coordinates, not the widget's.
    const QPointF local = widget->mapTo(widget->window(), at);
    const QPointF global = widget->mapToGlobal(at);
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, timestamp += 1000);
    // The state holds the buttons still down after the event: left for the press, none for the
    // release.
    qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, timestamp += 1000);
    QCoreApplication::processEvents();
}

// Keys are addressed to the window and land in whichever widget has its focus, so a caller clicks
// the intended field first.
void typeThroughWindowSystem(QWidget* window, int key, const QString& text = {}) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        qt_handleKeyEvent(window->windowHandle(), type, key, Qt::NoModifier, text, false, 1);
    QCoreApplication::processEvents();
}

// Null is an ordinary answer: the test polls this both for the editor's appearance and for its
// disappearance.
QWidget* shownEditorWindow() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->isWindow() && w->isVisible() && cameraraw::isRawEditorWindow(w)) return w;
    return nullptr;
}

// The editor's element of that name, enabled, in its accessibility tree.
QAccessibleInterface* editorElement(QWidget* editor, const QString& name) {
    // Depth-first search with an explicit stack; the first match in tree order wins.
    std::vector<QAccessibleInterface*> stack{QAccessible::queryAccessibleInterface(editor)};
    while (!stack.empty()) {
        QAccessibleInterface* face = stack.back();
        stack.pop_back();
        // Skipping an invisible element also skips everything below it.
        if (!face || !face->isValid() || face->state().invisible) continue;
        // A match has an action interface, so callers may press it without asking again. A
        // disabled namesake is passed over, but its children are still searched.
        if (face->text(QAccessible::Name) == name && !face->state().disabled &&
            face->actionInterface())
            return face;
        // Pushed last to first, so that the first child is popped first.
        for (int i = face->childCount() - 1; i >= 0; --i) stack.push_back(face->child(i));
    }
    return nullptr;
}

QAction* menuItem(MainWindow& window, const QString& menuTitle, const QString& itemTitle) {
    for (QAction* top : window.menuBar()->actions()) {
        // The mnemonic mark is dropped from the menu's title, so "&Photo" matches "Photo"; an
        // item's text below must match exactly.
        if (!top->menu() || top->text().remove('&') != menuTitle) continue;
        // Emits the signal without opening the menu, so that handlers connected to it can update
        // the items before they are read.
        QMetaObject::invokeMethod(top->menu(), "aboutToShow");
        for (QAction* item : top->menu()->actions())
            if (item->text() == itemTitle) return item;
    }
    return nullptr;
}

class EditorWindowCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainWindow& window = composedProgram().window();
        window.show();
        window.resize(1440, 900);
        window.activateWindow();
        folder = platform::testing::makeScratchFolder("editor-closes") / "Harbour";
        fs::create_directories(folder);
        // Four bytes a pixel, all 120: 96 * 64 * 4 = 24576 bytes.
        const platform::ImageThumbnail grey{96, 64, std::vector<std::uint8_t>(96 * 64 * 4, 120)};
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            ASSERT_TRUE(platform::ImageDestination::writeJPEG(grey, folder / name, 0.9));
        FolderManager::shared().navigateTo(URL::fileURL(folder.string(), true));
        // The cells must be listed before a test asks for their index.
        ASSERT_TRUE(turnUntil([&] { return grid().items().size() == 4; }));
    }

    GridController& grid() { return composedProgram().window().grid()->controller(); }
    std::string idOf(const char* name) { return "image-" + (folder / name).string(); }

    // Clicks the named cell as the user's pointer does; whether it became
    // the selection.
    bool clickCell(const char* name) {
        SkiaGridView* view = composedProgram().window().grid();
        const std::int64_t index = grid().indexOf(idOf(name));
        // A photo missing from the listing has no cell to click.
        if (index < 0) return false;
        const GridRect r = grid().cellRect(index);
        clickThroughWindowSystem(view, QPoint(int(r.x + r.width / 2), int(r.y + r.height / 2)));
        // A cell that was already selected passes too, so the answer proves a click only if
        // another cell was clicked before. The test alternates for that reason: a, d, b, d, c, d.
        return turnUntil([&] { return grid().selectedItemID() == idOf(name); });
    }

    fs::path folder;
};

enum class CloseWay { cancel, save, escape };

TEST_F(EditorWindowCompositionTest, TheMainWindowAnswersAfterTheEditorClosesEachWay) {
    MainWindow& window = composedProgram().window();
    // Each way has its own photo, and its name marks the round in a failure message.
    const std::vector<std::pair<CloseWay, const char*>> ways = {
        {CloseWay::cancel, "a.jpg"}, {CloseWay::save, "b.jpg"}, {CloseWay::escape, "c.jpg"}};
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(clickCell(name));
        QAction* edit = menuItem(window, "Photo", "Edit Image...");
        ASSERT_TRUE(edit && edit->isEnabled());
        edit->trigger();
        QWidget* editor = nullptr;
        // The condition also stores the window it found, for use in the steps below.
        ASSERT_TRUE(turnUntil([&] { return (editor = shownEditorWindow()) != nullptr; }));
        // An enabled Save is the sign that the editor is ready, whichever way it will be closed.
        ASSERT_TRUE(turnUntil([&] { return editorElement(editor, "Save") != nullptr; }));
        switch (way) {
            case CloseWay::cancel:
                editorElement(editor, "Cancel")
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::pressAction());
                break;
            case CloseWay::save:
                editorElement(editor, "Save")
                    ->actionInterface()
                    ->doAction(QAccessibleActionInterface::pressAction());
                break;
            case CloseWay::escape:
                typeThroughWindowSystem(editor, Qt::Key_Escape);
                break;
        }
        // The controller's count and the visible window are separate facts; the round waits for
        // both to be gone.
        ASSERT_TRUE(turnUntil([] {
            return cameraraw::RawEditWindowController::openEditorCount() == 0 &&
                   !shownEditorWindow();
        }));
        // A modal window left behind would block the main window's input, so this names the cause
        // before the clicks below fail.
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);

        // A click on another cell moves the selection.
        EXPECT_TRUE(clickCell("d.jpg")) << "the grid did not answer the click";

        // Typing in the search field runs a search; Escape in it brings the
        // folder back.
        auto* search = window.toolbar()->findChild<GridSearchField*>();
        ASSERT_TRUE(search);
        // Gives the field the focus that the typed keys follow.
        clickThroughWindowSystem(search->field(), search->field()->rect().center());
        // Qt's letter keys are consecutive: 'h' is 7 after 'a', which gives Key_H. This holds for
        // lower-case a to z only.
        for (const QChar c : QString("harbour"))
            typeThroughWindowSystem(&window, Qt::Key_A + (c.unicode() - 'a'), QString(c));
        typeThroughWindowSystem(&window, Qt::Key_Return);
        EXPECT_EQ(search->field()->text(), "harbour");
        // Having a value is enough: a search that found nothing counts as run.
        EXPECT_TRUE(turnUntil([] {
            return FolderManager::shared().searchResults.get().has_value();
        })) << "no search ran";
        // Escape must arrive in the field, wherever Return left the focus.
        clickThroughWindowSystem(search->field(), search->field()->rect().center());
        typeThroughWindowSystem(&window, Qt::Key_Escape);
        // The next round looks up its cell in the folder's listing, so cleared results are not
        // enough: the four photos must be back.
        ASSERT_TRUE(turnUntil([&] {
            return !FolderManager::shared().searchResults.get().has_value() &&
                   grid().items().size() == 4;
        }));
        // Escape hands the keyboard back to the grid a moment later; the next
        // round's clicks come after that, as a user's would.
        EXPECT_TRUE(turnUntil([&] { return window.focusWidget() == window.grid(); }))
            << "the grid did not get the keyboard back";
    }
}

}  // namespace
}  // namespace quillmarsh
