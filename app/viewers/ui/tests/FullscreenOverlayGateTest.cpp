/*
 * Drives the full-screen viewer with synthetic key, mouse and shortcut events and checks what
 * reaches its callbacks, the selection and the host window. Each test writes its files to a
 * scratch folder, shows a gate, selects an image and runs the main loop until idle, since the
 * viewer reacts to the selection through queued work. The gate is destroyed before the selection
 * it refers to, and tests that keep it in an inner block run the loop once more afterwards, so
 * blocks that outlive the viewer are exercised too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/ui/FullscreenCanvas.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

using platform::URL;

// One blue picture in a scratch folder, and a selection kept in defaults there.
struct OnePhoto {
    // The folder must exist before defaults.json is placed in it, and the member initializers
    // follow the declaration order: root, defaults, images, then selection.
    explicit OnePhoto(const char* folderName)
        : root(platform::testing::makeScratchFolder(folderName)), defaults(root / "defaults.json") {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        EXPECT_TRUE(picture.save(QString::fromStdString((root / "a.png").string())));
        images.push_back(imageFile((root / "a.png").string()));
    }
    std::filesystem::path root;
    platform::UserDefaults defaults;
    std::vector<ImageFile> images;
    // Declared after defaults because its initializer uses it; moved above, it would be handed an
    // object not yet constructed.
    std::shared_ptr<SelectionManager> selection = SelectionManager::create(defaults);
};

// The two ways to edit: a click at `button` (where the Edit button sits), then Ctrl+E.
void clickThenPressCtrlE(FullscreenOverlayGate& gate, QPointF button,
                         platform::testing::TestTimeScope& time) {
    // The click is sent to the canvas but its point is given in the gate's coordinates, so this
    // relies on the canvas starting at the gate's top left corner.
    QMouseEvent press(QEvent::MouseButtonPress, button, gate.mapToGlobal(button), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gate.canvas(), &press);
    // Lets the click take full effect before the key is sent, which gives the callers a fixed
    // order to expect: first the button's result, then the key's.
    time.runUntilIdle();
    QKeyEvent ctrlE(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier, "e");
    QApplication::sendEvent(&gate, &ctrlE);
    time.runUntilIdle();
}

TEST(FullscreenOverlayGate, PagesThroughTheListAndClosesOnItsKeys) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen");
    std::vector<ImageFile> images;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(QString::fromStdString((root / name).string())));
        images.push_back(imageFile((root / name).string()));
    }
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    // Declared outside the block, so the counter is still there when the gate, whose onClose
    // refers to it, is destroyed.
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onClose = [&] { ++closes; };
        gate.setImages(images);
        gate.resize(200, 100);
        gate.show();
        // The viewer takes over the window that is active when it appears, so this comes before
        // the selection. Without a parent the gate is its own window.
        QApplication::setActiveWindow(&gate);
        // Shown, but with nothing selected there is no image and no picture yet.
        EXPECT_FALSE(gate.shownImage());
        EXPECT_TRUE(gate.picture().isNull());

        selection->selectImage(images[1].url);
        time.runUntilIdle();
        ASSERT_TRUE(gate.shownImage());
        EXPECT_EQ(gate.shownImage()->id, images[1].id);
        ASSERT_FALSE(gate.picture().isNull());
        // One pixel of the fill colour is enough to show that the file was decoded and not just
        // that some image exists.
        EXPECT_EQ(QColor(gate.picture().pixel(5, 5)), QColor(Qt::green));

        auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(&gate, &event);
            time.runUntilIdle();
        };
        // Paging wraps around at both ends.
        const std::vector<std::pair<int, std::size_t>> steps = {{Qt::Key_Right, 2},
                                                                {Qt::Key_Right, 0},
                                                                {Qt::Key_Left, 2},
                                                                {Qt::Key_Left, 1},
                                                                {Qt::Key_Left, 0}};
        // Starts at b.png, index 1: Right gives 2, Right again runs off the end to 0, Left runs
        // off the start to 2, then 1 and 0. The selection is what is compared, so paging has to
        // write there and not only change the picture.
        for (const auto& [key, expected] : steps) {
            press(key);
            EXPECT_EQ(selection->selectedImageURL.get(), images[expected].url);
        }
        // Up alone is no closing key; with Ctrl it is, as the third press below shows.
        press(Qt::Key_Up);
        EXPECT_EQ(closes, 0);
        press(Qt::Key_Space);
        press(Qt::Key_Escape, Qt::ShiftModifier);
        press(Qt::Key_Up, Qt::ControlModifier);
        // One close for each of Space, Shift+Escape and Ctrl+Up. The callback only counts, so the
        // viewer stays open and can be asked again.
        EXPECT_EQ(closes, 3);
        EXPECT_TRUE(gate.isVisible());  // the host hides it
    }
    time.runUntilIdle();
}

// Both ways to edit close the viewer and hand the file on, a vector document
// as well as a photo: Ctrl+E to the built-in editor (which refuses what it
// cannot develop), the Edit button to the Open With choice.
TEST(FullscreenOverlayGate, BothEditsCloseTheViewerAndHandOnPhotosAndVectorDocuments) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-edit");
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((root / "a.png").string())));
    std::ofstream(root / "b.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>)";
    const std::vector<ImageFile> images{imageFile((root / "a.png").string()),
                                        imageFile((root / "b.svg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    // Both callbacks write to one list with their own prefix, so the check covers which route was
    // taken, for which file and in what order.
    std::vector<std::string> edits;
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onClose = [&] { ++closes; };
        gate.onEdit = [&](const URL& url) { edits.push_back("editor " + url.lastPathComponent()); };
        gate.onEditTarget = [&](const URL& url) {
            edits.push_back("target " + url.lastPathComponent());
        };
        gate.setImages(images);
        gate.resize(300, 120);
        gate.show();
        QApplication::setActiveWindow(&gate);
        for (const auto& image : images) {
            selection->selectImage(image.url);
            time.runUntilIdle();
            gate.grab();  // lays out the buttons as drawn
            // The point is (274, 94) in the 300 by 120 view. It is tied to the size given to
            // resize() above, so the two have to change together.
            clickThenPressCtrlE(gate, QPointF(300 - 18 - 8, 120 - 18 - 8), time);
        }
    }
    time.runUntilIdle();
    // Two images times two ways to edit. Nothing hides the gate on close, so one showing serves
    // all four.
    EXPECT_EQ(closes, 4);
    EXPECT_EQ(edits, (std::vector<std::string>{"target a.png", "editor a.png", "target b.svg",
                                               "editor b.svg"}));
}

// The page count comes from the level source (the cache's memo of the
// document's version): a PDF of four pages opens on page 1 of 4.
TEST(FullscreenOverlayGate, ThePageCountIsTheLevelSources) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // Stands in for the cache: it reports four pages for whatever file it is asked about and has
    // nothing to generate, so the test depends on no PDF decoding.
    struct FourPages : FullscreenLevelSource {
        FourPages() : FullscreenLevelSource(nullptr) {}
        int pageCount(const URL&) override { return 4; }
        bool needsGeneration(const URL&, CacheLevel) override { return false; }
        void setPriorityImage(const std::optional<URL>&) override {}
        void requestLevel(const URL&, CacheLevel, LevelCompletion done) override {
            // Completes within the call and delivers nothing, so the viewer has to cope with an
            // answer that arrives before requestLevel returns and with a page that has no picture.
            done(std::nullopt, std::nullopt);
        }
        void warmPageLevels(const URL&, std::vector<int> pages, CacheLevel) override {
            // Keeps the latest request only; an earlier list would be overwritten.
            warmed = std::move(pages);
        }
        std::vector<int> warmed;
    };
    const auto root = platform::testing::makeScratchFolder("fullscreen-pages");
    // Just a header line with no pages in it, so the count of 4 cannot have been read from the
    // file.
    std::ofstream(root / "doc.pdf") << "%PDF-1.4\n";
    const std::vector<ImageFile> images{imageFile((root / "doc.pdf").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    auto source = std::make_shared<FourPages>();
    {
        FullscreenOverlayGate gate(*selection, nullptr, source);
        gate.setImages(images);
        gate.resize(300, 120);
        gate.show();
        selection->selectImage(images[0].url);
        time.runUntilIdle();
        ASSERT_TRUE(gate.viewState());
        EXPECT_EQ(gate.viewState()->pageBadge(), "Page 1 / 4");
        // Pages count from 1. The one shown is left out and the three after it are warmed.
        EXPECT_EQ(source->warmed, (std::vector<int>{2, 3, 4}));
    }
    time.runUntilIdle();
}

TEST(FullscreenOverlayGate, ItsKeysComeBeforeTheWindowsShortcutsAndEditFollowsTheOpenWithChoice) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    OnePhoto photo("fullscreen-shortcuts");
    const auto& images = photo.images;
    auto& selection = photo.selection;
    std::vector<std::string> edits;
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onClose = [&] { ++closes; };
        gate.onEdit = [&](const URL& url) { edits.push_back("editor " + url.lastPathComponent()); };
        gate.onEditTarget = [&](const URL& url) {
            edits.push_back("target " + url.lastPathComponent());
        };
        gate.editButtonTitle = [](const URL&) { return std::string("Edit in Darkroom"); };
        gate.editButtonIcon = [](const URL&) {
            QPixmap icon(32, 32);
            // A plain, strong red, which the pixel count below can tell from the blue photo.
            icon.fill(Qt::red);
            return std::optional<QPixmap>(icon);
        };
        gate.setImages(images);
        gate.resize(300, 120);
        gate.show();
        QApplication::setActiveWindow(&gate);
        selection->selectImage(images[0].url);
        time.runUntilIdle();

        struct Case {
            int key;
            Qt::KeyboardModifiers modifiers;
            bool taken;
        };
        // The first four are keys the viewer claims although the window may have shortcuts on
        // them; the last two must be left alone.
        const Case cases[] = {
            {Qt::Key_Up, Qt::ControlModifier, true},     // closes, not the enclosing folder
            {Qt::Key_E, Qt::ControlModifier, true},      // the editor, not the menu's item
            {Qt::Key_Left, Qt::ControlModifier, true},   // the previous image, not Back
            {Qt::Key_Equal, Qt::ControlModifier, true},  // zooms in
            {Qt::Key_Z, Qt::ControlModifier, false},     // undo stays the window's
            {Qt::Key_Up, Qt::NoModifier, false},
        };
        for (const auto& c : cases) {
            // Qt sends this event before it looks for a shortcut; accepting it makes the key
            // arrive as an ordinary key press instead.
            QKeyEvent event(QEvent::ShortcutOverride, c.key, c.modifiers);
            // A new event starts out accepted, so without this every case would look taken.
            event.ignore();
            QApplication::sendEvent(&gate, &event);
            EXPECT_EQ(event.isAccepted(), c.taken) << c.key << " " << c.modifiers;
        }

        // The Edit button, at the bottom right, shows the target's icon, and
        // closes the viewer and opens the chosen target.
        const QImage shot = gate.grab().toImage();
        int red = 0;
        // Scans the bottom 40 rows, y from 80 to 119, over the full width, so the test does not
        // depend on the icon's exact place.
        for (int y = 120 - 40; y < 120; ++y)
            for (int x = 0; x < 300; ++x) {
                const QColor c(shot.pixel(x, y));
                // Thresholds in place of an exact match, as scaling and blending may shift the
                // colour a little.
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        // At least 128 red pixels, half of a 16 by 16 square, which leaves room for softened
        // edges.
        EXPECT_GE(red, 16 * 16 / 2);
        const QPointF button(300 - 18 - 8, 120 - 18 - 8);
        // The text is the title from editButtonTitle with the shortcut added, although Ctrl+E
        // itself goes to onEdit and not to the button's target.
        EXPECT_EQ(gate.buttonHelp(button).toStdString(), "Edit in Darkroom (Ctrl+E)");
        EXPECT_TRUE(gate.buttonHelp({10, 10}).isEmpty());
        clickThenPressCtrlE(gate, button, time);
    }
    time.runUntilIdle();
    // One close for the click and one for Ctrl+E. The count also shows that the shortcut events
    // above only claimed their keys: had Ctrl+Up or Ctrl+E acted there, it would be higher.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(edits, (std::vector<std::string>{"target a.png", "editor a.png"}));
}

// A photo that cannot be read: the viewer says so and offers no Edit, neither
// its button nor Ctrl+E; both leave it open.
TEST(FullscreenOverlayGate, AFileItCannotReadOffersNoEdit) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("fullscreen-unreadable");
    // The file exists and has a photo's extension, but its content is no image, so it is listed
    // and selected normally and fails only when decoded.
    std::ofstream(root / "broken.jpg") << std::string(4096, 'q');
    const std::vector<ImageFile> images{imageFile((root / "broken.jpg").string())};
    platform::UserDefaults defaults(root / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    std::vector<URL> edited;
    int closes = 0;
    {
        FullscreenOverlayGate gate(*selection);
        gate.onEdit = [&](const URL& url) { edited.push_back(url); };
        gate.onEditTarget = [&](const URL& url) { edited.push_back(url); };
        gate.onClose = [&] { ++closes; };
        gate.setImages(images);
        gate.resize(300, 120);
        gate.show();
        QApplication::setActiveWindow(&gate);
        selection->selectImage(images[0].url);
        const auto cannotRead = [&] {
            // The coordinator is there only while the viewer has state, so it is tested for null
            // first.
            return gate.coordinator() && gate.coordinator()->cannotRead();
        };
        // Gives up after 20 steps of 0.5, that is 10 seconds of test time, and stops as soon as
        // the failure is reported. The assertion after it separates a timeout from the real
        // checks.
        for (int step = 0; step < 20 && !cannotRead(); ++step) time.advanceAndRun(0.5);
        ASSERT_TRUE(cannotRead());
        gate.grab();  // lays out the buttons as drawn
        const QPointF button(300 - 18 - 8, 120 - 18 - 8);
        // No help text at the place where the other tests find the button means that no button is
        // there, and the click below goes to the same point.
        EXPECT_TRUE(gate.buttonHelp(button).isEmpty());
        clickThenPressCtrlE(gate, button, time);
    }
    time.runUntilIdle();
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(closes, 0);
}

// The viewer takes the active window over while it is shown: raised above the
// other windows and its keys read first, wherever the focus is in it; the
// keys of other windows, and text typed into a field, are theirs.
TEST(FullscreenOverlayGate, TakesTheActiveWindowOverWhileShown) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    OnePhoto photo("fullscreen-window");
    const auto& images = photo.images;
    auto& selection = photo.selection;
    auto onTop = [](QWidget& window) {
        // The native window exists only once the widget has been shown, so this must not be called
        // before show().
        return window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    };
    // Run for a normal host and for one that already stays on top, because giving the window back
    // ends at the same level in both cases.
    for (const bool alreadyOnTop : {false, true}) {
        QWidget host;
        if (alreadyOnTop) host.setWindowFlag(Qt::WindowStaysOnTopHint);
        host.resize(300, 120);
        auto* field = new QLineEdit(&host);
        // Owned by the host, so each round ends with the viewer destroyed while the selection
        // lives on.
        auto* gate = new FullscreenOverlayGate(*selection, &host);
        gate->resize(300, 120);
        int closes = 0;
        gate->onClose = [&] { ++closes; };
        gate->setImages(images);
        QWidget other;
        host.show();
        other.show();
        // Two windows are open, so the host has to be made the active one before the selection
        // brings the viewer up.
        QApplication::setActiveWindow(&host);
        selection->selectImage(images[0].url);
        time.runUntilIdle();
        ASSERT_TRUE(gate->viewState());
        EXPECT_EQ(gate->hostWindow(), &host);
        EXPECT_TRUE(onTop(host));

        auto press = [&](QWidget* receiver) {
            // Carries the text of the key as well, since a line edit inserts an event's text and
            // not its key code.
            QKeyEvent event(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
            QApplication::sendEvent(receiver, &event);
            time.runUntilIdle();
        };
        // Space would close the viewer, but this window is not its host, so the key passes by.
        press(&other);
        // Inside the host, yet a text field has first claim: the space is typed and the viewer
        // stays open.
        press(field);
        EXPECT_EQ(field->text(), " ");
        EXPECT_EQ(closes, 0);
        press(&host);  // the focus need not be in the viewer
        EXPECT_EQ(closes, 1);

        gate->hide();
        time.runUntilIdle();
        EXPECT_EQ(gate->hostWindow(), nullptr);
        EXPECT_FALSE(onTop(host));  // one already on top comes back at the normal level
        // After hiding, the same key no longer reaches the viewer and the count stays at 1.
        press(&host);
        EXPECT_EQ(closes, 1);
        // The selection is shared by both rounds. Cleared here, it resolves to an image anew in
        // the next round, after that round's host has become active.
        selection->clearSelection();
        time.runUntilIdle();
    }
}

// Opened while a dialog over the window is active, the viewer takes no
// window and answers no key.
TEST(FullscreenOverlayGate, BesideADialogItTakesNoWindowAndIsDeaf) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    OnePhoto photo("fullscreen-dialog");
    const auto& images = photo.images;
    auto& selection = photo.selection;
    int closes = 0;
    {
        QWidget host;
        auto* gate = new FullscreenOverlayGate(*selection, &host);
        gate->onClose = [&] { ++closes; };
        gate->setImages(images);
        // On the stack after its parent, so it is destroyed first and removes itself from the
        // host's children; in the other order the host would delete a stack object.
        QDialog dialog(&host);
        host.show();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        selection->selectImage(images[0].url);
        time.runUntilIdle();
        // The picture side works as usual: state exists although no window was taken.
        ASSERT_TRUE(gate->viewState());
        EXPECT_EQ(gate->hostWindow(), nullptr);
        EXPECT_FALSE(host.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the gate directly, so it is the viewer that declines the key and not the focus
        // that keeps it away.
        QApplication::sendEvent(gate, &escape);
        time.runUntilIdle();
    }
    time.runUntilIdle();
    // Checked after the host, and the gate with it, is gone and the queue is drained, so a late
    // close would be counted too.
    EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace quillmarsh
