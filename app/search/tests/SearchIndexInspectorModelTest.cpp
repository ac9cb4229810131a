#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexInspectorModel.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchTexts.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

IndexedImage indexedRow() {
    IndexedImage row;
    row.available = true;
    row.stages.rawValue = SearchStage::meta;
    row.fileMTime = 100;
    row.fileSize = 10;
    return row;
}

// An indexer that is on, up to date and holds nothing back; no sidecars.
SearchIndexInspectorModel::Collaborators steadyIndexer() {
    auto c = SearchIndexInspectorModel::Collaborators::standard();
    c.progress = [] { return SearchIndexer::Progress{}; };
    c.indexingEnabled = [] { return true; };
    c.volumeMissing = [](const std::string&) { return false; };
    c.sidecarMTime = [](const std::string&) { return 0.0; };
    c.pump = {[] { return false; }, [] { return true; }, {}};
    return c;
}

InspectorSnapshot onDisk(std::optional<IndexedImage> row) {
    InspectorSnapshot s;
    s.row = std::move(row);
    s.fileExists = true;
    s.diskMTime = 100;
    s.diskSize = 10;
    return s;
}

TEST(SearchIndexInspectorModelTest, IndexStateFollowsTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        std::function<void(InspectorSnapshot&)> change;
        IndexState state;
    };
    for (const auto& c : std::vector<Case>{
             {"indexed", [](auto&) {}, IndexState::indexed},
             {"no row", [](auto& s) { s.row.reset(); }, IndexState::notIndexed},
             {"no row, volume gone",
              [](auto& s) {
                  s.row.reset();
                  s.volumeMissing = true;
              },
              IndexState::unavailable},
             {"error beats a missing volume",
              [](auto& s) {
                  s.row->error = "bad";
                  s.volumeMissing = true;
              },
              IndexState::error},
             {"switched off", [](auto& s) { s.row->available = false; }, IndexState::unavailable},
             {"deleted", [](auto& s) { s.fileExists = false; }, IndexState::fileMissing},
             {"no metadata yet", [](auto& s) { s.row->stages.rawValue = 0; }, IndexState::queued},
             {"one second apart", [](auto& s) { s.diskMTime = 101; }, IndexState::indexed},
             {"1.5 seconds apart", [](auto& s) { s.diskMTime = 101.5; }, IndexState::stale},
             {"other size", [](auto& s) { s.diskSize = 11; }, IndexState::stale},
             {"sidecar appeared", [](auto& s) { s.sidecarMTime = 50; }, IndexState::stale},
             {"sidecar gone", [](auto& s) { s.row->sidecarMTime = 50; }, IndexState::stale},
         }) {
        SCOPED_TRACE(c.name);
        auto s = onDisk(indexedRow());
        c.change(s);
        EXPECT_EQ(indexState(s), c.state);
    }
    EXPECT_EQ(indexState(std::nullopt), IndexState::reading);
    EXPECT_EQ(look(IndexState::reading).title, "Reading the index…");
    EXPECT_EQ(look(IndexState::error).symbol, "exclamationmark.triangle.fill");
}

TEST(SearchIndexInspectorModelTest, StageRowsTellDoneOffQueuedAndWhereVisionCameFrom) {
    SearchIndexer::Progress progress;
    progress.visionEnabled = false;
    auto statuses = [&](const std::optional<InspectorSnapshot>& s, bool people) {
        std::vector<std::string> out;
        for (const auto& row : stageRows(s, progress, people)) out.push_back(row.status);
        return out;
    };
    EXPECT_EQ(statuses(std::nullopt, false),
              (std::vector<std::string>{"—", "off", "off", "not yet"}));
    progress.visionEnabled = true;
    progress.peopleEnabled = true;
    auto row = indexedRow();
    row.stages.rawValue = SearchStage::meta | SearchStage::vision | SearchStage::ocr;
    row.visionVersion = 1;
    row.visionDevice = "studio";
    EXPECT_EQ(statuses(onDisk(row), true),
              (std::vector<std::string>{"done", "done (from the cloud, studio)",
                                        "done (from the cloud, studio)", "queued", "not yet"}));
    progress.visionEnabled = false;
    const auto rows = stageRows(onDisk(row), progress, false);
    EXPECT_EQ(rows[1].status, "done (from the cloud, studio)");
    EXPECT_EQ(rows[1].titleColour, InspectorColour::secondary);
}

// A photo read for its text alone, where the picture models cannot run, is
// not shown as analysed for objects and scenes; once they run it is queued.
TEST(SearchIndexInspectorModelTest, VisionIsNotDoneWhereThePictureModelsCannotRun) {
    SearchIndexer::Progress progress;
    progress.analysisModelsAvailable = false;
    auto row = indexedRow();
    row.stages.rawValue = SearchStage::meta | SearchStage::vision | SearchStage::ocr;
    row.visionVersion = currentVisionVersion;
    row.visionPartial = true;
    auto rows = stageRows(onDisk(row), progress, false);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].status, "not available: the picture models cannot run");
    EXPECT_EQ(rows[1].symbol, "exclamationmark.triangle");
    EXPECT_EQ(rows[1].colour, InspectorColour::orange);
    EXPECT_EQ(rows[2].status, "done");  // its text was read
    progress.analysisModelsAvailable = true;
    rows = stageRows(onDisk(row), progress, true);
    EXPECT_EQ(rows[1].status, "queued");
    row.visionPartial = false;
    EXPECT_EQ(stageRows(onDisk(row), progress, true)[1].status, "done");
}

TEST(SearchIndexInspectorModelTest, StatusBlockCountsTheWholeIndexAndDimsVisionWhenItIsOff) {
    using C = InspectorColour;
    struct Case {
        const char* name;
        SearchIndexer::Progress progress;
        C indexSymbol;
        C visionSymbol;
        double visionOpacity;
        C visionCounter;
        const char* visionStatus;
    };
    const auto progress = [](std::int64_t done, std::int64_t vision, bool pass, bool on) {
        SearchIndexer::Progress p;
        p.available = 10;
        p.done = done;
        p.visionDone = vision;
        p.isVisionPass = pass;
        p.visionEnabled = on;
        return p;
    };
    for (const auto& c : std::vector<Case>{
             {"behind", progress(4, 2, false, true), C::orange, C::orange, 1.0, C::primary,
              "after the metadata pass"},
             {"analysing", progress(10, 2, true, true), C::secondary, C::orange, 1.0, C::primary,
              "analyzing…"},
             {"up to date", progress(10, 10, false, true), C::secondary, C::secondary, 1.0,
              C::primary, "up to date"},
             {"vision off", progress(10, 2, true, false), C::secondary, C::secondary, 0.6,
              C::secondary, "analysis off"},
         }) {
        SCOPED_TRACE(c.name);
        const auto lines = statusLines(c.progress, std::nullopt);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].symbol, "magnifyingglass.circle");
        EXPECT_EQ(lines[0].colour, c.indexSymbol);
        EXPECT_EQ(lines[0].symbolOpacity, 1.0);
        EXPECT_EQ(lines[0].counterColour, C::primary);
        EXPECT_EQ(lines[0].counter, "Index: " + std::to_string(c.progress.done) + " / 10 files");
        EXPECT_EQ(lines[0].status, "…");
        EXPECT_EQ(lines[1].symbol, "eye.circle");
        EXPECT_EQ(lines[1].colour, c.visionSymbol);
        EXPECT_EQ(lines[1].symbolOpacity, c.visionOpacity);
        EXPECT_EQ(lines[1].counterColour, c.visionCounter);
        EXPECT_EQ(lines[1].counter,
                  "Vision: " + std::to_string(c.progress.visionDone) + " / 10 files");
        EXPECT_EQ(lines[1].status, c.visionStatus);
    }
    InspectorSnapshot loaded;
    loaded.pumpReason = "idle";
    EXPECT_EQ(statusLines(progress(4, 2, false, true), loaded)[0].status, "idle");
}

TEST(SearchIndexInspectorModelTest, PassStateAndSmallTexts) {
    PumpConditions busy{[] { return true; }, [] { return false; }, {}};
    PumpConditions free{[] { return false; }, [] { return true; }, {}};
    PumpConditions working{[] { return false; }, [] { return false; }, {}};
    EXPECT_EQ(pumpReason(false, true, 5, true, free), "indexing off");
    EXPECT_EQ(pumpReason(true, true, 5, true, free), "analyzing…");
    EXPECT_EQ(pumpReason(true, true, 5, false, free), "indexing…");
    EXPECT_EQ(pumpReason(true, false, 0, false, busy), "up to date");
    EXPECT_EQ(pumpReason(true, false, 3, false, busy), "paused: the grid is still loading");
    EXPECT_EQ(pumpReason(true, false, 3, false, free), "idle");
    EXPECT_EQ(pumpReason(true, false, 3, false, working), "paused: you are using the app");
    // Heat holds the pass back before the grid's work and the user do, never
    // a running or finished pass.
    PumpConditions hot{[] { return true; }, [] { return false; }, [] { return true; }};
    PumpConditions cool{[] { return false; }, [] { return true; }, [] { return false; }};
    EXPECT_EQ(pumpReason(true, false, 3, false, hot), "paused: thermal");
    EXPECT_EQ(pumpReason(true, false, 0, false, hot), "up to date");
    EXPECT_EQ(pumpReason(true, true, 3, false, hot), "indexing…");
    EXPECT_EQ(pumpReason(true, false, 3, false, cool), "idle");

    EXPECT_EQ(fileNameWords("IMG_2041 (copy)"), (std::vector<std::string>{"IMG", "2041", "copy"}));
    EXPECT_TRUE(fileNameWords("_-. ()[]#+&,").empty());
    EXPECT_EQ(monthName(1), "january");
    EXPECT_FALSE(monthName(0));
    EXPECT_FALSE(monthName(13));
    EXPECT_EQ(diskVersusIndex(std::nullopt, std::nullopt), "—");
    EXPECT_EQ(diskVersusIndex("5", "5"), "5");
    EXPECT_EQ(diskVersusIndex("5", "4"), "5  (disk) ≠ 4  (index)");
    SearchTexts::registerTranslations();
    for (const auto& [faces, english, italian] : {std::tuple{0, "0 faces", "0 volti"},
                                                  {1, "1 face", "1 volto"},
                                                  {2, "2 faces", "2 volti"}}) {
        platform::L10n::setLanguage("en");
        EXPECT_EQ(faceCountText(faces), english);
        platform::L10n::setLanguage("it_IT");
        EXPECT_EQ(faceCountText(faces), italian);
    }
    platform::L10n::resetForTesting();
    EXPECT_EQ(WordChip("a", "b").id, "a|b");
    EXPECT_NE(WordChip("a", "a").id, WordChip("a").id);
}

TEST(SearchIndexInspectorModelTest, ChipsFlowInLeftAlignedLines) {
    ChipFlow flow;
    const std::vector<ChipFlow::Size> five(5, {60, 20});
    const auto size = flow.sizeThatFits(five, 200);
    EXPECT_DOUBLE_EQ(size.width, 190);
    EXPECT_DOUBLE_EQ(size.height, 45);
    EXPECT_DOUBLE_EQ(flow.sizeThatFits(five, 1e9).width, 320);
    const auto points = flow.place({{60, 18}, {300, 22}, {60, 22}}, 200);
    EXPECT_DOUBLE_EQ(points[1].x, 0);
    EXPECT_DOUBLE_EQ(points[1].y, 23);
    EXPECT_DOUBLE_EQ(points[2].y, 50);
    EXPECT_DOUBLE_EQ(flow.sizeThatFits({}, 200).height, 0);
}

TEST(SearchIndexInspectorModelTest, WordGroupsListWhatTheIndexMatches) {
    auto row = indexedRow();
    row.name = "IMG_2041 (copy).jpg";
    row.stem = "IMG_2041 (copy)";
    row.kind = "jpeg";
    row.ext = "jpg";
    row.keywordsText = "mare · spiaggia";
    row.cameraModel = "Canon EOS R5";
    row.year = 2024;
    row.month = 7;
    row.hour = 22;
    row.rating = 7;
    row.width = 4000;
    row.height = 6000;
    row.aperture = 2.8;
    row.ocrText = "Via ROMA, via 12 — «Torino» l’acqua… dell'Arno";
    auto snapshot = onDisk(row);
    snapshot.tags = {{"dog", 0.9, "vision", {}}, {"dog", 0.5, "cloud", {}}};
    std::map<std::string, std::vector<std::string>> terms;
    for (const auto& group : wordGroups(snapshot, std::nullopt))
        for (const auto& chip : group.chips) terms[group.id].push_back(chip.term.value_or("·"));
    EXPECT_EQ(terms["name"], (std::vector<std::string>{"IMG_2041 (copy).jpg", "IMG_2041 (copy)",
                                                       "IMG", "2041", "copy"}));
    EXPECT_EQ(terms["keywords"], (std::vector<std::string>{"mare", "spiaggia"}));
    EXPECT_EQ(terms["gear"], std::vector<std::string>{"canon eos r5"});
    EXPECT_EQ(terms["date"], (std::vector<std::string>{"2024", "july", "night"}));
    EXPECT_EQ(terms["rating"], std::vector<std::string>{"★★★★★"});
    EXPECT_EQ(terms["orientation"], std::vector<std::string>{"portrait"});
    EXPECT_EQ(terms["kind"], (std::vector<std::string>{"jpeg", "jpg"}));
    EXPECT_EQ(terms["size"], (std::vector<std::string>{"·", "·", "f/2.8"}));
    EXPECT_EQ(terms["vision"], std::vector<std::string>{"dog"});
    EXPECT_EQ(terms["ocr"],
              (std::vector<std::string>{"via", "roma", "torino", "acqua", "dell", "arno"}));
    const auto bare = wordGroups(std::nullopt, std::string("/p/Beach.HEIC"));
    EXPECT_EQ(bare.size(), 11u);
    EXPECT_EQ(bare[0].chips.size(), 2u);
    EXPECT_EQ(bare[6].chips[0].label, "heic");
    EXPECT_TRUE(bare[10].notYet);

    snapshot.tags.push_back({"cat", 0.4, "vision", {}});
    const auto named = wordGroups(snapshot, std::nullopt, [](const std::string& label) {
        return label == "dog" ? std::vector<std::string>{"cane", "perro"}
                              : std::vector<std::string>{};
    });
    std::vector<std::pair<std::string, std::string>> chips;
    for (const auto& chip : named[8].chips) chips.emplace_back(chip.label, *chip.term);
    EXPECT_EQ(chips, (std::vector<std::pair<std::string, std::string>>{
                         {"dog · cane · perro", "dog"}, {"cat", "cat"}}));
    EXPECT_EQ(named[8].chips[0].id, "dog · cane · perro|dog");
}

TEST(SearchIndexInspectorModelTest, TheHourBecomesItsTimeOfDayWord) {
    for (const auto& [hour, word] : std::vector<std::pair<int, const char*>>{
             {0, "night"},
             {4, "night"},
             {5, "morning"},
             {11, "morning"},
             {12, "afternoon"},
             {17, "afternoon"},
             {18, "evening"},
             {21, "evening"},
             {22, "night"},
             {23, "night"},
             {24, nullptr},
             {-1, nullptr},
         }) {
        SCOPED_TRACE(hour);
        auto row = indexedRow();
        row.hour = hour;
        const auto date = wordGroups(onDisk(row), std::nullopt)[3];
        if (word) {
            ASSERT_EQ(date.chips.size(), 1u);
            EXPECT_EQ(date.chips[0].term, word);
        } else {
            EXPECT_TRUE(date.chips.empty());
        }
    }
}

TEST(SearchIndexInspectorModelTest, DebugDumpListsTheRowOrSaysItIsMissing) {
    SearchIndexer::Progress progress;
    progress.done = 3;
    progress.available = 5;
    const auto missing = debugDump(std::nullopt, "/p/Beach.jpg", progress);
    EXPECT_EQ(missing,
              "Quillmarsh — search index debug\nselected: /p/Beach.jpg\nindex: 3/5 · ?\n"
              "row: NOT IN THE INDEX\nterms: Beach.jpg · Beach · jpeg · jpg");
    auto row = indexedRow();
    row.id = 7;
    row.stages.rawValue = 0x13;
    row.aperture = 2.8;
    row.focalMM = 50;
    auto snapshot = onDisk(row);
    snapshot.pumpReason = "idle";
    snapshot.tags = {{"dog", 0.876, "vision", {}}};
    const auto dump = debugDump(snapshot, "/p/x.jpg", progress);
    for (const char* line :
         {"\nindex: 3/5 · idle\n", "\nstate: Indexed\n", "\nid=7 available=1 stages=0x13\n",
          " aperture=2.8 ", " focal=50.0\n", "\ntags=dog:0.88\n",
          "\nvision_device=(this computer)\n", "file_mtime=100.0 "})
        EXPECT_NE(dump.find(line), std::string::npos) << line;
}

TEST(SearchIndexInspectorModelTest, DebugRowsWarnWhereTheDiskDiffersFromTheIndex) {
    auto row = indexedRow();
    row.sidecarMTime = 50;
    auto snapshot = onDisk(row);
    snapshot.diskSize = 12;
    std::map<std::string, DebugRow> rows;
    for (auto& r : debugRows(snapshot, "/p/x.jpg")) rows[r.key] = r;
    EXPECT_FALSE(rows["file_mtime"].warn);
    EXPECT_TRUE(rows["file_size"].warn);
    EXPECT_EQ(rows["file_size"].value, "12 bytes  (disk) ≠ 10 bytes  (index)");
    snapshot.diskSize = 1;  // the platform's byte counts, "1 byte" in the singular
    for (auto& r : debugRows(snapshot, "/p/x.jpg")) rows[r.key] = r;
    EXPECT_EQ(rows["file_size"].value, "1 byte  (disk) ≠ 10 bytes  (index)");
    EXPECT_TRUE(rows["sidecar_mtime"].warn);
    EXPECT_TRUE(rows["sidecar_mtime"].value.starts_with("—  (disk) ≠ "));
    EXPECT_EQ(rows["root_path"].value, "—");
    // A file time of 0 is a date; only a sidecar time of 0 means none.
    row.fileMTime = 0;
    auto epoch = onDisk(row);
    epoch.diskMTime = 0;
    for (auto& r : debugRows(epoch, "/p/x.jpg")) rows[r.key] = r;
    EXPECT_EQ(rows["file_mtime"].value, inspectorDate(platform::Date::fromUnixTime(0)));
    const auto missing = debugRows(std::nullopt, "/p/x.jpg");
    EXPECT_EQ(missing[1].value, "/p/x.jpg");
    EXPECT_EQ(missing[5].value, "—");
}

TEST(SearchIndexInspectorModelTest, ProgressReloadsAtMostOnceASecondAndKeepTheSelection) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("inspector");
    SearchIndex index(folder / "search.sqlite");
    const auto a = (folder / "a.jpg").string();
    const auto b = (folder / "b.jpg").string();
    std::ofstream(a) << "x";
    index.upsertTouched({{a, folder.string(), 1, 1}});
    std::optional<std::string> selected = a;
    int loads = 0;
    auto c = steadyIndexer();
    c.index = [&]() -> SearchIndex& {
        ++loads;
        return index;
    };
    c.selectedPath = [&] { return selected; };
    SearchIndexInspectorModel model(c);
    model.reload(true);
    EXPECT_TRUE(model.loading());
    time.runUntilIdle();
    EXPECT_FALSE(model.loading());
    ASSERT_TRUE(model.snapshot());
    EXPECT_EQ(indexState(model.snapshot()), IndexState::queued);
    EXPECT_EQ(model.snapshot()->pumpReason, "up to date");
    for (int i = 0; i < 10; ++i) model.reload(false);
    time.runUntilIdle();
    EXPECT_EQ(loads, 1);
    time.advanceAndRun(1.0);
    EXPECT_EQ(loads, 2);
    // A load that finishes after another photo was chosen is not shown.
    model.reload(true);
    selected = b;
    time.runUntilIdle();
    EXPECT_EQ(model.snapshot()->row->path, a);
    // Reindexing hands the file over, then loads again.
    selected = a;
    std::vector<std::string> reindexed;
    SearchIndexInspectorModel withReindex([&] {
        auto r = c;
        r.reindex = [&](const std::string& path) { reindexed.push_back(path); };
        return r;
    }());
    withReindex.reindexFile();
    time.runUntilIdle();
    EXPECT_EQ(reindexed, std::vector<std::string>{a});
    EXPECT_TRUE(withReindex.snapshot());
    selected.reset();
    model.reload(true);
    EXPECT_FALSE(model.snapshot());
}

TEST(SearchIndexInspectorModelTest, FaceChipsSayWhoOrWhyNobody) {
    auto snapshot = onDisk(indexedRow());
    auto row = [](std::int64_t id, std::optional<std::int64_t> person, int size, bool embedded) {
        SearchFaceRow f;
        f.id = id;
        f.personID = person;
        f.sizePixels = size;
        if (embedded) f.embedding = std::vector<float>{1};
        return f;
    };
    snapshot.faces = {row(1, 7, 120, true), row(2, 8, 90, true), row(3, {}, 80, true),
                      row(4, {}, 30, false)};
    snapshot.personNames = {{7, "Anna"}};
    struct Expected {
        const char* label;
        const char* size;
        bool assigned;
        std::optional<std::string> search;
        bool recognizable;
    };
    const std::vector<Expected> expected = {{"Anna", "120px", true, "Anna", true},
                                            {"Unnamed person", "90px", true, std::nullopt, true},
                                            {"not grouped", "80px", false, std::nullopt, true},
                                            {"too small", "30px", false, std::nullopt, false}};
    const auto chips = faceChips(snapshot);
    ASSERT_EQ(chips.size(), expected.size());
    for (std::size_t i = 0; i < chips.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(chips[i].label, expected[i].label);
        EXPECT_EQ(chips[i].size, expected[i].size);
        EXPECT_EQ(chips[i].personID.has_value(), expected[i].assigned);
        EXPECT_EQ(chips[i].searchName, expected[i].search);
        EXPECT_EQ(chips[i].tooltip.ends_with("recognizable."), expected[i].recognizable);
    }
    EXPECT_EQ(chips[3].tooltip,
              "Face of 30 px — too small to tell who it is, so it is left unassigned.");
    EXPECT_TRUE(faceChips(std::nullopt).empty());
}

TEST(SearchIndexInspectorModelTest, FaceEditsReachTheIndexAndTellThePeopleViews) {
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("inspector-faces");
    SearchIndex index(folder / "search.sqlite");
    const auto a = (folder / "a.jpg").string();
    std::ofstream(a) << "x";
    index.upsertTouched({{a, folder.string(), 1, 1}});
    PeopleFace face;
    face.width = face.height = 0.2;
    face.sizePixels = 120;
    face.embedding = std::vector<float>{1, 0};
    auto second = face;
    second.x = 0.5;
    index.writePeople({{a, {{face, second}, 1024, 1}}}, 2);
    std::vector<std::int64_t> ids;
    index.perform([&] {
        for (const auto& f : index.faces(a)) ids.push_back(f.id);
    });
    std::int64_t anna = 0;
    index.perform([&] { anna = index.createPerson("Anna", ids); });
    int changes = 0;
    auto observer = platform::NotificationCenter::defaultCenter().observe<PeopleDidChange>(
        [&](const PeopleDidChange&) { ++changes; });
    auto c = steadyIndexer();
    c.index = [&]() -> SearchIndex& { return index; };
    c.selectedPath = [&] { return std::optional<std::string>(a); };
    std::vector<std::string> synced;
    c.noteSearchFieldsChanged = [&](const std::vector<std::string>& paths) {
        synced.insert(synced.end(), paths.begin(), paths.end());
    };
    SearchIndexInspectorModel model(c);

    model.useAsCover(ids[1], anna);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(synced.empty());
    index.perform([&] { EXPECT_EQ(index.coverFace(anna)->first.id, ids[1]); });
    model.rejectFace(ids[0], anna);
    time.runUntilIdle();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(synced, std::vector<std::string>{a});  // the other computers drop Anna there
    // A face that is gone has no photo to send; the people views still hear of it.
    model.rejectFace(ids[0] + 100, anna);
    time.runUntilIdle();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(synced.size(), 1u);
    ASSERT_TRUE(model.snapshot());  // reloaded
    const auto chips = faceChips(model.snapshot());
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_FALSE(chips[0].personID);
    EXPECT_EQ(chips[1].label, "Anna");
}

// Label rows print the stored confidence with two decimals, keep the bar's
// share within 0…1 and at least 2 points, and mark exported labels; Find
// Similar is enabled only with a feature print, no search running and the
// picture models able to run.
TEST(SearchIndexInspectorModelTest, VisionLabelRowsShowConfidenceAndExportMarks) {
    InspectorSnapshot snapshot;
    snapshot.tags = {
        {"beach", 1.0, "vision", platform::Date::fromUnixTime(1'700'000'000)},
        {"sunset", 0.873, "vision", std::nullopt},
        {"dog", 0.0, "cloud", std::nullopt},
        {"odd", 1.7, "vision", std::nullopt},  // out of range from a damaged row
    };
    const auto rows = visionLabelRows(snapshot);
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        const char* value;
        double fillOf200;
        bool exported;
        const char* markHelp;
        const char* tooltip;
    };
    const Case cases[] = {
        {"1.00", 200, true, "Already written into the XMP sidecar", "Search “beach”"},
        {"0.87", 174.6, false, "", "Search “sunset”"},
        {"0.00", 2, false, "", "Search “dog”"},
        {"1.70", 200, false, "", "Search “odd”"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, snapshot.tags[i].label);
        EXPECT_EQ(rows[i].value, cases[i].value) << rows[i].label;
        EXPECT_NEAR(rows[i].barFill(200), cases[i].fillOf200, 1e-9) << rows[i].label;
        EXPECT_EQ(rows[i].exported, cases[i].exported) << rows[i].label;
        EXPECT_EQ(rows[i].markHelp, cases[i].markHelp) << rows[i].label;
        EXPECT_EQ(rows[i].tooltip, cases[i].tooltip);
    }
    EXPECT_TRUE(visionLabelRows(std::nullopt).empty());

    EXPECT_FALSE(findSimilarEnabled(std::nullopt, false, true));
    EXPECT_FALSE(findSimilarEnabled(snapshot, false, true)) << "no row";
    snapshot.row = IndexedImage{};
    EXPECT_FALSE(findSimilarEnabled(snapshot, false, true)) << "no feature print";
    snapshot.row->hasFeaturePrint = true;
    EXPECT_TRUE(findSimilarEnabled(snapshot, false, true));
    EXPECT_FALSE(findSimilarEnabled(snapshot, true, true)) << "one search at a time";
    EXPECT_FALSE(findSimilarEnabled(snapshot, false, false)) << "the picture models cannot run";
}

}  // namespace
}  // namespace quillmarsh
