/*
 * Drives whole editor windows through their controllers, with fakes behind the environment's ports
 * for the window, the palettes and the plug-in palette. SetUp clears the state the controllers
 * share and installs the ports; a test then opens a scratch file, edits through editView, runs the
 * main loop until idle and reads the outcome from the sidecar, the history or the fakes. The
 * view's own queues drop their blocks unless a test installs stepping queues before opening, so no
 * decode runs by itself. A second fixture repeats its tests for both editor classes.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/RawEditorSidecar.hpp"
#include "raw-editor/SystemEngineEditView.hpp"
#include "raw-editor/SystemEngineEditWindowController.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"
#include "raw-editor/tests/EditWindowTestSupport.hpp"
#include "raw-editor/tests/ScannedOFXHost.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;

using FakeWindow = testing::FakeEditWindow;

// Stands in for the palettes the editors share and remembers which editor last became key or
// showed a palette. The owner is a weak pointer, so the fake doesn't keep a closed editor alive.
struct FakePalettes final : RawEditorPalettes {
    void becameKey(const std::shared_ptr<RawEditorPaletteClient>& e) override { owner = e; }
    // Losing key status leaves the owner in place, as the palettes still belong to that editor.
    void resignedKey(const RawEditorPaletteClient&) override {}
    void show(RawEditorPaletteKind, const std::shared_ptr<RawEditorPaletteClient>& e) override {
        owner = e;
    }
    void refresh(const RawEditorPaletteClient&) override { ++refreshes; }
    void toolChanged(const RawEditorPaletteClient&) override {}
    // Clears the owner only if the detaching editor is the owner, so closing one editor doesn't
    // take the palettes from another. The count rises either way, and onDetach runs last so that a
    // test can look at the state in the middle of a close.
    void detach(const RawEditorPaletteClient& e) override {
        if (owner.lock().get() == &e) owner.reset();
        ++detached;
        if (onDetach) onDetach();
    }
    std::weak_ptr<RawEditorPaletteClient> owner;
    int refreshes = 0, detached = 0;
    std::function<void()> onDetach;
};

// Keeps the whole request, so that a test can play the palette's user by calling its callbacks.
// The list of closes is a reference to the fixture's vector, which lets the record outlast the
// palette.
struct FakeOFXPalette final : RawEditOFXPalettePort {
    FakeOFXPalette(RawEditOFXPaletteRequest r, std::vector<std::string>& c)
        : request(std::move(r)), closes(c) {}
    std::string pluginIdentifier() const override { return request.identifier; }
    void apply(const OFXParamDictionary& values) override { applied = values; }
    void orderFront() override { ++fronted; }
    // The identifier is recorded before onClosed runs, so the entry is already there when the
    // editor reacts to the close.
    void close() override {
        closes.push_back(request.identifier);
        request.onClosed();
    }
    RawEditOFXPaletteRequest request;
    std::vector<std::string>& closes;
    std::optional<OFXParamDictionary> applied;
    int fronted = 0;
};

// Gives each test a scratch folder with three files, its own defaults and the fakes. The
// environment's lambdas capture this object, so they must be gone before it is destroyed.
class RawEditWindowControllerTest : public ::testing::Test {
protected:
    // The registries, the history and the preset folder outlive a single test. They are cleared
    // here as well as in TearDown, so leftovers from an earlier run don't count as results.
    void SetUp() override {
        RawEditHistory::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        RawEditWindowController::resetForTesting();
        fs::remove_all(editHistoryRoot());
        fs::remove_all(RawDevelopPresets::presetsFolder());
        folder = platform::testing::makeScratchFolder("editwindow");
        // Three neighbours in name order let navigation step both ways and wrap around. Their
        // content is just the text "raw".
        for (const char* name : {"a.nef", "b.nef", "c.nef"}) std::ofstream(folder / name) << "raw";
        quillmarsh::XMPSidecarManager::clearMemo();
        defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
        RawEditWindowEnvironment env;
        // The controller owns the window; the fixture keeps a plain pointer to it. The list's size
        // counts the windows made so far, closed ones included, but an entry may be used only
        // while its window lives.
        env.makeWindow = [this](const RawEditWindowRequest& r,
                                std::weak_ptr<RawEditWindowController> c) {
            auto window = std::make_unique<FakeWindow>(r, std::move(c));
            windows.push_back(window.get());
            return window;
        };
        // The posts are copied each time a view asks for its ports. A test that wants other queues
        // must therefore replace decodePost, workPost and mainPost before it opens an editor.
        env.viewPorts = [this] {
            MGDaveRodEditView::Ports ports;
            ports.decodeQueue = decodePost;
            ports.work = workPost;
            ports.main = mainPost;
            // Delayed blocks are dropped, so whatever a view asks for through this port doesn't
            // happen in these tests.
            ports.mainAfter = [](double, std::function<void()>) {};
            ports.defaults = defaults.get();
            ports.needsDisplay = [this] { ++redraws; };
            return ports;
        };
        env.palettes = palettes;
        env.makeOFXPalette = [this](RawEditOFXPaletteRequest r) {
            // The copy must come before the move on the next line. It lets a test call the
            // request's callbacks even when the palette itself is gone.
            ofxRequests.push_back(r);
            return std::make_unique<FakeOFXPalette>(std::move(r), ofxCloses);
        };
        RawEditWindowController::setEnvironment(std::move(env));
        auto& center = platform::NotificationCenter::defaultCenter();
        // The names of the opened and closed notifications are collected in order, for count() to
        // search. The subscriptions are kept in a member so that they last as long as the test.
        observers.push_back(center.observe<RawEditWindowController::RawEditorOpened>(
            [this](const auto& e) { posted.push_back(std::string(e.name)); }));
        observers.push_back(center.observe<RawEditWindowController::RawEditorClosed>(
            [this](const auto& e) { posted.push_back(std::string(e.name)); }));
    }
    void TearDown() override {
        // A sidecar write still on its queue would run on into the next
        // test, or past the end of the process.
        for (const auto& variant : kEditorVariants)
            RawEditorSidecar::queue(variant.variant).sync([] {});
        MGLensCatalog::resetForTesting();
        RawEditWindowController::resetForTesting();
        // Drops the lambdas that captured this fixture. This comes after the write queues were
        // drained, since a write may still call one of the environment's ports.
        RawEditWindowController::setEnvironment({});
        RawEditHistory::resetForTesting();
        RawEditorOpenFiles::resetForTesting();
        fs::remove_all(editHistoryRoot());
        fs::remove_all(RawDevelopPresets::presetsFolder());
    }

    URL image(const char* name) const { return URL::fileURL((folder / name).string()); }
    // Opens the way a caller would, then looks the editor up by its file. A test that holds the
    // result keeps the controller alive after its window has closed, so it can still ask it
    // questions.
    std::shared_ptr<RawEditWindowController> open(const char* name) {
        RawEditWindowController::open(image(name));
        return RawEditWindowController::editorFor(image(name));
    }
    // The static cast holds because this fixture's makeWindow builds nothing but FakeWindow.
    FakeWindow& windowOf(const RawEditWindowController& c) {
        return static_cast<FakeWindow&>(c.window());
    }
    // Forgets the remembered metadata first, so that the values come from the file on disk and not
    // from an earlier read or write.
    DevelopPayload stored(const char* name) {
        quillmarsh::XMPSidecarManager::forgetMemo(image(name));
        return RawDevelopClipboard::currentPayloadFromSidecar(image(name));
    }
    // Runs the loop until idle, so that the sidecar is there before the test opens an editor on
    // the file.
    void storeSidecar(const char* name, double exposure) {
        DevelopPayload p;
        p.values[0] = exposure;
        RawEditorSidecar::writeSidecar(image(name), p);
        time.runUntilIdle();
    }
    // The sidecar's extension replaces the image's: a.nef goes with a.xmp, not a.nef.xmp.
    bool hasSidecar(const char* name) const {
        return fs::exists(folder / (fs::path(name).stem().string() + ".xmp"));
    }
    int count(std::string_view name) const {
        return static_cast<int>(std::ranges::count(posted, std::string(name)));
    }

    // Controls the main loop and its clock: runUntilIdle finishes the pending work and
    // advanceAndRun moves the time on. As the first member it is built before the others and
    // destroyed after them.
    platform::testing::TestTimeScope time;
    // The views' queues: nothing runs unless a test steps them.
    MGDaveRodEditView::Post decodePost = [](std::function<void()>) {},
                            workPost = [](std::function<void()>) {},
                            mainPost = [](std::function<void()>) {};
    fs::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<FakePalettes> palettes = std::make_shared<FakePalettes>();
    std::vector<FakeWindow*> windows;
    std::vector<RawEditOFXPaletteRequest> ofxRequests;
    std::vector<std::string> ofxCloses;
    std::vector<std::string> posted;
    std::vector<platform::Subscription> observers;
    int redraws = 0;  // the views' requests to be drawn again
};

TEST_F(RawEditWindowControllerTest, OneWindowPerFileWritesEditsAndRecordsOneVersionAtClose) {
    auto editor = open("a.nef");
    ASSERT_TRUE(editor);
    // The "." makes a second spelling of the same path. It has to be recognised as the open file:
    // the window is presented again, with no second window and no second notification.
    RawEditWindowController::open(URL::fileURL((folder / "." / "a.nef").string()));
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 1u);
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(windowOf(*editor).presented, 2);
    EXPECT_EQ(count("RawEditorOpened"), 1);
    EXPECT_EQ(windowOf(*editor).title, "a.nef");
    EXPECT_TRUE(RawEditorOpenFiles::isOpen(image("a.nef")));

    editor->editView().setSliderValue(0, 0.8f);
    time.runUntilIdle();
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 0.8);
    // No loop runs between this change and the close, so the close itself has to see to it that
    // 1.2 reaches the sidecar.
    editor->editView().setSliderValue(0, 1.2f);
    editor->editView().requestClose();
    time.runUntilIdle();

    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 1.2);
    const auto versions = RawEditHistory::versions(image("a.nef"));
    // Two values were written to the sidecar, but the session leaves one version, holding the last
    // of them.
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_FLOAT_EQ(versions[0].payload.values[0], 1.2);
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 0u);
    EXPECT_EQ(count("RawEditorClosed"), 1);
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));
    EXPECT_EQ(palettes->detached, 1);

    // Only b.nef is changed before both editors are closed together; closing all at once must
    // still record its version.
    open("b.nef")->editView().setSliderValue(0, 0.3f);
    open("c.nef");
    RawEditWindowController::closeAllEditors();
    time.runUntilIdle();
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 0u);
    EXPECT_EQ(RawEditHistory::versions(image("b.nef")).size(), 1u);
}

// The tools palette's pick arms the named tool and turns the others off,
// whatever was armed before.
TEST_F(RawEditWindowControllerTest, APickedToolIsArmedAndTheOthersTurnedOff) {
    auto editor = open("a.nef");
    ASSERT_TRUE(editor);
    for (const char* before : {"zoom", "pan", "crop", "straighten"}) {
        for (const char* picked : {"zoom", "pan", "crop", "straighten", "other"}) {
            SCOPED_TRACE(std::string(before) + " then " + picked);
            editor->armTool(before);
            // Makes sure the first tool is really armed; without this the check after the pick
            // could pass for the wrong reason.
            ASSERT_EQ(activeToolID(editor->editView().model()), before);
            editor->armTool(picked);
            const RawEditorModel& m = editor->editView().model();
            // A name that is no tool falls back to zoom, so the tool armed before is turned off in
            // that case too.
            const std::string expected = std::string(picked) == "other" ? "zoom" : picked;
            EXPECT_EQ(activeToolID(m), expected);
            EXPECT_EQ(m.panToolArmed, expected == "pan");
            EXPECT_EQ(m.cropMode, expected == "crop");
            EXPECT_EQ(m.straightenMode, expected == "straighten");
        }
    }
}

TEST_F(RawEditWindowControllerTest, AnUnchangedCloseWritesNothingAndAnUndoneEditNoVersion) {
    // Opened and closed with no edit between, so not even a sidecar with neutral settings may
    // appear.
    open("a.nef")->window().close();
    time.runUntilIdle();
    EXPECT_FALSE(hasSidecar("a.nef"));

    auto editor = open("a.nef");
    // The version depends on whether the state at close differs from the state at opening, not on
    // whether edits were made. 0.5 and then back to 0.0 ends where it began. The check says
    // nothing about the sidecar.
    editor->editView().setSliderValue(0, 0.5f);
    editor->editView().setSliderValue(0, 0.0f);  // back where it was
    editor->window().close();
    time.runUntilIdle();
    EXPECT_TRUE(RawEditHistory::versions(image("a.nef")).empty());
}

TEST_F(RawEditWindowControllerTest, CancelPutsBackTheSettingsOfTheOpening) {
    storeSidecar("a.nef", 0.5);
    // Read back from disk instead of being built by hand, so that both sides of the later
    // comparison have been through the same writing and reading.
    const DevelopPayload before = stored("a.nef");
    auto editor = open("a.nef");
    EXPECT_FLOAT_EQ(editor->editView().model().adjust[0], 0.5f);
    editor->editView().setSliderValue(0, 1.5f);
    editor->editView().setSliderValue(3, 40.0f);
    time.runUntilIdle();
    // The edits must have reached the disk before the cancel; otherwise the restore below would
    // have nothing to undo.
    ASSERT_TRUE(DevelopPayload::differs(stored("a.nef"), before));

    // Cancelling also closes the editor, and leaves no version behind.
    editor->cancelEditing();
    time.runUntilIdle();
    EXPECT_FALSE(DevelopPayload::differs(stored("a.nef"), before));
    EXPECT_TRUE(RawEditHistory::versions(image("a.nef")).empty());
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 0u);
}

TEST_F(RawEditWindowControllerTest, CancelLeavesTheSidecarAsTheOpeningFoundIt) {
    // The lens catalogue knows b.nef: its neutral state has the automatic
    // lens correction on, which a written sidecar would count as settings.
    MGLensCatalog::setDefaultProfileLookupForTesting([this](std::string_view path) {
        return path == (folder / "b.nef").string() ? std::optional<std::string>("Lens A")
                                                   : std::nullopt;
    });
    // A sidecar with a rating but no develop settings. It has to come back byte for byte, not
    // merely with the same exposure.
    const std::string ratingOnly = quillmarsh::testing::packet(R"(xmp:Rating="3")");
    struct Case {
        const char* name;
        std::optional<std::string> sidecar;  // at opening; none: no sidecar
    };
    const Case cases[] = {{"a.nef", std::nullopt}, {"b.nef", std::nullopt}, {"c.nef", ratingOnly}};
    for (const auto& c : cases) {
        const fs::path xmp = folder / (fs::path(c.name).stem().string() + ".xmp");
        if (c.sidecar) quillmarsh::testing::writeFile(xmp, *c.sidecar);
        auto editor = open(c.name);
        editor->editView().setSliderValue(0, 1.5f);
        time.runUntilIdle();
        // Stops here if the edit was never written, since an absent or unchanged file would then
        // prove nothing about the cancel.
        ASSERT_TRUE(fs::exists(xmp)) << c.name;  // the edit was written

        editor->cancelEditing();
        time.runUntilIdle();
        if (c.sidecar)
            EXPECT_EQ(quillmarsh::testing::readFile(xmp), *c.sidecar) << c.name;
        else
            EXPECT_FALSE(fs::exists(xmp)) << c.name;
        quillmarsh::XMPSidecarManager::forgetMemo(image(c.name));
        quillmarsh::XMPSidecarManager manager;
        // Passes with no metadata, with no settings block, or with a block that says it holds no
        // settings. What must not be left is a sidecar that counts as developed, even though the
        // rating may well be there.
        const auto metadata = manager.metadata(image(c.name));
        EXPECT_FALSE(metadata && metadata->cameraRawSettings &&
                     metadata->cameraRawSettings->hasSettings)
            << c.name;
        EXPECT_TRUE(RawEditHistory::versions(image(c.name)).empty()) << c.name;
    }
    MGLensCatalog::resetForTesting();
}

TEST_F(RawEditWindowControllerTest, NavigationMovesOneWindowAndWrapsAround) {
    auto editor = open("a.nef");
    editor->editView().setSliderValue(0, 0.7f);
    // The edit is still pending here. Moving on finishes a.nef as a close would, with its version
    // recorded, while the window and its controller stay.
    editor->navigate(1);
    time.runUntilIdle();
    EXPECT_EQ(editor->fileURL(), image("b.nef"));
    EXPECT_EQ(windowOf(*editor).title, "b.nef");
    EXPECT_EQ(RawEditWindowController::editorFor(image("b.nef")), editor);
    EXPECT_FALSE(RawEditWindowController::editorFor(image("a.nef")));
    EXPECT_EQ(RawEditHistory::versions(image("a.nef")).size(), 1u);
    EXPECT_FLOAT_EQ(editor->editView().model().adjust[0], 0.0f);  // b's own settings
    EXPECT_TRUE(RawEditorOpenFiles::isOpen(image("b.nef")));
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));

    // From b.nef the first step back reaches a.nef and the second wraps round to c.nef.
    editor->navigate(-1);
    editor->navigate(-1);
    EXPECT_EQ(editor->fileURL(), image("c.nef"));
    EXPECT_EQ(windows.size(), 1u);
    // Moving between files posts neither notification: the window opened once and hasn't closed.
    EXPECT_EQ(count("RawEditorOpened"), 1);
    EXPECT_EQ(count("RawEditorClosed"), 0);

    // A target open in another editor brings that one forward instead.
    auto other = open("a.nef");
    ASSERT_NE(other, editor);
    const int presented = windowOf(*other).presented;
    // One step on from c.nef wraps to a.nef, which the other editor holds. This editor stays on
    // its file, and the other window is presented once more.
    editor->navigate(1);
    EXPECT_EQ(editor->fileURL(), image("c.nef"));
    EXPECT_EQ(windowOf(*other).presented, presented + 1);
    editor->window().close();
    other->window().close();
    time.runUntilIdle();
}

TEST_F(RawEditWindowControllerTest, PresetHoverPreviewsAndTheCloseRestores) {
    // The preset sets an exposure, denoise and a bypass bit, so the test can tell what a hover
    // changes from what only a pick applies.
    DevelopPayload preset;
    preset.values[0] = 2.0;
    preset.denoise = true;
    preset.sectionsBypassed = 4;
    ASSERT_TRUE(RawDevelopPresets::savePreset("Bright", preset));
    storeSidecar("a.nef", 0.25);
    auto editor = open("a.nef");
    // One text for the whole payload, so a comparison also catches a setting that the test doesn't
    // name.
    const auto signature = [&] { return settingsSignature(editor->currentPayload()); };
    const std::string opening = signature();

    editor->showPresetMenu();
    // A copy, because the items are used by address below and the window's own menu is replaced
    // each time one is shown.
    const RawEditMenu menu = *windowOf(*editor).menu;
    ASSERT_EQ(menu.items.size(), 5u);  // preset, separator, save, separator, manage
    EXPECT_EQ(menu.items[2].title, "Save preset…");
    const RawEditMenuItem& bright = menu.items[0];
    editor->menuWillHighlight(&bright);
    EXPECT_FLOAT_EQ(editor->editView().model().adjust[0], 2.0f);
    EXPECT_FALSE(editor->editView().model().denoise);  // local state kept while hovering
    EXPECT_EQ(editor->editView().model().sectionsBypassed & 4u, 0u);
    // An item without a preset ends the preview as leaving the menu does.
    editor->menuWillHighlight(&menu.items[2]);
    EXPECT_EQ(signature(), opening);
    editor->menuWillHighlight(&bright);
    editor->menuDidClose();
    EXPECT_EQ(signature(), opening);
    time.runUntilIdle();
    // The stored exposure is still 0.25, so neither hover left its preview in the sidecar.
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 0.25);

    // Chosen: the close restores first, then the preset applies in full.
    editor->showPresetMenu();
    editor->menuWillHighlight(&bright);
    editor->menuDidClose();
    editor->menuItemPicked(bright);
    time.runUntilIdle();
    EXPECT_TRUE(editor->editView().model().denoise);
    EXPECT_EQ(editor->editView().model().presetName, "Bright");
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 2.0);
    editor->showPresetMenu();
    // A menu built after the pick ticks the applied preset.
    EXPECT_TRUE(windowOf(*editor).menu->items[0].checked);
    editor->menuDidClose();
    editor->window().close();
    time.runUntilIdle();
}

TEST_F(RawEditWindowControllerTest, LUTHoverLeavesTheLUTOfTheOpening) {
    // Sets up a resource folder with one built-in LUT, removes the LUT folder and resets the
    // index, so that the menu is built from these files and not from an earlier listing.
    const auto resources = platform::testing::makeScratchFolder("luts");
    fs::create_directories(resources / "BaseLUTs");
    std::ofstream(resources / "BaseLUTs" / "Teal.cube") << "LUT_3D_SIZE 2\n";
    fs::remove_all(lutFolderPath());
    setResourceFolderForTesting(resources);
    resetLUTIndexForTesting();
    auto editor = open("a.nef");
    editor->showLUTMenu();
    const RawEditMenu menu = *windowOf(*editor).menu;
    ASSERT_GE(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].title, "None");
    EXPECT_TRUE(menu.items[0].checked);
    EXPECT_EQ(menu.items[2].title, "Teal");
    // The hover shows the LUT's name in the model, and the close must take both name and path back
    // to empty.
    editor->menuWillHighlight(&menu.items[2]);
    EXPECT_EQ(editor->editView().model().lutName, "Teal");
    editor->menuDidClose();
    EXPECT_EQ(editor->editView().model().lutName, "");
    EXPECT_EQ(editor->editView().model().lutPath, "");

    // A LUT chosen from elsewhere comes back as it was, though the folder
    // holds a file of its name.
    const std::string elsewhere = (folder / "Teal.cube").string();
    std::ofstream(elsewhere) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                                "0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // Path, name and resolved path are set together; all three must survive a hover over "None".
    // Looking the LUT up again by its name would find the built-in file instead.
    editor->editView().setLUTPath(elsewhere, "Teal", elsewhere);
    editor->showLUTMenu();
    const RawEditMenu again = *windowOf(*editor).menu;
    editor->menuWillHighlight(&again.items[0]);
    EXPECT_EQ(editor->editView().model().lutPath, "");
    editor->menuDidClose();
    EXPECT_EQ(editor->editView().model().lutPath, elsewhere);
    EXPECT_EQ(editor->editView().model().lutName, "Teal");
    EXPECT_EQ(editor->editView().model().lutResolvedPath, elsewhere);
    editor->window().close();
    // TearDown doesn't cover the resource folder, the LUT index or the LUT folder, so this test
    // puts them back itself.
    setResourceFolderForTesting(std::nullopt);
    resetLUTIndexForTesting();
    fs::remove_all(lutFolderPath());
}

TEST_F(RawEditWindowControllerTest, ASidecarReplacedWhileOpenIsLeftAloneUntilTheNextEdit) {
    storeSidecar("a.nef", 0.5);
    auto editor = open("a.nef");
    const std::string replaced =
        quillmarsh::testing::packet(R"(xmp:Rating="4" crs:Exposure2012="+1.00")");
    // Replaces the sidecar behind the open editor, whose model still holds the exposure of 0.5
    // read at opening.
    quillmarsh::testing::writeFile(folder / "a.xmp", replaced);
    editor->window().close();
    time.runUntilIdle();
    // The comparison is byte for byte: an editor without edits must not put its older settings
    // over the newer file.
    EXPECT_EQ(quillmarsh::testing::readFile(folder / "a.xmp"), replaced);

    editor = open("a.nef");
    // This edit is written into the replaced sidecar. The rating of 4 from that file has to
    // survive beside the new contrast of 25, so the write merges and doesn't start from an empty
    // file.
    editor->editView().setSliderValue(3, 25.0f);
    editor->window().close();
    time.runUntilIdle();
    quillmarsh::XMPSidecarManager::forgetMemo(image("a.nef"));
    quillmarsh::XMPSidecarManager manager;
    const auto metadata = manager.metadata(image("a.nef"));
    ASSERT_TRUE(metadata && metadata->basic && metadata->cameraRawSettings);
    EXPECT_EQ(metadata->basic->rating, 4);
    EXPECT_EQ(metadata->cameraRawSettings->contrast2012, 25.0);
}

TEST_F(RawEditWindowControllerTest, ARawDeletedWhileOpenStillGetsItsSidecarAndClosesCleanly) {
    auto editor = open("a.nef");
    // The image goes before the first edit, so the sidecar has to be written with no image beside
    // it, and the close must still find the file's entry in the registry and release it.
    fs::remove(folder / "a.nef");
    editor->editView().setSliderValue(0, 1.0f);
    editor->editView().setSliderValue(0, 1.5f);
    editor->window().close();
    time.runUntilIdle();
    EXPECT_TRUE(hasSidecar("a.nef"));
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 0u);
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));
}

TEST_F(RawEditWindowControllerTest, APaletteEditIsOneUndoStepOfItsOwner) {
    auto editor = open("a.nef");
    editor->windowDidBecomeKey();
    EXPECT_EQ(palettes->owner.lock(), editor);
    std::vector<float> wheels = editor->paletteValues(RawEditorPaletteKind::colorGrading);
    ASSERT_EQ(wheels.size(), 19u);
    // Everything between this call and the change marked final is one undo step, however many
    // values arrive in between.
    editor->paletteGestureBegan(RawEditorPaletteKind::colorGrading);
    wheels[0] = 0.3f;
    // The last argument says whether the change is final. This one is a value on the way, as while
    // a wheel is being dragged.
    editor->paletteValuesChanged(RawEditorPaletteKind::colorGrading, wheels, false);
    wheels[0] = 0.4f;
    editor->paletteValuesChanged(RawEditorPaletteKind::colorGrading, wheels, true);
    time.runUntilIdle();
    EXPECT_FLOAT_EQ(editor->editView().model().wheels.x[0], 0.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(stored("a.nef").colorWheels.at(0)), 0.4f);
    EXPECT_EQ(editor->undoManager().undoActionName(), "Color Grading");
    editor->undoManager().undo();
    // Undo goes back to 0.0, the value before the gesture, and not to the 0.3 on the way; nothing
    // is left to undo after it.
    EXPECT_FLOAT_EQ(editor->editView().model().wheels.x[0], 0.0f);
    EXPECT_TRUE(editor->undoManager().canRedo());
    EXPECT_FALSE(editor->undoManager().canUndo());
    editor->window().close();
    // The test still holds the editor, so the weak owner is empty because the close detached it,
    // not because the editor was destroyed.
    EXPECT_FALSE(palettes->owner.lock());
}

TEST_F(RawEditWindowControllerTest, LensMenuStoresNamesAndAutomaticSwitchesCorrectionOn) {
    auto editor = open("a.nef");
    // Without any lens the menu ends in a disabled line that says why.
    const RawEditMenu empty = editor->lensMenu({});
    EXPECT_EQ(empty.items.back().title, "Lens database not available");
    EXPECT_FALSE(empty.items.back().enabled);

    // Each pair is the name to store and the title to show. The pair with an empty name has
    // nothing to store and is left out; the one with an empty title shows its name.
    const RawEditMenu menu =
        editor->lensMenu({{"Maker", {{"Lens A", "A 50mm"}, {"", "unnamed"}, {"Lens B", ""}}}});
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_TRUE(menu.items[0].checked);  // automatic at rest
    const auto& lenses = menu.items[2].submenu;
    ASSERT_EQ(lenses.size(), 2u);
    EXPECT_EQ(lenses[0].title, "A 50mm");
    EXPECT_EQ(lenses[0].value, "Lens A");
    EXPECT_EQ(lenses[1].title, "Lens B");

    // Picking a lens switches the correction on and the automatic choice off, and a menu built
    // afterwards ticks that lens.
    editor->menuItemPicked(lenses[0]);
    EXPECT_TRUE(editor->editView().model().lensEnabled);
    EXPECT_FALSE(editor->editView().model().lensAuto);
    EXPECT_TRUE(editor->lensMenu({{"Maker", {{"Lens A", "A 50mm"}}}}).items[2].submenu[0].checked);
    // Going back to automatic also clears the stored lens name, so it is no longer held beside the
    // automatic choice.
    editor->menuItemPicked(menu.items[0]);
    EXPECT_TRUE(editor->editView().model().lensAuto);
    EXPECT_EQ(editor->editView().model().lensProfileName, "");
    EXPECT_EQ(editor->undoManager().undoActionName(), "Lens Profile");
    // The two picks are separate undo steps: undoing the second brings back "Lens A", not the
    // state at opening.
    editor->undoManager().undo();
    EXPECT_EQ(editor->editView().model().lensProfileName, "Lens A");
    editor->window().close();
    time.runUntilIdle();
}

TEST_F(RawEditWindowControllerTest, ChoosingAnotherPlugInClearsItsParametersTheSameOneKeepsThem) {
    auto editor = open("a.nef");
    // "None" comes first and the plug-ins start at index 2. A plug-in without a label is shown by
    // its identifier.
    const RawEditMenu menu = editor->ofxMenu({{"test.gain", "Gain"}, {"test.noop", ""}});
    ASSERT_EQ(menu.items.size(), 4u);
    EXPECT_TRUE(menu.items[0].checked);
    EXPECT_EQ(menu.items[3].title, "test.noop");
    editor->menuItemPicked(menu.items[2]);
    // Parameters are set between two picks of the same plug-in. The second pick must not clear
    // them, as the pick of another plug-in does further down.
    editor->editView().setOFXParams(OFXParamDictionary{{"gain", {2.0}}});
    editor->menuItemPicked(menu.items[2]);
    EXPECT_TRUE(editor->editView().ofxParams());
    EXPECT_EQ(editor->editView().model().ofxLabel, "Gain");
    editor->menuItemPicked(menu.items[3]);
    EXPECT_FALSE(editor->editView().ofxParams());
    EXPECT_EQ(editor->currentPayload().ofxPlugin, "test.noop");
    editor->menuItemPicked(menu.items[0]);
    EXPECT_FALSE(editor->currentPayload().ofxPlugin);
    editor->window().close();
    time.runUntilIdle();
}

// With no plug-in listed, a build with the extension engine closes the menu
// with the engine's status line, an item without action.
TEST_F(RawEditWindowControllerTest, AnEmptyOpenFXMenuEndsWithTheFilmEngineStatus) {
    auto editor = open("a.nef");
    // An empty list leaves no separator behind, just the one item.
    EXPECT_EQ(editor->ofxMenu({}).items.size(), 1u);  // no status port: "None" alone
    auto env = RawEditWindowController::environment();
    std::optional<std::string> status;
    // The lambda refers to the local variable, so assigning status later changes the answer
    // without installing the environment again.
    env.filmEngineStatus = [&] { return status; };
    // The editor is already open. Its menu follows all the same, so the environment is consulted
    // when the menu is built and not just at opening.
    RawEditWindowController::setEnvironment(env);
    EXPECT_EQ(editor->ofxMenu({}).items.size(), 1u);  // not an extension build
    status = "Film engine: 2 plug-ins";
    const RawEditMenu menu = editor->ofxMenu({});
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_TRUE(menu.items[1].separator);
    EXPECT_EQ(menu.items[2].title, "Film engine: 2 plug-ins");
    EXPECT_FALSE(menu.items[2].enabled);
    EXPECT_EQ(editor->ofxMenu({{"test.gain", "Gain"}}).items.size(), 3u);  // plug-ins: no status
    editor->window().close();
    time.runUntilIdle();
}

TEST_F(RawEditWindowControllerTest, ColourDepthAndScopeFollowTheirSettingsAtOnce) {
    auto editor = open("a.nef");
    // These are the values that the fake window's starting screen and the default settings give;
    // the rest of the test switches them off.
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 2.0f);
    EXPECT_TRUE(editor->editView().model().deepColorRequested);
    EXPECT_TRUE(editor->editView().panel().scopeSlotEnabled());
    // The loop isn't run between these settings and the checks, so the change has to arrive within
    // the call itself. Eight bits also take the headroom from 2 down to 1.
    defaults->set(kRawPreviewColorDepth.key(), platform::Value(std::string("8bit")));
    defaults->set(kRawScopeBackend.key(), platform::Value(std::string("off")));
    EXPECT_FALSE(editor->editView().model().deepColorRequested);
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 1.0f);
    EXPECT_FALSE(editor->editView().panel().scopeSlotEnabled());
    editor->window().close();
}

// While the window is key its headroom follows the screen's current value,
// read every 2 seconds; in the background it is not read. A reading that
// changes nothing draws nothing again.
TEST_F(RawEditWindowControllerTest, TheKeyWindowsHeadroomFollowsTheScreenEveryTwoSeconds) {
    auto editor = open("a.nef");
    auto& window = dynamic_cast<FakeWindow&>(editor->window());
    editor->windowDidBecomeKey();
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 2.0f);
    // Changes the screen's reading without telling the editor, so that only the timer can notice
    // it.
    window.shownOn->currentEDR = 3;
    // 1.9 seconds are not enough; the 0.1 that follows completes the interval of 2 and brings in
    // the new reading.
    time.advanceAndRun(1.9);
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 2.0f);
    time.advanceAndRun(0.1);
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 3.0f);
    time.advanceAndRun(0.5);  // the scopes of the new headroom
    // Counted after the redraws caused by the new headroom have passed. The three readings that
    // follow find 3 again, so the number must not move.
    const int drawn = redraws;
    for (int tick = 0; tick < 3; ++tick) time.advanceAndRun(2);
    EXPECT_EQ(redraws, drawn);
    editor->windowDidResignKey();
    window.shownOn->currentEDR = 4;
    // Ten seconds would cover five readings. The headroom stays at 3 although the screen now
    // reports 4, since the window is no longer key.
    time.advanceAndRun(10);
    EXPECT_FLOAT_EQ(editor->editView().model().edrHeadroomRequested, 3.0f);
    editor->window().close();
}

// Moved to a screen of 8 bits a channel, the view drops deep colour at once;
// any change of the screens draws the view again, changed or not.
TEST_F(RawEditWindowControllerTest, ColourDepthFollowsTheWindowToAnotherScreen) {
    auto editor = open("a.nef");
    auto& window = dynamic_cast<FakeWindow&>(editor->window());
    EXPECT_TRUE(editor->editView().model().deepColorRequested);
    ASSERT_TRUE(window.screenChanged);
    // The replacement has neither wide gamut nor extra headroom, so nothing is left to ask deep
    // colour for.
    window.shownOn = RawEditScreen{.currentEDR = 1, .wideGamut = false};
    window.screenChanged();
    EXPECT_FALSE(editor->editView().model().deepColorRequested);
    const int drawn = redraws;
    // Reports a change with the same screen. The requests stay as they are, but the view must be
    // drawn again.
    window.screenChanged();
    EXPECT_GT(redraws, drawn);
    editor->window().close();
}

TEST_F(RawEditWindowControllerTest, ThePlugInPaletteFollowsThePlugInAndTheUsersWish) {
    const std::string wanted(RawEditWindowController::ofxPaletteWantedKey);
    // Provides plug-ins from the scratch folder for the length of the test. The palette's label
    // comes from this host, so it reads "gain" and not the menu's "Gain".
    const testing::ScannedOFXHost plugins(folder);
    auto editor = open("a.nef");
    const RawEditMenu menu = editor->ofxMenu({{"test.gain", "Gain"}, {"test.noop", "Noop"}});
    editor->menuItemPicked(menu.items[2]);
    ASSERT_EQ(ofxRequests.size(), 1u);
    EXPECT_EQ(ofxRequests[0].label, "gain");  // the host's label
    // Picking a plug-in opens its palette and also notes the wish to have one open.
    EXPECT_TRUE(defaults->boolForKey(wanted));

    // A final change from the palette is stored.
    ofxRequests[0].onChanged({{"gain", {1.5}}}, false);
    time.runUntilIdle();
    // The change to 1.5 was not final, so no parameters are stored yet.
    EXPECT_FALSE(stored("a.nef").ofxParams);
    ofxRequests[0].onChanged({{"gain", {2.0}}}, true);
    time.runUntilIdle();
    // Parameters are stored as text, the number 2.0 as "gain=2".
    EXPECT_EQ(stored("a.nef").ofxParams, "gain=2");

    // Another plug-in: the editor closes the old palette, the wish stays.
    editor->menuItemPicked(menu.items[3]);
    ASSERT_EQ(ofxRequests.size(), 2u);
    EXPECT_EQ(ofxCloses, std::vector<std::string>{"test.gain"});
    EXPECT_TRUE(defaults->boolForKey(wanted));
    editor->menuItemPicked(menu.items[0]);  // None
    // Choosing "None" closes the palette too. The wish stays true, since the user didn't close the
    // palette.
    EXPECT_EQ(ofxCloses.size(), 2u);
    EXPECT_FALSE(editor->ofxPalette());
    EXPECT_TRUE(defaults->boolForKey(wanted));

    // The user closes it: the next editor on a file with a plug-in leaves it shut.
    editor->menuItemPicked(menu.items[2]);
    ASSERT_TRUE(editor->ofxPalette());
    // Closed from the palette's own side, with no pick behind it, this counts as the user's close
    // and takes the wish back.
    editor->ofxPalette()->close();
    time.runUntilIdle();
    EXPECT_FALSE(defaults->boolForKey(wanted));
    EXPECT_FALSE(editor->ofxPalette());
    editor->window().close();
    time.runUntilIdle();
    // The file still has its plug-in when it is opened again, so an unchanged count shows that the
    // wish alone kept the palette shut.
    const std::size_t made = ofxRequests.size();
    open("a.nef")->window().close();
    EXPECT_EQ(ofxRequests.size(), made);
}

TEST_F(RawEditWindowControllerTest, APlugInPresetIsSavedUnderTheNameTheWindowAsksFor) {
    const testing::ScannedOFXHost plugins(folder);
    auto editor = open("a.nef");
    const RawEditMenu menu = editor->ofxMenu({{"test.gain", "Gain"}});
    editor->menuItemPicked(menu.items[2]);
    ASSERT_EQ(ofxRequests.size(), 1u);
    // The callback must be set before it is called: calling an empty std::function throws.
    ASSERT_TRUE(ofxRequests[0].presetName);
    std::vector<std::optional<std::string>> answers;
    // Calls the request's callback as the plug-in palette would and collects the answers, where an
    // empty optional stands for no name.
    const auto ask = [&](const std::string& suggested) {
        ofxRequests[0].presetName(suggested,
                                  [&](std::optional<std::string> a) { answers.push_back(a); });
    };

    // The name sheet starts from the suggestion; what is entered goes on
    // untrimmed, Cancel gives none.
    windowOf(*editor).ofxPresetName = "  Warm glow ";
    ask("Gain 1");
    EXPECT_EQ(windowOf(*editor).ofxNameSuggested, "Gain 1");
    windowOf(*editor).ofxPresetName.reset();
    ask("Gain 2");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "  Warm glow ");
    EXPECT_FALSE(answers[1]);

    // Without the window the answer is none at once.
    const auto request = ofxRequests[0];
    // The request was copied above, so its callback can still be called once the editor is gone.
    // Resetting the pointer lets go of the test's own hold on the controller.
    editor->window().close();
    time.runUntilIdle();
    editor.reset();
    request.presetName("Gain 3", [&](std::optional<std::string> a) { answers.push_back(a); });
    // The third answer is there although no loop ran after the call. A caller waiting for a name
    // gets its reply even without a window.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2]);
}

TEST_F(RawEditWindowControllerTest, ADroppedXMPFileAppliesItsDevelopSettingsOnly) {
    auto editor = open("a.nef");
    quillmarsh::testing::writeFile(folder / "rating.xmp",
                                   quillmarsh::testing::packet(R"(xmp:Rating="3")"));
    // A rating is no develop setting, so the drop is refused with a beep and the image gets no
    // sidecar.
    editor->applyDroppedXMP(image("rating.xmp"));
    EXPECT_EQ(windowOf(*editor).beeps, 1);
    time.runUntilIdle();
    EXPECT_FALSE(hasSidecar("a.nef"));

    const std::string developed = quillmarsh::testing::packet(
        R"(crs:HasSettings="True" crs:Exposure2012="+0.70" crs:Contrast2012="+15")");
    quillmarsh::testing::writeFile(folder / "dev.xmp", developed);
    // Applied like an edit: the value shows in the model and is written to the image's own
    // sidecar, while the dropped file keeps its bytes.
    editor->applyDroppedXMP(image("dev.xmp"));
    time.runUntilIdle();
    EXPECT_FLOAT_EQ(editor->editView().model().adjust[0], 0.7f);
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 0.7);
    EXPECT_EQ(quillmarsh::testing::readFile(folder / "dev.xmp"), developed);
    editor->window().close();
    time.runUntilIdle();
}

TEST_F(RawEditWindowControllerTest, AKnownLensOpensCorrectedAndAnUntouchedCloseWritesNothing) {
    // The lookup knows a lens for b.nef alone, so the two editors opened below show both cases
    // side by side.
    MGLensCatalog::setDefaultProfileLookupForTesting([this](std::string_view path) {
        return path == (folder / "b.nef").string() ? std::optional<std::string>("Lens A")
                                                   : std::nullopt;
    });
    auto known = open("b.nef");
    EXPECT_TRUE(known->editView().model().lensEnabled);
    EXPECT_TRUE(known->editView().model().lensAuto);
    auto unknown = open("a.nef");
    EXPECT_FALSE(unknown->editView().model().lensEnabled);
    known->window().close();
    unknown->window().close();
    time.runUntilIdle();
    // The correction switched on at opening belongs to the file's neutral state and is not an
    // edit, so there is nothing to write.
    EXPECT_FALSE(hasSidecar("b.nef"));
    MGLensCatalog::resetForTesting();
}

// The same steps through both editor windows.
class EditorWindowVariantTest : public RawEditWindowControllerTest,
                                public ::testing::WithParamInterface<EditorVariant> {
protected:
    // Each editor class has its own static open and its own registry, so the variant decides which
    // class is called and not an argument to a shared one.
    static void openAs(EditorVariant variant, const URL& url) {
        if (variant == EditorVariant::systemEngine)
            SystemEngineEditWindowController::open(url);
        else
            RawEditWindowController::open(url);
    }
    static std::shared_ptr<RawEditWindowController> editorOf(EditorVariant variant,
                                                             const URL& url) {
        return variant == EditorVariant::systemEngine
                   ? SystemEngineEditWindowController::editorFor(url)
                   : RawEditWindowController::editorFor(url);
    }
    // Looks only in the registry of the class under test. An editor opened through the wrong class
    // would come back as null.
    std::shared_ptr<RawEditWindowController> openOwn(const char* name) {
        openAs(GetParam(), image(name));
        return editorOf(GetParam(), image(name));
    }
    EditorVariant otherVariant() const {
        return GetParam() == EditorVariant::mainEditor ? EditorVariant::systemEngine
                                                       : EditorVariant::mainEditor;
    }
};

TEST_P(EditorWindowVariantTest, OneWindowPerFileForEachEditorClass) {
    auto editor = openOwn("a.nef");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->variant(), GetParam());
    EXPECT_EQ(editor->editView().variant(), GetParam());
    // The second spelling of the path must lead to the same window in either class.
    openAs(GetParam(), URL::fileURL((folder / "." / "a.nef").string()));
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(windowOf(*editor).presented, 2);

    // The other class keeps a registry of its own: its editor opens beside.
    openAs(otherVariant(), image("a.nef"));
    // Both classes make their windows through the one environment, so the fixture's list counts
    // them together.
    EXPECT_EQ(windows.size(), 2u);
    const auto other = editorOf(otherVariant(), image("a.nef"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, editor);
    EXPECT_EQ(other->variant(), otherVariant());
    EXPECT_EQ(editorOf(GetParam(), image("a.nef")), editor);

    editor->window().close();
    time.runUntilIdle();
    // Closing removes the editor from its own registry and leaves the other class's editor on the
    // same file listed.
    EXPECT_FALSE(editorOf(GetParam(), image("a.nef")));
    EXPECT_EQ(editorOf(otherVariant(), image("a.nef")), other);
    other->window().close();
    time.runUntilIdle();
}

// A navigation brings forward the target's editor of the same class, and
// moves on past an editor of the other class open on the target.
TEST_P(EditorWindowVariantTest, NavigationStaysWithinTheEditorsClass) {
    auto editor = openOwn("a.nef");
    auto own = openOwn("b.nef");
    const int presented = windowOf(*own).presented;
    editor->navigate(1);
    // The target is taken within the class, so this editor stays on a.nef while the other window
    // comes forward.
    EXPECT_EQ(editor->fileURL(), image("a.nef"));
    EXPECT_EQ(windowOf(*own).presented, presented + 1);
    // Frees b.nef for this class, so that below it is held by the other class alone.
    own->window().close();

    openAs(otherVariant(), image("b.nef"));
    const auto other = editorOf(otherVariant(), image("b.nef"));
    ASSERT_TRUE(other);
    const int otherPresented = windowOf(*other).presented;
    editor->navigate(1);
    EXPECT_EQ(editor->fileURL(), image("b.nef"));
    // Both classes now have an editor on b.nef, and the other one's window was not presented
    // again.
    EXPECT_EQ(editorOf(GetParam(), image("b.nef")), editor);
    EXPECT_EQ(editorOf(otherVariant(), image("b.nef")), other);
    EXPECT_EQ(windowOf(*other).presented, otherPresented);
    editor->window().close();
    other->window().close();
    time.runUntilIdle();
}

// The system-engine window's hover preview sets denoise and the whole bypass
// mask from the preset; the main window keeps its own denoise and Detail
// bit. The close restores both as they were.
TEST_P(EditorWindowVariantTest, PresetHoverPreviewOfDenoiseAndTheBypassMask) {
    DevelopPayload preset;
    preset.values[0] = 1.5;
    preset.denoise = false;
    preset.sectionsBypassed = 1;
    ASSERT_TRUE(RawDevelopPresets::savePreset("Clean", preset));
    auto editor = openOwn("a.nef");
    MGDaveRodEditView& view = editor->editView();
    // Control 111 switches denoise on and the mask is set to 4. Both differ from the preset, so a
    // preview that touches them can be told from one that doesn't.
    view.applyControl(111, 0, true);
    view.setSectionsBypassed(4);
    // A reference to the view's live model, so the checks below read the state after each step.
    const RawEditorModel& m = view.model();
    const std::string before = settingsSignature(editor->currentPayload());

    editor->showPresetMenu();
    const RawEditMenuItem clean = windowOf(*editor).menu->items[0];
    const bool setsBoth = GetParam() == EditorVariant::systemEngine;
    editor->menuWillHighlight(&clean);
    EXPECT_FLOAT_EQ(m.adjust[0], 1.5f);
    EXPECT_EQ(m.denoise, !setsBoth);
    // The system-engine window takes the preset's mask of 1 as it is. The main window keeps its
    // own bit 4 beside it, 1 | 4 = 5.
    EXPECT_EQ(m.sectionsBypassed, setsBoth ? 1u : 5u);
    // Null means that no item is highlighted, which ends the preview while the menu stays open.
    editor->menuWillHighlight(nullptr);
    EXPECT_TRUE(m.denoise);
    EXPECT_EQ(m.sectionsBypassed, 4u);
    editor->menuWillHighlight(&clean);
    editor->menuDidClose();
    EXPECT_TRUE(m.denoise);
    EXPECT_EQ(m.sectionsBypassed, 4u);
    EXPECT_EQ(settingsSignature(editor->currentPayload()), before);
}

// "Manage" deletes a preset's file; the view's applied name goes only with
// the applied preset. Neither deletion writes the sidecar.
TEST_F(RawEditWindowControllerTest, DeletingTheAppliedPresetClearsItsNameDeletingAnotherKeepsIt) {
    DevelopPayload warm;
    warm.values[0] = 0.5;
    // "Cool" holds neutral settings; it is there to be deleted while "Warm" is the applied preset.
    ASSERT_TRUE(RawDevelopPresets::savePreset("Cool", DevelopPayload{}));
    ASSERT_TRUE(RawDevelopPresets::savePreset("Warm", warm));
    auto editor = open("a.nef");
    editor->showPresetMenu();
    const RawEditMenu menu = *windowOf(*editor).menu;
    editor->menuDidClose();
    ASSERT_EQ(menu.items.size(), 6u);  // two presets, separator, save, separator, manage
    // Finds an item by its title. If there is none, the failure is reported and an empty item
    // returned, so the end iterator isn't read.
    const auto titled = [](const std::vector<RawEditMenuItem>& items, const std::string& title) {
        const auto at = std::ranges::find(items, title, &RawEditMenuItem::title);
        EXPECT_NE(at, items.end()) << title;
        return at == items.end() ? RawEditMenuItem{} : *at;
    };
    editor->menuItemPicked(titled(menu.items, "Warm"));
    time.runUntilIdle();
    ASSERT_EQ(editor->editView().model().presetName, "Warm");
    const fs::path sidecar = folder / "a.xmp";
    // The sidecar as the applied preset left it, to be compared byte for byte after both
    // deletions.
    const std::string written = quillmarsh::testing::readFile(sidecar);

    const auto& manage = menu.items[5].submenu;
    editor->menuItemPicked(titled(manage, "Delete “Cool”"));
    EXPECT_EQ(editor->editView().model().presetName, "Warm");
    EXPECT_EQ(RawDevelopPresets::listPresets().size(), 1u);
    editor->menuItemPicked(titled(manage, "Delete “Warm”"));
    EXPECT_EQ(editor->editView().model().presetName, "");
    EXPECT_TRUE(RawDevelopPresets::listPresets().empty());
    time.runUntilIdle();
    EXPECT_EQ(quillmarsh::testing::readFile(sidecar), written);
    editor->window().close();
    time.runUntilIdle();
}

// Every written sidecar refreshes the image's cached levels, also for a file
// on an unplugged disk; a write that failed is made again by the next
// persist, here the close. Each editor class writes, in order, on a queue of
// its own, and only the main editor hands its developed render of a file on
// an unplugged disk to the cache after the write.
TEST_P(EditorWindowVariantTest, AWriteRefreshesTheCacheAndAFailedWriteIsMadeAgain) {
    std::mutex lock;
    std::set<std::string> writeQueues;  // lock
    std::vector<std::string> adopted;   // lock
    // Serves as a probe: the lookup is called during a sidecar write, so the current queue's label
    // tells where that write runs. Calls outside a labelled queue are not counted, and no lens is
    // found for any file.
    MGLensCatalog::setDefaultProfileLookupForTesting([&](std::string_view) {
        if (const char* label = platform::DispatchQueue::currentLabel()) {
            std::lock_guard guard(lock);
            writeQueues.insert(label);
        }
        return std::optional<std::string>();
    });
    // The environment is copied and changed, so the fakes from SetUp stay in place. It is set
    // before the opening, so the editor meets it from the start.
    auto env = RawEditWindowController::environment();
    env.isOffline = [](const URL&) { return true; };
    env.neutralRender = [this](const URL&) { return image("neutral.png"); };
    env.adoptOfflineRender = [&](const MGDevelopedImage&, const URL& url) {
        std::lock_guard guard(lock);
        adopted.push_back(url.lastPathComponent());
    };
    RawEditWindowController::setEnvironment(env);
    std::vector<std::string> refreshed;
    // Collects the file names for which a refresh is requested. TearDown resets the registry that
    // holds this handler.
    RawEditorOpenFiles::setRefreshHandler(
        [&](const URL& url, const std::string&) { refreshed.push_back(url.lastPathComponent()); });
    auto editor = openOwn("a.nef");
    ASSERT_TRUE(editor);
    // The fixture's queues never decode, so the picture is handed in; without one there would be
    // no render to pass on.
    editor->editView().adoptRaster(std::make_shared<HalfImage>(600, 400), 600, 400, true, "");
    editor->editView().setSliderValue(0, 0.6f);
    time.runUntilIdle();
    EXPECT_EQ(refreshed, std::vector<std::string>{"a.nef"});
    const bool main = GetParam() == EditorVariant::mainEditor;
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(writeQueues, std::set<std::string>{main ? "mossgardener.rawedit.xmp"
                                                          : "mossgardener.rawedit.apple.xmp"});
        EXPECT_EQ(adopted, main ? std::vector<std::string>{"a.nef"} : std::vector<std::string>{});
    }

    // Makes the folder read-only for sidecar writes, so the write of 0.9 fails. The guard is
    // lifted again before the close, and the 0.6 on disk shows that the failed attempt changed
    // nothing.
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot(folder.string());
    editor->editView().setSliderValue(0, 0.9f);
    time.runUntilIdle();
    quillmarsh::XMPWriteGuard::resetForTesting();
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 0.6);
    editor->window().close();
    time.runUntilIdle();
    EXPECT_FLOAT_EQ(stored("a.nef").values[0], 0.9);
    // Two refreshes for three attempts: the failed write asked for none.
    EXPECT_EQ(refreshed.size(), 2u);
    std::lock_guard guard(lock);
    EXPECT_EQ(writeQueues.size(), 1u);
    if (!main) {
        EXPECT_TRUE(adopted.empty());
    }
}

// A file whose settings hold a plug-in opens the palette the user wants only
// once its window is shown, so that the palette is not left behind it.
TEST_P(EditorWindowVariantTest, ThePlugInPaletteOpensWhenTheWindowIsShown) {
    const testing::ScannedOFXHost plugins(folder);
    // The wish is set before the opening, as if an earlier session had left the palette open.
    defaults->set(std::string(RawEditWindowController::ofxPaletteWantedKey), platform::Value(true));
    DevelopPayload withPlugIn;
    withPlugIn.ofxPlugin = "test.gain";
    withPlugIn.ofxParams = "gain=2";
    RawEditorSidecar::writeSidecar(image("a.nef"), withPlugIn);
    time.runUntilIdle();
    std::vector<bool> shownAtOpening;
    auto env = RawEditWindowController::environment();
    // Replaces the fixture's factory with one that first notes whether the newest window is
    // visible, and then builds the same fake.
    env.makeOFXPalette = [&](RawEditOFXPaletteRequest r) {
        shownAtOpening.push_back(!windows.empty() && windows.back()->visible);
        ofxRequests.push_back(r);
        return std::make_unique<FakeOFXPalette>(std::move(r), ofxCloses);
    };
    RawEditWindowController::setEnvironment(env);

    auto editor = openOwn("a.nef");
    ASSERT_TRUE(editor);
    // Exactly one palette was asked for, and the window was already visible at that moment.
    EXPECT_EQ(shownAtOpening, std::vector<bool>{true});
    ASSERT_EQ(ofxRequests.size(), 1u);
    EXPECT_EQ(ofxRequests[0].identifier, "test.gain");
    // The stored text "gain=2" reaches the palette as a parameter with the number 2.0.
    EXPECT_EQ(ofxRequests[0].values, (OFXParamDictionary{{"gain", {2.0}}}));
    editor->window().close();
    time.runUntilIdle();
}

// The close's last step releases the file: while the palettes are let go
// the file still counts as open and the editor is still listed under it.
TEST_P(EditorWindowVariantTest, TheFileIsReleasedAfterTheCloseLetsGoOfEverythingElse) {
    const testing::ScannedOFXHost plugins(folder);
    defaults->set(std::string(RawEditWindowController::ofxPaletteWantedKey), platform::Value(true));
    DevelopPayload withPlugIn;
    withPlugIn.ofxPlugin = "test.gain";
    RawEditorSidecar::writeSidecar(image("a.nef"), withPlugIn);
    time.runUntilIdle();
    std::vector<std::string> seen;
    // Notes the step together with two facts at that moment: whether the file counts as open and
    // whether this class still lists its editor.
    const auto look = [&](const char* step) {
        seen.push_back(std::string(step) +
                       (RawEditorOpenFiles::isOpen(image("a.nef")) ? " open" : " released") +
                       (editorOf(GetParam(), image("a.nef")) ? ", listed" : ", unlisted"));
    };
    auto env = RawEditWindowController::environment();
    env.makeOFXPalette = [&](RawEditOFXPaletteRequest r) {
        // Puts a note in front of the editor's own callback. The original is moved into the new
        // lambda before the assignment takes place, so it isn't lost and still runs.
        r.onClosed = [&, closed = std::move(r.onClosed)] {
            look("plug-in palette");
            closed();
        };
        return std::make_unique<FakeOFXPalette>(std::move(r), ofxCloses);
    };
    RawEditWindowController::setEnvironment(env);
    auto editor = openOwn("a.nef");
    ASSERT_TRUE(editor);
    palettes->onDetach = [&] { look("palettes"); };
    editor->window().close();
    // The plug-in palette closes first and the shared palettes follow, both before the file is
    // released. No loop ran after the close, so all of this happens within the call.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"plug-in palette open, listed", "palettes open, listed"}));
    EXPECT_FALSE(RawEditorOpenFiles::isOpen(image("a.nef")));
    EXPECT_FALSE(editorOf(GetParam(), image("a.nef")));
    EXPECT_EQ(ofxCloses, std::vector<std::string>{"test.gain"});
    // The handler refers to locals of this test, while the fake palettes belong to the fixture and
    // live on, so it is taken out before the test ends.
    palettes->onDetach = nullptr;
    time.runUntilIdle();
}

// "Save preset…" asks for a name (the applied preset's, else the file's stem),
// keeps the trimmed name with the view's developed picture at 320 pixels as
// its thumbnail, and writes no sidecar; a blank name beeps.
TEST_P(EditorWindowVariantTest, SavingAPresetKeepsTheViewsPictureUnderTheTrimmedName) {
    auto editor = openOwn("a.nef");
    ASSERT_TRUE(editor);
    FakeWindow& window = windowOf(*editor);
    // 640 by 400 is twice the thumbnail's limit, so the saved picture must come out at 320 by 200.
    editor->editView().adoptRaster(std::make_shared<HalfImage>(640, 400), 640, 400, true, "");
    RawEditMenuItem save;
    save.action = RawEditMenuItem::Action::savePreset;

    // Nothing but white space: trimming leaves an empty name, which must not create a preset.
    window.presetName = " \n ";
    editor->menuItemPicked(save);
    time.runUntilIdle();
    EXPECT_EQ(window.presetNameSuggested, "a");
    EXPECT_EQ(window.beeps, 1);
    EXPECT_TRUE(RawDevelopPresets::listPresets().empty());

    window.presetName = "  Warm\n";
    editor->menuItemPicked(save);
    time.runUntilIdle();
    const auto presets = RawDevelopPresets::listPresets();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "Warm");
    EXPECT_EQ(editor->editView().model().presetName, "Warm");
    ASSERT_TRUE(presets[0].thumbnailURL);
    const auto png = platform::FileSystem::readFile(presets[0].thumbnailURL->path());
    // A PNG starts with 8 signature bytes, then the header chunk's length and type with 4 bytes
    // each. Width and height follow at 16 and 20, so 24 bytes are enough for the checks.
    ASSERT_TRUE(png && png->size() >= 24u);
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t((*png)[at]) << 24) | (std::uint32_t((*png)[at + 1]) << 16) |
               (std::uint32_t((*png)[at + 2]) << 8) | (*png)[at + 3];
    };
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 200u);
    EXPECT_FALSE(hasSidecar("a.nef"));

    // Without an answer, as after Cancel, nothing is saved. Unlike the blank name this doesn't
    // beep, so the count stays at 1. The suggestion is now the applied preset's name.
    window.presetName.reset();
    editor->menuItemPicked(save);
    time.runUntilIdle();
    EXPECT_EQ(window.presetNameSuggested, "Warm");
    EXPECT_EQ(RawDevelopPresets::listPresets().size(), 1u);
    EXPECT_EQ(window.beeps, 1);
}

// After each write for a file on an unplugged disk, the editor's developed
// render goes to the cache behind the write; an unchanged state, a file on a
// present disk and a view without a picture hand nothing over.
TEST_F(RawEditWindowControllerTest, AnEditOnAnUnpluggedDiskHandsTheRenderOverAfterItsWrite) {
    // What the cache was given, together with the exposure that the sidecar held at that moment.
    // The exposure is what proves the order of write and handover.
    struct Adopted {
        std::string name;
        int width = 0, height = 0;
        double storedExposure = 0;
    };
    std::mutex lock;
    std::vector<Adopted> adopted;  // lock
    // Atomic because the test changes it while the editor's write work may read it from another
    // thread.
    std::atomic<bool> offline{true};
    auto env = RawEditWindowController::environment();
    env.isOffline = [&](const URL&) { return offline.load(); };
    env.neutralRender = [this](const URL&) { return image("neutral.png"); };
    env.adoptOfflineRender = [&](const MGDevelopedImage& render, const URL& url) {
        // Forgets the memo so that the exposure comes from the disk. Were the render handed over
        // before the write, the older value would show here.
        quillmarsh::XMPSidecarManager::forgetMemo(url);
        const double exposure = RawDevelopClipboard::currentPayloadFromSidecar(url).values[0];
        std::lock_guard guard(lock);
        adopted.push_back({url.lastPathComponent(), render.width, render.height, exposure});
    };
    RawEditWindowController::setEnvironment(env);
    // Returns a copy made under the lock, so the checks don't read the list while a write queue
    // adds to it.
    const auto adoptions = [&] {
        std::lock_guard guard(lock);
        return adopted;
    };

    auto editor = open("a.nef");
    ASSERT_TRUE(editor);
    windowOf(*editor).view->adoptRaster(std::make_shared<HalfImage>(600, 400), 600, 400, true, "");
    editor->editView().setSliderValue(0, 0.8f);
    time.runUntilIdle();
    ASSERT_EQ(adoptions().size(), 1u);
    EXPECT_EQ(adoptions()[0].name, "a.nef");
    EXPECT_EQ(adoptions()[0].width, 600);
    EXPECT_EQ(adoptions()[0].height, 400);
    EXPECT_FLOAT_EQ(adoptions()[0].storedExposure, 0.8) << "adopted after the write";

    // The same value again changes nothing, so there is no write for a handover to follow.
    editor->editView().setSliderValue(0, 0.8f);
    time.runUntilIdle();
    EXPECT_EQ(adoptions().size(), 1u) << "nothing written, nothing adopted";
    offline = false;
    editor->editView().setSliderValue(0, 1.1f);
    time.runUntilIdle();
    EXPECT_EQ(adoptions().size(), 1u) << "the disk is there: the cache develops the file itself";
    editor->window().close();
    time.runUntilIdle();

    offline = true;
    // This editor gets no raster. Its edit must still be written, but there is no picture to pass
    // on.
    auto bare = open("b.nef");
    ASSERT_TRUE(bare);
    // Flushed before the capture starts, so that earlier lines don't end up in it, and again
    // before it is read, so that the expected line does.
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    bare->editView().setSliderValue(0, 0.4f);
    time.runUntilIdle();
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(stored("b.nef").values[0], 0.4);
    EXPECT_EQ(adoptions().size(), 1u);
    EXPECT_NE(out.find("💾 offline: b.nef — nessuno snapshot dall'editor, miniatura non aggiornata"),
              std::string::npos)
        << out;
}

// Runs the parameterised tests above once for each listed variant, with the variant's name as part
// of the test's name.
INSTANTIATE_TEST_SUITE_P(BothEditors, EditorWindowVariantTest, testing::kBothEditorVariants,
                         testing::editorVariantName);

// A system engine whose develop gives a picture at either scale.
struct StubSystemEngine final : SystemRawEngine {
    // No quick preview and, below, no full decode, so a picture can come from develop alone.
    std::optional<SystemRawRaster> quickPreview(const std::string&, int) const override {
        return std::nullopt;
    }
    std::optional<SystemRawRaster> develop(const std::string&, float scale, bool) const override {
        // The two sizes tell the passes apart: 40 by 20 below full scale and 80 by 40 at full
        // scale. The text returned with the full one ends up as the camera line.
        const int w = scale < 1 ? 40 : 80;
        auto image = std::make_shared<HalfImage>(w, w / 2);
        return SystemRawRaster{image, scale < 1 ? "half" : "Acme X1 · ISO 400"};
    }
    std::optional<SystemRawRaster> fullDecode(const std::string&, bool) const override {
        return std::nullopt;
    }
};

// The stub engine behind the system-engine editor; its queues step by hand.
struct SteppedSystemEngine {
    testing::SteppedQueue decode, main, work;
    // Replaces the fixture's posts through the references. It has to be built before the editor is
    // opened, because the view copies the posts when it asks for its ports.
    SteppedSystemEngine(MGDaveRodEditView::Post& decodePost, MGDaveRodEditView::Post& mainPost,
                        MGDaveRodEditView::Post& workPost) {
        decodePost = decode.post();
        mainPost = main.post();
        workPost = work.post();
        auto env = RawEditWindowController::environment();
        env.systemEngine = [] { return std::make_shared<StubSystemEngine>(); };
        RawEditWindowController::setEnvironment(env);
    }
    // Steps one block at a time until all three queues are empty. After each block it starts again
    // with the decode queue, so work that one queue posts to another is also run.
    void drain() {
        while (decode.step() || main.step() || work.step()) {
        }
    }
};

TEST_F(RawEditWindowControllerTest, TheSystemEngineWindowDecodesThroughItsEngineAndSavesItsJob) {
    SteppedSystemEngine engine(decodePost, mainPost, workPost);
    SystemEngineEditWindowController::open(image("a.nef"));
    // Each editor class keeps its own registry of open files.
    auto editor = SystemEngineEditWindowController::editorFor(image("a.nef"));
    ASSERT_TRUE(editor);
    EXPECT_FALSE(RawEditWindowController::editorFor(image("a.nef")));
    EXPECT_EQ(RawEditWindowController::openEditorCount(), 0u);
    MGDaveRodEditView& view = editor->editView();
    const RawEditorModel& m = view.model();
    // Nothing has been stepped yet, so the view is still waiting for its first picture.
    EXPECT_EQ(m.status, "Opening…");
    engine.drain();
    ASSERT_TRUE(m.fullRaster);
    // A width of 80 shows that the full-scale develop replaced the smaller one.
    EXPECT_EQ(m.fullRaster->width, 80);
    EXPECT_EQ(m.cameraLine, "Acme X1 · ISO 400");
    EXPECT_EQ(m.status, "");

    view.setSliderValue(0, 0.4f);
    // The view needs a size before its layout can give the button a rectangle to click in.
    view.setFrameSize(1280, 800);
    const MGRect save = view.rectForButton(2, view.currentLayout());
    view.handleEvent([&] { view.fireButton(2, save.midX(), save.midY(), {}); });
    // The save is under way but has done no work yet; the file appears once the queues are
    // drained.
    EXPECT_TRUE(m.saving);
    engine.drain();
    EXPECT_FALSE(m.saving);
    EXPECT_EQ(m.status, "Saved: a_dev.tif");
    EXPECT_TRUE(fs::exists(folder / "a_dev.tif"));
    // The job carries the image's path, the adjustments including the 0.4 set above, and the very
    // raster that the model holds, not another decode.
    const SystemEngineSaveJob job = SystemEngineEditWindowController::saveJobOf(view, 1);
    EXPECT_EQ(job.sourcePath, image("a.nef").path());
    EXPECT_FLOAT_EQ(job.adjust.adjust[0], 0.4f);
    EXPECT_EQ(job.source, m.fullRaster);
    editor->window().close();
    engine.drain();
    time.runUntilIdle();
}

// The version a close records shows the develop this editor showed: the
// view's own picture of the file, at most 320 pixels long.
TEST_F(RawEditWindowControllerTest, TheVersionAtCloseShowsTheViewsOwnPicture) {
    SteppedSystemEngine engine(decodePost, mainPost, workPost);
    SystemEngineEditWindowController::open(image("a.nef"));
    auto editor = SystemEngineEditWindowController::editorFor(image("a.nef"));
    ASSERT_TRUE(editor);
    // The picture must have arrived before the edit and the close, or the version would have
    // nothing to show.
    engine.drain();
    ASSERT_TRUE(editor->editView().model().fullRaster);
    editor->editView().setSliderValue(0, 0.4f);
    editor->window().close();
    engine.drain();
    time.runUntilIdle();
    // An empty block run synchronously waits for the history queue, where the version is still
    // being written, before the list is read.
    RawEditHistory::historyQueue().sync([] {});

    const auto versions = RawEditHistory::versions(image("a.nef"));
    ASSERT_EQ(versions.size(), 1u);
    ASSERT_TRUE(versions[0].thumbnailURL);
    std::ifstream png(versions[0].thumbnailURL->path(), std::ios::binary);
    std::array<unsigned char, 24> head{};
    png.read(reinterpret_cast<char*>(head.data()), head.size());
    // Fails if the file is shorter than the 24 bytes asked for, before any of them is used.
    ASSERT_TRUE(png);
    const auto wordAt = [&](std::size_t at) {
        return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    // The stub engine's full decode is 80 x 40.
    EXPECT_EQ(wordAt(16), 80);
    // 80 by 40 is already below the limit of 320, so the picture is kept at its size and not
    // enlarged.
    EXPECT_EQ(wordAt(20), 40);
}

}  // namespace
}  // namespace cameraraw
