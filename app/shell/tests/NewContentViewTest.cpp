/*
 * Drives a NewContentView over a test FolderManager and SelectionManager, with the services it
 * asks for replaced by closures that write into a Recorder. A test posts a menu command to the
 * fixture's own notification center, sets an observable value or calls a view method, and then
 * compares what was recorded. Commands act at once, but many other reactions are queued or
 * delayed, so the simulated clock has to be run between the act and the check.
 * UserDefaults::standard() outlives a test, so the window's keys are removed before the managers
 * and the view are built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderDefaults.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/shell/NewContentView.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

// Gives every command type the same plain function signature, so a row of a test table can carry
// the command to post as a function pointer.
template <class E>
void postTo(platform::NotificationCenter& center) {
    center.post(E{});
}

namespace fs = std::filesystem;
using platform::URL;
using R = MultiResolutionCache::Resolution;

// Records what the window asks of the services.
struct Recorder {
    // Guards calls and buffered, which the services write while holding it. The beeps, console
    // lines, questions and alerts are written without it, so the services that fill them have to
    // run on the test's own thread.
    std::mutex lock;
    int beeps = 0;
    std::vector<std::string> console, calls, buffered;
    std::vector<URL> selection;
    // The services hold a reference to the recorder and read this when they are called, so a test
    // can change it between two commands without building a new view. The same goes for selection,
    // answer, destination and revealFails.
    bool clipboardFull = false;
    BulkPasteAnswer answer;
    std::vector<std::string> questions;
    EditDestination destination = EditDestination::thisProgram;
    const char* revealFails = nullptr;  // the reason Show in File Manager fails with
    std::vector<ShareAlert> alerts;

    void call(std::string text) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(text));
    }
    // Returns a copy taken under the lock, so a comparison can't run into a write from another
    // thread. Reading calls directly is fine only once no queued work can still add to it.
    std::vector<std::string> callsSoFar() {
        std::lock_guard guard(lock);
        return calls;
    }
    // Compares whole lines, leading spaces and symbols included, so a check has to spell the line
    // exactly as the view prints it.
    bool printed(const std::string& line) {
        return std::find(console.begin(), console.end(), line) != console.end();
    }
};

// Shortens a selection to its file names: /p/a.jpg and /p/b.jpg give "a.jpg,b.jpg". The order is
// kept, so the expected strings also check the order of the photos. An empty list gives an empty
// string.
std::string joined(const std::vector<URL>& urls) {
    std::string out;
    for (const auto& url : urls) {
        if (!out.empty()) out += ',';
        out += url.lastPathComponent();
    }
    return out;
}

// The closures keep a reference to the recorder, so it has to outlive the view that holds them.
// The fixture declares rec before view, and members are destroyed in reverse order.
NewContentViewServices recordingServices(Recorder& r) {
    NewContentViewServices s;
    s.alertSound = [&r] { ++r.beeps; };
    s.console = [&r](const std::string& line) { r.console.push_back(line); };
    s.actionSelection = [&r] { return r.selection; };
    s.developClipboardHasPayload = [&r] { return r.clipboardFull; };
    s.copyRawSettings = [&r](const URL& url) { r.call("copy " + url.lastPathComponent()); };
    s.pasteDevelopSettings = [&r](const std::vector<URL>& urls) {
        // Answers that the paste succeeded without touching a file, so the photos of a test need
        // not exist on disk.
        r.call("paste " + joined(urls));
        return true;
    };
    s.presentPasteSpecial = [&r] { r.call("pasteSpecial"); };
    s.confirmBulkPaste = [&r](const BulkPasteQuestion& q) {
        r.questions.push_back(q.message);
        return r.answer;
    };
    s.presentPublishWindow = [&r](const std::vector<URL>& urls, PublishDestination d) {
        r.call(std::string("publish ") + (d == PublishDestination::publicWeb ? "web " : "icloud ") +
               joined(urls));
    };
    s.revealInFileManager = [&r](const URL& url, std::function<void(const std::string&)> failed) {
        r.call("reveal " + url.lastPathComponent());
        // With revealFails left null the callback isn't run, which stands for a folder window that
        // opened. Otherwise the callback runs before this service returns.
        if (r.revealFails) failed(r.revealFails);
    };
    s.presentAlert = [&r](const ShareAlert& alert) { r.alerts.push_back(alert); };
    s.editDestination = [&r](const URL&) { return r.destination; };
    s.editInThisProgram = [&r](const URL& url) { r.call("edit " + url.lastPathComponent()); };
    s.openWithChosenApplication = [&r](const std::vector<URL>& urls) {
        r.call("open " + joined(urls));
    };
    s.openInExternalEditor = [&r](const URL& url) { r.call("external " + url.path()); };
    s.showXMPDataWindow = [&r] { r.call("xmp"); };
    // Records name, boost and number of levels, so "request a.jpg 1000 3" means boost 1000 for
    // three levels; the lane is left out. The completion runs before the service returns and gets
    // an empty result, which is why the log line checked further down counts 0 caches.
    s.requestLevels = [&r](const URL& url, std::vector<R> levels, MultiResolutionCache::Lane,
                           int boost, bool force,
                           MultiResolutionCache::LevelsCompletion completion) {
        r.call("request " + url.lastPathComponent() + " " + std::to_string(boost) + " " +
               std::to_string(levels.size()) + (force ? " force" : ""));
        completion({});
    };
    // Takes the lock itself because it writes to its own list and doesn't go through call().
    s.bufferedLog = [&r](const std::string& line) {
        std::lock_guard guard(r.lock);
        r.buffered.push_back(line);
    };
    return s;
}

class NewContentViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window's keys start unset in every test.
        for (std::string_view key :
             {BrowserDefaults::selectedImage.name, BrowserDefaults::selectedFolder.name,
              FolderDefaults::lastScrollOffset.name, FolderDefaults::showSubfolders.name,
              ShellDefaults::inspectorWidth.name, ShellDefaults::skipBulkPasteConfirmation.name}) {
            platform::UserDefaults::standard().removeObject(std::string(key));
        }
        root = platform::testing::makeScratchFolder("content-view");
        // A new SelectionManager starts with the selected image found in the defaults, so it has
        // to be created after the keys were removed. Otherwise the selection of an earlier test
        // would show up in this one.
        selection = SelectionManager::create();
        manager = testing::makeTestFolderManager(selection);
        // The view listens on the fixture's center and not on a shared one, so a posted command
        // reaches only the views this test made.
        view = NewContentView::create(*manager, *selection, platform::UserDefaults::standard(),
                                      center, recordingServices(rec));
        view->attach();
    }
    void TearDown() override {
        // Queued work runs while the view and the manager still exist. The view is then released
        // first, because it was built over the manager.
        time.runUntilIdle();
        view.reset();
        manager.reset();
    }
    // Makes a real folder for tests that scan or check the disk. The files hold a single byte,
    // which is enough to be listed but not to be decoded as a picture.
    URL folderWith(const std::string& name, std::vector<std::string> files) {
        fs::create_directories(root / name);
        for (const auto& file : files) std::ofstream(root / name / file) << "x";
        return URL::fileURL((root / name).string(), true);
    }
    // Stands in for a finished scan by filling both the grid's items and the image list, so the
    // paths need not exist. The items are built first because the last line moves the images away.
    void showImages(std::vector<ImageFile> images) {
        std::vector<BrowserItem> items;
        for (const auto& image : images) items.push_back(BrowserItem::image(image));
        manager->currentItems.set(items);
        manager->setAllImages(std::move(images));
    }
    // Replaces the catalogue types by a single selected one, then lets the view react before
    // returning.
    void selectCatalogType() {
        FileTypeFilter type;
        type.name = "JPEG image";
        type.isSelected = true;
        manager->setCatalogTypes({type});
        settle();
    }
    // Runs the queues through a second of steps, so that chained delays run.
    void settle() {
        time.runUntilIdle();
        // 40 steps of 0.025 make one second. A delay that is started by an earlier one gets its
        // own steps this way; a chain that needs more than a second in total isn't finished when
        // this returns.
        for (int step = 0; step < 40; ++step) time.advanceAndRun(0.025);
    }

    // Declared first and so destroyed last: the simulated clock and main loop are still there
    // while the view, the managers and the center go away.
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    fs::path root;
    Recorder rec;
    std::shared_ptr<SelectionManager> selection;
    std::shared_ptr<FolderManager> manager;
    std::shared_ptr<NewContentView> view;
};

// The shield follows a count of open editors and not the last event: two opened and one closed
// leaves 1, so it stays up. A close without an open, before the first or after the last, must
// leave the count at 0. At -1 the next editor would only bring it back to 0 and open without a
// shield.
TEST_F(NewContentViewTest, EditorWindowsRaiseTheShieldUntilTheLastOneCloses) {
    center.post(cameraraw::RawEditWindowController::RawEditorClosed{});
    EXPECT_EQ(view->openEditors.get(), 0);
    center.post(cameraraw::RawEditWindowController::RawEditorOpened{});
    center.post(cameraraw::RawEditWindowController::RawEditorOpened{});
    center.post(cameraraw::RawEditWindowController::RawEditorClosed{});
    EXPECT_TRUE(view->editorShieldShown());
    center.post(cameraraw::RawEditWindowController::RawEditorClosed{});
    EXPECT_FALSE(view->editorShieldShown());
    center.post(cameraraw::RawEditWindowController::RawEditorClosed{});
    EXPECT_EQ(view->openEditors.get(), 0);
}

TEST_F(NewContentViewTest, InspectorWidthFollowsTheWindowAndTheStoredWidth) {
    EXPECT_EQ(view->inspectorIdealWidth(), 300);
    struct Case {
        double window, minimum, ideal, maximum;
    };
    // Only the maximum follows the window's width, 360 at 480 and 960 at 1600, while the minimum
    // and the ideal stay at 250 and 300.
    for (Case c : {Case{480, 250, 300, 360}, Case{1600, 250, 300, 960}}) {
        InspectorFrame frame = view->inspectorFrame(c.window);
        EXPECT_EQ(frame.minimum, c.minimum);
        EXPECT_EQ(frame.ideal, c.ideal);
        EXPECT_EQ(frame.maximum, c.maximum);
    }
    // 240 is below the minimum of 250, so it must not reach the defaults.
    view->inspectorWidthChanged(240);
    EXPECT_FALSE(platform::UserDefaults::standard().object("inspectorWidth"));
    view->inspectorWidthChanged(1200);
    view->inspectorShown();
    // 1200 is wider than the 960 a window of 1600 allows, so the frame cuts it to 960.
    EXPECT_EQ(view->inspectorFrame(1600).ideal, 960);

    // A stored width below the minimum counts only once the inspector is shown.
    platform::UserDefaults::standard().set("inspectorWidth", platform::Value(200.0));
    // A second view is needed because the first one already has a width of its own. It is never
    // attached and gets empty services, since only its width calculation is used.
    auto other = NewContentView::create(*manager, *selection, platform::UserDefaults::standard(),
                                        center, {});
    EXPECT_EQ(other->inspectorIdealWidth(), 300);
    other->inspectorShown();
    EXPECT_EQ(other->inspectorIdealWidth(), 200);
    // The ideal width keeps the stored 200 as it is, and the frame raises it to its minimum of
    // 250.
    EXPECT_EQ(other->inspectorFrame(1000).ideal, 250);
}

// The table pins which commands complain when they have nothing to act on. Paste Special, Publish
// Photos Online and Copy beep once; Show in Finder, Show XMP Data and Open Edit Window stay
// silent. Paste Special needs both a selection and a filled clipboard, so it has a row for either
// one missing.
TEST_F(NewContentViewTest, CommandsActOnTheSelectionOrBeep) {
    struct Case {
        std::string_view name;
        void (*post)(platform::NotificationCenter&);
        bool withSelection, clipboard;
        std::vector<std::string> calls;
        int beeps;
    };
    const std::vector<Case> cases{
        {PasteRawSettingsSpecial::name, postTo<PasteRawSettingsSpecial>, true, false, {}, 1},
        {PasteRawSettingsSpecial::name,
         postTo<PasteRawSettingsSpecial>,
         true,
         true,
         {"pasteSpecial"},
         0},
        {PasteRawSettingsSpecial::name, postTo<PasteRawSettingsSpecial>, false, true, {}, 1},
        {PublishPhotosOnline::name, postTo<PublishPhotosOnline>, false, false, {}, 1},
        {PublishPhotosOnline::name,
         postTo<PublishPhotosOnline>,
         true,
         false,
         {"publish web a.jpg,b.jpg,c.jpg"},
         0},
        {PublishPublicWebGallery::name,
         postTo<PublishPublicWebGallery>,
         true,
         false,
         {"publish icloud a.jpg,b.jpg,c.jpg"},
         0},
        {ShowInFinder::name, postTo<ShowInFinder>, false, false, {}, 0},
        {ShowInFinder::name, postTo<ShowInFinder>, true, false, {"reveal a.jpg"}, 0},
        {CopyRawSettings::name, postTo<CopyRawSettings>, false, false, {}, 1},
        {CopyRawSettings::name, postTo<CopyRawSettings>, true, false, {"copy a.jpg"}, 0},
        {ShowXMPData::name, postTo<ShowXMPData>, false, false, {}, 0},
        {ShowXMPData::name, postTo<ShowXMPData>, true, false, {"xmp"}, 0},
        {OpenEditWindow::name, postTo<OpenEditWindow>, false, false, {}, 0},
        {OpenEditWindow::name, postTo<OpenEditWindow>, true, false, {"edit a.jpg"}, 0},
    };
    showImages({imageFile("/p/a.jpg"), imageFile("/p/b.jpg"), imageFile("/p/c.jpg")});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.withSelection ? " selected" : " none"));
        // The rows share one recorder, so what the previous row left is cleared before the next
        // command is posted.
        rec.calls.clear();
        rec.beeps = 0;
        rec.clipboardFull = c.clipboard;
        if (c.withSelection) {
            // The selected image and the list for the action selection are set separately, as they
            // come from different sources. Publishing takes the three photos, while reveal, copy
            // and edit are expected to act on a.jpg alone.
            selection->selectImage(URL::fileURL("/p/a.jpg"));
            rec.selection = {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.jpg"),
                             URL::fileURL("/p/c.jpg")};
        } else {
            selection->clearSelection();
            rec.selection.clear();
        }
        // The results are checked without running the queues, so a command has to be handled
        // before post() returns.
        c.post(center);
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(rec.beeps, c.beeps);
    }
}

// The first reveal succeeds and must raise no alert. The second fails, and its reason is turned
// into a sentence: the first letter becomes a capital and a full stop is added, so "no file
// manager … gone" is shown as "No file manager … gone."
TEST_F(NewContentViewTest, ShowInFileManagerThatFailsSaysWhyInAnAlert) {
    showImages({imageFile("/p/a.jpg")});
    selection->selectImage(URL::fileURL("/p/a.jpg"));
    center.post(ShowInFinder{});
    EXPECT_TRUE(rec.alerts.empty());
    rec.revealFails = "no file manager answered (no bus) and cannot start \"xdg-open\": gone";
    center.post(ShowInFinder{});
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "“a.jpg” can't be shown in the file manager");
    EXPECT_EQ(rec.alerts[0].informative,
              "No file manager answered (no bus) and cannot start \"xdg-open\": gone.");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"reveal a.jpg", "reveal a.jpg"}));
}

// The same command is recorded as "open" instead of "edit" once the destination is another
// application. With suite documents open neither happens. The beeps are not reset in between, so a
// total of 1 also shows that the first command was silent.
TEST_F(NewContentViewTest, EditGoesToTheChosenApplicationAndBeepsOverSuiteDocuments) {
    showImages({imageFile("/p/a.jpg")});
    selection->selectImage(URL::fileURL("/p/a.jpg"));
    rec.destination = EditDestination::otherApplication;
    center.post(OpenEditWindow{});
    EXPECT_EQ(rec.calls, std::vector<std::string>{"open a.jpg"});
    manager->setOpenSuiteAppKey("tamberly");
    rec.calls.clear();
    center.post(OpenEditWindow{});
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(rec.beeps, 1);
}

TEST_F(NewContentViewTest, BulkPasteAsksFromTwoPhotosUntilToldNotTo) {
    // Gives n paths numbered from zero, so photos(2) is /p/0.jpg and /p/1.jpg. They don't exist on
    // disk, and the recording paste never opens them.
    auto photos = [](int n) {
        std::vector<URL> urls;
        for (int i = 0; i < n; ++i)
            urls.push_back(URL::fileURL("/p/" + std::to_string(i) + ".jpg"));
        return urls;
    };
    rec.clipboardFull = true;
    rec.selection = photos(1);
    center.post(PasteRawSettings{});
    EXPECT_EQ(rec.calls, std::vector<std::string>{"paste 0.jpg"});
    EXPECT_TRUE(rec.questions.empty());

    rec.calls.clear();
    rec.selection = photos(2);
    rec.answer = {false, true};  // Cancel with the box ticked
    center.post(PasteRawSettings{});
    EXPECT_EQ(rec.questions, std::vector<std::string>{"Paste the copied develop onto 2 photos?"});
    EXPECT_TRUE(rec.calls.empty());
    // The ticked box counts only together with a yes. If Cancel stored it too, later bulk pastes
    // would go through without a question.
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(
        ShellDefaults::skipBulkPasteConfirmation.key()));

    // This yes with the box ticked pastes the two photos and stores the choice for the pastes that
    // follow.
    rec.answer = {true, true};
    center.post(PasteRawSettings{});
    EXPECT_EQ(rec.calls, std::vector<std::string>{"paste 0.jpg,1.jpg"});
    rec.selection = photos(5);
    center.post(PasteRawSettings{});
    // The cancelled and the confirmed paste asked one question each, and the five photos then went
    // through without a third. The two calls are the confirmed paste and this one.
    EXPECT_EQ(rec.questions.size(), 2u);
    EXPECT_EQ(rec.calls.size(), 2u);

    // The two ways to have nothing to paste: five photos with an empty clipboard, then a full
    // clipboard with no photos. Each beeps once. The count was never reset, so a total of 2 also
    // shows that the cancelled question made no sound.
    rec.calls.clear();
    rec.clipboardFull = false;
    center.post(PasteRawSettings{});
    rec.selection.clear();
    rec.clipboardFull = true;
    center.post(PasteRawSettings{});
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(rec.beeps, 2);
}

// The clipboard reports the photos it could not write; the paste adds no line of its own.
TEST(NewContentViewServices, APasteLeavesWriteFailuresToTheClipboardsReport) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("paste-failure");
    // The folder "missing" is never created, so writing settings beside this photo has to fail.
    const URL photo = URL::fileURL((folder / "missing" / "a.jpg").string());
    // The payload belongs to the whole process and not to a fixture. It is cleared again before
    // the checks, so later tests start with an empty clipboard.
    cameraraw::RawDevelopClipboard::setPayload(cameraraw::DevelopPayload::fromSettings({}));
    const std::string logged = testing::capturedLog([&] {
        EXPECT_TRUE(NewContentViewServices::standard().pasteDevelopSettings({photo}));
        // Queued work has to run inside the captured block, or lines logged by it would be missing
        // from the text that is checked. The paste has already answered true by then.
        time.runUntilIdle();
    });
    cameraraw::RawDevelopClipboard::clear();
    EXPECT_NE(logged.find("⚠️ RAW settings apply failed for a.jpg: "), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("📋 RAW settings applied to 1 file(s)"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Error pasting RAW settings"), std::string::npos) << logged;
}

TEST_F(NewContentViewTest, FirstScanRestoresOffsetAndSelectsTheFirstItem) {
    platform::UserDefaults::standard().set(FolderDefaults::lastScrollOffset.key(),
                                           platform::Value(300.0));
    showImages({imageFile("/p/a.jpg"), imageFile("/p/b.jpg")});
    std::vector<bool> autoScroll;
    // skipCurrent leaves out the value held at the time of subscribing, so the list holds changes
    // only. The expected true and then false mean that auto-scroll is switched off for the restore
    // and on again afterwards.
    auto token = view->disableAutoScroll.subscribe([&](bool v) { autoScroll.push_back(v); },
                                                   {.skipCurrent = true});
    // A new scan ID is what tells the view that a scan has finished. A random one is sure to
    // differ from the last, and a value that doesn't change starts no reaction.
    manager->scanID.set(platform::UUID::random());
    settle();
    EXPECT_TRUE(rec.printed("   → Restoring scroll offset: 300.0"));
    EXPECT_EQ(view->scrollOffset.get(), 300.0);
    EXPECT_EQ(autoScroll, (std::vector<bool>{true, false}));
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/a.jpg"));
    EXPECT_FALSE(view->isInitialLaunch());

    // A later scan keeps a valid selection and restores nothing.
    selection->selectImage(URL::fileURL("/p/b.jpg"));
    // Without this the launch message of the first scan would still be in the list and the check
    // below would fail.
    rec.console.clear();
    manager->scanID.set(platform::UUID::random());
    settle();
    EXPECT_FALSE(rec.printed("   → Initial launch, restoring state..."));
    EXPECT_EQ(selection->selectedImageURL.get(), URL::fileURL("/p/b.jpg"));
}

// A start with Show Subfolders on whose folder is listed only after the
// directory change was handled: nothing listed yet, or the folder's own photos
// without its subfolders'. The selection of the last session, a photo in a
// subfolder, stays selected and stored; no first item is chosen for it.
TEST_F(NewContentViewTest, TheRestoredSelectionWaitsForTheFolderToBeListed) {
    const URL shown = folderWith("holiday", {"a.jpg", "b.jpg"});
    fs::create_directories(root / "holiday" / "later");
    std::ofstream(root / "holiday" / "later" / "z.jpg") << "x";
    // This photo is listed only when subfolders are included, so a listing of the folder's own
    // photos doesn't contain it.
    const URL far = URL::fileURL((root / "holiday" / "later" / "z.jpg").string());
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(FolderDefaults::showSubfolders.key(), platform::Value(true));
    const std::vector<ImageFile> ownPhotos{imageFile((root / "holiday" / "a.jpg").string()),
                                           imageFile((root / "holiday" / "b.jpg").string())};
    for (bool ownPhotosFirst : {false, true}) {
        SCOPED_TRACE(ownPhotosFirst ? "own photos listed first" : "nothing listed yet");
        // The second round finds the photo still selected here, so the selection is emptied first
        // and both rounds start alike.
        selection->clearSelection();
        selection->selectImage(far);  // what the last session stored
        rec.console.clear();
        // Plays the next start of the program: a fresh SelectionManager takes the photo from the
        // defaults, as the assertion below confirms.
        auto restored = SelectionManager::create();
        ASSERT_EQ(restored->selectedImageURL.get(), far);
        auto folders = testing::makeTestFolderManager(restored);
        auto window =
            NewContentView::create(*folders, *restored, defaults, center, recordingServices(rec));
        window->attach();
        // The listing waits until the test lets it run.
        std::promise<void> gate;
        // Holds the scan queue until the gate opens. The block is queued before navigateTo(), so
        // the listing has to wait behind it. share() is needed because a plain future can't be
        // copied, and a std::function can hold only what can be copied.
        folders->scanQueueRef().async([opened = gate.get_future().share()] { opened.wait(); });
        folders->navigateTo(shown);
        // The harder case: the list is no longer empty, yet the selected photo isn't in it.
        // Picking the first item here would replace the restored selection with a.jpg.
        if (ownPhotosFirst) {
            std::vector<BrowserItem> items;
            for (const auto& image : ownPhotos) items.push_back(BrowserItem::image(image));
            folders->currentItems.set(items);
            folders->setAllImages(ownPhotos);
        }
        // The directory change is handled on the main loop while the listing is still held back.
        // If the gate were opened first, the listing could arrive early and the wait would go
        // untested.
        time.mainLoop().drain();
        gate.set_value();
        settle();
        // a.jpg, b.jpg and later/z.jpg: the count of 3 shows that the full listing, subfolder
        // included, did arrive before the selection is checked.
        EXPECT_EQ(folders->allImages.get().size(), 3u);
        EXPECT_EQ(restored->selectedImageURL.get(), far);
        EXPECT_EQ(defaults.stringForKey(BrowserDefaults::selectedImage.key()), far.path());
        EXPECT_TRUE(rec.printed("✅ Selection restored from SelectionManager"));
        // Released in the same order as in TearDown, the window before the manager it was built
        // over.
        window.reset();
        folders.reset();
    }
}

// The window's first appearance reopens the last folder even while a folder
// is open; a folder this start was asked to open is navigated to after it,
// on the main queue, and is the one shown.
TEST_F(NewContentViewTest, TheLastFolderReopensOnFirstShowAndTheAskedFolderFollows) {
    const URL last = folderWith("last", {"c.jpg"});
    manager->navigateTo(last);
    manager->addCurrentFolderAsFavorite();
    const URL asked = folderWith("asked", {"a.jpg", "b.jpg"});
    manager->navigateTo(asked);
    manager->addCurrentFolderAsFavorite();
    settle();
    // Makes the stored folder differ from the open one. Otherwise reopening the last folder
    // couldn't be told apart from staying where the window is.
    manager->saveLastDirectory(last);  // what the previous start left
    ASSERT_EQ(manager->history().backList(), std::vector<URL>{last});

    view->contentAppeared();
    platform::DispatchQueue::main().async([this, asked] { manager->navigateTo(asked); });
    settle();
    EXPECT_EQ(manager->currentDirectory.get(), asked);
    // Traced: before the window appears the list is [last] and asked is open. Reopening last adds
    // asked, and going to asked again adds last, which gives [last, asked, last]. The list
    // therefore proves that both steps ran, and in this order.
    EXPECT_EQ(manager->history().backList(), (std::vector<URL>{last, asked, last}));
}

// When the first item is a folder it is selected as a folder, although an image follows it. It is
// also handed on through folderToSelect.
TEST_F(NewContentViewTest, AFirstFolderItemBecomesTheFolderToSelect) {
    URL sub = URL::fileURL("/p/sub", true);
    manager->currentItems.set(
        {BrowserItem::folder(sub), BrowserItem::image(imageFile("/p/a.jpg"))});
    view->autoSelectFirstItem();
    settle();
    EXPECT_EQ(selection->selectedFolderURL.get(), sub);
    EXPECT_EQ(manager->folderToSelect.get(), sub);

    manager->folderToSelect.set(std::nullopt);
    manager->currentItems.set({});
    // With nothing listed there is no first item, so the folder selected before has to be dropped.
    // This happens at once, without running the queues.
    view->autoSelectFirstItem();
    EXPECT_FALSE(selection->selectedFolderURL.get());
}

TEST_F(NewContentViewTest, ScrollOffsetIsSavedOnceAfterABurst) {
    int writes = 0;
    auto token = platform::UserDefaults::standard().observe(
        FolderDefaults::lastScrollOffset.key(),
        [&](const std::optional<platform::Value>&) { ++writes; });
    for (int i = 1; i <= 10; ++i) {
        // Ten changes 0.03 apart take 0.27 seconds, and running the loop after each one lets the
        // view see them singly and not just the last.
        if (i > 1) time.advanceAndRun(0.03);
        view->scrollOffset.set(i * 10.0);
        time.runUntilIdle();
    }
    // 0.49 after the last change is 0.76 after the first, and still nothing is written, so each
    // change has to start the wait anew. The next 0.02 pass the half second, and the one write
    // holds the last offset, 10 times 10.
    time.advanceAndRun(0.49);
    EXPECT_EQ(writes, 0);
    time.advanceAndRun(0.02);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(
        platform::UserDefaults::standard().doubleForKey(FolderDefaults::lastScrollOffset.key()),
        100.0);
}

TEST_F(NewContentViewTest, CatalogueOrSearchLeavesSuiteDocuments) {
    manager->setOpenSuiteAppKey("tamberly");
    // The view first gets to see the open suite documents. Selecting a catalogue type must then
    // clear the key without a separate call.
    settle();
    selectCatalogType();
    EXPECT_FALSE(manager->openSuiteAppKey.get());
}

// A value set again unchanged is no change: no reaction runs for it, the first
// time after the window attached included.
TEST_F(NewContentViewTest, ReactionsRunOnlyWhenTheValueChanges) {
    std::vector<ImageFile> images{imageFile("/p/a.jpg"), imageFile("/p/b.jpg")};
    showImages(images);
    // 300 serves as a marker: a reaction that moved the grid back to its start would change it.
    view->scrollOffset.set(300);
    settle();

    // Nothing to leave: the scroll position stays.
    selectCatalogType();
    manager->searchResults.set(SearchResultSet{});
    settle();
    EXPECT_EQ(view->scrollOffset.get(), 300);

    // The value was empty already, so setting it to empty again must print nothing. The console
    // isn't cleared in this test, so the check covers the time since the window attached.
    manager->folderToSelect.set(std::nullopt);
    settle();
    EXPECT_FALSE(rec.printed("🔔 folderToSelect changed to: 'nil'"));

    // The viewer is closed already: the grid's focus is not given back again.
    view->showFullscreen.set(false);
    settle();
    EXPECT_FALSE(rec.printed("🔑 Fullscreen closed, posting notification to restore grid focus"));
}

TEST_F(NewContentViewTest, DropsOpenTheFolderAndRevealTheFile) {
    URL dir = folderWith("dropped", {"a.jpg", "b.jpg"});
    // The detour through x/.. checks that a dropped path is resolved before it is used. The folder
    // x doesn't exist yet at this point.
    URL file = URL::fileURL((root / "dropped" / "x" / ".." / "b.jpg").string());
    view->handleDroppedURL(URL::fileURL((root / "nothing.jpg").string()));
    EXPECT_EQ(rec.console.back(),
              "❌ File doesn't exist at path: " + (root / "nothing.jpg").string());
    // A drop that doesn't exist must print the error and open no folder, not even the one that
    // would contain it.
    EXPECT_FALSE(manager->currentDirectory.get());

    // The system follows x before it goes back up, so without this folder the path would count as
    // missing although b.jpg is there.
    fs::create_directories(root / "dropped" / "x");
    view->handleDroppedURL(file);
    EXPECT_TRUE(rec.printed("🔗 Resolved URL: " + (root / "dropped" / "b.jpg").string()));
    settle();
    EXPECT_EQ(manager->currentDirectory.get()->path(), dir.path());
    EXPECT_EQ(selection->selectedImageURL.get()->path(), (root / "dropped" / "b.jpg").string());
}

TEST_F(NewContentViewTest, OpeningAnImageShowsItFullScreenOrHandsItToTheEditor) {
    ImageFile a = imageFile("/p/./a.jpg");
    showImages({a});
    view->openImage(a, true);
    EXPECT_FALSE(view->showFullscreen.get());
    EXPECT_EQ(rec.calls, std::vector<std::string>{"external /p/a.jpg"});
    EXPECT_FALSE(selection->selectedImageURL.get());  // moves when the main queue runs
    time.runUntilIdle();
    EXPECT_TRUE(selection->selectedImageURL.get());

    view->openImage(a, false);
    EXPECT_TRUE(view->showFullscreen.get());
}

// A plain double-click opens the full-screen viewer whatever the file's
// family and its Open With choice: a RAW file, a document, an image.
TEST_F(NewContentViewTest, APlainDoubleClickAlwaysOpensTheViewer) {
    for (const char* path : {"/p/a.jpg", "/p/b.pdf", "/p/c.svg", "/p/g.cr2"}) {
        SCOPED_TRACE(path);
        rec.calls.clear();
        // The viewer is closed again for each path, or the check below would pass on what the
        // previous path left behind.
        view->showFullscreen.set(false);
        view->openImage(imageFile(path), false);
        EXPECT_TRUE(view->showFullscreen.get());
        // No service may have been asked, neither an editor nor another application, whatever the
        // file's extension.
        EXPECT_TRUE(rec.calls.empty());
        time.runUntilIdle();
        EXPECT_EQ(selection->selectedImageURL.get()->path(), path);
    }
}

// The shown image is requested with boost 1000 and its neighbours follow with 500, so the order of
// the recorded calls matters. At a.jpg there is no photo before it and one neighbour is left. At
// b.jpg both are requested, the previous one first.
TEST_F(NewContentViewTest, FullScreenBoostsTheImageThenItsNeighbours) {
    std::vector<ImageFile> images{imageFile("/p/a.jpg"), imageFile("/p/b.jpg"),
                                  imageFile("/p/c.jpg")};
    showImages(images);
    selection->selectImage(images[0].url);
    settle();
    EXPECT_TRUE(rec.callsSoFar().empty());  // the viewer is closed
    view->showFullscreen.set(true);
    settle();
    EXPECT_EQ(rec.callsSoFar(),
              (std::vector<std::string>{"request a.jpg 1000 3", "request b.jpg 500 3"}));

    // The list can be cleared without the lock here, since settle() has already let the requests
    // run.
    rec.calls.clear();
    selection->selectImage(images[1].url);
    settle();
    EXPECT_EQ(rec.callsSoFar(),
              (std::vector<std::string>{"request b.jpg 1000 3", "request a.jpg 500 3",
                                        "request c.jpg 500 3"}));
    EXPECT_EQ(rec.buffered.front(), "⚡ HIGH PRIORITY: Generated 0 caches for current image");

    int focus = 0;
    auto token = center.observe<RestoreGridFocus>([&](const RestoreGridFocus&) { ++focus; });
    rec.calls.clear();
    view->showFullscreen.set(false);
    // Moving on to c.jpg after the viewer was closed must request nothing, while closing it has to
    // give the grid its focus back exactly once.
    selection->selectImage(images[2].url);
    settle();
    EXPECT_EQ(focus, 1);
    EXPECT_TRUE(rec.callsSoFar().empty());
}

// The second argument of imageFile marks b.jpg as a remote placeholder. It is left out, and the
// others keep their order, so c.jpg moves up to index 1.
TEST_F(NewContentViewTest, TheViewerSkipsRemotePlaceholders) {
    showImages({imageFile("/p/a.jpg"), imageFile("/p/b.jpg", true), imageFile("/p/c.jpg")});
    auto images = view->fullscreenImages();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].id, "/p/c.jpg");
}

}  // namespace
}  // namespace quillmarsh
