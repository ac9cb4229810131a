/*
 * Checks how the edit view reaches the outside: through a host object, through plain callbacks, or
 * through the window closer when neither takes a request. The fixture wires these routes to one
 * log; a test fires a button code or key and then compares the log with the exact events expected.
 * The fixture's constructor does not attach the host, so a test chooses its route with setHost.
 * Further tests cover what Option-clicks clear, the open profile list, frame reports, setters that
 * must stay silent, and the develop snapshot.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace {

using namespace cameraraw;
using cameraraw::testing::optionKey;

// Logs "host:<event>" or "callback:<event>" for every way the view reaches out.
class MGDaveRodEditViewHostTest : public cameraraw::testing::EditViewTest, public ::testing::Test {
protected:
    MGDaveRodEditViewHostTest() {
        host_ = std::make_shared<MGCameraRawHost>();
        // Builds a logging closure. It keeps the two texts as bare pointers, which is fine for the
        // string literals passed here but would not be for a temporary string's buffer.
        auto note = [this](const char* who, const char* what) {
            return [this, who, what] { log_.push_back(std::string(who) + ":" + what); };
        };
        // Host events receive the view as an argument while callbacks take none, so this wraps the
        // same closure in the host's signature.
        auto hostNote = [note](const char* what) {
            return [n = note("host", what)](MGDaveRodEditView&) { n(); };
        };
        host_->editViewChoosePreset = hostNote("preset");
        host_->editViewChooseLUT = hostNote("lut");
        host_->editViewChooseLens = hostNote("lens");
        host_->editViewChooseOFX = hostNote("ofx");
        host_->editViewOpenColorWheels = hostNote("wheels");
        host_->editViewOpenHSLCurves = hostNote("hsl");
        host_->editViewDidClose = hostNote("close");
        // Navigation logs its step too, so that a test can tell the direction.
        host_->editViewNavigate = [this](MGDaveRodEditView&, int step) {
            log_.push_back("host:navigate " + std::to_string(step));
        };
        // onClose and onOpenOFXParams are left unset on purpose of the fallbacks: the tests that
        // need them first check what happens without them.
        auto& cb = view_->callbacks();
        cb.onChoosePreset = note("callback", "preset");
        cb.onChooseLUT = note("callback", "lut");
        cb.onChooseLens = note("callback", "lens");
        cb.onChooseOFX = note("callback", "ofx");
        cb.onOpenColorWheels = note("callback", "wheels");
        cb.onOpenHSLCurves = note("callback", "hsl");
        view_->setWindowCloser([this] { log_.push_back("window:close"); });
    }

    // Returns the log and leaves it empty, so that each comparison sees only the events since the
    // last call.
    std::vector<std::string> take() { return std::exchange(log_, {}); }

    // This pointer keeps the host alive, since the view holds it weakly. Resetting it is how the
    // tests make a host go away.
    std::shared_ptr<MGCameraRawHost> host_;
    std::vector<std::string> log_;
};

TEST_F(MGDaveRodEditViewHostTest, ChooserButtonsAskTheHostFirstThenTheCallbackThenNobody) {
    struct Case {
        int code;
        const char* event;
    };
    // Several codes may lead to the same chooser: 18 and 20 both ask for a preset, 14 and 16 both
    // for a plug-in while none is chosen.
    const Case cases[] = {{18, "preset"}, {20, "preset"}, {10, "lut"}, {45, "lens"},
                          {14, "ofx"},    {16, "ofx"},    {22, "hsl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        view_->setHost(host_);
        fire(c.code);
        // Comparing the whole log also shows that the callback stayed silent while the host
        // answered.
        EXPECT_EQ(take(), std::vector<std::string>{std::string("host:") + c.event});
        view_->setHost(nullptr);
        fire(c.code);
        EXPECT_EQ(take(), std::vector<std::string>{std::string("callback:") + c.event});
    }
    // Clears all callbacks at once. The loop has already detached the host, so nobody is left to
    // ask, and the buttons must do nothing.
    view_->callbacks() = {};
    for (const auto& c : cases) fire(c.code);
    EXPECT_TRUE(take().empty());
    // Asking for a chooser is not an edit, however often it happens.
    EXPECT_EQ(changes_, 0);
}

TEST_F(MGDaveRodEditViewHostTest, HostIsHeldWeaklyAndItsNavigationWins) {
    view_->setHost(host_);
    EXPECT_TRUE(view_->hostLink().mgHostCanNavigate());
    EXPECT_TRUE(view_->keyDown(MGRawKey::right, {}, false));
    EXPECT_TRUE(view_->keyDown(MGRawKey::escape, {}, false));
    // The right arrow navigates by +1, and Escape goes to the host's close handler without
    // reaching the window closer.
    EXPECT_EQ(take(), (std::vector<std::string>{"host:navigate 1", "host:close"}));

    // Drops the last strong reference without telling the view, which must notice by itself.
    host_.reset();
    EXPECT_FALSE(view_->hostLink().mgHostCanNavigate());
    // With no one to navigate, the key is reported as not handled, so the return value matters
    // here.
    EXPECT_FALSE(view_->keyDown(MGRawKey::left, {}, false));
    // Nobody takes the close: the window closes itself.
    EXPECT_TRUE(view_->keyDown(MGRawKey::escape, {}, false));
    EXPECT_EQ(take(), std::vector<std::string>{"window:close"});
    // With this callback set the window closer is no longer called: the order is host, then
    // callback, then window.
    view_->callbacks().onClose = [this] { log_.push_back("callback:close"); };
    view_->keyDown(MGRawKey::escape, {}, false);
    EXPECT_EQ(take(), std::vector<std::string>{"callback:close"});
}

TEST_F(MGDaveRodEditViewHostTest, SaveTIFFPrefersTheHostsTitledPrimaryAction) {
    int saves = 0;
    // Adds 1 for mode 0 and nothing for another mode, so the count also checks the mode that is
    // passed.
    view_->setExportHandler([&](int mode) { saves += mode == 0; });
    std::string title;
    // The title is captured by reference, so the assignment further down changes the host's answer
    // without setting the host again.
    host_->editViewPrimaryActionTitle = [&](MGDaveRodEditView&) { return title; };
    host_->editViewDidRequestPrimaryAction = [this](MGDaveRodEditView&) {
        log_.push_back("host:primary");
    };
    view_->setHost(host_);
    // An empty title counts as none: the row is missing from the layout and button 2 saves,
    // although the host does have an action handler.
    EXPECT_FALSE(view_->hostLink().mgHostPrimaryActionTitle());
    EXPECT_TRUE(view_->currentLayout().primaryActionRow.empty());
    fire(2);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(take().empty());

    title = "Send to Library";
    EXPECT_FALSE(view_->currentLayout().primaryActionRow.empty());
    fire(2);
    // The count is still 1 from before, so the host's action replaces the save rather than adding
    // to it.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(take(), std::vector<std::string>{"host:primary"});
}

TEST_F(MGDaveRodEditViewHostTest, PluginButtonsOpenParametersOrFallBackToChoosing) {
    // Without a chosen plug-in there are no parameters to open, and button 15 does not fall back
    // to the chooser.
    fire(15);
    EXPECT_TRUE(take().empty());
    view_->setOFXPluginIdentifier("test.gain", "Gain");
    // A plug-in is chosen now, but nobody can show its parameters, so button 16 asks for another
    // plug-in instead.
    fire(16);
    EXPECT_EQ(take(), std::vector<std::string>{"callback:ofx"});
    view_->callbacks().onOpenOFXParams = [this] { log_.push_back("callback:params"); };
    fire(16);
    fire(15);
    EXPECT_EQ(take(), (std::vector<std::string>{"callback:params", "callback:params"}));

    // The first Option-click removes the plug-in and counts as one change; the second finds
    // nothing to remove and opens the chooser like a plain click.
    fire(14, optionKey());
    EXPECT_TRUE(view_->model().ofxIdentifier.empty());
    EXPECT_EQ(changes_, 1);
    fire(14, optionKey());
    EXPECT_EQ(take(), std::vector<std::string>{"callback:ofx"});
}

TEST_F(MGDaveRodEditViewHostTest, OptionClicksClearWhatIsSetAndUndoRestoresIt) {
    view_->setLUTPath("Looks/a.cube", "a", std::nullopt);
    fire(10, optionKey());
    EXPECT_EQ(view_->lutPath(), "");
    EXPECT_EQ(changes_, 1);
    // The path is already empty, so Option has nothing to clear and the click asks for a LUT.
    fire(10, optionKey());
    EXPECT_EQ(take(), std::vector<std::string>{"callback:lut"});

    view_->setLensProfileName("Lens X", false);
    // For the lens, clearing means going back to automatic. The undo has to restore both the name
    // and the manual flag.
    fire(45, optionKey());
    EXPECT_TRUE(view_->model().lensAuto);
    undo_->undo();
    EXPECT_EQ(view_->model().lensProfileName, "Lens X");
    EXPECT_FALSE(view_->model().lensAuto);

    // One point on the first curve: a count of 1, its x and y, then a zero count for each of the
    // other five curves.
    const std::vector<float> curve{1, 0.5f, 0.9f, 0, 0, 0, 0, 0};
    view_->setHSLCurvePoints(curve);
    EXPECT_TRUE(view_->model().hslOn);
    fire(22, optionKey());
    EXPECT_FALSE(view_->model().hslOn);
    EXPECT_EQ(undo_->undoActionName(), "HSL Curves");
    undo_->undo();
    EXPECT_EQ(view_->hslCurvePoints(), curve);
    EXPECT_TRUE(view_->model().hslOn);

    // With no curves left an Option click does nothing at all.
    fire(22, optionKey());
    // Read after the click above has cleared the curves, which is itself a change. From here on
    // the count must stand still, and unlike the LUT button this one opens nothing.
    const int changes = changes_;
    fire(22, optionKey());
    EXPECT_EQ(changes_, changes);
    EXPECT_TRUE(take().empty());
}

TEST_F(MGDaveRodEditViewHostTest, OFXRendererOfAHostThatWentAwayAnswersSo) {
    host_->editViewRenderOFXPlugin = [](MGDaveRodEditView&, const std::string& plugin, float* rgba,
                                        int, int,
                                        const OFXParamDictionary&) -> std::optional<std::string> {
        rgba[0] = 2;
        // The returned text is the error and an empty optional is success; the view's block must
        // pass both through unchanged.
        return plugin == "bad" ? std::optional<std::string>("refused") : std::nullopt;
    };
    view_->setHost(host_);
    // The block is fetched while the host lives and used again after it is gone. It does not keep
    // the host alive, so it has to answer with an error text of its own.
    const auto render = view_->hostLink().mgHostOFXRenderBlock();
    float pixel[4] = {1, 1, 1, 1};
    EXPECT_EQ(render("good", pixel, 1, 1, {}), std::nullopt);
    EXPECT_EQ(pixel[0], 2);
    EXPECT_EQ(render("bad", pixel, 1, 1, {}), "refused");
    host_.reset();
    EXPECT_EQ(render("good", pixel, 1, 1, {}), "Camera Raw host went away");
}

TEST_F(MGDaveRodEditViewHostTest, ProfileFieldOpensTheListOnItsRowAndKeysCloseIt) {
    fire(4);
    EXPECT_TRUE(view_->model().profileOpen);
    EXPECT_EQ(view_->model().profileHover, 0);
    // The list takes the key: it is reported as handled, closes the list, and must not count as
    // space being held for the pointer. A hover of -1 means no row.
    EXPECT_TRUE(view_->keyDown(MGRawKey::space, {}, false));
    EXPECT_FALSE(view_->model().profileOpen);
    EXPECT_EQ(view_->model().profileHover, -1);
    EXPECT_FALSE(view_->pointer().spaceHeld());
}

TEST_F(MGDaveRodEditViewHostTest, TheOpenProfileListHoversScrollsAndPicksARow) {
    // One name plus the 39 of the loop makes 40 rows, the count passed to MGProfileDropdownRect
    // below. Both lists must stay equally long.
    std::vector<std::string> names{"sRGB"}, paths{""};
    for (int i = 1; i < 40; ++i) {
        names.push_back("Look " + std::to_string(i));
        paths.push_back("look:bw");
    }
    view_->setColorProfileNames(names, paths);
    fire(4);
    ASSERT_TRUE(view_->model().profileOpen);
    const MGRect list = MGProfileDropdownRect(view_->currentLayout(), 40, view_->height());
    // The rows start 4 points below the list's top and are 24 high. Two rows and half of another,
    // 4 + 48 + 12, put the pointer in the middle of row 2.
    const float x = list.midX(), y = list.top + 4 + 2 * 24 + 12;
    view_->mouseMoved(x, y);
    EXPECT_EQ(view_->model().profileHover, 2);
    // Scrolling by 48 moves the list two rows under a pointer that stays put: (60 + 48) / 24 =
    // 4.5, which is row 4. The hover must follow without a mouse move.
    view_->scrollWheel(x, y, 0, -48, true, {});
    EXPECT_EQ(view_->model().profileScroll, 48);
    EXPECT_EQ(view_->model().profileHover, 4);
    // The press alone chooses the row and closes the list; no release is sent.
    view_->handleEvent([&] { view_->mouseDown(x, y, 1, {}); });
    EXPECT_FALSE(view_->model().profileOpen);
    EXPECT_EQ(view_->model().profileIndex, 4);
    EXPECT_EQ(changes_, 1);

    // A scroll outside the open list closes it and chooses nothing.
    fire(4);
    ASSERT_TRUE(view_->model().profileOpen);
    // 20 points left of the list is outside it, so the wheel dismisses the list instead of
    // scrolling it.
    view_->scrollWheel(list.left - 20, y, 0, -48, true, {});
    EXPECT_FALSE(view_->model().profileOpen);
    EXPECT_EQ(view_->model().profileIndex, 4);
}

TEST_F(MGDaveRodEditViewHostTest, FrameReportsCarryTheFramesToAHostAndNothingToCallbacks) {
    std::vector<MGRect> curveFrames, scopeFrames;
    int curveCallbacks = 0;
    host_->editViewCurveFrameChanged = [&](MGDaveRodEditView&, const MGRect& r) {
        curveFrames.push_back(r);
    };
    host_->editViewScopeFrameChanged = [&](MGDaveRodEditView&, const MGRect& r) {
        scopeFrames.push_back(r);
    };
    view_->callbacks().onCurveFrameChanged = [&] { ++curveCallbacks; };
    view_->setScopeSlotEnabled(true);
    view_->setHost(host_);
    // The first call folds the section and the second opens it again, giving two reports whose
    // order is checked below.
    view_->toggleSection(sectionToneCurve);
    view_->toggleSection(sectionToneCurve);
    ASSERT_EQ(curveFrames.size(), 2u);
    EXPECT_TRUE(curveFrames[0].empty());  // folded: the zero rectangle
    EXPECT_EQ(curveFrames[1], view_->currentLayout().curveRect);
    view_->toggleSection(sectionVectorscope);
    // Three toggles so far and one scope report: folding the tone curve did not send one. The size
    // is asserted before the element is read.
    ASSERT_EQ(scopeFrames.size(), 1u);
    EXPECT_EQ(scopeFrames[0], view_->scopeFrame());
    EXPECT_EQ(curveCallbacks, 0);
    view_->setHost(nullptr);
    view_->toggleSection(sectionToneCurve);
    // The callback carries no rectangle, so a listener has to ask the view for the frame.
    EXPECT_EQ(curveCallbacks, 1);
}

// The window sets the switches while it loads settings: that must not come
// back to it as a user change, nor land on the undo stack.
TEST_F(MGDaveRodEditViewHostTest, TheWindowsSwitchSettersTellNobodyButTheDenoiseButtonDoes) {
    const auto generation = view_->decodeGeneration();
    // Negating the current value makes sure that the setter has something to change; setting the
    // same value again could be silent for that reason alone.
    view_->setPreserveHighlights(!view_->model().preserveHighlights);
    view_->setDenoise(true);
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(undo_->canUndo());
    EXPECT_TRUE(view_->model().denoise);
    // The two setters together start exactly one new decode generation.
    EXPECT_EQ(view_->decodeGeneration(), generation + 1);  // a new denoised base

    fire(MGRawButton::denoise);
    EXPECT_FALSE(view_->model().denoise);
    EXPECT_EQ(changes_, 1);
}

TEST_F(MGDaveRodEditViewHostTest, TheLensProfileKeepsTheFlagAndNameItIsGiven) {
    struct Case {
        std::optional<std::string> name;
        bool isAuto;
        std::string storedName;
    };
    // Corrections are off, so an automatic choice keeps the name it came with.
    const Case cases[] = {{std::nullopt, false, ""},
                          {"Some Lens 50mm", true, "Some Lens 50mm"},
                          {"", true, ""},
                          {"Other Lens 35mm", false, "Other Lens 35mm"}};
    ASSERT_FALSE(view_->lensProfileEnabled());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedName + (c.isAuto ? " auto" : " manual"));
        view_->setLensProfileName(c.name, c.isAuto);
        EXPECT_EQ(view_->model().lensAuto, c.isAuto);
        EXPECT_EQ(view_->model().lensProfileName, c.storedName);
    }
    EXPECT_EQ(changes_, 0);
}

// Saves and developed pictures get the whole edit: the chosen plug-in with
// its parameters and the host's renderer while the step runs, and the
// sharpening even before the full-size picture is there.
TEST_F(MGDaveRodEditViewHostTest, TheDevelopSnapshotCarriesTheWholeEdit) {
    int renders = 0;
    host_->editViewRenderOFXPlugin = [&](MGDaveRodEditView&, const std::string&, float*, int, int,
                                         const OFXParamDictionary&) {
        ++renders;
        return std::optional<std::string>();
    };
    view_->setHost(host_);
    view_->loadURL(platform::URL::fileURL("/photos/IMG_7.CR2"));
    // The file has been named but no picture has arrived, the state in which the snapshot must
    // already be complete.
    ASSERT_FALSE(view_->model().fullRaster);
    view_->setSliderValue(sliderSharpenAmount, 40, false, false);
    view_->setOFXPluginIdentifier("test.copy", "Copy");
    const OFXParamDictionary params{{"gain", {0.5}}};
    view_->setOFXParams(params);

    const MGDevelopSnapshot snapshot = view_->developSnapshot();
    EXPECT_EQ(snapshot.adjust.adjust[sliderSharpenAmount], 40);
    EXPECT_EQ(snapshot.ofxIdentifier, std::optional<std::string>("test.copy"));
    EXPECT_EQ(snapshot.ofxParams, std::optional<OFXParamDictionary>(params));
    // Asserted rather than expected, because the renderer is called just below.
    ASSERT_TRUE(snapshot.ofxRender);
    float pixel[4] = {};
    EXPECT_EQ(snapshot.ofxRender("test.copy", pixel, 1, 1, params), std::nullopt);
    // The count is 1 after the explicit call, so taking the snapshot did not render anything
    // itself.
    EXPECT_EQ(renders, 1);

    view_->setOFXEnabled(false);
    // With the step switched off the snapshot carries no identifier and no parameters at all, so
    // whoever develops from it has no plug-in to run.
    EXPECT_FALSE(view_->developSnapshot().ofxIdentifier);
    EXPECT_FALSE(view_->developSnapshot().ofxParams);
}

}  // namespace
