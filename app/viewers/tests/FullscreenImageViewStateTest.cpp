/*
 * Checks how fullscreen key presses become actions, and how the view state carries them out. The
 * first test feeds a table of key events to a classifying function that needs no viewer. Later
 * tests use a fixture that connects a real selection to the view state and replaces its
 * collaborators with callbacks that record what they were asked to do. A key goes through
 * handleKey, which may queue blocks; the fixture runs these and reports selection changes back to
 * the state. The last test covers the log's length limit and clock format.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/viewers/FullscreenImageViewState.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using K = FullscreenKey;
using A = FullscreenAction;

TEST(FullscreenKeyTable, EachRowDecidesTheActionAndWhetherTheKeyIsSwallowed) {
    // A context holds the page count, whether the document has a page sheet, and whether face
    // models are available. The i key shows the last one: it toggles faces here, but with the
    // sheet context it is swallowed without an action.
    const FullscreenKeyContext single{1, false, true};
    const FullscreenKeyContext pdf{12, false, true};
    const FullscreenKeyContext sheet{30, true, false};
    // An event lists the key, whether it is down, its modifiers with Ctrl first, and last whether
    // it is a repeat; an empty decision lets the key pass on. Releasing z ends zoom mode even with
    // Ctrl held, so a modifier pressed midway cannot leave the mode on. Repeats of z, i and m are
    // swallowed without an action, so holding such a key does not toggle again and again.
    const struct {
        FullscreenKeyEvent event;
        FullscreenKeyContext context;
        FullscreenKeyDecision decision;
    } rows[] = {
        {{K::z, false}, single, {A::zoomModeOff, true}},
        {{K::z, false, true}, single, {A::zoomModeOff, true}},
        {{K::z, true, true}, single, {}},
        {{K::z, true, false, true}, single, {}},
        {{K::z}, single, {A::zoomModeOn, true}},
        {{K::z, true, false, false, false, true}, single, {A::none, true}},
        {{K::equal, true, true}, single, {A::zoomIn, true}},
        {{K::keypadPlus, true, false, true}, single, {A::zoomIn, true}},
        {{K::minus, true, true}, single, {A::zoomOut, true}},
        {{K::keypadMinus, true, false, true}, single, {A::zoomOut, true}},
        {{K::equal}, single, {}},
        {{K::minus}, single, {}},
        {{K::e, true, true}, single, {A::openRawEditor, true, true}},
        {{K::e}, single, {}},
        {{K::i}, single, {A::toggleFaces, true, true}},
        {{K::i}, sheet, {A::none, true, true}},
        {{K::i, true, false, false, false, true}, single, {A::none, true, true}},
        {{K::i, true, true}, single, {}},
        {{K::returnKey}, pdf, {}},
        {{K::returnKey}, sheet, {A::toggleSheetAndPage, true}},
        {{K::keypadEnter, true, true}, sheet, {}},
        {{K::m}, single, {A::toggleMask, true, true}},
        {{K::m, true, false, false, false, true}, single, {A::none, true, true}},
        {{K::m, true, true}, single, {}},
        {{K::space, true, true, true, true}, single, {A::close, true, true}},
        {{K::escape, true, false, false, false}, single, {A::close, true, true}},
        {{K::pageUp}, pdf, {A::previousPage, true}},
        {{K::pageDown}, pdf, {A::nextPage, true}},
        {{K::pageDown}, single, {}},
        {{K::left, true, false, false, true}, single, {A::previousPage, true}},
        {{K::right, true, false, false, true}, single, {A::nextPage, true}},
        {{K::left}, single, {A::navigatePrevious, true}},
        {{K::right}, single, {A::navigateNext, true}},
        {{K::up, true, true}, single, {A::close, true, true}},
        {{K::up}, single, {}},
        {{K::other}, single, {}},
        {{K::left, false}, single, {}},
    };
    // Rows carry no names, so a failure reports the row's index, counted from 0.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(classifyFullscreenKey(rows[i].event, rows[i].context), rows[i].decision)
            << "row " << i;
    }
}

// A view state with recording collaborators. The callbacks capture this, so a Viewer must stay
// where it was built. The state is declared last and is therefore destroyed first, while the
// members its callbacks write to still exist.
struct Viewer {
    platform::testing::TestTimeScope time;
    std::filesystem::path root = platform::testing::makeScratchFolder("fullscreen-state");
    platform::UserDefaults defaults{root / "defaults.json"};
    std::shared_ptr<SelectionManager> selection = SelectionManager::create(defaults);
    std::vector<ImageFile> images;
    std::vector<std::string> commands;
    std::vector<std::string> warmed;
    std::vector<std::vector<int>> pageWarms;
    // Work the state puts off through its later callback; press runs it, so nothing happens behind
    // a test's back.
    std::deque<std::function<void()>> pending;
    // Page count requests that have not been answered. A test calls the stored function when it
    // wants the count to arrive, which makes the time before the answer testable.
    std::deque<std::pair<platform::URL, std::function<void(int)>>> counts;
    int closes = 0;
    std::vector<std::string> edits;
    bool offersEdit = true;
    std::unique_ptr<FullscreenImageViewState> state;

    explicit Viewer(std::vector<std::string> names, bool sheets = false) {
        // The list must be filled before the state is built from it.
        for (const auto& name : names) images.push_back(testing::imageFile("/photos/" + name));
        FullscreenImageViewState::Collaborators c;
        c.close = [this] { ++closes; };
        c.openRawEditor = [this](const platform::URL& url) {
            edits.push_back(url.lastPathComponent());
        };
        c.offersEdit = [this] { return offersEdit; };
        c.postCameraCommand = [this](std::string_view word) { commands.emplace_back(word); };
        c.warmNeighbour = [this](const platform::URL& url) {
            warmed.push_back(url.lastPathComponent());
        };
        c.countPages = [this](const platform::URL& url, std::function<void(int)> done) {
            counts.emplace_back(url, std::move(done));
        };
        c.warmPages = [this](const platform::URL&, std::vector<int> pages) {
            pageWarms.push_back(std::move(pages));
        };
        // Captured by value, because the constructor's parameter is gone by the time the state
        // asks.
        c.usesPageSheet = [sheets](const platform::URL&) { return sheets; };
        c.faceModelsAvailable = [] { return false; };
        c.later = [this](std::function<void()> block) { pending.push_back(std::move(block)); };
        state = std::make_unique<FullscreenImageViewState>(*selection, images, c);
    }
    // Changes the selection and then tells the state by hand, as press does after a block that
    // moved the selection.
    void select(std::size_t index) {
        selection->selectImage(images[index].url);
        state->selectionDidChange();
    }
    // Returns whether the key was swallowed, after running the blocks it queued. The loop goes on
    // until the queue is empty, so blocks queued by other blocks run as well.
    bool press(FullscreenKeyEvent event) {
        const bool swallowed = state->handleKey(event);
        while (!pending.empty()) {
            // The block leaves the queue before it runs, so anything it adds lines up behind the
            // remaining ones.
            auto block = std::move(pending.front());
            pending.pop_front();
            const auto before = selection->selectedImageURL.get();
            block();
            // The state hears of a change only when the block really moved the selection; a
            // needless call could add entries to the recorded warm-ups.
            if (selection->selectedImageURL.get() != before) state->selectionDidChange();
        }
        return swallowed;
    }
    // Needs a selected image, so call select first.
    std::string shown() const { return state->selectedImage()->url.lastPathComponent(); }
};

TEST(FullscreenImageViewState, ArrowsWrapAroundTheListAndWarmTheNeighbours) {
    Viewer viewer({"a.jpg", "b.jpg", "c.jpg"});
    viewer.select(2);
    // Warming does not wrap as the arrows do: the last image has only b.jpg beside it.
    EXPECT_EQ(viewer.warmed, (std::vector<std::string>{"b.jpg"}));
    EXPECT_EQ(viewer.state->positionText(), "[3/3]");
    EXPECT_TRUE(viewer.press({K::right}));
    EXPECT_EQ(viewer.shown(), "a.jpg");
    EXPECT_TRUE(viewer.state->navigationStartTime);
    EXPECT_TRUE(viewer.press({K::left}));
    EXPECT_TRUE(viewer.press({K::left}));
    EXPECT_EQ(viewer.shown(), "b.jpg");
    // One entry for the first selection, one each for a.jpg and c.jpg at the ends of the list,
    // then both neighbours of b.jpg.
    EXPECT_EQ(viewer.warmed,
              (std::vector<std::string>{"b.jpg", "b.jpg", "b.jpg", "a.jpg", "c.jpg"}));

    Viewer one({"only.jpg"});
    one.select(0);
    // With a single image the arrow is still swallowed, although wrapping leads back to the same
    // picture.
    EXPECT_TRUE(one.press({K::right}));
    EXPECT_EQ(one.shown(), "only.jpg");
}

// A held arrow pages at every repeat, whether or not the page's first
// picture is on screen yet.
TEST(FullscreenImageViewState, HeldArrowsPageAtEveryRepeat) {
    Viewer viewer({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    viewer.select(0);
    // The last flag marks a repeat. For arrows it makes no difference, unlike for z, i and m.
    const FullscreenKeyEvent repeat{K::right, true, false, false, false, true};
    EXPECT_TRUE(viewer.press({K::right}));
    EXPECT_EQ(viewer.shown(), "b.jpg");
    for (const char* next : {"c.jpg", "d.jpg", "e.jpg"}) {  // 25 repeats a second
        viewer.time.advanceAndRun(0.04);
        EXPECT_TRUE(viewer.press(repeat));
        EXPECT_EQ(viewer.shown(), next);
    }
}

TEST(FullscreenImageViewState, ZoomMaskAndCloseKeysPostTheirCommands) {
    Viewer viewer({"a.jpg"});
    viewer.select(0);
    viewer.press({K::z});
    // This repeat posts nothing, so six key events leave five commands.
    viewer.press({K::z, true, false, false, false, true});
    viewer.press({K::z, false});
    viewer.press({K::equal, true, true});
    viewer.press({K::minus, true, true});
    viewer.press({K::m});
    EXPECT_EQ(viewer.commands, (std::vector<std::string>{"zoomModeOn", "zoomModeOff", "zoomIn",
                                                         "zoomOut", "toggleMask"}));
    // The mask setting flips even though this image has no mask; the two are kept apart.
    EXPECT_TRUE(viewer.state->showMask);
    EXPECT_FALSE(viewer.state->selectedImageHasMask());
    EXPECT_TRUE(viewer.press({K::i}));  // no face models: swallowed, nothing changes
    EXPECT_FALSE(viewer.state->showFaces);
    viewer.press({K::escape, true, false, false, false});
    viewer.press({K::up, true, true});
    EXPECT_FALSE(viewer.press({K::up}));
    EXPECT_EQ(viewer.closes, 2);
}

// Ctrl+E closes the viewer and opens the editor on the photo shown; on a
// file the viewer cannot read it does neither, and nothing else gets the key.
TEST(FullscreenImageViewState, CtrlEEditsOnlyAFileItCanRead) {
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable);
        Viewer viewer({"a.jpg"});
        viewer.offersEdit = readable;
        viewer.select(0);
        EXPECT_TRUE(viewer.press({K::e, true, true}));
        EXPECT_EQ(viewer.closes, readable ? 1 : 0);
        EXPECT_EQ(viewer.edits,
                  readable ? std::vector<std::string>{"a.jpg"} : std::vector<std::string>{});
    }
}

TEST(FullscreenImageViewState, APdfTurnsPagesOnceItsCountArrives) {
    Viewer viewer({"doc.pdf", "b.jpg"});
    viewer.select(0);
    ASSERT_EQ(viewer.counts.size(), 1u);
    // With a count of 1, Page Down is not handled and passes on.
    EXPECT_FALSE(viewer.press({K::pageDown}));  // one page until the count arrives
    viewer.counts.front().second(12);
    EXPECT_EQ(viewer.state->pageBadge(), "Page 1 / 12");
    // From page 1 the next five pages are warmed.
    EXPECT_EQ(viewer.pageWarms.back(), (std::vector<int>{2, 3, 4, 5, 6}));
    // At the first page the key is swallowed but the page stays; it does not wrap as the image
    // arrows do.
    EXPECT_TRUE(viewer.press({K::pageUp}));
    EXPECT_EQ(viewer.state->currentPage(), 1);
    viewer.press({K::pageDown});
    EXPECT_EQ(viewer.state->currentPage(), 2);
    EXPECT_FALSE(viewer.press({K::returnKey}));
    EXPECT_EQ(viewer.state->hints().size(), 2u);

    // Leaving the document forgets its page; a late count is dropped.
    viewer.select(1);
    EXPECT_EQ(viewer.state->pageCount(), 1);
    // Leaving the document sends an empty list, which replaces the pages asked for earlier.
    EXPECT_TRUE(viewer.pageWarms.back().empty());
    viewer.state->applyPageCount(viewer.images[0].url, 12);
    EXPECT_EQ(viewer.state->pageCount(), 1);
    // The document was left on page 2 and opens again on page 1.
    viewer.select(0);
    viewer.counts.back().second(12);
    EXPECT_EQ(viewer.state->currentPage(), 1);
}

TEST(FullscreenImageViewState, ASheetDocumentRemembersItsLastSinglePage) {
    Viewer viewer({"book.idml"}, true);
    viewer.select(0);
    viewer.counts.front().second(30);
    // Page 0 stands for the sheet, which is where such a document opens. The badge below shows
    // that the sheet holds at most 20 of the 30 pages.
    EXPECT_EQ(viewer.state->currentPage(), 0);
    EXPECT_EQ(viewer.state->pageBadge(), "20 of 30 pages");
    EXPECT_TRUE(viewer.pageWarms.empty());  // the external renderer draws it
    // Return goes from the sheet to page 1 at first, and later to the page last shown, here 2.
    // Paging back from page 1 leads to the sheet, and a further Page Up stays there but is still
    // swallowed.
    const struct {
        FullscreenKeyEvent event;
        int page;
    } steps[] = {{{K::returnKey}, 1},
                 {{K::pageDown}, 2},
                 {{K::returnKey}, 0},
                 {{K::returnKey}, 2},
                 {{K::left, true, false, false, true}, 1},
                 {{K::pageUp}, 0},
                 {{K::pageUp}, 0}};
    for (const auto& step : steps) {
        EXPECT_TRUE(viewer.press(step.event));
        EXPECT_EQ(viewer.state->currentPage(), step.page);
    }
    EXPECT_EQ(viewer.state->hints().back(), "↩ sheet ⇄ page · Page ↑ ↓ to turn");
}

TEST(FullscreenLog, KeepsTheNewestFiftyEntriesWithTheirTimes) {
    platform::testing::TestTimeScope time;
    FullscreenLog log;
    for (int i = 0; i < 60; ++i) log.append(std::to_string(i));
    ASSERT_EQ(log.entries().size(), 50u);
    // Of the entries 0 to 59 the first ten are dropped, so the oldest one left is 10. Each message
    // starts with its time in brackets.
    EXPECT_TRUE(log.entries().front().message.ends_with("] 10"));
    EXPECT_EQ(log.entries().front().message.find('['), 0u);
    EXPECT_NE(log.entries()[0].id, log.entries()[1].id);

    // The time in the user's form: a 12-hour clock with its marker where the
    // locale's time format has one.
    struct Case {
        int hour;
        const char* format;
        const char* marker;
        const char* expected;
    };
    // The format decides between the clocks and not the marker: the last case passes PM but has a
    // 24-hour format, so the marker is left out. A 12-hour clock shows hour 0 as 12 and drops the
    // leading zero. Milliseconds are padded to three digits, 5 becoming .005, and come before the
    // marker.
    for (const Case& c :
         {Case{14, "%r", "PM", "2:03:04.005 PM"}, Case{0, "%I:%M:%S %p", "AM", "12:03:04.005 AM"},
          Case{9, "%T", "", "09:03:04.005"}, Case{14, "%H:%M:%S", "PM", "14:03:04.005"}})
        EXPECT_EQ(FullscreenLog::clockText(c.hour, 3, 4, 5, c.format, c.marker), c.expected)
            << c.format;
}

}  // namespace
}  // namespace quillmarsh
