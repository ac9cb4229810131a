/*
 * Checks the rows a preferences window would draw, and what its controls store or call, without
 * opening a window. Each fixture-based model gets its services from one function whose callbacks
 * read the fixture's fields when called, so a test changes a field, asks the model for rows again
 * and compares. Button and switch effects land in two call logs, one in the fixture and one in the
 * sync fake, or in a scratch settings store. Two tests also touch the process-wide settings store
 * and clear the keys they use before and after. Tests that depend on delays or background work
 * open a time scope before they build the model.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/preferences/PreferencesTexts.hpp"
#include "app/preferences/SyncEnableConfirmation.hpp"
#include "app/search/SearchVision.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditWindowColorDepth.hpp"

namespace quillmarsh {
namespace {

using Control = PreferenceControl;
using Kind = PreferenceRowKind;

// Finds the first row that carries the control and returns a pointer into the caller's vector, so
// the pointer lives as long as that vector. With a temporary from model.rows() it can be used
// within the same expression but not kept. A null result means the pane leaves the row out, which
// the tests treat differently from a disabled row.
const PreferenceRow* paneRow(const std::vector<PreferenceRow>& rows, Control control) {
    for (const auto& row : rows)
        if (row.control == control) return &row;
    return nullptr;
}
// Searches for a substring in two fields of each row, text and detail. Menu options, the trailing
// word and the menu label are not looked at, so a false result says nothing about them.
bool paneHasText(const std::vector<PreferenceRow>& rows, std::string_view text) {
    for (const auto& row : rows)
        if (row.text.find(text) != std::string::npos || row.detail.find(text) != std::string::npos)
            return true;
    return false;
}

// Library sync as the cloud pane sees it, with the calls it received.
class FakeLibrarySync final : public LibrarySyncPreferences {
public:
    // The tests set these flags by hand and the const methods report them as they stand. No
    // recorded call changes them: after the model is told to switch sync on, enabled stays as it
    // was until the test sets it too.
    bool enabled = true, busy = false, available = true, database = false;
    std::optional<std::string> account = std::string("Signed in");
    std::vector<std::string> excluded;
    std::vector<std::string> calls;
    // Keeps the completion callback instead of answering it, so a test can look at the pane while
    // the measurement is still running and then finish it by calling this with figures of its
    // choice.
    std::function<void(LibraryStorageEstimate)> pendingEstimate;

    bool isSyncEnabled() const override { return enabled; }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    // Busy is always three uploads left, which the status row is expected to show as "3 left";
    // otherwise the state is idle, shown as "Synced".
    SyncStatusPresentation status() const override {
        return SyncStatusPresentation(busy ? LibrarySyncStatus::uploading(3)
                                           : LibrarySyncStatus::idle());
    }
    bool isIdle() const override { return !busy; }
    // Drops the callback and returns an empty subscription, so this fake announces no change. A
    // test that needs the model to hear of a status change calls syncStatusChanged itself.
    platform::Subscription observeChanges(std::function<void()>) override { return {}; }
    std::optional<std::string> error;
    std::optional<std::string> lastError() const override { return error; }
    std::optional<std::string> accountText() const override { return account; }
    bool accountAvailable() const override { return available; }
    bool hasLibraryDatabase() const override { return database; }
    void estimateStorage(std::function<void(LibraryStorageEstimate)> done) override {
        calls.push_back("estimate");
        pendingEstimate = std::move(done);
    }
    std::vector<std::string> excludedFolders() const override { return excluded; }
    // A folder counts as excluded when it is a listed path or lies beneath one. The added slash
    // keeps siblings apart: "/photos" covers "/photos/trip" but not "/photos2".
    bool isExcluded(const platform::URL& folder) const override {
        for (const auto& path : excluded)
            if (folder.path() == path || folder.path().starts_with(path + "/")) return true;
        return false;
    }
    // Records the request without adding to the excluded list; a test that wants the folder to be
    // excluded fills the list directly.
    void addExcludedFolder(const platform::URL& folder) override {
        calls.push_back("exclude " + folder.path());
    }
    void removeExcludedFolder(const std::string& path) override {
        calls.push_back("include " + path);
    }
    // Writes one log entry from the folder's path and the last path component of each image in the
    // order given, such as "enroll /photos/trip a.jpg". One comparison thus checks the folder and
    // the images handed over with it.
    void enrollBrowsedFolder(const platform::URL& folder,
                             const std::vector<ImageFile>& images) override {
        std::string call = "enroll " + folder.path();
        for (const auto& image : images) call += " " + image.url.lastPathComponent();
        calls.push_back(std::move(call));
    }
};

// Holds the state behind the services. GoogleTest builds a new fixture for each test, so logs,
// flags and the fake start from the values below every time.
class PreferencesPaneModelTest : public ::testing::Test {
protected:
    PreferencesPaneModelTest()
        : defaults(platform::testing::makeScratchFolder("prefs") / "defaults.json") {}

    // Wires each service to this fixture. The lambdas capture this and read the fields on every
    // call, so a model built earlier sees later changes, and neither the result nor a model made
    // from it may be used after the fixture is gone. Calling it again gives another set over the
    // same state and the same sync fake.
    PreferencesServices services() {
        PreferencesServices s;
        s.defaults = &defaults;
        s.searchProgress = [this] { return progress; };
        s.setIndexingEnabled = [this](bool on) { calls.push_back(on ? "index on" : "index off"); };
        s.setVisionEnabled = [this](bool on) { calls.push_back(on ? "vision on" : "vision off"); };
        s.setPeopleEnabled = [this](bool on) { calls.push_back(on ? "people on" : "people off"); };
        s.rebuildIndex = [this] { calls.push_back("rebuild index"); };
        s.rebuildVision = [this] { calls.push_back("rebuild vision"); };
        s.rebuildPeople = [this] { calls.push_back("rebuild people"); };
        s.faceModelsAvailable = [this] { return faceModels; };
        // Fixed to an unavailable language model, so the interpretation switch is disabled in
        // these tests. The test of the availability texts replaces this callback with its own.
        s.modelAvailability = [] { return SearchModelAvailability::deviceNotEligible; };
        s.searchLanguageNames = [] { return std::vector<std::string>{"English", "Italiano"}; };
        s.clearCache = [this] { calls.push_back("clear cache"); };
        s.scanPlugins = [] { return std::string("1 plugin"); };
        s.lastFolderPath = [this] { return lastFolder; };
        s.favoriteFolders = [this] { return favorites; };
        // Decides by the path's beginning without touching the disk: "/ok/last" is readable,
        // "/gone/Trip" is not.
        s.isReadable = [](const platform::URL& url) { return url.path().starts_with("/ok"); };
        s.applicationDataPath = [] { return std::optional<std::string>("/data/Mossgardener"); };
        // Copies the shared pointer, not the fake, so changes a test makes through its own sync
        // member reach the model.
        s.sync = sync;
        s.openFolder = [this] { return openFolder; };
        s.openFolderImages = [this] { return openImages; };
        s.contentFilter = [this] { return filter; };
        // Gives the two reasons different sentences, so a test can tell that the pane passed on
        // the right reason and did not print a fixed text.
        s.contentFilterText = [](ContentFilterUnavailable reason) {
            return reason == ContentFilterUnavailable::notEntitled ? std::string("no model here")
                                                                   : std::string("switched off");
        };
        // The comparison is with an optional: while familyWithoutCandidates is empty it equals no
        // family, and every family gets the same list.
        s.candidates = [this](OpenWithFamily family) {
            return family == familyWithoutCandidates ? std::vector<OpenWithPreferences::Candidate>{}
                                                     : candidates;
        };
        return s;
    }

    platform::UserDefaults defaults;
    SearchIndexer::Progress progress;
    bool faceModels = false;
    std::vector<std::string> calls;
    std::optional<std::string> lastFolder;
    std::vector<platform::URL> favorites;
    std::shared_ptr<FakeLibrarySync> sync = std::make_shared<FakeLibrarySync>();
    std::optional<platform::URL> openFolder;
    std::vector<ImageFile> openImages;
    // The value is the reason the content filter cannot run; an empty optional means that it is
    // active. The default therefore describes a machine without it.
    std::optional<ContentFilterUnavailable> filter = ContentFilterUnavailable::notEntitled;
    std::vector<OpenWithPreferences::Candidate> candidates;
    std::optional<OpenWithFamily> familyWithoutCandidates;
};

// Building a pane must be a pure read. Every pane is built first, then the defaults are checked,
// and at the end the store must still have no keys and both logs must be empty. A default written
// back while drawing would look like a choice of the user.
TEST_F(PreferencesPaneModelTest, AFreshDomainShowsEveryDefaultAndWritesNothing) {
    // The sync switch shows whether sync runs when its key is absent. The fake starts as running,
    // so it is stopped here to match the false expected in the table.
    sync->enabled = false;
    // With the face models present the people rows are built as well, so they too are held to
    // writing nothing and calling nothing.
    faceModels = true;
    PreferencesPaneModel model(services());
    for (const auto& info : preferencesPanes) (void)model.rows(info.pane);

    struct Expected {
        PreferencesPane pane;
        Control control;
        // An empty optional here, or an empty detail, means that the property is not compared for
        // this row. A slider row checks just its detail, a switch just its on state.
        std::optional<bool> on;
        std::optional<std::size_t> selected;
        std::string detail;
    };
    const std::vector<Expected> table{
        {PreferencesPane::search, Control::searchIndexing, true, {}, ""},
        {PreferencesPane::search, Control::searchVision, true, {}, ""},
        {PreferencesPane::search, Control::searchModelInterpretation, true, {}, ""},
        {PreferencesPane::cache, Control::cacheMinBytes, {}, 3, ""},        // "200 KB"
        {PreferencesPane::display, Control::previewColorDepth, {}, 0, ""},  // automatic
        {PreferencesPane::display, Control::previewEDR, true, {}, ""},
        {PreferencesPane::editor, Control::scopeBackend, {}, 0, ""},  // NanoVG
        {PreferencesPane::editor, Control::autoRotateEnabled, true, {}, ""},
        {PreferencesPane::editor, Control::autoRotateThreshold, {}, 2, ""},  // "0.90"
        {PreferencesPane::print, Control::cmykBlackStart, {}, {}, "0.00"},
        {PreferencesPane::print, Control::cmykBlackGamma, {}, {}, "1.00"},
        {PreferencesPane::print, Control::cmykBlackMax, {}, {}, "1.00"},
        {PreferencesPane::print, Control::cmykInkCyan, {}, {}, "1.00"},
        {PreferencesPane::print, Control::cmykInkBlack, {}, {}, "1.00"},
        {PreferencesPane::cloud, Control::syncEnabled, false, {}, ""},
        {PreferencesPane::cloud, Control::syncPaused, false, {}, ""},
    };
    for (const auto& expected : table) {
        // Adds the control's number to any failure message within this round, since the checks
        // below are the same for every row of the table.
        SCOPED_TRACE(static_cast<int>(expected.control));
        const auto rows = model.rows(expected.pane);
        const auto* row = paneRow(rows, expected.control);
        // Ends the test when the row is missing, because the next lines read through the pointer.
        ASSERT_NE(row, nullptr);
        if (expected.on) {
            EXPECT_EQ(row->on, *expected.on);
        }
        if (expected.selected) {
            EXPECT_EQ(row->selected, expected.selected);
        }
        if (!expected.detail.empty()) {
            EXPECT_EQ(row->detail, expected.detail);
        }
    }
    const auto print = model.rows(PreferencesPane::print);
    // All inks stand at one here, so neither the single ink's reset nor the button for all of them
    // has anything to do.
    EXPECT_FALSE(paneRow(print, Control::cmykInkCyan)->resetEnabled);
    EXPECT_FALSE(paneRow(print, Control::resetInks)->enabled);
    EXPECT_TRUE(defaults.keys().empty());
    EXPECT_TRUE(calls.empty());  // opening the panes calls no service
    EXPECT_TRUE(sync->calls.empty());
}

// Checks the code that uses the settings rather than the pane that edits them. Two of these
// readers take no store as an argument, so the test has to work on the process-wide one. It
// removes its keys first, to begin from absent values, and again afterwards; the checks between
// are EXPECTs, which let the test run on to that removal.
TEST_F(PreferencesPaneModelTest, OwnersReadEveryKeyByItsRule) {
    auto& standard = platform::UserDefaults::standard();
    const std::vector<std::string> keys{"AutoRotateConfidenceThreshold", "RawCMYKBlackGamma",
                                        "RawCMYKInkCyan", "RawPreviewEDR", "RawScopeBackend"};
    for (const auto& key : keys) standard.removeObject(key);
    // Absent: the table's defaults.
    EXPECT_DOUBLE_EQ(AutoRotateOnThumbnail::confidenceThreshold(), 0.9);
    EXPECT_TRUE(cameraraw::scopeShown(standard));
    auto print = cameraraw::PrintSettings::fromUserDefaults();
    EXPECT_FLOAT_EQ(print.kGamma, 1);
    EXPECT_FLOAT_EQ(print.inkC, 1);

    // Each unusable value meets its own rule: a threshold of 0 falls back to 0.9, a gamma of 10 is
    // held to 4, and an ink of -3 is raised to 0. The text "yes" under the switch's key reads as
    // true, which is also the value of an untouched switch.
    standard.set("AutoRotateConfidenceThreshold", platform::Value(0.0));
    standard.set("RawCMYKBlackGamma", platform::Value(10.0));
    standard.set("RawCMYKInkCyan", platform::Value(-3.0));
    standard.set("RawPreviewEDR", platform::Value("yes"));
    EXPECT_DOUBLE_EQ(AutoRotateOnThumbnail::confidenceThreshold(), 0.9);
    print = cameraraw::PrintSettings::fromUserDefaults();
    EXPECT_FLOAT_EQ(print.kGamma, 4);
    EXPECT_FLOAT_EQ(print.inkC, 0);
    EXPECT_TRUE(standard.value(PreferencesDefaults::previewEDR));
    // Of these values, just "off" hides the scope. An unknown word such as "banana" leaves it
    // shown, so a damaged setting does not make it disappear.
    for (const auto& [scope, shown] : std::vector<std::pair<std::string, bool>>{
             {"wgpu", true}, {"banana", true}, {"off", false}}) {
        standard.set("RawScopeBackend", platform::Value(scope));
        EXPECT_EQ(cameraraw::scopeShown(standard), shown) << scope;
    }
    for (const auto& key : keys) standard.removeObject(key);

    // Every stored setting of the window is declared once, under its own name.
    std::map<std::string, int> seen;
    // The keys have different value types, so each is a pointer inside a variant and the generic
    // lambda reads its name whatever the type. Names are counted in a map: if two settings shared
    // one, the map would end up smaller than the list and the comparison below would fail.
    for (const auto& setting : preferenceSettings)
        std::visit([&](const auto* key) { ++seen[std::string(key->name)]; }, setting.key);
    EXPECT_EQ(seen.size(), preferenceSettings.size());
}

// Runs through the switch combinations first, then the counts, the model and language rows, and
// finally the actions, all on one model. The face models are present at the start because the
// people rows exist only then.
TEST_F(PreferencesPaneModelTest, SearchSwitchesEnableTheirStagesAndCountsFollowProgress) {
    faceModels = true;
    PreferencesPaneModel model(services());
    struct Case {
        bool indexing, vision;
        bool visionEnabled, rebuildVisionEnabled, peopleEnabled, rebuildPeopleEnabled;
    };
    // Indexing off disables all four vision and people controls. Vision off disables the people
    // switch alone: its own switch and both rebuild buttons stay usable, as the third case shows.
    for (const auto& c : std::vector<Case>{{true, true, true, true, true, true},
                                           {false, true, false, false, false, false},
                                           {true, false, true, true, false, true}}) {
        defaults.set("BTSearchIndexingEnabled", platform::Value(c.indexing));
        defaults.set("BTSearchVisionEnabled", platform::Value(c.vision));
        const auto rows = model.rows(PreferencesPane::search);
        SCOPED_TRACE(std::to_string(c.indexing) + std::to_string(c.vision));
        // Rebuilding the index stays possible in all three cases, even with indexing switched off.
        EXPECT_TRUE(paneRow(rows, Control::rebuildIndex)->enabled);
        EXPECT_EQ(paneRow(rows, Control::searchVision)->enabled, c.visionEnabled);
        EXPECT_EQ(paneRow(rows, Control::rebuildVision)->enabled, c.rebuildVisionEnabled);
        EXPECT_EQ(paneRow(rows, Control::searchPeople)->enabled, c.peopleEnabled);
        EXPECT_EQ(paneRow(rows, Control::rebuildPeople)->enabled, c.rebuildPeopleEnabled);
        // A disabled switch still shows what is stored. In the second case indexing is off, yet
        // the vision switch stays on because its key says true.
        EXPECT_TRUE(paneRow(rows, Control::searchVision)->on == c.vision);
    }
    auto rows = model.rows(PreferencesPane::search);
    // With no progress yet the count lines are left out, rather than shown as 0 of 0.
    EXPECT_FALSE(paneHasText(rows, "photos indexed."));
    EXPECT_FALSE(paneHasText(rows, "scanned for people."));
    // Five different numbers, so that a mixed-up field shows. The index and analysis counts are
    // measured against the 10 available photos, not the 12 in total, and the people count against
    // the 4 already analyzed, giving "2 of 4".
    progress.total = 12;
    progress.available = 10;
    progress.done = 7;
    progress.visionDone = 4;
    progress.peopleDone = 2;
    rows = model.rows(PreferencesPane::search);
    EXPECT_TRUE(paneHasText(rows, "7 of 10 photos indexed."));
    EXPECT_TRUE(paneHasText(rows, "4 of 10 photos analyzed."));
    EXPECT_TRUE(paneHasText(rows, "2 of 4 analyzed photos scanned for people."));
    // The language model is absent: its switch is disabled but shows its value.
    const auto* interpret = paneRow(rows, Control::searchModelInterpretation);
    // The pointer refers into rows, so it has to be read before rows is assigned again further
    // down.
    EXPECT_FALSE(interpret->enabled);
    EXPECT_TRUE(interpret->on);

    faceModels = false;
    // Without face models the people switch is left out of the pane altogether, not just disabled.
    EXPECT_EQ(paneRow(model.rows(PreferencesPane::search), Control::searchPeople), nullptr);
    // The languages without a translation service: the always-on ones, fixed.
    rows = model.rows(PreferencesPane::search);
    // Headed by "Search languages" in the headline font.
    const auto heading =
        std::ranges::find(rows, std::string("Search languages"), &PreferenceRow::text);
    // The iterator is dereferenced next, so a missing heading has to end the test here. The same
    // guard stands before the other searched rows.
    ASSERT_NE(heading, rows.end());
    EXPECT_EQ(heading->kind, PreferenceRowKind::header);
    const auto italian = std::ranges::find(rows, std::string("Italiano"), &PreferenceRow::text);
    ASSERT_NE(italian, rows.end());
    EXPECT_TRUE(italian->on);
    EXPECT_FALSE(italian->enabled);
    // The caption says what the program does: labels are searched in Italian too.
    EXPECT_FALSE(paneHasText(rows, "stay in English"));
    EXPECT_TRUE(paneHasText(rows, "by their Italian ones"));
    // The captions say what happens to photos the analysis cannot read yet and
    // how the model's reading meets the tags.
    EXPECT_TRUE(paneHasText(rows,
                            "photos whose thumbnail is not ready yet are simply looked at "
                            "again later."));
    EXPECT_TRUE(paneHasText(rows,
                            "translating your words into the English tags the analysis "
                            "produced."));
    faceModels = true;
    rows = model.rows(PreferencesPane::search);
    EXPECT_TRUE(paneHasText(rows,
                            "never leave the machine, because a face is not the same kind of "
                            "data as a keyword."));
    EXPECT_TRUE(paneHasText(rows,
                            "A face has to be reasonably large in the thumbnail to be "
                            "recognized at all; smaller ones are shown in the photo but "
                            "left unassigned, because putting a face in the wrong group is "
                            "worse than leaving it out."));

    // Switching a stage does two things: the service is told and the choice is stored. The last
    // line checks the store, the one before it the log.
    EXPECT_TRUE(model.setToggle(Control::searchVision, false));
    EXPECT_TRUE(model.press(Control::rebuildPeople));
    // Compares the whole log, so it also shows that building the pane several times above called
    // no service.
    EXPECT_EQ(calls, (std::vector<std::string>{"vision off", "rebuild people"}));
    EXPECT_FALSE(defaults.value(PreferencesDefaults::searchVision));
}

// Where the picture models cannot run, the Search pane counts the photos
// read for their text, not analysed, and says how to get the models; the
// Editor pane shows auto-rotation off, as it is, and why.
TEST_F(PreferencesPaneModelTest, WithoutThePictureModelsThePanesSaySoAndHowToGetThem) {
    faceModels = false;
    // Sets both counts to 278 so that the denominator is plain, while 268 photos have been through
    // the vision stage. The same number is then worded in two ways, depending on whether the
    // analysis models are there.
    progress.total = progress.available = 278;
    progress.done = 278;
    progress.visionDone = 268;
    progress.analysisModelsAvailable = false;
    PreferencesPaneModel model(services());
    auto rows = model.rows(PreferencesPane::search);
    EXPECT_FALSE(paneHasText(rows, "photos analyzed."));
    EXPECT_TRUE(paneHasText(rows, "268 of 278 photos read for their text only."));
    // Beneath the count, under the analysis switch.
    const auto vision = std::ranges::find(rows, Control::searchVision, &PreferenceRow::control);
    // Guards the reads of vision + 2. The switch, its count line and the caption need at least
    // three rows; if the switch were not found the distance would be 0 and the test would end
    // here.
    ASSERT_GE(rows.end() - vision, 3);
    EXPECT_EQ((vision + 2)->kind, Kind::caption);
    EXPECT_EQ((vision + 2)->text, SearchVision::pictureModelsMissingText());

    // The stored choice is on, so the off shown below can come only from the missing models. A
    // pane that wrote what it shows back to the store would lose the user's choice, which is
    // checked again further down.
    ASSERT_TRUE(defaults.value(PreferencesDefaults::autoRotateEnabled));
    rows = model.rows(PreferencesPane::editor);
    const auto* rotate = paneRow(rows, Control::autoRotateEnabled);
    ASSERT_NE(rotate, nullptr);
    EXPECT_FALSE(rotate->on);
    EXPECT_FALSE(rotate->enabled);
    EXPECT_FALSE(paneRow(rows, Control::autoRotateThreshold)->enabled);
    EXPECT_TRUE(paneHasText(rows, SearchVision::autoRotationModelsMissingText()));
    // The choice stays for when the models come.
    EXPECT_TRUE(defaults.value(PreferencesDefaults::autoRotateEnabled));

    // The same model is asked again after the models appear. It has to follow the services on each
    // call and not remember what it found at construction.
    faceModels = true;
    progress.analysisModelsAvailable = true;
    rows = model.rows(PreferencesPane::search);
    EXPECT_TRUE(paneHasText(rows, "268 of 278 photos analyzed."));
    EXPECT_FALSE(paneHasText(rows, "cannot run"));
    rows = model.rows(PreferencesPane::editor);
    EXPECT_TRUE(paneRow(rows, Control::autoRotateEnabled)->on);
    EXPECT_TRUE(paneRow(rows, Control::autoRotateEnabled)->enabled);
    EXPECT_FALSE(paneHasText(rows, "cannot run"));
}

// Goes through the availability states and compares the row right after the switch. An unavailable
// state must put its explanation there; the available one has none, and the general caption
// follows directly.
TEST_F(PreferencesPaneModelTest, TheModelSwitchExplainsItsAvailabilityBeneathIt) {
    using A = SearchModelAvailability;
    for (A availability :
         {A::available, A::needsNewerSystem, A::deviceNotEligible, A::modelOff, A::modelNotReady}) {
        SCOPED_TRACE(static_cast<int>(availability));
        auto s = services();
        // Replaces the callback in this round's own copy of the services. The lambda holds the
        // state by value, so it does not depend on the loop variable.
        s.modelAvailability = [availability] { return availability; };
        const auto rows = PreferencesPaneModel(s).rows(PreferencesPane::search);
        const auto at =
            std::ranges::find(rows, Control::searchModelInterpretation, &PreferenceRow::control);
        ASSERT_NE(at, rows.end());
        // The caption is read from at + 1, so the switch must not be the last row.
        ASSERT_NE(at + 1, rows.end());
        EXPECT_EQ(at->enabled, availability == A::available);
        const auto text =
            SearchModelInterpretation::availabilityText(static_cast<int>(availability));
        if (text) {
            EXPECT_EQ((at + 1)->kind, Kind::caption);
            EXPECT_EQ((at + 1)->text, *text);
        } else {
            // Reached when there is no explanation. That is right for the available state alone,
            // so an unavailable one that lost its text fails here.
            EXPECT_EQ(availability, A::available);
            EXPECT_TRUE((at + 1)->text.starts_with("With this on, a whole sentence works"));
        }
    }
}

TEST_F(PreferencesPaneModelTest, TheProgramsServicesBindEverySearchButton) {
    // Binding only: nothing here reaches the shared indexer.
    const auto standard = PreferencesServices::standard();
    EXPECT_TRUE(standard.rebuildIndex);
    EXPECT_TRUE(standard.rebuildVision);
    EXPECT_TRUE(standard.rebuildPeople);
}

TEST_F(PreferencesPaneModelTest, DisplayAndEditorFollowTheirStoredTexts) {
    PreferencesPaneModel model(services());
    // A stored value with no entry in the menu. Nothing is selected, but the pane still treats the
    // preview as deep color and keeps the EDR switch.
    defaults.set("RawPreviewColorDepth", platform::Value("10bit"));
    auto rows = model.rows(PreferencesPane::display);
    EXPECT_EQ(paneRow(rows, Control::previewColorDepth)->selected, std::nullopt);
    EXPECT_NE(paneRow(rows, Control::previewEDR), nullptr);
    EXPECT_TRUE(paneHasText(rows, "deep color"));

    defaults.set("RawPreviewEDR", platform::Value(false));
    // Entry 1 of the menu stores "8bit". The EDR switch then leaves the pane, while the false
    // stored for it just above has to survive.
    ASSERT_TRUE(model.choose(Control::previewColorDepth, 1));
    EXPECT_EQ(defaults.stringForKey("RawPreviewColorDepth"), "8bit");
    rows = model.rows(PreferencesPane::display);
    EXPECT_EQ(paneRow(rows, Control::previewEDR), nullptr);
    EXPECT_TRUE(paneHasText(rows, "8-bit surface"));
    EXPECT_EQ(defaults.boolForKey("RawPreviewEDR"), false);  // kept for later

    // The choices as the menu names them; the captions say what this build
    // draws with.
    const std::vector<std::pair<std::string, std::string>> scopes{
        {"wgpu",
         "The wgpu backend is not in this build yet: for now the vectorscope stays drawn "
         "with Qt's painter."},
        {"off", "No vectorscope"},
        {"metal", "is drawn with Qt's painter. It always measures"}};
    // "metal" is a value the menu does not list. It gets the caption of a drawn scope, and as it
    // comes last in the list it is still stored when the selection is checked after the loops.
    for (const auto& [value, captionText] : scopes) {
        defaults.set("RawScopeBackend", platform::Value(value));
        const auto editor = model.rows(PreferencesPane::editor);
        EXPECT_TRUE(paneHasText(editor, captionText)) << value;
        EXPECT_EQ(paneRow(editor, Control::scopeBackend)->options,
                  (std::vector<std::string>{"NanoVG", "wgpu (soon)", "Off"}));
        EXPECT_FALSE(paneHasText(editor, "EDR"));
    }
    defaults.set("RawPreviewEDR", platform::Value(true));
    defaults.set("RawPreviewColorDepth", platform::Value("auto"));
    EXPECT_TRUE(paneHasText(model.rows(PreferencesPane::display), "HDR highlights"));
    // Both states of the switch are tried because the captions may differ with it; the
    // abbreviation must appear in neither.
    for (bool on : {true, false}) {
        defaults.set("RawPreviewEDR", platform::Value(on));
        EXPECT_FALSE(paneHasText(model.rows(PreferencesPane::display), "EDR")) << on;
    }
    EXPECT_EQ(paneRow(model.rows(PreferencesPane::editor), Control::scopeBackend)->selected,
              std::nullopt);

    // Auto-rotation judges by faces only, and the caption says so.
    const auto editor = model.rows(PreferencesPane::editor);
    EXPECT_FALSE(paneHasText(editor, "the on-device model checks"));
    EXPECT_TRUE(paneHasText(editor, "A photo without a face is left as it is."));

    ASSERT_TRUE(model.setToggle(Control::autoRotateEnabled, false));
    // Stores 0.95, which is entry 3, one above the default "0.90" at entry 2. The menu keeps
    // showing it although auto-rotation is off and the menu disabled.
    defaults.set("AutoRotateConfidenceThreshold", platform::Value(0.95));
    const auto editorRows = model.rows(PreferencesPane::editor);
    const auto* threshold = paneRow(editorRows, Control::autoRotateThreshold);
    ASSERT_NE(threshold, nullptr);
    EXPECT_FALSE(threshold->enabled);
    EXPECT_EQ(threshold->selected, 3u);

    // Zero is a real choice here and must be stored as such. Entry 6 lies outside the menu and is
    // refused.
    ASSERT_TRUE(model.choose(Control::cacheMinBytes, 0));
    EXPECT_EQ(defaults.integerForKey("BTCacheMinBytes"), 0);
    EXPECT_FALSE(model.choose(Control::cacheMinBytes, 6));
    ASSERT_TRUE(model.press(Control::clearCache));
    // The whole log holds one entry: the choices and the toggle made earlier in this test went to
    // the store without calling a service.
    EXPECT_EQ(calls, std::vector<std::string>{"clear cache"});
}

TEST_F(PreferencesPaneModelTest, InkResetsCompareExactlyWithOneAndValuesIgnoreTheLocale) {
    PreferencesPaneModel model(services());
    // Passing null asks for the current locale without changing it. The returned text may be
    // overwritten by the next setlocale call, so it is copied into a string before the locale is
    // changed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // If this locale is not installed the call fails and leaves the old one in place. The test
    // then still passes, but shows nothing about the decimal comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma where installed
    ASSERT_TRUE(model.setValue(Control::cmykInkMagenta, 0.999));
    ASSERT_TRUE(model.setValue(Control::cmykBlackStart, 0.95));
    ASSERT_TRUE(model.setValue(Control::cmykBlackGamma, 7));  // held to the slider's end
    auto rows = model.rows(PreferencesPane::print);
    // The rows already hold their formatted texts, so the locale can go back before they are
    // compared.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // 0.999 is shown rounded as "1.00", yet its reset button is enabled: the button compares the
    // stored number with exactly 1, not the text on screen.
    EXPECT_EQ(paneRow(rows, Control::cmykInkMagenta)->detail, "1.00");
    EXPECT_TRUE(paneRow(rows, Control::cmykInkMagenta)->resetEnabled);
    EXPECT_FALSE(paneRow(rows, Control::cmykInkCyan)->resetEnabled);
    EXPECT_TRUE(paneRow(rows, Control::resetInks)->enabled);
    EXPECT_EQ(paneRow(rows, Control::cmykBlackStart)->detail, "0.95");
    // The slider ends at 3, so 7 becomes 3.00. The code that reads this key has a wider limit and
    // accepts up to 4, as the test of the readers shows.
    EXPECT_EQ(paneRow(rows, Control::cmykBlackGamma)->detail, "3.00");

    ASSERT_TRUE(model.press(Control::resetInks));
    rows = model.rows(PreferencesPane::print);
    EXPECT_FALSE(paneRow(rows, Control::resetInks)->enabled);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("RawCMYKInkMagenta"), 1.0);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("RawCMYKBlackStart"), 0.95);  // untouched
    EXPECT_FALSE(model.reset(Control::cmykBlackStart));                 // no reset button
}

// The list names the pane and the pane's first section has a heading of its
// own: the cloud pane's section says what it holds beneath the pane's name.
TEST_F(PreferencesPaneModelTest, PaneTitlesAndTheirFirstHeadings) {
    PreferencesPaneModel model(services());
    // Called before the Open With pane is read, as the other test of that pane does.
    model.refreshCandidates();
    const struct {
        PreferencesPane pane;
        std::string_view title, heading;
    } cases[] = {
        {PreferencesPane::cloud, "Cloud", "Cloud Sync"},
        {PreferencesPane::openWith, "Open With", "Open With"},
    };
    for (const auto& c : cases) {
        const auto info = std::ranges::find(preferencesPanes, c.pane, &PreferencesPaneInfo::pane);
        ASSERT_NE(info, preferencesPanes.end());
        EXPECT_EQ(info->title, c.title);
        const auto rows = model.rows(c.pane);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().kind, Kind::header);
        EXPECT_EQ(rows.front().text, c.heading);
    }
}

// The status row carries the sync state's symbol in its tint, or the busy
// flag while work runs, and the sentence that explains it follows.
// The status row shows the symbol, tint and title; the longer sentence of the
// status is left to the sidebar, so the storage row follows at once.
TEST_F(PreferencesPaneModelTest, CloudStatusRowShowsTheSymbolTintAndTitleOnly) {
    // One model serves both states; the fake's busy flag is switched between the two calls of the
    // helper.
    PreferencesPaneModel model(services());
    const auto statusRow = [&] {
        const auto rows = model.rows(PreferencesPane::cloud);
        const auto found = std::ranges::find(rows, Kind::status, &PreferenceRow::kind);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda with a
        // result does not allow.
        EXPECT_NE(found, rows.end());
        EXPECT_NE(found + 1, rows.end());
        EXPECT_FALSE(paneHasText(rows, "Nothing left to upload."));
        EXPECT_FALSE(paneHasText(rows, "photos to upload."));
        // Returns copies of the row and of the following text, because rows ends with the lambda
        // and an iterator into it would dangle.
        return std::pair(*found, (found + 1)->text);
    };
    auto [idle, next] = statusRow();
    EXPECT_EQ(idle.text, "Status");
    EXPECT_EQ(idle.detail, "Synced");
    EXPECT_EQ(idle.symbol, "checkmark.icloud");
    EXPECT_EQ(idle.tone, PreferenceTone::success);
    EXPECT_FALSE(idle.busy);
    EXPECT_EQ(next, "Storage");
    sync->busy = true;
    auto [busy, nextWhileBusy] = statusRow();
    EXPECT_EQ(busy.detail, "3 left");
    EXPECT_EQ(busy.symbol, "icloud.and.arrow.up");
    EXPECT_EQ(busy.tone, PreferenceTone::accent);
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(nextWhileBusy, "Storage");
}

// The cloud pane's warnings are orange: an account that cannot be used, the
// last error and a status that asks for attention.
TEST_F(PreferencesPaneModelTest, CloudWarningsAreOrange) {
    PreferencesPaneModel model(services());
    // Builds the pane anew on each call and returns the row by value, so each check below sees the
    // fake as it stands at that moment.
    const auto account = [&] {
        const auto rows = model.rows(PreferencesPane::cloud);
        return *std::ranges::find(rows, "Cloud account", &PreferenceRow::text);
    };
    EXPECT_EQ(account().tone, PreferenceTone::normal);
    sync->available = false;
    EXPECT_EQ(account().tone, PreferenceTone::orange);
    // The service is still unavailable at this point, but an account that is not known yet counts
    // for more: the row goes back to its normal tone instead of warning too early.
    sync->account.reset();  // not known yet
    EXPECT_EQ(account().tone, PreferenceTone::normal);
    sync->error = "The server refused 3 records (quota).";
    const auto rows = model.rows(PreferencesPane::cloud);
    const auto error = std::ranges::find(rows, *sync->error, &PreferenceRow::text);
    ASSERT_NE(error, rows.end());
    EXPECT_EQ(error->tone, PreferenceTone::orange);
    EXPECT_EQ(error->kind, Kind::caption);
}

TEST_F(PreferencesPaneModelTest, CloudSwitchShowsSyncRunningAndConfirmsBeforeTurningOn) {
    // Puts the delays below under the test's control: the half second passes when advanceAndRun is
    // called, not by waiting.
    platform::testing::TestTimeScope time;
    PreferencesPaneModel model(services());
    // Absent key with sync running: the switch says on.
    EXPECT_TRUE(paneRow(model.rows(PreferencesPane::cloud), Control::syncEnabled)->on);
    sync->enabled = false;
    auto rows = model.rows(PreferencesPane::cloud);
    EXPECT_FALSE(paneRow(rows, Control::syncEnabled)->on);
    // Pausing makes no sense while sync is off, so that switch is disabled with it.
    EXPECT_FALSE(paneRow(rows, Control::syncPaused)->enabled);
    // Switching on only asks; nothing is written.
    EXPECT_EQ(model.setToggle(Control::syncEnabled, true).error(), PreferencesActionError::cancelled);
    EXPECT_FALSE(defaults.object("BTLibrarySyncEnabled"));

    // The folder open at the confirmation is enrolled half a second later
    // with the images it listed then, though the browser has moved on.
    openFolder = platform::URL::fileURL("/photos/trip", true);
    // Builds a listing of a single image, so the enrolled file name tells which listing was used.
    const auto listed = [](const std::string& path) {
        ImageFile image;
        image.url = platform::URL::fileURL(path);
        return std::vector<ImageFile>{image};
    };
    openImages = listed("/photos/trip/a.jpg");
    PreferencesPaneModel withFolder(services());
    // Stores the choice at once and takes the folder and its images now; only the enrolment waits.
    withFolder.confirmSyncEnable();
    // The fake does not follow the stored setting, so the test plays the part of sync starting up.
    sync->enabled = true;
    EXPECT_TRUE(defaults.boolForKey("BTLibrarySyncEnabled"));
    openFolder = platform::URL::fileURL("/photos/home", true);
    openImages = listed("/photos/home/b.jpg");
    // 0.4 seconds are short of the half second and nothing may have happened. The next 0.2 bring
    // the total to 0.6, past it, and the enrolment appears with the first folder's image.
    time.advanceAndRun(0.4);
    EXPECT_TRUE(sync->calls.empty());
    time.advanceAndRun(0.2);
    EXPECT_EQ(sync->calls, std::vector<std::string>{"enroll /photos/trip a.jpg"});
    openFolder = platform::URL::fileURL("/photos/trip", true);

    // Switched off within the half second: nothing is enrolled.
    sync->calls.clear();
    withFolder.confirmSyncEnable();
    // Withdraws the confirmation while its enrolment is still waiting. Advancing a whole second
    // then shows that the waiting work checks again and does nothing; the log stays empty.
    ASSERT_TRUE(withFolder.setToggle(Control::syncEnabled, false));
    sync->enabled = false;
    time.advanceAndRun(1);
    EXPECT_TRUE(sync->calls.empty());
    EXPECT_FALSE(defaults.boolForKey("BTLibrarySyncEnabled"));

    // An excluded open folder is never enrolled, and offers no exclude button.
    sync->enabled = true;
    // The parent is listed, not the open folder itself, so this also covers exclusion by a folder
    // further up.
    sync->excluded = {"/photos"};
    withFolder.confirmSyncEnable();
    time.advanceAndRun(1);
    EXPECT_TRUE(sync->calls.empty());
    EXPECT_EQ(paneRow(withFolder.rows(PreferencesPane::cloud), Control::excludeOpenFolder), nullptr);
    sync->excluded.clear();
    EXPECT_NE(paneRow(withFolder.rows(PreferencesPane::cloud), Control::excludeOpenFolder), nullptr);
}

TEST_F(PreferencesPaneModelTest, StorageEstimateIsAskedOnceAndOnlyWithADatabase) {
    platform::testing::TestTimeScope time;
    PreferencesPaneModel model(services());
    EXPECT_TRUE(paneHasText(model.rows(PreferencesPane::cloud), "No library database yet"));
    {  // the figures are a secondary caption
        const auto rows = model.rows(PreferencesPane::cloud);
        const auto storage = std::ranges::find(rows, std::string("Storage"), &PreferenceRow::text);
        ASSERT_NE(storage, rows.end());
        EXPECT_EQ(storage->tone, PreferenceTone::secondary);
    }
    // Without a database there is nothing to measure: the request is ignored and its button is
    // disabled.
    model.refreshEstimate();
    EXPECT_TRUE(sync->calls.empty());
    EXPECT_FALSE(paneRow(model.rows(PreferencesPane::cloud), Control::refreshEstimate)->enabled);

    sync->database = true;
    EXPECT_TRUE(paneHasText(model.rows(PreferencesPane::cloud), "Not measured"));
    // Three requests follow, two direct and one from the status turning idle. The fake holds the
    // first one open, so the other two fall into a running measurement and the log keeps a single
    // entry.
    model.refreshEstimate();
    model.refreshEstimate();
    model.syncStatusChanged(true);  // into idle while one runs: not again
    EXPECT_EQ(sync->calls, std::vector<std::string>{"estimate"});
    EXPECT_TRUE(paneHasText(model.rows(PreferencesPane::cloud), "Measuring…"));
    sync->pendingEstimate({.folders = 2, .assets = 30, .uploadedProxies = 5});
    auto rows = model.rows(PreferencesPane::cloud);
    EXPECT_TRUE(paneHasText(rows, "2 folders, 30 photos enrolled"));
    EXPECT_TRUE(paneHasText(rows, "(0.0 of 4 per photo)"));
    model.syncStatusChanged(true);  // idle to idle: nothing
    // A new measurement needs a change from busy to idle. The call before this one reported idle
    // after idle and was ignored; false and then true make the change, and the second estimate is
    // logged.
    model.syncStatusChanged(false);
    model.syncStatusChanged(true);
    EXPECT_EQ(sync->calls.size(), 2u);
    // An estimate of zeros still gives a sentence about the cloud instead of an empty text.
    EXPECT_NE(storageLines({}).find("metadata records only"), std::string::npos);
    LibraryStorageEstimate one;
    // One folder and one photo need the singular in both words.
    one.folders = 1;
    one.assets = 1;
    EXPECT_TRUE(storageLines(one).starts_with("1 folder, 1 photo enrolled\n")) << storageLines(one);
}

// Thumbnails do go up from the computers with folders: one without any keeps
// its four lines, its database among them, and says it has no folders to
// upload from, not that this build uploads none.
TEST_F(PreferencesPaneModelTest, AComputerWithoutFoldersSaysItUploadsNothingOfItsOwn) {
    platform::testing::TestTimeScope time;
    // Set before the refresh, which would otherwise be ignored and leave no callback to answer.
    sync->database = true;
    PreferencesPaneModel model(services());
    model.refreshEstimate();
    // Every other figure stays at zero: no folders and no photos, yet a local store with a size.
    // The pane must go by the database being there, not by the counts.
    sync->pendingEstimate({.localStoreBytes = 65536});
    const auto rows = model.rows(PreferencesPane::cloud);
    EXPECT_TRUE(paneHasText(rows, "0 folders, 0 photos enrolled"));
    EXPECT_TRUE(paneHasText(rows, "Originals on disk: "));
    EXPECT_TRUE(paneHasText(rows, "In the cloud: metadata records only"));
    EXPECT_TRUE(paneHasText(rows,
                            "This computer has no synced folders, so it uploads nothing of "
                            "its own."));
    EXPECT_TRUE(paneHasText(rows, "Local database: "));
    EXPECT_FALSE(paneHasText(rows, "No library database yet"));
    EXPECT_FALSE(paneHasText(rows, "not uploaded by this build"));
}

TEST_F(PreferencesPaneModelTest, ConfirmationSummarisesTheOpenFolderAsMeasurementsArrive) {
    platform::testing::TestTimeScope time;
    using Image = SyncEnableConfirmation::Image;
    // Real files are needed because the sidecars' sizes are read from disk. The flag of each image
    // says whether it has a sidecar; the size comes later.
    const auto folderPath = platform::testing::makeScratchFolder("trip");
    std::ofstream(folderPath / "a.jpg") << "a";
    // 1500 bytes are 1.5 KB in units of a thousand and are shown as "2 KB". With units of 1024 the
    // result would round to 1.
    std::ofstream(folderPath / "a.xmp") << std::string(1500, 'x');
    std::ofstream(folderPath / "b.jpg") << "b";
    const auto folderURL = platform::URL::fileURL(folderPath.string(), true);
    const std::vector<Image> images{
        {platform::URL::fileURL((folderPath / "a.jpg").string()), true},
        {platform::URL::fileURL((folderPath / "b.jpg").string()), false}};

    EXPECT_EQ(SyncEnableConfirmation(sync, std::nullopt, {}).folderSummary(),
              "Every folder you browse from now on joins your cloud library, starting with the "
              "next one you open.");
    // Excludes the parent, so the summary has to recognise a folder that is covered but not itself
    // listed.
    sync->excluded = {folderPath.parent_path().string()};
    EXPECT_NE(SyncEnableConfirmation(sync, folderURL, images).folderSummary().find("is on the excluded list"),
              std::string::npos);
    sync->excluded.clear();
    // The second image has no sidecar, so the sentence ends after the count and uses the singular.
    EXPECT_TRUE(SyncEnableConfirmation(sync, folderURL, {images[1]})
                    .folderSummary()
                    .ends_with(": 1 photo."));

    sync->database = true;
    SyncEnableConfirmation confirmation(sync, folderURL, images);
    int changes = 0;
    // Starts the measurements and registers the callback for their results. The summary is usable
    // at once: right after this call it has the counts but not yet the sidecar size.
    confirmation.start([&] { ++changes; });
    EXPECT_TRUE(confirmation.folderSummary().ends_with("2 photos, 1 with an XMP sidecar."));
    time.runUntilIdle();
    EXPECT_TRUE(confirmation.folderSummary().ends_with(
        "2 photos, 1 with an XMP sidecar (2 KB of sidecar text)."))
        << confirmation.folderSummary();
    // An earlier database without folders or photos says nothing.
    ASSERT_TRUE(sync->pendingEstimate);
    sync->pendingEstimate({});
    EXPECT_EQ(confirmation.bullets().size(), 5u);
    // What goes up after each record, as library sync attaches it.
    EXPECT_EQ(confirmation.bullets()[2],
              "Right after each record: its thumbnails and a preview of up to 2048 pixels, the "
              "mask of a masked photo, and a sidecar over 512 KB as a file of its own.");
    // The originals: sent only when another computer asks for one.
    EXPECT_TRUE(confirmation.bullets()[1].ends_with(originalsStayText()))
        << confirmation.bullets()[1];
    // One change came from the measured sidecars, the other from the storage estimate answered
    // above.
    EXPECT_EQ(changes, 2);
    sync->available = false;
    ASSERT_TRUE(confirmation.accountWarning());
    EXPECT_TRUE(confirmation.accountWarning()->ends_with(cloudAccountSetupText()));
    sync->available = true;
    EXPECT_FALSE(confirmation.accountWarning());
    sync->account.reset();  // not known yet
    // An unknown account warns here, unlike the row in the cloud pane, which stays in its normal
    // tone until the answer is known.
    EXPECT_TRUE(confirmation.accountWarning());
    EXPECT_NE(confirmation.bullets()[3].find("checking…"), std::string::npos);
}

// A count under a kilobyte names its unit in the session's language; the
// larger units are the same in both.
TEST_F(PreferencesPaneModelTest, ByteCountsNameTheirUnitInTheSessionsLanguage) {
    struct Case {
        const char* language;
        std::int64_t bytes;
        const char* shown;
    };
    for (const Case& c : {Case{"en", 619, "619 bytes"}, Case{"it_IT", 619, "619 byte"},
                          Case{"it_IT", 2'000, "2 KB"}, Case{"it_IT", 16'800'000, "16.8 MB"}}) {
        // The language is process-wide. Each round clears it, registers the translations and then
        // selects the language; the reset after the loop keeps the last one from reaching other
        // tests.
        platform::L10n::resetForTesting();
        PreferencesTexts::registerTranslations();
        platform::L10n::setLanguage(c.language);
        EXPECT_EQ(formattedByteCount(c.bytes), c.shown) << c.language;
    }
    platform::L10n::resetForTesting();
}

TEST_F(PreferencesPaneModelTest, PublishingSectionFollowsTheContentFilter) {
    struct Case {
        std::optional<ContentFilterUnavailable> reason;
        std::string status, sentence, symbol;
        PreferenceTone tone;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "Content filter: active", "", "checkmark.shield.fill",
              PreferenceTone::success},
             {ContentFilterUnavailable::notEntitled,
              "Content filter: not available — publishing is disabled", "no model here",
              "exclamationmark.shield.fill", PreferenceTone::orange},
             {ContentFilterUnavailable::analysisDisabled,
              "Content filter: not available — publishing is disabled", "switched off",
              "exclamationmark.shield.fill", PreferenceTone::orange}}) {
        // Set before the model of this round is built. An empty reason stands for the active
        // filter, which has a status line but no explaining sentence.
        filter = c.reason;
        const auto rows = PreferencesPaneModel(services()).rows(PreferencesPane::cloud);
        // The status line: its shield drawn before the text.
        const auto status = std::ranges::find(rows, c.status, &PreferenceRow::text);
        ASSERT_NE(status, rows.end()) << c.status;
        EXPECT_EQ(status->symbol, c.symbol);
        EXPECT_EQ(status->symbolTone, c.tone);
        EXPECT_EQ(status->tone, PreferenceTone::normal);  // only the shield is coloured
        // The active case has an empty sentence. An empty text is found in any row, so checking it
        // would prove nothing.
        if (!c.sentence.empty()) {
            EXPECT_TRUE(paneHasText(rows, c.sentence));
        }
        EXPECT_TRUE(paneHasText(rows, "Before anything is published"));
        EXPECT_EQ(paneRow(rows, Control::contentFilterEnabled)->on, true);  // on when never set
    }
    // The switch the "switched off" sentence names is stored under the
    // classifier's own key.
    PreferencesPaneModel model(services());
    // Turning the filter off must reach the key that the analyzer itself reads; under a key of its
    // own the switch would change the pane and nothing else.
    ASSERT_TRUE(model.setToggle(Control::contentFilterEnabled, false));
    EXPECT_EQ(defaults.value(platform::SensitivityAnalyzer::enabledKey), false);
    EXPECT_FALSE(paneRow(model.rows(PreferencesPane::cloud), Control::contentFilterEnabled)->on);
}

TEST_F(PreferencesPaneModelTest, FoldersShowLocksAndTheEmptyCases) {
    PreferencesPaneModel model(services());
    auto rows = model.rows(PreferencesPane::folders);
    // Row 0 is not looked at; row 1 is the last folder. Without one it is a plain labelled row
    // reading "none", and with one it becomes a location row.
    EXPECT_EQ(rows[1].kind, Kind::labelled);
    EXPECT_EQ(rows[1].detail, "none");
    EXPECT_TRUE(paneHasText(rows, "No favourites in the sidebar yet."));

    // Changed after the model was built and without a refresh, so the pane must read both from its
    // services each time.
    lastFolder = "/ok/last";
    favorites = {platform::URL::fileURL("/gone/Trip", true)};
    rows = model.rows(PreferencesPane::folders);
    EXPECT_EQ(rows[1].kind, Kind::location);
    EXPECT_EQ(rows[1].tone, PreferenceTone::normal);
    EXPECT_EQ(rows[2].text, "Trip");
    // "/gone/Trip" fails the fixture's readability rule, so the favourite is kept in the list
    // under its last path component but marked as missing.
    EXPECT_EQ(rows[2].tone, PreferenceTone::warning);
    EXPECT_EQ(rows[2].trailing, "missing");
    EXPECT_FALSE(paneHasText(rows, "Grant Access"));
    EXPECT_TRUE(paneHasText(rows, "/data/Mossgardener"));
}

TEST_F(PreferencesPaneModelTest, OpenWithOffersCandidatesAndRefusesWhatIsNoApplication) {
    // The choices live in the process-wide store, not in the fixture's. Each family has two keys,
    // an identifier and a path, and both are removed so that the test starts without a choice.
    for (const auto& family : openWithFamilies) {
        const std::string key = "BTOpenWith." + std::string(family.rawValue);
        platform::UserDefaults::standard().removeObject(key);
        platform::UserDefaults::standard().removeObject(key + ".path");
    }
    OpenWithPreferences::applicationsChanged();
    // The fixture's lists are filled before refreshCandidates, after which the menus are read. The
    // vector family gets none, to show a menu without applications.
    familyWithoutCandidates = OpenWithFamily::vector;
    candidates = {{platform::URL::fileURL("/usr/share/applications/viewer.desktop"),
                   "viewer.desktop", "Viewer"}};
    PreferencesPaneModel model(services());
    model.refreshCandidates();
    auto rows = model.rows(PreferencesPane::openWith);
    // A headed section of the six families in their order, then the note.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().kind, Kind::header);
    EXPECT_EQ(rows.front().text, "Open With");
    EXPECT_EQ(rows[1].control, Control::openWithImages);
    EXPECT_EQ(rows[6].control, Control::openWithLayered);
    EXPECT_EQ(rows.back().kind, Kind::caption);
    EXPECT_EQ(rows.back().text,
              "A double-click in the grid — and the \"Open With\" item in the contextual menu — "
              "hands the file to the application chosen here. \"System Default\" means whatever "
              "the file manager would use. \"Quillmarsh\" opens the built-in editor, which is "
              "where RAW files go unless you say otherwise; it handles TIFF, JPEG and HEIC too. "
              "The choice is remembered as the application's identifier, so it survives the app "
              "being moved or updated.");
    const auto* images = paneRow(rows, Control::openWithImages);
    using Label = PreferenceRow::MenuLabel;
    EXPECT_EQ(images->options,
              (std::vector<std::string>{"System Default", "Quillmarsh", "Viewer", "Other…"}));
    // Separators before the candidates and before "Other…"; no item is checked,
    // the label shows the choice.
    EXPECT_EQ(images->separatorsBefore, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(images->selected, std::nullopt);
    EXPECT_EQ(images->menuLabel, (Label{"System Default", std::nullopt, Label::Symbol::systemDefault}));
    // Each option shows its application's icon: none for the default and "Other…".
    ASSERT_EQ(images->optionApplications.size(), images->options.size());
    EXPECT_EQ(images->optionApplications[0], std::nullopt);
    EXPECT_EQ(images->optionApplications[2], candidates[0].url);
    EXPECT_EQ(images->optionApplications[3], std::nullopt);
    const auto* raw = paneRow(rows, Control::openWithRaw);
    EXPECT_EQ(raw->menuLabel->text, "Quillmarsh");
    EXPECT_EQ(raw->menuLabel->symbol, Label::Symbol::thisApplication);
    // Three entries: "System Default", "Viewer" and "Other…".
    EXPECT_EQ(paneRow(rows, Control::openWithPdf)->options.size(), 3u);  // no Quillmarsh

    // Entry 2 is the viewer, after "System Default" and "Quillmarsh". Both its identifier and its
    // path are stored.
    ASSERT_TRUE(model.choose(Control::openWithImages, 2));
    EXPECT_EQ(OpenWithPreferences::choice(OpenWithFamily::images),
              OpenWithChoice(OpenWithApplication{"viewer.desktop",
                                                 "/usr/share/applications/viewer.desktop"}));
    // The viewer's entry is not installed here: the label says so and the
    // stored choice stays.
    EXPECT_EQ(paneRow(model.rows(PreferencesPane::openWith), Control::openWithImages)->menuLabel,
              (Label{"Not installed", std::nullopt, Label::Symbol::notInstalled}));

    const auto folder = platform::testing::makeScratchFolder("other");
    const auto script = folder / "tool";
    const auto plain = folder / "notes.txt";
    const auto entry = folder / "evil.desktop";
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before the model inspects them.
    std::ofstream(script) << "#!/bin/sh\n";
    std::ofstream(plain) << "text";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Evil\nExec=/bin/true\n";
    ::chmod(script.c_str(), 0755);
    // The text file is not executable and the desktop entry is not a program itself; both are
    // refused. The check after them makes sure that a refusal leaves no half-stored choice behind.
    EXPECT_FALSE(model.chooseOtherApplication(OpenWithFamily::pdf, plain.string()));
    EXPECT_FALSE(model.chooseOtherApplication(OpenWithFamily::pdf, entry.string()));
    EXPECT_FALSE(OpenWithPreferences::hasExplicitChoice(OpenWithFamily::pdf));
    // A program picked by path has no identifier, so just the path is stored.
    ASSERT_TRUE(model.chooseOtherApplication(OpenWithFamily::pdf, script.string()));
    EXPECT_EQ(OpenWithPreferences::choice(OpenWithFamily::pdf),
              OpenWithChoice(OpenWithApplication{std::nullopt, script.string()}));
    // The chosen program joins the family's candidates for the pane's life,
    // and once only.
    ASSERT_TRUE(model.chooseOtherApplication(OpenWithFamily::pdf, script.string()));
    rows = model.rows(PreferencesPane::openWith);
    const auto* pdf = paneRow(rows, Control::openWithPdf);
    // The chosen program stands once, before the viewer, though it was picked twice. The
    // separators follow from this order: one before "tool" at index 1 and one before "Other…" at
    // index 3.
    EXPECT_EQ(pdf->options, (std::vector<std::string>{"System Default", "tool", "Viewer", "Other…"}));
    EXPECT_EQ(pdf->optionApplications[1], platform::URL::fileURL(script.string()));
    EXPECT_EQ(pdf->separatorsBefore, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(pdf->menuLabel->application, platform::URL::fileURL(script.string()));
    // The label shows the program's own icon, so none of the built-in symbols is used.
    EXPECT_EQ(pdf->menuLabel->symbol, Label::Symbol::none);
    // A family without candidates has only the separator before "Other…".
    EXPECT_EQ(paneRow(rows, Control::openWithVector)->separatorsBefore,
              (std::vector<std::size_t>{1}));
    // Removes the choices made above from the shared store, so that later tests in the same
    // process do not find them.
    for (const auto& family : openWithFamilies) {
        const std::string key = "BTOpenWith." + std::string(family.rawValue);
        platform::UserDefaults::standard().removeObject(key);
        platform::UserDefaults::standard().removeObject(key + ".path");
    }
    OpenWithPreferences::applicationsChanged();
}

TEST_F(PreferencesPaneModelTest, PluginScanRunsOffTheMainThreadAndKeepsTheOldReport) {
    // Gives the test control over the background work: the scan's result is delivered by
    // runUntilIdle, not at some moment in between.
    platform::testing::TestTimeScope time;
    PreferencesPaneModel model(services());
    auto rows = model.rows(PreferencesPane::plugins);
    EXPECT_EQ(rows.size(), 2u);  // the button and the caption
    int finished = 0;
    // True means that the scan was started, not that it is done. The callback counts completions,
    // and until then the button is disabled and a second request gets false.
    ASSERT_TRUE(model.scanPlugins([&] { ++finished; }));
    EXPECT_TRUE(model.pluginsScanning());
    EXPECT_FALSE(paneRow(model.rows(PreferencesPane::plugins), Control::scanPlugins)->enabled);
    EXPECT_FALSE(model.scanPlugins({}));  // one at a time
    time.runUntilIdle();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(model.pluginsScanning());
    rows = model.rows(PreferencesPane::plugins);
    // The report takes the place right after the button. Its detail is the text returned by the
    // scan service.
    EXPECT_EQ(rows[1].kind, Kind::report);
    EXPECT_EQ(rows[1].detail, "1 plugin");
}

}  // namespace
}  // namespace quillmarsh
