/*
 * Exercises GridCommandBridge, which turns key presses, posted notifications and direct calls into
 * ratings, labels, turns, copies, resets and removals of the selected photos. A test sets handlers
 * on a TestHooks, whose host() presents them as the interfaces the bridge calls back. Results are
 * read from sidecars on disk, from the fixture's counters and from its log lines. Writes started
 * by keys and notifications finish later, so a test acts, calls time.runUntilIdle() and only then
 * looks. The sidecar memo, the undo stack and the folder scope are shared by the whole process, so
 * the fixture and the tests reset them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UndoManager.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// A top-row digit key, `typed` giving what the layout types with it.
GridKeyPress digitKey(char digit, std::string_view typed = {}) {
    // The digit picks both halves of the key: '3' gives the one-character text "3" and the value
    // three after digit0, which relies on digit0 to digit9 being consecutive. The default text
    // points into a string literal, so it stays valid after the return.
    GridKeyPress key;
    key.text = typed.empty() ? std::string_view(&"0123456789"[digit - '0'], 1) : typed;
    key.key = static_cast<GridKey>(static_cast<int>(GridKey::digit0) + (digit - '0'));
    return key;
}
// The key is taken by value, so one base key can yield several variants, such as backslash with
// and without control, while the original keeps its flags.
GridKeyPress withModifier(GridKeyPress key, bool GridKeyPress::*modifier) {
    key.*modifier = true;
    return key;
}

// The window's parts as handlers a test sets; an unset one acts as a bridge
// without that part. host() is valid while the hooks live.
struct TestHooks {
    using Images = std::vector<URL>;
    std::function<Images()> selection;
    std::function<void()> written;
    std::function<void()> refused;  // unset: as a bridge's default, written()
    std::function<void(const std::string&)> log;
    std::function<std::optional<URL>()> selectedFolder;
    std::function<void(const Images&, std::optional<GridColor>)> showingLabel;
    std::function<void(const Images&, int quarterTurns)> turning;
    std::function<bool(const std::string&, const std::string&, const std::string&,
                       const std::string&)>
        confirm;
    std::shared_ptr<MultiResolutionCache> imageCache;
    GridReadOnlyShareCheck readOnlyShare;
    std::function<std::optional<URL>()> selectedImage;
    std::function<void(const URL&)> rename;
    std::function<bool()> rotationTakenElsewhere;
    std::function<bool()> isKeyWindow;
    std::function<void(const std::string&, const std::string&)> warn;
    std::function<Images()> folderImages;
    std::function<void(const std::optional<URL>&)> selectAfterRemoval;
    std::function<bool()> showsSiblingDocuments;
    std::function<bool(const URL&)> isRemotePlaceholder;
    std::function<void(const Images&)> exportRecognizedTags, exportPeople, convertImages;
    std::shared_ptr<platform::UndoManager> undoManager;

    GridCommandBridge::Host host();

private:
    struct Parts;
    // Parts is only declared at this point. A shared_ptr member accepts an incomplete type, so the
    // definition can follow the struct.
    std::shared_ptr<Parts> parts_;
};

// One object plays all four interfaces. It reads the handlers through a reference at each call, so
// the TestHooks must stay at its address once host() has run; moving or copying it afterwards
// would leave this object looking at the old one.
struct TestHooks::Parts final : GridCommandSelection,
                                GridCommandFolder,
                                GridCommandWindow,
                                GridSelectionCommands {
    explicit Parts(const TestHooks& hooks) : h(hooks) {}
    const TestHooks& h;

    Images images() const override { return h.selection ? h.selection() : Images{}; }
    std::optional<URL> folder() const override {
        return h.selectedFolder ? h.selectedFolder() : std::nullopt;
    }
    std::optional<URL> image() const override {
        return h.selectedImage ? h.selectedImage() : std::nullopt;
    }
    void selectAfterRemoval(const std::optional<URL>& url) override {
        if (h.selectAfterRemoval) h.selectAfterRemoval(url);
    }
    void written() override {
        if (h.written) h.written();
    }
    // Falling through to the interface's default makes a refusal count as written(). Tests on the
    // plain hooks therefore see refusals in `written`, and a test that has to tell the two apart
    // sets `refused`.
    void refused() override {
        if (h.refused)
            h.refused();
        else
            GridCommandFolder::refused();
    }
    // An unset handler and an empty list are different answers. With nullopt the selected photo is
    // still trashed by the Backslash key, while an empty list means the photo is not listed and it
    // stays where it is.
    std::optional<Images> folderImages() const override {
        return h.folderImages ? std::optional(h.folderImages()) : std::nullopt;
    }
    bool showsSiblingDocuments() const override {
        return h.showsSiblingDocuments && h.showsSiblingDocuments();
    }
    bool isRemotePlaceholder(const URL& image) const override {
        return h.isRemotePlaceholder && h.isRemotePlaceholder(image);
    }
    void turning(const Images& images, int quarterTurns) override {
        if (h.turning) h.turning(images, quarterTurns);
    }
    void showingLabel(const Images& images, std::optional<GridColor> color) override {
        if (h.showingLabel) h.showingLabel(images, color);
    }
    // Without a handler each question is answered with no, so a command that asks in a test that
    // expects no question is not carried out.
    bool confirm(const std::string& message, const std::string& text, const std::string& accept,
                 const std::string& cancel) override {
        return h.confirm && h.confirm(message, text, accept, cancel);
    }
    void warn(const std::string& message, const std::string& text) override {
        if (h.warn) h.warn(message, text);
    }
    // Unlike the other yes-or-no queries, an unset handler means true here. With false as the
    // default, the posted turns in tests that say nothing about windows would be ignored.
    bool isKeyWindow() const override { return !h.isKeyWindow || h.isKeyWindow(); }
    std::shared_ptr<platform::UndoManager> undoManager() const override { return h.undoManager; }
    bool rotationTakenElsewhere() const override {
        return h.rotationTakenElsewhere && h.rotationTakenElsewhere();
    }
    // True stops the command before anything is written; `what` names the action, such as "rating"
    // or "rotation". An unset handler lets the write go on.
    bool refusesReadOnlyShare(const Images& images, std::string_view what) override {
        return h.readOnlyShare && h.readOnlyShare(images, what);
    }
    void rename(const URL& url) override {
        if (h.rename) h.rename(url);
    }
    void log(const std::string& line) override {
        if (h.log) h.log(line);
    }
    void exportRecognizedTags(const Images& images) override {
        if (h.exportRecognizedTags) h.exportRecognizedTags(images);
    }
    void exportPeople(const Images& images) override {
        if (h.exportPeople) h.exportPeople(images);
    }
    void convertImages(const Images& images) override {
        if (h.convertImages) h.convertImages(images);
    }
};

// Each call replaces parts_, so a host from an earlier call on the same hooks must no longer be in
// use. The hooks keep the object alive, which is why tests declare them before the bridge: locals
// are destroyed in reverse order, so the bridge goes first.
GridCommandBridge::Host TestHooks::host() {
    parts_ = std::make_shared<Parts>(*this);
    // One handler among the three is enough for the bridge to get the selection commands; the
    // handlers left unset then do nothing. With none set the pointer is null, and the bridge is
    // expected not to observe the export and conversion notifications at all.
    const bool commands = exportRecognizedTags || exportPeople || convertImages;
    return {.selection = *parts_,
            .folder = *parts_,
            .window = *parts_,
            .selectionCommands = commands ? parts_.get() : nullptr,
            .imageCache = imageCache};
}

// A bridge on its own center over two selected photos without sidecars.
class GridCommandBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Work still waiting is drained before the memo is cleared, so that it cannot fill the
        // memo again with an earlier test's sidecars.
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        const auto folder = platform::testing::makeScratchFolder("bridge");
        MultiResolutionCache::Collaborators collaborators;
        collaborators.cacheDirectory = folder / "cache";
        // Lines can arrive from the cache's background work while a test reads them, hence the
        // mutex. The lambda captures the fixture, so no line may arrive after the fixture's
        // members are gone; TearDown drains the work for that reason.
        collaborators.log = [this](std::string line) {
            const std::lock_guard lock(cacheLogMutex);
            cacheLog.push_back(std::move(line));
        };
        cache = std::make_shared<MultiResolutionCache>(std::move(collaborators));
        // Tests rely on this order: selected[0] is a.jpg and selected[1] is b.jpg. Both are real
        // files, because the bridge refuses to write marks for a photo that is no longer there.
        for (const char* name : {"a.jpg", "b.jpg"}) {
            platform::testing::writeTinyJPEG(folder / name);
            selected.push_back(URL::fileURL((folder / name).string()));
        }
    }
    // The cache's background work (an invalidation's clean-up and its log
    // lines) ends before the fixture's log goes.
    void TearDown() override {
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
    }

    // The handlers capture the fixture, so the selection is read anew at each call and a test may
    // change `selected` after building its bridge. The counters and log lines belong to the
    // fixture too and can be checked after the bridge and its hooks are gone.
    TestHooks hooks() {
        TestHooks h;
        h.selection = [this] { return selected; };
        h.written = [this] { ++written; };
        h.log = [this](const std::string& line) { logged.push_back(line); };
        h.imageCache = cache;
        return h;
    }
    std::optional<std::string> label(const URL& url) {
        return XMPRatingService::shared().label(url);
    }
    // A photo without a stored orientation reads as 1, the upright EXIF value. From there one
    // clockwise quarter turn gives 6, a second one 3, and one counterclockwise turn gives 8.
    int orientation(const URL& url) {
        const auto turned = XMPOrientationService::shared().sidecarOrientation(url);
        return turned ? turned->exifOrientation() : 1;
    }

    // As the first member it is destroyed last, so the center and the cache go while the test main
    // loop still exists. The order below matters as well: cacheLog and its mutex are destroyed
    // before the cache that logs into them.
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    std::shared_ptr<MultiResolutionCache> cache;
    std::vector<URL> selected;
    int written = 0;
    std::vector<std::string> logged;
    std::mutex cacheLogMutex;
    std::vector<std::string> cacheLog;  // the image cache's lines
    // The images among `images` whose cached levels the cache was told to
    // render again.
    std::vector<URL> invalidatedIn(const std::vector<URL>& images) {
        // A line counts when it holds the refresh marker and the file name with a space on both
        // sides, so that "a.jpg" is not found inside a longer name such as "aa.jpg". The result
        // keeps the order of `images` and can be compared with the selection directly.
        const std::lock_guard lock(cacheLogMutex);
        std::vector<URL> found;
        for (const URL& url : images)
            if (std::ranges::any_of(cacheLog, [&](const std::string& line) {
                    return line.find("[REFRESH]") != std::string::npos &&
                           line.find(" " + url.lastPathComponent() + " ") != std::string::npos;
                }))
                found.push_back(url);
        return found;
    }
};

TEST_F(GridCommandBridgeTest, DigitKeysRateAndLabelTheSelection) {
    auto plain = hooks();
    GridCommandBridge bridge(center, plain.host());
    struct Case {
        GridKeyPress key;
        bool handled;
        std::int64_t rating;
        std::optional<std::string> label;
    };
    // This key carries the text "4" but no key value. It must not rate, because digits are
    // recognized by the physical key.
    GridKeyPress typedOnly;
    typedOnly.text = "4";
    // The rows build on each other: each one starts from the marks the previous row left, so
    // rating and label are listed in full even where the key changes just one of them. A row that
    // is not handled repeats the values of the row above it, which shows that nothing was written.
    const Case cases[] = {
        {digitKey('3'), true, 3, std::nullopt},
        {digitKey('0'), true, 0, std::nullopt},
        {digitKey('5'), true, 5, std::nullopt},
        {digitKey('6'), true, 5, "Red"},
        {digitKey('6'), true, 5, std::nullopt},  // every image had it: taken off
        {digitKey('9'), true, 5, "Blue"},
        {digitKey('7'), true, 5, "Yellow"},
        {digitKey('8'), true, 5, "Green"},
        {withModifier(digitKey('2'), &GridKeyPress::control), false, 5, "Green"},
        {withModifier(digitKey('2'), &GridKeyPress::alt), false, 5, "Green"},
        {withModifier(digitKey('2'), &GridKeyPress::meta), false, 5, "Green"},
        {withModifier(digitKey('2'), &GridKeyPress::keypad), false, 5, "Green"},
        {{"a"}, false, 5, "Green"},
        {{""}, false, 5, "Green"},
        // By the key, not the typed text: Shift and other layouts' top rows.
        {withModifier(digitKey('1', "!"), &GridKeyPress::shift), true, 1, "Green"},
        {digitKey('2', "é"), true, 2, "Green"},
        {typedOnly, false, 2, "Green"},
    };
    int writes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key ") + std::string(c.key.text));
        EXPECT_EQ(bridge.handleKey(c.key), c.handled);
        time.runUntilIdle();
        // After each written rating or label the folder is read again.
        if (c.handled) ++writes;
        // One callback per handled key, not one per photo: the two selected photos still add 1.
        // Over the whole table, 10 handled keys bring `written` to 10.
        EXPECT_EQ(written, writes);
        for (const URL& url : selected) {
            EXPECT_EQ(XMPRatingService::shared().rating(url), c.rating);
            EXPECT_EQ(label(url), c.label);
        }
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(GridCommandBridgeTest, LabelAndTurnNotificationsActOnTheSelection) {
    auto plain = hooks();
    GridCommandBridge bridge(center, plain.host());
    struct Case {
        std::string_view trace;
        std::function<void()> post;
        std::optional<std::string> label;
        int orientation;
    };
    // The event is copied into the returned closure, so the table can hold notifications of
    // different types behind one std::function and post them later, row by row.
    const auto post = [this](auto event) { return [this, event] { center.post(event); }; };
    using D = RotationDirection;
    // The state carries over from row to row. The turns run 1 to 6, back to 1, then on to 8, and
    // the label removed in the second row stays away during them, so a turn leaves the label
    // alone.
    const Case cases[] = {
        {"purple", post(SetColorLabel{XMPColorLabel::purple}), "Purple", 1},
        {"no label", post(SetColorLabel{}), std::nullopt, 1},
        {"a turn", post(RotateImage{D::clockwise}), std::nullopt, 6},
        {"a turn back", post(RotateImage{D::counterClockwise}), std::nullopt, 1},
        {"another turn back", post(RotateImage{D::counterClockwise}), std::nullopt, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        c.post();
        time.runUntilIdle();
        for (const URL& url : selected) {
            EXPECT_EQ(label(url), c.label);
            EXPECT_EQ(orientation(url), c.orientation);
        }
    }
}

TEST_F(GridCommandBridgeTest, PostedTurnsAreLeftToTheFullScreenPictureWhileItTakesThem) {
    bool elsewhere = true;
    auto h = hooks();
    h.rotationTakenElsewhere = [&] { return elsewhere; };
    bool key = true;
    h.isKeyWindow = [&] { return key; };
    GridCommandBridge bridge(center, h.host());
    // Both handlers are asked anew for each posted turn, so flipping a local variable is enough to
    // change the bridge's answer. The key window is the true one here, which leaves
    // rotationTakenElsewhere as the reason for ignoring this turn.
    center.post(RotateImage{RotationDirection::clockwise});
    time.runUntilIdle();
    for (const URL& url : selected) EXPECT_EQ(orientation(url), 1);

    elsewhere = false;
    center.post(RotateImage{RotationDirection::clockwise});
    time.runUntilIdle();
    for (const URL& url : selected) EXPECT_EQ(orientation(url), 6);

    key = false;  // another window is the active one
    center.post(RotateImage{RotationDirection::clockwise});
    time.runUntilIdle();
    // Still 6: a second clockwise turn carried out would have given 3.
    for (const URL& url : selected) EXPECT_EQ(orientation(url), 6);
}

// Of three photos two cannot be turned: both turn back on the grid, one
// warning tells why, the third keeps its turn, and the command is one undo
// step; once another folder is open, nothing turns.
TEST_F(GridCommandBridgeTest, FailedTurnsTurnBackWithOneWarningInOneUndoStep) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().install();
    // The undo stack is shared with other tests, so gestures left there must go before the action
    // name and the single undo below can speak for this command.
    BrowserUndo::shared().removeAllGestures();
    // The folder does not exist, so no sidecar can be written beside these two photos and their
    // turns fail.
    const URL c = URL::fileURL("/nonexistent/folder/c.jpg");
    const URL d = URL::fileURL("/nonexistent/folder/d.jpg");
    selected = {selected[0], c, d};
    std::vector<std::pair<std::vector<URL>, int>> turns;
    std::vector<std::pair<std::string, std::string>> warnings;
    auto h = hooks();
    h.undoManager = manager;  // the window's, which the bridge gives undo
    h.turning = [&](const std::vector<URL>& images, int quarterTurns) {
        turns.emplace_back(images, quarterTurns);
    };
    h.warn = [&](const std::string& message, const std::string& text) {
        warnings.emplace_back(message, text);
    };
    // The undo step is committed off the main thread: committing reads the
    // turned sidecars and keeps their snapshots.
    struct Recording final : SidecarUndoTransaction {
        // Wraps the transaction made by the regular factory and notes for each commit whether it
        // ran on the main thread. Snapshots and commits are passed on to `inner`, so undo still
        // works and can be tested further down.
        std::shared_ptr<SidecarUndoTransaction> inner;
        std::vector<bool>* commits;
        void snapshotSidecar(const URL& image) override { inner->snapshotSidecar(image); }
        void commit() override {
            commits->push_back(platform::DispatchQueue::isMainThread());
            inner->commit();
        }
    };
    std::vector<bool> commitsOnMain;
    // The current factory is kept both to build the wrapped transactions and to be put back later.
    // The replacement captures it and commitsOnMain by reference, so it must be uninstalled before
    // this test returns.
    const SidecarUndoHook::TransactionFactory undo = SidecarUndoHook::makeTransaction();
    SidecarUndoHook::setMakeTransaction([&](const std::string& name) {
        auto recording = std::make_shared<Recording>();
        recording->inner = undo(name);
        recording->commits = &commitsOnMain;
        return recording;
    });
    GridCommandBridge bridge(center, h.host());
    // Control with the right bracket is the clockwise turn; without control the bracket key is not
    // taken by the bridge.
    GridKeyPress turn;
    turn.key = GridKey::bracketRight;
    turn.control = true;
    EXPECT_TRUE(bridge.handleKey(turn));
    time.runUntilIdle();
    // Put back only after the loop is idle, because the transaction may be made and committed
    // while the queued turns run.
    SidecarUndoHook::setMakeTransaction(undo);
    // Comparing with a single false checks two things at once: the three photos shared one commit,
    // and that commit ran off the main thread.
    EXPECT_EQ(commitsOnMain, std::vector<bool>{false});
    // The whole selection is first turned by 1 on the grid, before the outcome is known. Each
    // failed photo is then turned back by -1 on its own, while the photo that was written gets no
    // second call.
    EXPECT_EQ(turns,
              (std::vector<std::pair<std::vector<URL>, int>>{{selected, 1}, {{c}, -1}, {{d}, -1}}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, "Rotation Failed");
    EXPECT_TRUE(warnings[0].second.starts_with("Could not rotate image: ")) << warnings[0].second;
    // The log has one line for each failed photo, whereas the user gets one warning for the whole
    // command.
    EXPECT_EQ(std::ranges::count_if(logged,
                                    [](const std::string& line) {
                                        return line.starts_with("❌ Error rotating image: ");
                                    }),
              2);
    EXPECT_EQ(orientation(selected[0]), 6);
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), "Rotate");
    ASSERT_TRUE(BrowserUndo::shared().undo());
    // Undo puts the sidecar back on disk. Clearing the memo makes the next read come from the file
    // and not from a remembered orientation.
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(orientation(selected[0]), 1);

    const auto elsewhere = platform::testing::makeScratchFolder("elsewhere");
    // The provider captures the local path by reference and is installed for the whole process, so
    // it has to be removed before the test ends.
    FolderCommandScope::setBrowserStateProvider([&] {
        FolderCommandScope::BrowserState state;
        state.currentDirectory = URL::fileURL(elsewhere.string(), true);
        return state;
    });
    turns.clear();
    bridge.rotate(RotationDirection::clockwise, {selected[0]});
    time.runUntilIdle();
    // Not even the turn shown in advance may happen: the command is dropped before the grid is
    // told, so there is nothing to turn back.
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(orientation(selected[0]), 1);
    FolderCommandScope::setBrowserStateProvider({});
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

// Browser gestures are registered on the undo manager of the grid's window
// while its bridge lives; then on none.
TEST_F(GridCommandBridgeTest, GesturesGoOnTheGridWindowsUndoManager) {
    auto h = hooks();
    h.undoManager = std::make_shared<platform::UndoManager>();
    {
        GridCommandBridge bridge(center, h.host());
        EXPECT_EQ(BrowserUndo::shared().boundUndoManager(), h.undoManager);
    }
    // The hooks still own the manager at this point, so a null result means that the bridge's end
    // released the binding, not that the manager itself expired.
    EXPECT_EQ(BrowserUndo::shared().boundUndoManager(), nullptr);
    BrowserUndo::shared().setUndoManagerProvider({});
}

TEST_F(GridCommandBridgeTest, NothingSelectedWritesNothingAndFailuresAreLogged) {
    // The swap empties the selection while the hooks go on reading the same member.
    std::vector<URL> none;
    std::swap(selected, none);
    auto plain = hooks();
    GridCommandBridge bridge(center, plain.host());
    // The key is taken although there is nothing to rate, so it is not passed on to another
    // handler. Nothing is written and `written` stays at 0.
    EXPECT_TRUE(bridge.handleKey(digitKey('4')));
    center.post(RotateImage{RotationDirection::clockwise});
    time.runUntilIdle();
    EXPECT_EQ(written, 0);

    selected = {URL::fileURL("/nonexistent/folder/c.jpg")};
    EXPECT_TRUE(bridge.handleKey(digitKey('4')));
    time.runUntilIdle();
    // The write failed, yet the counter rises: these hooks leave `refused` unset, and its default
    // calls written() so that the grid shows the stored marks again.
    EXPECT_EQ(written, 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("c.jpg"), std::string::npos) << logged[0];
    EXPECT_TRUE(logged[0].starts_with("❌ Error setting rating for c.jpg: ")) << logged[0];

    // One line per file not written.
    selected.push_back(URL::fileURL("/nonexistent/folder/e.jpg"));
    EXPECT_TRUE(bridge.handleKey(digitKey('6')));
    time.runUntilIdle();
    // One line from the rating and one for each of the two photos from the label make 3, in the
    // order of the selection.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_TRUE(logged[1].starts_with("❌ Error setting color label for c.jpg: ")) << logged[1];
    EXPECT_TRUE(logged[2].starts_with("❌ Error setting color label for e.jpg: ")) << logged[2];
}

// A rating or label that could not be written: the cells built at once go
// back to the stored marks (as after a refusal) and the user is told once per
// key, naming the files.
TEST_F(GridCommandBridgeTest, AFailedWriteShowsTheStoredMarksAgainAndSaysSo) {
    // A handler of its own keeps refusals out of `written`, so the test can tell a folder read
    // after a successful write from cells that have to be built again.
    int refused = 0;
    std::vector<std::pair<std::string, std::string>> warnings;
    auto h = hooks();
    h.refused = [&] { ++refused; };
    h.warn = [&](const std::string& message, const std::string& text) {
        warnings.emplace_back(message, text);
    };
    GridCommandBridge bridge(center, h.host());
    EXPECT_TRUE(bridge.handleKey(digitKey('4')));
    time.runUntilIdle();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(written, 1) << "a written rating: the folder is read again";
    EXPECT_TRUE(warnings.empty());

    selected = {URL::fileURL("/nonexistent/folder/c.jpg"),
                URL::fileURL("/nonexistent/folder/e.jpg")};
    EXPECT_TRUE(bridge.handleKey(digitKey('3')));
    time.runUntilIdle();
    // Two photos failed but there is one refusal, as it is reported per key and not per file.
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(bridge.handleKey(digitKey('6')));
    time.runUntilIdle();
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(written, 1) << "the cells are built again, not only the folder read";
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].first, "The rating was not saved");
    EXPECT_EQ(warnings[1].first, "The color label was not saved");
    // The warning counts the files first and then lists each with its reason, separated by
    // semicolons. The two keys give two warnings that differ in their title.
    for (const auto& [message, text] : warnings) {
        EXPECT_TRUE(text.starts_with("2 files not written: c.jpg: ")) << text;
        EXPECT_NE(text.find("; e.jpg: "), std::string::npos) << text;
    }
}

// A rating or label key on a selection with a photo no longer in its folder
// (renamed or removed since the grid listed it): the others are written, no
// sidecar appears beside the missing photo, the cells go back to the stored
// marks and the user is told.
TEST_F(GridCommandBridgeTest, KeysWriteNoSidecarForAPhotoGoneFromItsFolder) {
    int refused = 0;
    std::vector<std::string> warnings;
    auto h = hooks();
    h.refused = [&] { ++refused; };
    h.warn = [&](const std::string&, const std::string& text) { warnings.push_back(text); };
    GridCommandBridge bridge(center, h.host());
    // The photo is named in the folder that holds a.jpg and b.jpg, which exists and can be written
    // to. Without a check that the photo is there, a sidecar could be created beside it, unlike in
    // the tests that use a nonexistent folder.
    const std::filesystem::path folder = std::filesystem::path(selected[0].path()).parent_path();
    const URL gone = URL::fileURL((folder / "gone.jpg").string());
    selected.push_back(gone);
    struct Case {
        char key;
        const char* what;
    };
    for (const Case c : {Case{'3', "rating"}, Case{'6', "color label"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(bridge.handleKey(digitKey(c.key)));
        time.runUntilIdle();
        // Both forms of a sidecar name are checked, the one that replaces the photo's extension
        // and the one that is appended to the full file name.
        EXPECT_FALSE(std::filesystem::exists(folder / "gone.xmp"));
        EXPECT_FALSE(std::filesystem::exists(folder / "gone.jpg.xmp"));
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings.back(), "1 file not written: gone.jpg: it is no longer there");
        EXPECT_EQ(logged.back(), std::string("❌ Error setting ") + c.what +
                                     " for gone.jpg: it is no longer there");
    }
    EXPECT_EQ(refused, 2);
    // Read from disk again: the rating 3 and the label Red must have reached the sidecars of the
    // two photos that exist, although the third one failed.
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(selected[0]), 3);
    EXPECT_EQ(label(selected[1]), "Red");

    // A turn, and stars clicked on the missing photo's cell, write nothing either.
    center.post(RotateImage{RotationDirection::clockwise});
    // The photo is passed directly here and does not come from the selection. The failure is
    // worded differently too: this log line has the file name after the colon, where the key's
    // line says "for gone.jpg".
    bridge.rateFromMenu(4, gone);
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.xmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.jpg.xmp"));
    for (const char* line : {"❌ Error rotating image: gone.jpg: it is no longer there",
                             "❌ Error setting rating: gone.jpg: it is no longer there"})
        EXPECT_NE(std::ranges::find(logged, line), logged.end()) << line;
    // The last warning is still the one for the turn, although the stars were clicked after it;
    // for those the test looks for a log line only.
    EXPECT_EQ(warnings.back(), "Could not rotate image: gone.jpg: it is no longer there");
}

// A shared folder's photo whose file has not arrived yet gets its rating and
// label written all the same: its sidecar travels before the photo.
TEST_F(GridCommandBridgeTest, APhotoYetToArriveGetsItsRatingAndLabelWritten) {
    auto h = hooks();
    const std::filesystem::path folder = std::filesystem::path(selected[0].path()).parent_path();
    const URL arriving = URL::fileURL((folder / "arriving.jpg").string());
    // The same kind of nonexistent file as in the test above, except that the window says it is
    // still to come. That answer alone decides between writing the sidecar and refusing.
    h.isRemotePlaceholder = [arriving](const URL& image) { return image == arriving; };
    GridCommandBridge bridge(center, h.host());
    selected = {arriving};
    // Three writes are queued without waiting in between. The later rating has to win, so 3
    // followed by 4 ends as 4, and the label written between them must survive both.
    EXPECT_TRUE(bridge.handleKey(digitKey('3')));
    EXPECT_TRUE(bridge.handleKey(digitKey('6')));
    bridge.rateFromMenu(4, arriving);
    time.runUntilIdle();
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(arriving), 4);
    EXPECT_EQ(label(arriving), "Red");
    EXPECT_EQ(std::ranges::count_if(logged,
                                    [](const std::string& line) {
                                        return line.find("no longer there") != std::string::npos;
                                    }),
              0);
}

// A write that runs after its window closed touches nothing of the window.
TEST_F(GridCommandBridgeTest, AWriteThatRunsAfterTheWindowClosedTouchesNothingOfIt) {
    platform::DispatchQueue writes("grid writes held");
    std::promise<void> release;
    // This job blocks the queue until the promise is fulfilled, so the rating queued next cannot
    // start while the window is open. A shared_future can be copied along with the lambda, which a
    // plain future could not.
    writes.async([held = release.get_future().share()] { held.wait(); });
    selected = {URL::fileURL("/nonexistent/folder/c.jpg")};
    {
        // The hooks live in this scope together with the bridge, so the objects behind the host
        // are gone too when the write finally runs.
        auto h = hooks();
        GridCommandBridge bridge(center, h.host(), writes);
        EXPECT_TRUE(bridge.handleKey(digitKey('4')));
    }
    release.set_value();
    // The empty job is queued behind the held write, so its return means that the write has run.
    // Whatever that write sent to the main thread is handled by the idle run after it.
    writes.sync([] {});
    time.runUntilIdle();
    EXPECT_TRUE(logged.empty()) << "the failure had no window to go to";
    EXPECT_EQ(written, 0);
}

// The grid shows a new colour label before it is written, also when a key
// takes it off; a read-only share shows nothing new.
TEST_F(GridCommandBridgeTest, ColorLabelsShowOnTheGridBeforeTheyAreWritten) {
    // What the grid was told, together with the label stored at that very moment. The stored value
    // gives the order away: if the write came first, it would already be the new label.
    struct Shown {
        std::vector<URL> images;
        std::optional<GridColor> color;
        std::optional<std::string> stored;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    bool readOnly = false;
    auto h = hooks();
    h.showingLabel = [&](const std::vector<URL>& images, std::optional<GridColor> color) {
        shown.push_back({images, color, label(images[0])});
    };
    h.readOnlyShare = [&](const std::vector<URL>&, std::string_view) { return readOnly; };
    GridCommandBridge bridge(center, h.host());
    // The calls show Red over nothing, then no colour while Red is still stored, then Blue over
    // nothing. The loop runs idle between them, because the second press only takes the label off
    // once the first one is stored.
    bridge.handleKey(digitKey('6'));
    time.runUntilIdle();
    bridge.handleKey(digitKey('6'));
    time.runUntilIdle();
    center.post(SetColorLabel{XMPColorLabel::blue});
    time.runUntilIdle();
    readOnly = true;
    // Green would have been a fourth entry; the read-only check has to come before the grid is
    // told.
    bridge.handleKey(digitKey('8'));
    time.runUntilIdle();
    EXPECT_EQ(shown, (std::vector<Shown>{
                         {selected, gridLabelColor(XMPColorLabel::red), std::nullopt},
                         {selected, std::nullopt, "Red"},
                         {selected, gridLabelColor(XMPColorLabel::blue), std::nullopt},
                     }));
}

TEST_F(GridCommandBridgeTest, F2RenamesTheSelectedImageWithoutCommandModifiers) {
    std::optional<URL> image = selected[1];
    std::vector<URL> renamed;
    auto h = hooks();
    h.selectedImage = [&] { return image; };
    h.rename = [&](const URL& url) { renamed.push_back(url); };
    GridCommandBridge bridge(center, h.host());
    GridKeyPress f2;
    f2.key = GridKey::f2;
    EXPECT_TRUE(bridge.handleKey(f2));
    f2.control = true;
    EXPECT_FALSE(bridge.handleKey(f2));
    f2.control = false;
    image.reset();
    // The key is taken without a selected image as well, but rename is not called: just the first
    // press appears in the list below.
    EXPECT_TRUE(bridge.handleKey(f2));  // nothing selected: a beep
    EXPECT_EQ(renamed, std::vector<URL>{selected[1]});
}

// The physical top row gives the digits on every layout; its neighbours none.
TEST(GridKeysTest, TopRowKeyboardCodesAreTheDigitKeys) {
    // Codes 10 to 18 give 1 to 9, and 0 follows 9 at code 19, so the digit is not simply the code
    // less a fixed number. Codes 9 and 20 lie just outside the row on either side.
    const std::pair<unsigned, std::optional<char>> cases[] = {
        {10, '1'}, {14, '5'}, {18, '9'}, {19, '0'}, {9, std::nullopt}, {20, std::nullopt},
    };
    for (const auto& [code, digit] : cases) {
        GridKeyPress key;
        key.key = topRowDigitKey(code);
        EXPECT_EQ(topRowDigit(key), digit) << code;
        // The keypad flag overrides the key value, so the same key no longer counts as a top-row
        // digit.
        key.keypad = true;
        EXPECT_EQ(topRowDigit(key), std::nullopt) << code;
    }
}

// While sibling documents show, their rating, label, rename, turn and Trash
// keys are taken and change nothing; other keys pass as before.
TEST_F(GridCommandBridgeTest, SiblingDocumentsTakeTheirWritingKeysAndDoNothing) {
    std::vector<URL> renamed;
    int turned = 0;
    auto h = hooks();
    // The selected image and the handlers are all in place, so this answer is what keeps the keys
    // from doing anything.
    h.showsSiblingDocuments = [] { return true; };
    h.selectedImage = [&] { return std::optional<URL>(selected[0]); };
    h.rename = [&](const URL& url) { renamed.push_back(url); };
    h.turning = [&](const std::vector<URL>&, int) { ++turned; };
    GridCommandBridge bridge(center, h.host());
    GridKeyPress f2, backslash, turn;
    f2.key = GridKey::f2;
    backslash.key = GridKey::backslash;
    turn.key = GridKey::bracketRight;
    const struct {
        GridKeyPress key;
        bool handled;
    } cases[] = {
        {digitKey('3'), true},
        {withModifier(digitKey('1', "!"), &GridKeyPress::shift), true},
        {digitKey('6'), true},
        {f2, true},
        {backslash, true},
        {withModifier(backslash, &GridKeyPress::control), true},
        {withModifier(turn, &GridKeyPress::control), true},
        {withModifier(digitKey('3'), &GridKeyPress::control), false},
        {turn, false},
    };
    // True means that the key goes no further although it did nothing. The two rows with false,
    // control with a digit and the bracket without control, are no writing keys for the bridge and
    // pass on.
    for (const auto& c : cases) EXPECT_EQ(bridge.handleKey(c.key), c.handled);
    time.runUntilIdle();
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(turned, 0);
    for (const URL& url : selected) {
        // The photo must still be there because two of the keys are backslash presses, which would
        // otherwise move it to the Trash.
        EXPECT_TRUE(std::filesystem::exists(url.path())) << url.path();
        EXPECT_EQ(XMPRatingService::shared().rating(url), 0);
        EXPECT_EQ(label(url), std::nullopt);
        EXPECT_EQ(orientation(url), 1);
    }
}

TEST_F(GridCommandBridgeTest, ObservesOnlyWhileItLives) {
    EXPECT_FALSE(center.hasObservers<SetColorLabel>());
    {
        auto plain = hooks();
        GridCommandBridge bridge(center, plain.host());
        EXPECT_TRUE(center.hasObservers<SetColorLabel>());
        EXPECT_TRUE(center.hasObservers<RotateImage>());
    }
    EXPECT_FALSE(center.hasObservers<RotateImage>());
    // Posted after the bridge is gone: neither observer may be left behind, and the photo stays
    // without a label.
    center.post(SetColorLabel{XMPColorLabel::red});
    time.runUntilIdle();
    EXPECT_EQ(label(selected[0]), std::nullopt);
}

// The exports and the conversion get the selection as it is when posted,
// also an empty one, and only while the bridge lives.
TEST_F(GridCommandBridgeTest, ExportsAndConversionRunOnTheSelectionWhileTheBridgeLives) {
    std::vector<std::pair<std::string, std::vector<URL>>> ran;
    // The returned handler keeps its own copy of the name and appends to the shared list, so `ran`
    // records the order of the calls across all three commands.
    const auto recorder = [&ran](std::string name) {
        return [&ran, name](const std::vector<URL>& urls) { ran.emplace_back(name, urls); };
    };
    const std::vector<std::string_view> names{ExportRecognizedTags::name, ExportPeopleXMP::name,
                                              ConvertImages::name};
    {
        TestHooks h = hooks();
        h.exportRecognizedTags = recorder("tags");
        h.exportPeople = recorder("people");
        h.convertImages = recorder("convert");
        GridCommandBridge bridge(center, h.host());
        // The selection shrinks between the posts and the loop runs only after the last one. Each
        // post has to read the selection at once: read later, all the recorded lists would be
        // empty.
        center.post(ExportRecognizedTags{});
        center.post(ExportPeopleXMP{});
        center.post(ConvertImages{});
        selected.pop_back();
        center.post(ExportPeopleXMP{});
        selected.clear();
        center.post(ExportPeopleXMP{});
        time.runUntilIdle();
    }
    // The test for an empty list keeps front() from being called on an empty vector, which is
    // undefined; the assertion below then reports the failure. Taking the expected photos from the
    // first call is needed because `selected` has been emptied.
    const std::vector<URL> both{ran.empty() ? std::vector<URL>{} : ran.front().second};
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::vector<URL>>>{{"tags", both},
                                                                          {"people", both},
                                                                          {"convert", both},
                                                                          {"people", {both[0]}},
                                                                          {"people", {}}}));
    for (std::string_view name : names) EXPECT_FALSE(center.hasObservers(name)) << name;
    {
        // These hooks have no export or conversion handler, so host() gives a null
        // selectionCommands and the bridge should not subscribe to the three names.
        auto plain = hooks();
        GridCommandBridge bridge(center, plain.host());
        for (std::string_view name : names) EXPECT_FALSE(center.hasObservers(name)) << name;
    }
}

// Backslash, with any modifiers, moves the selected image (not the rest of a
// multiple selection) to the Trash as one undo step; without one, the
// selected folder; without either, nothing.
TEST_F(GridCommandBridgeTest, BackslashTrashesTheSelectedImageElseTheFolder) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().removeAllGestures();
    std::optional<URL> folder;
    std::optional<URL> image = selected[0];
    int asked = 0;
    auto h = hooks();
    h.undoManager = manager;  // the window's, which the bridge gives undo
    h.selectedFolder = [&] { return folder; };
    h.selectedImage = [&] { return image; };
    // The handler agrees to each question and counts it, so an unexpected question would not block
    // the command but would show up in the count at the end.
    h.confirm = [&](const std::string&, const std::string&, const std::string&,
                    const std::string&) { return ++asked > 0; };
    GridCommandBridge bridge(center, h.host());
    GridKeyPress backslash;
    backslash.text = "\\";
    backslash.key = GridKey::backslash;
    backslash.control = true;
    // Guards the loops below, which start at index 1: with a single photo they would check nothing
    // and pass.
    ASSERT_GE(selected.size(), 2u);
    EXPECT_TRUE(bridge.handleKey(backslash));
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(selected[0].path()));
    for (std::size_t i = 1; i < selected.size(); ++i)
        EXPECT_TRUE(std::filesystem::exists(selected[i].path())) << selected[i].path();
    // Unlike a turn or a duplicate, removing the photo leaves no action name on the browser's undo
    // stack.
    EXPECT_FALSE(BrowserUndo::shared().undoActionName()) << "the Trash holds it: no undo step";

    const auto sub = std::filesystem::path(selected[0].path()).parent_path() / "Sub";
    std::filesystem::create_directory(sub);
    folder = URL::fileURL(sub.string(), true);
    // With no image selected, the folder is the next choice. While both are set, the image wins.
    image.reset();
    bridge.handleKey(backslash);
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(sub));

    folder.reset();
    // Nothing to remove, yet the key is still taken.
    EXPECT_TRUE(bridge.handleKey(backslash));
    time.runUntilIdle();
    for (std::size_t i = 1; i < selected.size(); ++i)
        EXPECT_TRUE(std::filesystem::exists(selected[i].path())) << selected[i].path();
    EXPECT_EQ(asked, 0) << "nothing is asked first";
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

TEST_F(GridCommandBridgeTest, TheNeighbourOfTrashedImagesIsAfterTheLastElseBefore) {
    const auto url = [](const char* name) { return URL::fileURL(std::string("/f/") + name); };
    const std::vector<URL> abc{url("a"), url("b"), url("c")};
    // The order within `removed` does not matter: c and b removed from a, b, c leaves a. When
    // everything goes, or the removed image is not in the list, there is no neighbour to select.
    const struct {
        std::vector<URL> images, removed;
        std::optional<URL> neighbour;
    } cases[] = {
        {abc, {url("b")}, url("c")},
        {abc, {url("c")}, url("b")},
        {abc, {url("a"), url("b")}, url("c")},
        {abc, {url("c"), url("b")}, url("a")},
        {abc, abc, std::nullopt},
        {{url("a")}, {url("a")}, std::nullopt},
        {abc, {url("x")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridCommandBridge::neighbourAfterRemoval(c.images, c.removed), c.neighbour);
}

// A trashed photo takes the sidecars and mask that are its own along and the
// selection moves on; one that cannot go is named in a warning, and nothing
// else, and the selection stays.
TEST_F(GridCommandBridgeTest, TrashTakesOwnCompanionsAlongAndMovesTheSelection) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().removeAllGestures();
    const auto folder = std::filesystem::path(selected[0].path()).parent_path();
    const std::vector<std::string> companions{"a.xmp", "a(1).xmp", "a.mask.png"};
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next step. The three names cover a sidecar, a numbered sidecar and a mask.
    for (const std::string& name : companions) std::ofstream(folder / name) << "<x/>";
    platform::testing::writeTinyJPEG(folder / "d.jpg");
    // A second photo with the same base name as d.jpg makes d.xmp a shared sidecar, which must not
    // go when only one of the two photos does.
    platform::testing::writeTinyJPEG(folder / "d.png");
    std::ofstream(folder / "d.xmp") << "<x/>";
    const URL d = URL::fileURL((folder / "d.jpg").string());
    const URL missing = URL::fileURL((folder / "gone.jpg").string());
    // The order in which the grid lists the photos, from which the next selection is taken. It is
    // not updated after a removal, so a.jpg stays in it throughout.
    std::vector<URL> images{selected[0], selected[1], d, missing};
    std::vector<std::optional<URL>> selections;
    std::vector<std::pair<std::string, std::string>> warnings;
    auto h = hooks();
    h.undoManager = manager;  // the window's, which the bridge gives undo
    h.selectedImage = [&] { return selected.empty() ? std::nullopt : std::optional(selected[0]); };
    h.folderImages = [&] { return images; };
    h.selectAfterRemoval = [&](const std::optional<URL>& url) { selections.push_back(url); };
    h.warn = [&](const std::string& message, const std::string& text) {
        warnings.emplace_back(message, text);
    };
    GridCommandBridge bridge(center, h.host());
    GridKeyPress backslash;
    backslash.key = GridKey::backslash;

    selected = {selected[0]};
    EXPECT_TRUE(bridge.handleKey(backslash));
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(selected[0].path()));
    for (const std::string& name : companions)
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    // a.jpg was first in the list, so the selection moves to the one after it, b.jpg.
    EXPECT_EQ(selections, (std::vector<std::optional<URL>>{images[1]}));

    selected = {d};  // d.png shares d.xmp: it stays
    bridge.handleKey(backslash);
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(d.path()));
    EXPECT_TRUE(std::filesystem::exists(folder / "d.xmp"));
    // After d.jpg comes gone.jpg. The neighbour is taken from the list as it stands, without
    // asking whether that file exists.
    EXPECT_EQ(selections.back(), missing);
    EXPECT_EQ(written, 2);

    selected = {missing};
    bridge.handleKey(backslash);
    time.runUntilIdle();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, "Unable to Move to Trash");
    EXPECT_TRUE(warnings[0].second.starts_with("Could not move 'gone.jpg' to trash: "))
        << warnings[0].second;
    EXPECT_TRUE(logged.empty()) << logged.front();
    // The failed removal adds neither a selection nor a folder read: both counts are still the 2
    // from the photos that did go.
    EXPECT_EQ(selections.size(), 2u);
    EXPECT_EQ(written, 2);

    selected = {URL::fileURL((folder / "b.jpg").string())};
    // The handler is set and returns an empty list, which is not the same as having no handler:
    // b.jpg is selected but not among the photos shown.
    images = {};  // not listed: nothing happens
    bridge.handleKey(backslash);
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(folder / "b.jpg"));
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

// Duplicating makes an alias of each selected photo beside it, with its
// sidecar, in one undo step; nothing is made once another folder is open.
TEST_F(GridCommandBridgeTest, DuplicateMakesAliasesWithTheirSidecarsInOneUndoStep) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().removeAllGestures();
    const auto folder = std::filesystem::path(selected[0].path()).parent_path();
    std::optional<URL> open = URL::fileURL(folder.string(), true);
    // The provider returns `open` by reference to the local variable, so assigning to it later
    // stands for the user opening another folder.
    FolderCommandScope::setBrowserStateProvider([&] {
        FolderCommandScope::BrowserState state;
        state.currentDirectory = open;
        return state;
    });
    std::ofstream(folder / "a.xmp") << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    auto plain = hooks();
    plain.undoManager = manager;  // the window's, which the bridge gives undo
    GridCommandBridge bridge(center, plain.host());
    center.post(DuplicateSelectedImages{});
    time.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(folder / "a copy.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "b copy.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a copy.xmp"));
    // b.jpg has no sidecar, so its copy gets none; an empty one must not be made up for it.
    EXPECT_FALSE(std::filesystem::exists(folder / "b copy.xmp"));
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), "Duplicate");
    // A single undo removes both copies, which shows that the two photos were one step. It also
    // clears the way for the check below, where "a copy.jpg" must not exist.
    ASSERT_TRUE(BrowserUndo::shared().undo());
    EXPECT_FALSE(std::filesystem::exists(folder / "a copy.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b copy.jpg"));

    // Given for this folder, carried out after another one opened: dropped.
    center.post(DuplicateSelectedImages{});
    // The folder changes after the post but before the queued work runs. The scope therefore has
    // to be checked when the command is carried out, not just when it is given.
    open = URL::fileURL("/elsewhere", true);
    time.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(folder / "a copy.jpg"));
    FolderCommandScope::setBrowserStateProvider({});
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

// Reset asks first, even for one photo, deletes only the sidecars of the
// image itself (not the one a RAW twin shares, nor a copy), logs each photo
// and one undo puts them back.
TEST_F(GridCommandBridgeTest, ResetXMPAsksForSeveralAndDeletesOnlyTheImagesOwnSidecars) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().install();
    BrowserUndo::shared().removeAllGestures();
    const std::filesystem::path folder = std::filesystem::path(selected[0].path()).parent_path();
    // Creates the sidecar that the reset will delete; the rating 4 also shows later whether undo
    // brought the same content back.
    ASSERT_TRUE(XMPRatingService::shared().setRating(4, selected[0]));
    const auto sidecar = XMPRatingService::shared().xmpManager().sidecarURL(selected[0]);
    ASSERT_TRUE(sidecar);
    platform::testing::writeTinyJPEG(folder / "twin.jpg");
    // The RAW file shares the base name with twin.jpg, so twin.xmp belongs to both and the reset
    // has to leave it.
    platform::testing::writeTinyJPEG(folder / "twin.cr2");
    for (const char* name : {"twin.xmp", "twin (1).xmp"}) std::ofstream(folder / name) << "<x/>";

    bool agree = false;
    std::vector<std::string> asked;
    auto h = hooks();
    h.undoManager = manager;  // the window's, which the bridge gives undo
    h.confirm = [&](const std::string& question, const std::string& text, const std::string& accept,
                    const std::string&) {
        asked.push_back(question);
        EXPECT_NE(text.find("sidecars will be deleted"), std::string::npos);
        EXPECT_EQ(accept, "Reset");
        return agree;
    };
    const URL twin = URL::fileURL((folder / "twin.jpg").string());
    selected = {selected[0], twin};
    GridCommandBridge bridge(center, h.host());
    // The return value counts the photos whose sidecars were deleted. Declining gives 0 and leaves
    // the files in place.
    EXPECT_EQ(bridge.resetXMPMetadata(), 0u);  // declined
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("2 photos"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(sidecar->path()));

    agree = true;
    // The operations log is shared, so it is emptied before the reset; otherwise the exact count
    // of 2 below could include entries from elsewhere.
    XMPOperationsLogger::shared().clear();
    time.runUntilIdle();
    // Two photos were selected but the result is 1: the twin has just the shared sidecar and a
    // numbered copy, and neither is deleted.
    EXPECT_EQ(bridge.resetXMPMetadata(), 1u);
    time.runUntilIdle();
    XMPSidecarManager::clearMemo();
    EXPECT_FALSE(std::filesystem::exists(sidecar->path()));
    EXPECT_EQ(XMPRatingService::shared().rating(selected[0]), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "twin.xmp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "twin (1).xmp"));
    // Both photos are rendered again, also the twin, whose sidecars stayed. The log below treats
    // them alike, with one entry per photo and the size of the selection as its detail.
    EXPECT_EQ(invalidatedIn(selected), selected);
    const auto operations = XMPOperationsLogger::shared().operations();
    ASSERT_EQ(operations.size(), 2u);
    for (const auto& operation : operations) {
        EXPECT_EQ(operation.operation, "RESET_XMP");
        EXPECT_EQ(operation.details, "selection of 2");
    }

    ASSERT_TRUE(BrowserUndo::shared().undo());
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(selected[0]), 4);

    // One photo is reset at once, without a question.
    selected = {selected[0]};
    asked.clear();
    agree = false;
    // The confirm handler would answer no now, so a result of 1 together with the empty list shows
    // that a single photo is reset without being asked about.
    EXPECT_EQ(bridge.resetXMPMetadata(), 1u);
    EXPECT_TRUE(asked.empty());
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(selected[0]), 0);
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

// While the photos are not in the folder shown, nothing is reset; while one
// lies in a read-only share, nothing is reset, rated, labelled or turned,
// and the marks shown at once are refreshed.
TEST_F(GridCommandBridgeTest, NoWritesForAnotherFolderOrAReadOnlyShare) {
    ASSERT_TRUE(XMPRatingService::shared().setRating(4, selected[0]));
    const auto sidecar = XMPRatingService::shared().xmpManager().sidecarURL(selected[0]);
    ASSERT_TRUE(sidecar);
    const auto folder = std::filesystem::path(selected[0].path()).parent_path();
    const auto elsewhere = platform::testing::makeScratchFolder("elsewhere");
    // Starts on a folder that does not hold the photos and is switched further down, so the same
    // bridge meets the folder check first and the read-only check second.
    std::optional<URL> open = URL::fileURL(elsewhere.string(), true);
    FolderCommandScope::setBrowserStateProvider([&] {
        FolderCommandScope::BrowserState state;
        state.currentDirectory = open;
        return state;
    });
    std::vector<std::string> refused;
    int asked = 0;
    auto h = hooks();
    h.confirm = [&](const std::string&, const std::string&, const std::string&,
                    const std::string&) { return ++asked > 0; };
    h.readOnlyShare = [&](const std::vector<URL>& images, std::string_view action) {
        EXPECT_EQ(images, selected);
        refused.emplace_back(action);
        return true;
    };
    GridCommandBridge bridge(center, h.host());
    // The share check must not be reached in this call: the list compared at the end has "XMP
    // reset" once, from the second call.
    EXPECT_EQ(bridge.resetXMPMetadata(), 0u);
    EXPECT_EQ(asked, 0) << "the scope drops it before asking";

    open = URL::fileURL(folder.string(), true);
    EXPECT_EQ(bridge.resetXMPMetadata(), 0u);
    // A refused key still counts as handled, so it is not passed on to do something else.
    EXPECT_TRUE(bridge.handleKey(digitKey('2')));
    EXPECT_TRUE(bridge.handleKey(digitKey('6')));
    center.post(RotateImage{RotationDirection::clockwise});
    time.runUntilIdle();
    EXPECT_EQ(refused,
              (std::vector<std::string>{"XMP reset", "rating", "color label", "rotation"}));
    // The rating, the label and the turn each refresh the grid through the default of `refused`,
    // while the refused reset adds nothing, as it had shown no marks in advance.
    EXPECT_EQ(written, 3);  // the grid's marks go back to the stored ones
    // Without the memo, the values below come from the files: the rating 4 set at the start is
    // still there, with no label and no turn added to it.
    XMPSidecarManager::clearMemo();
    EXPECT_TRUE(std::filesystem::exists(sidecar->path()));
    EXPECT_EQ(XMPRatingService::shared().rating(selected[0]), 4);
    EXPECT_FALSE(label(selected[0]));
    EXPECT_EQ(orientation(selected[0]), 1);
    FolderCommandScope::setBrowserStateProvider({});
}

}  // namespace
}  // namespace quillmarsh
