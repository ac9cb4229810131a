#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchIndex.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

// A second connection on the same file, as a tool or another process has.
struct RawDatabase {
    explicit RawDatabase(const std::filesystem::path& file) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        db.reset(raw);
    }
    int exec(const std::string& sql) const {
        return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::int64_t integer(const std::string& sql) const {
        SQLiteStatement query(db.get(), sql);
        if (!query || query.step() != SQLITE_ROW) return -1;
        return query.integer(0);
    }
    SQLiteConnection db;
};

class SearchIndexTest : public ::testing::Test {
protected:
    std::unique_ptr<SearchIndex> open(bool withFTS = true) {
        SearchIndex::Collaborators c = SearchIndex::Collaborators::standard();
        c.log = [this](std::string line) {
            std::lock_guard lock(mutex);
            lines.push_back(std::move(line));
        };
        c.fileIsGone = [this](std::string_view path) { return gone.contains(std::string(path)); };
        c.calendar = [](double t) {
            // A zone one hour east of UTC, enough to see that the writer asks it.
            const auto s = static_cast<std::int64_t>(t) + 3600;
            std::time_t tt = s;
            std::tm parts{};
            gmtime_r(&tt, &parts);
            return SearchIndex::CalendarFields{parts.tm_year + 1900, parts.tm_mon + 1,
                                               parts.tm_hour};
        };
        c.withFTS = withFTS;
        return std::make_unique<SearchIndex>(file, std::move(c));
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Counts the updates of images rows from here on, through a second connection.
    void countUpdates(RawDatabase& raw) {
        raw.exec("CREATE TABLE IF NOT EXISTS au_log (n INTEGER)");
        raw.exec(
            "CREATE TRIGGER IF NOT EXISTS count_au AFTER UPDATE ON images BEGIN "
            "INSERT INTO au_log VALUES (1); END");
        raw.exec("DELETE FROM au_log");
    }
    template <class F>
    auto onQueue(SearchIndex& index, F&& f) {
        decltype(f()) result{};
        index.perform([&] { result = f(); });
        return result;
    }

    std::filesystem::path folder = platform::testing::makeScratchFolder("search-index");
    std::filesystem::path file = folder / "search.sqlite";
    std::set<std::string> gone;
    std::mutex mutex;
    std::vector<std::string> lines;
};

SearchFileStub stub(std::string path, std::string root, double mtime, std::int64_t size = 0) {
    return {std::move(path), std::move(root), mtime, size};
}

TEST_F(SearchIndexTest, FreshFileGetsTheSchemaAndAnOldOneIsRebuiltKeepingPeopleButNotFaces) {
    {
        auto index = open();
        EXPECT_TRUE(index->isOpen());
        EXPECT_TRUE(index->ftsAvailable());
        EXPECT_EQ(onQueue(*index, [&] { return index->userVersion(); }), 2);
        EXPECT_EQ(index->lastBranch(), "—");
        EXPECT_EQ(index->queue().label(), "com.brambleton.search-index");
        index->upsertTouched({stub("/p/a.jpg", "/p", 10)});
    }
    {
        RawDatabase raw(file);
        raw.exec("INSERT INTO people (id, name) VALUES (7, 'Anna')");
        raw.exec("INSERT INTO faces (image_id, x, y, w, h, person_id) VALUES (1, 0, 0, 1, 1, 7)");
        raw.exec("UPDATE people SET cover_face_id = 1");
        raw.exec("PRAGMA user_version=1");
    }
    auto index = open();
    RawDatabase raw(file);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM people WHERE name = 'Anna'"), 1);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM faces"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM people WHERE cover_face_id IS NOT NULL"), 0);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 2);
    index.reset();
    lines.clear();
    index = open();
    // Every column exists already: nothing is added or logged.
    for (const auto& line : logLines()) EXPECT_EQ(line.find("aggiunta"), std::string::npos) << line;
}

// Earlier versions stored complete analyses as 4 and those made without
// the model helper as 2: both become version 1, the second marked partial;
// older ones stay due. Nothing else of the row changes.
TEST_F(SearchIndexTest, AnalysisVersionsOfEarlierFilesBecomeOneWithTheirPartialMark) {
    {
        auto index = open();
        index->upsertTouched({stub("/p/v4.jpg", "/p", 1), stub("/p/v2.jpg", "/p", 1),
                              stub("/p/v3.jpg", "/p", 1), stub("/p/none.jpg", "/p", 1)});
        SearchVisionRecord record;
        record.ocrText = "menu";
        index->writeVision({{"/p/v4.jpg", record}, {"/p/v2.jpg", record}, {"/p/v3.jpg", record}},
                           1);
    }
    {
        RawDatabase raw(file);
        raw.exec("ALTER TABLE images DROP COLUMN vision_partial");
        raw.exec("UPDATE images SET stages = stages | 1");
        raw.exec("UPDATE images SET vision_version = 4 WHERE path = '/p/v4.jpg'");
        raw.exec("UPDATE images SET vision_version = 2 WHERE path = '/p/v2.jpg'");
        raw.exec("UPDATE images SET vision_version = 3 WHERE path = '/p/v3.jpg'");
    }
    auto index = open();
    RawDatabase raw(file);
    for (const auto& [path, version, partial] :
         {std::tuple{"/p/v4.jpg", 1, 0}, std::tuple{"/p/v2.jpg", 1, 1},
          std::tuple{"/p/v3.jpg", 0, 0}, std::tuple{"/p/none.jpg", 0, 0}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(
            raw.integer(fmt::format("SELECT vision_version FROM images WHERE path = '{}'", path)),
            version);
        EXPECT_EQ(
            raw.integer(fmt::format("SELECT vision_partial FROM images WHERE path = '{}'", path)),
            partial);
    }
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images WHERE ocr_text = 'menu'"), 3);
    // Only the helper's return takes the partial one again.
    const auto due = [&](bool retakePartial) {
        std::vector<std::string> paths;
        index->perform([&] {
            for (const auto& f : index->pendingVision({}, 10, 1, 1e12, retakePartial))
                paths.push_back(f.path);
        });
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    EXPECT_EQ(due(false), (std::vector<std::string>{"/p/none.jpg", "/p/v3.jpg"}));
    EXPECT_EQ(due(true), (std::vector<std::string>{"/p/none.jpg", "/p/v2.jpg", "/p/v3.jpg"}));
}

// A file of the current version made before some columns existed: each
// column is added once with its default, and the update trigger learns the stem.
TEST_F(SearchIndexTest, OlderFileOfTheSameVersionGainsItsMissingColumns) {
    {
        RawDatabase raw(file);
        raw.exec(
            "CREATE TABLE images (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
            "name TEXT NOT NULL DEFAULT '', stem TEXT NOT NULL DEFAULT '', "
            "keywords_text TEXT NOT NULL DEFAULT '', camera_model TEXT, lens TEXT, "
            "vision_text TEXT NOT NULL DEFAULT '', ocr_text TEXT NOT NULL DEFAULT '')");
        raw.exec(
            "CREATE TABLE tags (image_id INTEGER NOT NULL, label TEXT NOT NULL, "
            "confidence REAL NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT 'vision', "
            "PRIMARY KEY (image_id, label, source)) WITHOUT ROWID");
        raw.exec(
            "CREATE VIRTUAL TABLE fts_stem USING fts5(stem, content='images', "
            "content_rowid='id', tokenize='trigram')");
        raw.exec(
            "CREATE TRIGGER images_au AFTER UPDATE OF name ON images BEGIN "
            "INSERT INTO fts_stem (fts_stem, rowid, stem) VALUES ('delete', old.id, old.stem); "
            "INSERT INTO fts_stem (rowid, stem) VALUES (new.id, new.stem); END");
        raw.exec("INSERT INTO images (path, name, stem) VALUES ('/p/a.jpg', 'a.jpg', 'a')");
        raw.exec("INSERT INTO tags (image_id, label) VALUES (1, 'dog')");
        raw.exec("PRAGMA user_version=2");
    }
    auto index = open();
    std::vector<std::string> added;
    for (const auto& line : logLines())
        if (line.find("aggiunta") != std::string::npos) added.push_back(line);
    const std::vector<std::string> expected{
        "🔎 SearchIndex: colonna images.vision_device aggiunta",
        "🔎 SearchIndex: colonna images.vision_partial aggiunta",
        "🔎 SearchIndex: colonna images.people_version aggiunta",
        "🔎 SearchIndex: colonna images.people_at aggiunta",
        "🔎 SearchIndex: colonna images.people_error aggiunta",
        "🔎 SearchIndex: colonna images.people_render_px aggiunta",
        "🔎 SearchIndex: colonna images.people_orientation aggiunta",
        "🔎 SearchIndex: colonna images.people_names_text aggiunta",
    };
    EXPECT_EQ(added, expected);
    RawDatabase raw(file);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM tags WHERE exported_at = 0"), 1);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images WHERE vision_device = '' AND "
                          "people_version = 0 AND people_names_text = ''"),
              1);
    // A change of the stem alone now rewrites the file-name document.
    raw.exec("INSERT INTO images (path, name, stem) VALUES ('/p/b.jpg', 'b.jpg', 'b')");
    raw.exec("UPDATE images SET stem = 'zebra' WHERE path = '/p/b.jpg'");
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'zebra'"), 1);
    // Writes whose statements this table refuses are logged and change nothing.
    lines.clear();
    index->upsertTouched({stub("/p/c.jpg", "/p", 1), stub("/p/d.jpg", "/p", 1)});
    const auto refused = logLines();
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.front().rfind("⚠️ SearchIndex: prepare fallita — ", 0), 0)
        << refused.front();
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images"), 2);
    index.reset();
    lines.clear();
    index = open();
    for (const auto& line : logLines()) EXPECT_EQ(line.find("aggiunta"), std::string::npos) << line;
}

// The index holds the user's paths: its files are private whatever the umask.
TEST_F(SearchIndexTest, ItsFilesArePrivateToTheUser) {
    const mode_t old = ::umask(022);
    {
        auto index = open();
        ASSERT_TRUE(index->isOpen());
        index->upsertTouched({stub("/p/a.jpg", "/p", 10)});
        for (const char* suffix : {"", "-wal"}) {
            struct stat st {};
            ASSERT_EQ(::stat((file.string() + suffix).c_str(), &st), 0) << suffix;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << suffix;
        }
    }
    ::umask(old);
}

TEST_F(SearchIndexTest, WordsOccurAsTheRankedAndTrigramSearchesReadThem) {
    {
        auto index = open();
        index->upsertTouched(
            {stub("/p/Città_vecchia.jpg", "/p", 1), stub("/p/DSC01234.jpg", "/p", 1)});
        SearchMetaRecord meta;
        meta.keywords = {"Lighthouse", "sea view", "obsolete"};
        index->writeMetadata({{"/p/DSC01234.jpg", meta}});
        meta.keywords.pop_back();
        index->writeMetadata({{"/p/DSC01234.jpg", meta}});
    }
    // A new connection on the file: the vocabulary is the connection's own,
    // and the file's schema does not gain it.
    auto index = open();
    EXPECT_EQ(RawDatabase(file).integer("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                                        "'%vocab%'"),
              0);
    struct Case {
        const char* term;
        bool occurs;
        bool stem = false;
    };
    for (const auto& c : {
             Case{"citta", true},      // accents folded in the index
             Case{"città", true},      // and in the word
             Case{"vecch", true},      // a prefix
             Case{"sea-view", true},   // words before the last whole
             Case{"ligh", true},       // the last a prefix of four characters or more
             Case{"lig", false},       // shorter, a whole word
             Case{"lig", true, true},  // a stem ("lights") a prefix whatever its length
             Case{"xy", false, true},  //
             Case{"se-view", false},   //
             Case{"1234", true},       // inside a file name, as the trigram search finds it
             Case{"ecchia", false},    // letters inside a file name's word are no word
             Case{"photos", false},    //
             Case{"obsolete", false},  // no longer any photo's
             Case{"xy", false},        // too short for the trigram search
             Case{"%", true},          // no word to look up: the index cannot tell
         }) {
        SCOPED_TRACE(c.term);
        EXPECT_EQ(onQueue(*index, [&] { return index->termOccurs(c.term, c.stem); }), c.occurs);
    }
    file = folder / "like.sqlite";
    index = open(false);
    EXPECT_TRUE(onQueue(*index, [&] { return index->termOccurs("photos"); }));
}

TEST_F(SearchIndexTest, DamagedFileIsMovedAsideAndRebuilt) {
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(8192, 'x');
    }
    auto index = open();
    ASSERT_TRUE(index->isOpen());
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".bad"));
    index->upsertTouched({stub("/p/a.jpg", "/p", 10)});
    EXPECT_TRUE(onQueue(*index, [&] { return index->image("/p/a.jpg").has_value(); }));
    const auto log = logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("damaged"), std::string::npos);
}

TEST_F(SearchIndexTest, UnwritablePlaceLeavesAnIndexThatAnswersEmpty) {
    // A folder that cannot be made, a folder where the file should be, and a
    // database whose journal SQLite cannot read (a folder in its place).
    const auto taken = platform::testing::makeScratchFolder("index-taken") / "search.sqlite";
    std::filesystem::create_directory(taken);
    const auto unreadable = platform::testing::makeScratchFolder("index-journal") / "search.sqlite";
    RawDatabase(unreadable).exec("CREATE TABLE t (x)");
    std::filesystem::create_directory(unreadable.string() + "-journal");
    std::ofstream(unreadable.string() + "-journal/x") << "journal";
    for (const std::filesystem::path& place :
         {std::filesystem::path("/proc/no-such/search.sqlite"), taken, unreadable}) {
        SCOPED_TRACE(place.string());
        lines.clear();
        SearchIndex::Collaborators c;
        c.log = [this](std::string line) { lines.push_back(std::move(line)); };
        SearchIndex index(place, c);
        EXPECT_FALSE(index.isOpen());
        index.upsertTouched({stub("/p/a.jpg", "/p", 1)});
        SearchQuery q;
        q.minRating = 1;
        EXPECT_TRUE(onQueue(index, [&] { return index.search(q, std::nullopt, 10); }).empty());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "⚠️ SearchIndex: cannot open " + place.string());
    }
}

TEST_F(SearchIndexTest, UnchangedWalkWritesNothingAndAChangedFileStartsOver) {
    auto index = open();
    const std::vector<std::string> roots{"/p"};
    index->reconcileWalk({stub("/p/a.jpg", "/p", 10, 100), stub("/p/b.jpg", "/p", 20, 200)}, {},
                         roots);
    SearchMetaRecord metaA;
    metaA.fileMTime = 10;
    metaA.fileSize = 100;
    SearchMetaRecord metaB = metaA;
    metaB.fileMTime = 20;
    metaB.fileSize = 200;
    index->writeMetadata({{"/p/a.jpg", metaA}, {"/p/b.jpg", metaB}});
    SearchVisionRecord vision;
    vision.tags = {{"dog", 0.9}};
    vision.searchText = "dog";
    vision.faceCount = 2;
    index->writeVision({{"/p/a.jpg", vision}, {"/p/b.jpg", vision}}, 1);

    RawDatabase raw(file);
    countUpdates(raw);
    index->reconcileWalk({stub("/p/a.jpg", "/p", 10, 0), stub("/p/b.jpg", "/p", 20, 200)}, {},
                         roots);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM au_log"), 0);

    index->reconcileWalk({stub("/p/a.jpg", "/p", 11, 0), stub("/p/b.jpg", "/p", 20, 200)}, {},
                         roots);
    auto a = onQueue(*index, [&] { return index->image("/p/a.jpg"); });
    auto b = onQueue(*index, [&] { return index->image("/p/b.jpg"); });
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->stages.rawValue, 0);
    EXPECT_EQ(a->fileSize, 100);  // a walk's size 0 keeps the stored one
    EXPECT_EQ(a->visionText, "");
    EXPECT_EQ(a->faceCount, 0);
    EXPECT_TRUE(onQueue(*index, [&] { return index->tags(a->id); }).empty());
    EXPECT_EQ(b->stages.rawValue, 7);
    EXPECT_EQ(b->visionText, "dog");
    // Walks store rows only: no planner statistics are written into the file.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'"), 0);
}

TEST_F(SearchIndexTest, WalkDeletesOnlyWhatIsGoneAndSwitchesOffWhatItCouldNotSee) {
    auto index = open();
    const std::string disk = "/media/ann/Bob's disk";
    index->reconcileWalk({stub("/p/gone.jpg", "/p", 1), stub("/p/unreadable/x.jpg", "/p", 1),
                          stub(disk + "/y.jpg", disk, 1), stub(disk + "/z.jpg", disk, 1),
                          stub("/q/left.jpg", "/q", 1)},
                         {disk}, {"/p", disk, "/q"});
    gone = {"/p/gone.jpg", disk + "/z.jpg"};
    // Next walk: nothing under /p seen, the disk is mounted but y.jpg unseen,
    // /q left the favourites.
    index->reconcileWalk({}, {disk}, {"/p", disk});
    auto row = [&](const std::string& path) {
        return onQueue(*index, [&] { return index->image(path); });
    };
    EXPECT_FALSE(row("/p/gone.jpg"));
    EXPECT_FALSE(row(disk + "/z.jpg"));  // the apostrophe's volume is matched
    ASSERT_TRUE(row("/p/unreadable/x.jpg"));
    EXPECT_FALSE(row("/p/unreadable/x.jpg")->available);
    ASSERT_TRUE(row(disk + "/y.jpg"));
    EXPECT_FALSE(row(disk + "/y.jpg")->available);
    ASSERT_TRUE(row("/q/left.jpg"));
    EXPECT_FALSE(row("/q/left.jpg")->available);

    // Unplugged: its rows are only switched off, whatever the file system says.
    index->reconcileWalk({stub(disk + "/y.jpg", disk, 1)}, {disk}, {disk});
    gone.insert(disk + "/y.jpg");
    index->reconcileWalk({}, {}, {disk});
    ASSERT_TRUE(row(disk + "/y.jpg"));
    EXPECT_EQ(row(disk + "/y.jpg")->mountPoint, disk);
    EXPECT_FALSE(row(disk + "/y.jpg")->available);
}

TEST_F(SearchIndexTest, FolderRangesAgreeInEveryFolderScopedOperation) {
    auto index = open();
    index->upsertTouched({stub("/Photos", "/Photos", 1), stub("/Photos/a.jpg", "/Photos", 1),
                          stub("/Photos/sub/b.jpg", "/Photos", 1),
                          stub("/Photos2/c.jpg", "/Photos2", 1)});
    struct Case {
        std::string folder;
        std::int64_t rows;
    };
    // The counts take the paths below the folder; a sibling that extends its
    // name is outside.
    for (const auto& c :
         std::vector<Case>{{"/Photos", 2}, {"/Photos/", 2}, {"/Photos2", 1}, {"/", 4}}) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(onQueue(*index, [&] { return index->status(c.folder); }).total, c.rows);
    }
    EXPECT_EQ(index->setAvailable(false, "/Photos/"), 3);
    EXPECT_EQ(index->setAvailable(false, "/Photos"), 0);
    EXPECT_EQ(onQueue(*index, [&] { return index->status(std::nullopt); }).available, 1);
    EXPECT_EQ(onQueue(*index, [&] { return index->switchOffOutside({"/"}); }), 0);
    EXPECT_EQ(onQueue(*index, [&] { return index->switchOffOutside({"/Photos"}); }), 1);
}

TEST_F(SearchIndexTest, MetadataSelectionTakesPriorityFoldersFirstAndEachFileOnce) {
    auto index = open();
    std::vector<SearchFileStub> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(stub(fmt::format("/other/{:02}.jpg", i), "/other", 1));
    for (int i = 0; i < 30; ++i)
        files.push_back(stub(fmt::format("/open/{:02}.jpg", i), "/open", 1));
    index->upsertTouched(files);
    auto due = onQueue(*index, [&] {
        return index->pendingMetadata({"/open/", "/open"}, 50, SearchStage::meta);
    });
    ASSERT_EQ(due.size(), 50u);
    std::set<std::string> paths;
    for (const auto& f : due) paths.insert(f.path);
    EXPECT_EQ(paths.size(), 50u);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(due[static_cast<std::size_t>(i)].path.starts_with("/open/"));
    EXPECT_EQ(due[30].path, "/other/00.jpg");  // the rest in id order

    onQueue(*index, [&] {
        index->recordError("/open/00.jpg", std::string(300, 'e'));
        return 0;
    });
    auto errored = onQueue(*index, [&] { return index->image("/open/00.jpg"); });
    EXPECT_EQ(errored->error->size(), 200u);
    auto again =
        onQueue(*index, [&] { return index->pendingMetadata({"/open"}, 100, SearchStage::meta); });
    EXPECT_EQ(again.size(), 69u);
}

// The faces of a photo are looked for once its analysis is stored.
TEST_F(SearchIndexTest, PeopleSelectionTakesAnalysedPhotosWithoutCurrentPeople) {
    struct Case {
        const char* name;
        const char* set;
        bool pending;
    };
    const std::vector<Case> cases = {
        {"new.jpg", "stages = 0", false},
        {"metadata.jpg", "stages = 1", false},
        {"analysed.jpg", "stages = 3", true},
        {"analysed-no-metadata.jpg", "stages = 2", true},
        {"done.jpg", "stages = 19, people_version = 2", false},
        {"older.jpg", "stages = 19, people_version = 1", true},
        {"failed.jpg", "stages = 3, people_error = 'x'", false},
        {"tried.jpg", "stages = 3, people_at = 2000", false},
        {"gone.jpg", "stages = 3, available = 0", false},
    };
    auto index = open();
    std::vector<SearchFileStub> files;
    for (const auto& c : cases)
        files.push_back(stub(std::string("/Photos/") + c.name, "/Photos", 1));
    index->upsertTouched(files);
    RawDatabase raw(file);
    for (const auto& c : cases)
        raw.exec(fmt::format("UPDATE images SET {} WHERE name = '{}'", c.set, c.name));
    for (const auto& prefix : {"/Photos/", "/Photos"}) {
        SCOPED_TRACE(prefix);
        const auto due =
            onQueue(*index, [&] { return index->pendingPeople({prefix}, 100, 2, 1000); });
        std::set<std::string> paths;
        for (const auto& f : due) paths.insert(f.path);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(paths.contains(std::string("/Photos/") + c.name), c.pending);
        }
    }
    // The fallback in id order asks only for the rows still missing, so rows
    // the folder gave already may take its places.
    const auto due = onQueue(*index, [&] { return index->pendingPeople({"/Photos"}, 4, 2, 1000); });
    ASSERT_EQ(due.size(), 3u);
    index->upsertTouched({stub("/Other/late.jpg", "/Other", 1)});
    raw.exec("UPDATE images SET stages = 3 WHERE name = 'late.jpg'");
    const auto filled =
        onQueue(*index, [&] { return index->pendingPeople({"/Photos"}, 4, 2, 1000); });
    EXPECT_EQ(filled.size(), 3u);
    EXPECT_EQ(onQueue(*index, [&] { return index->pendingPeople({}, 4, 2, 1000); }).size(), 4u);
}

TEST_F(SearchIndexTest, MetadataWriteStoresFieldsAndReadsBackAbsentValues) {
    auto index = open();
    index->upsertTouched({stub("/p/IMG_1.CR2", "/p", 5), stub("/p/b.jpg", "/p", 5)});
    SearchMetaRecord full;
    full.captureDate = platform::Date::fromUnixTime(1'700'000'000);  // 2023-11-14 22:13 UTC
    full.cameraMake = "Canon";
    full.iso = 800;
    full.aperture = 2.8;
    full.width = 4000;
    full.height = 6000;
    full.orientation = 6;
    full.rating = 3;
    full.label = "Red";
    full.keywords = {"Beach", "Sea"};
    full.fileMTime = 5;
    SearchMetaRecord bare;
    bare.fileMTime = 5;
    index->writeMetadata({{"/p/IMG_1.CR2", full}, {"/p/b.jpg", bare}});
    auto a = onQueue(*index, [&] { return index->image("/p/IMG_1.CR2"); });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "IMG_1.CR2");
    EXPECT_EQ(a->stem, "IMG_1");
    EXPECT_EQ(a->ext, "cr2");
    EXPECT_EQ(a->kind, "raw");
    EXPECT_EQ(a->year, 2023);
    EXPECT_EQ(a->month, 11);
    EXPECT_EQ(a->hour, 23);  // in the injected zone
    EXPECT_EQ(a->keywordsText, "Beach · Sea");
    EXPECT_EQ(a->iso, 800);
    EXPECT_EQ(a->stages.rawValue, SearchStage::meta);
    EXPECT_TRUE(a->indexedAt);
    auto b = onQueue(*index, [&] { return index->image("/p/b.jpg"); });
    EXPECT_FALSE(b->captureDate || b->year || b->month || b->hour || b->iso || b->label);
    EXPECT_FALSE(b->visionAt);
    EXPECT_EQ(b->rating, 0);
    EXPECT_EQ(b->keywordsText, "");

    onQueue(*index, [&] {
        index->resetStages("/p/b.jpg", false);
        index->moveFile("/p/b.jpg", "/p/IMG_1.CR2");  // taken: nothing changes
        index->moveFile("/p/IMG_1.CR2", "/p/renamed.heic");
        return 0;
    });
    EXPECT_TRUE(onQueue(*index, [&] { return index->image("/p/b.jpg").has_value(); }));
    auto moved = onQueue(*index, [&] { return index->image("/p/renamed.heic"); });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->kind, "heic");
    EXPECT_EQ(moved->keywordsText, "Beach · Sea");
}

TEST_F(SearchIndexTest, VisionWritesKeepExportMarksAndRemoteResultsFillOnlyOlderRows) {
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1), stub("/p/b.jpg", "/p", 1)});
    SearchVisionRecord first;
    first.tags = {{"x", 0.9}, {"y", 0.5}};
    first.featurePrint = FeaturePrint::archive({1, 2});
    index->writeVision({{"/p/a.jpg", first}}, 1);
    index->markExported({{"/p/a.jpg", {"x"}}}, platform::Date::fromUnixTime(500));
    SearchVisionRecord second;
    second.tags = {{"x", 0.8}, {"z", 0.4}};
    second.featurePrint = first.featurePrint;
    index->writeVision({{"/p/a.jpg", second}}, 1);
    const auto id = onQueue(*index, [&] { return index->image("/p/a.jpg")->id; });
    auto tags = onQueue(*index, [&] { return index->tags(id); });
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].label, "x");
    EXPECT_EQ(tags[0].exportedAt, platform::Date::fromUnixTime(500));
    EXPECT_EQ(tags[1].label, "z");
    EXPECT_FALSE(tags[1].exportedAt);
    {
        // A new analysis writes its count of faces, whatever the people pass
        // counted before (an analysis made again after the AI index was
        // rebuilt would otherwise keep the rebuild's 0).
        RawDatabase people(file);
        people.exec(
            "UPDATE images SET stages = stages | 16, face_count = 0 WHERE path = '/p/a.jpg'");
        SearchVisionRecord faces = second;
        faces.faceCount = 2;
        index->writeVision({{"/p/a.jpg", faces}}, 1);
        EXPECT_EQ(onQueue(*index, [&] { return index->image("/p/a.jpg")->faceCount; }), 2);
    }

    RemoteVisionRecord same{"/p/a.jpg", {{"cloud", 1}},
                            "cloud",    "",
                            0,          1,
                            "Mac",      std::vector<std::string>{" Anna ", ""}};
    RemoteVisionRecord newer{"/p/a.jpg",  {{"cloud", 1}, {"faint", 0.2}}, "cloud", "", 0, 2, "Mac",
                             std::nullopt};
    RemoteVisionRecord fresh{"/p/b.jpg", {}, "words", "",
                             1,          1,  "Mac",   std::vector<std::string>{"  "}};
    auto counts = onQueue(*index, [&] { return index->writeRemoteVision({same, fresh}); });
    EXPECT_EQ(counts, (RemoteWriteCount{1, 1}));  // a keeps its local result; b's names stay ''
    counts = onQueue(*index, [&] { return index->writeRemoteVision({newer}); });
    EXPECT_EQ(counts, (RemoteWriteCount{1, 0}));
    auto a = onQueue(*index, [&] { return index->image("/p/a.jpg"); });
    EXPECT_EQ(a->visionDevice, "Mac");
    EXPECT_TRUE(a->hasFeaturePrint);
    EXPECT_EQ(onQueue(*index, [&] { return index->tags(id); }).front().source, "cloud");
    RawDatabase raw(file);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images WHERE people_names_text = '\nAnna\n'"), 1);

    int calls = 0;
    const int changed = onQueue(*index, [&] {
        return index->rebuildVisionText(
            [&](const std::vector<std::string>& labels) {
                ++calls;
                EXPECT_EQ(labels, std::vector<std::string>{"cloud"});  // "faint" is below 0.5
                return labels.empty() ? std::string() : labels.front() + " words";
            },
            0.5);
    });
    EXPECT_EQ(calls, 1);  // only a has labels
    EXPECT_EQ(changed, 1);
    onQueue(*index, [&] {
        index->resetAll();
        return 0;
    });
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images"), 0);
}

TEST_F(SearchIndexTest, DistinctValuesAnswersOnlyItsColumns) {
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1)});
    SearchMetaRecord meta;
    meta.cameraMake = "Canon";
    meta.fileMTime = 1;
    index->writeMetadata({{"/p/a.jpg", meta}});
    EXPECT_EQ(onQueue(*index, [&] { return index->distinctValues("camera_make"); }),
              (std::vector<std::string>{"Canon"}));
    const auto before = logLines().size();
    for (const char* bad : {"path", "camera_make FROM images; DROP TABLE images; --", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(onQueue(*index, [&] { return index->distinctValues(bad); }).empty());
    }
    // Another column is no failure: nothing is logged.
    EXPECT_EQ(logLines().size(), before);
    EXPECT_TRUE(onQueue(*index, [&] { return index->image("/p/a.jpg").has_value(); }));
}

// The fixture of the query cases: a few photos with known facts.
class SearchIndexQueryTest : public SearchIndexTest {
protected:
    void SetUp() override {
        index = open(GetParam_withFTS());
        struct Photo {
            std::string path;
            int hour;
            double aperture;
            double focal;
            std::string label;
            std::string keywords;
            std::int64_t width;
            std::int64_t height;
        };
        const std::vector<Photo> photos = {
            {"/Photos/beach_0042.jpg", 22, 2.8, 50, "purple", "Sea · Sand", 6000, 4000},
            {"/Photos/city.jpg", 3, 2.85, 49, "Red", "Street", 4000, 6000},
            {"/Photos/forest.dng", 9, 2.9, 51.4, "", "Trees", 3000, 3000},
            {"/Photos2/beach.jpg", 17, 4, 51.5, "", "Sea", 6000, 4000},
        };
        std::vector<SearchFileStub> stubs;
        for (const auto& p : photos) stubs.push_back(stub(p.path, "/", 1));
        index->upsertTouched(stubs);
        std::vector<std::pair<std::string, SearchMetaRecord>> records;
        int day = 0;
        for (const auto& p : photos) {
            SearchMetaRecord r;
            // Capture hour = p.hour in the fixture's zone (UTC + 1).
            r.captureDate =
                platform::Date::fromUnixTime(1'700'000'000.0 - 22 * 3600 - 13 * 60 - 40 +
                                             (day++) * 86400 + (p.hour - 1) * 3600.0 + 600);
            r.aperture = p.aperture;
            r.focalMM = p.focal;
            if (!p.label.empty()) r.label = p.label;
            r.keywords = {p.keywords};
            r.width = p.width;
            r.height = p.height;
            r.fileMTime = 1;
            records.emplace_back(p.path, r);
        }
        index->writeMetadata(records);
    }
    virtual bool GetParam_withFTS() const { return true; }
    std::vector<std::string> find(const SearchQuery& q,
                                  std::optional<std::string> scope = std::nullopt) {
        auto hits = onQueue(*index, [&] { return index->search(q, scope, 100); });
        std::vector<std::string> names;
        for (const auto& h : hits)
            names.push_back(std::filesystem::path(h.path).filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<SearchIndex> index;
};

TEST_F(SearchIndexQueryTest, FiltersSelectExactlyTheirRows) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string name;
        std::function<void(SearchQuery&)> set;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"hours wrap past midnight",
         [](SearchQuery& q) {
             q.hourRange = {{22, 3}};
         },
         {"beach_0042.jpg", "city.jpg"}},
        {"hours within a day",
         [](SearchQuery& q) {
             q.hourRange = {{9, 17}};
         },
         {"beach.jpg", "forest.dng"}},
        {"label without case",
         [](SearchQuery& q) { q.colorLabel = XMPColorLabel::purple; },
         {"beach_0042.jpg"}},
        {"aperture strictly within 0.06",
         [](SearchQuery& q) { q.aperture = 2.8; },
         {"beach_0042.jpg", "city.jpg"}},
        {"focal strictly within 1.5",
         [](SearchQuery& q) { q.focalMM = 50; },
         {"beach_0042.jpg", "city.jpg", "forest.dng"}},
        {"portrait",
         [](SearchQuery& q) { q.orientation = SearchOrientation::portrait; },
         {"city.jpg"}},
        {"square",
         [](SearchQuery& q) { q.orientation = SearchOrientation::square; },
         {"forest.dng"}},
        {"kinds", [](SearchQuery& q) { q.kinds = {SearchKind::raw}; }, {"forest.dng"}},
        {"extensions",
         [](SearchQuery& q) {
             q.extensions = {"dng", "png"};
         },
         {"forest.dng"}},
        {"a term", [](SearchQuery& q) { q.terms = {"sea"}; }, {"beach.jpg", "beach_0042.jpg"}},
        {"a term with a quote",
         [](SearchQuery& q) { q.terms = {"se\"a"}; },
         {"beach.jpg", "beach_0042.jpg"}},
        {"a term and a filter",
         [](SearchQuery& q) {
             q.terms = {"sea"};
             q.minRating = 0;
             q.hourRange = {{20, 23}};
         },
         {"beach_0042.jpg"}},
        {"two people must both be there",
         [](SearchQuery& q) {
             q.people = {"Anna", "Marco"};
         },
         {"city.jpg"}},
    };
    RawDatabase raw(file);
    raw.exec("UPDATE images SET people_names_text = '\nAnna\n' WHERE name = 'beach_0042.jpg'");
    raw.exec("INSERT INTO people (id, name) VALUES (1, 'Élodie'), (2, 'Marco')");
    raw.exec(
        "INSERT INTO faces (image_id, x, y, w, h, person_id) SELECT id, 0, 0, 1, 1, 1 FROM images "
        "WHERE name = 'city.jpg'");
    raw.exec(
        "INSERT INTO faces (image_id, x, y, w, h, person_id) SELECT id, 0, 0, 1, 1, 2 FROM images "
        "WHERE name = 'city.jpg'");
    raw.exec("UPDATE images SET people_names_text = '\nAnna\n' WHERE name = 'city.jpg'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchQuery q;
        c.set(q);
        EXPECT_EQ(find(q), c.expected);
    }
    // NOCASE folds ASCII letters only.
    SearchQuery folded;
    folded.people = {"ÉLODIE"};
    EXPECT_EQ(find(folded), (Names{"city.jpg"}));
    folded.people = {"élodie"};
    EXPECT_EQ(find(folded), Names{});
}

TEST_F(SearchIndexQueryTest, BranchesFallFromRankedToTrigramToLike) {
    struct Case {
        std::vector<std::string> terms;
        std::vector<std::string> fileNameTerms;
        std::string branch;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}, "structured", {"beach.jpg", "beach_0042.jpg", "city.jpg", "forest.dng"}},
        {{"street"}, {}, "fts", {"city.jpg"}},
        {{"ores"}, {}, "stem", {"forest.dng"}},  // inside a file name
        {{"ty"}, {}, "like", {"city.jpg"}},      // two letters skip the trigram search
        {{}, {"0042"}, "fts", {"beach_0042.jpg"}},
        {{"nowhere"}, {}, "like", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch + " " + (c.terms.empty() ? "" : c.terms.front()));
        SearchQuery q;
        q.terms = c.terms;
        q.fileNameTerms = c.fileNameTerms;
        if (c.terms.empty() && c.fileNameTerms.empty()) q.minRating = 0;
        EXPECT_EQ(find(q), c.expected);
        EXPECT_EQ(index->lastBranch(), c.branch);
    }
    SearchQuery all;
    all.minRating = 0;
    EXPECT_EQ(find(all, "/Photos").size(), 3u);  // not the sibling Photos2
    EXPECT_EQ(find(all, "/").size(), 4u);
    const auto log = logLines();
    EXPECT_TRUE(std::regex_match(
        log.back(),
        std::regex("🔎 index: rating>=0 → 4 righe \\(structured, [0-9]+ ms, fts=true\\)")))
        << log.back();
}

class SearchIndexLikeModeTest : public SearchIndexQueryTest {
protected:
    bool GetParam_withFTS() const override { return false; }
};

TEST_F(SearchIndexLikeModeTest, TextQueriesScanWithLike) {
    EXPECT_FALSE(index->ftsAvailable());
    SearchQuery q;
    q.terms = {"street"};
    EXPECT_EQ(find(q), (std::vector<std::string>{"city.jpg"}));
    EXPECT_EQ(index->lastBranch(), "like (no fts)");
    q.terms = {"nowhere"};
    EXPECT_TRUE(find(q).empty());
    EXPECT_EQ(index->lastBranch(), "like");
    int likeLines = 0;
    for (const auto& line : logLines())
        likeLines += line.find("modalità LIKE") != std::string::npos;
    EXPECT_EQ(likeLines, 1);
}

TEST_F(SearchIndexTest, SimilarImagesAreNearestFirstWithoutTheReference) {
    auto index = open();
    std::vector<SearchFileStub> files;
    std::vector<std::pair<std::string, SearchVisionRecord>> prints;
    for (int i = 0; i < 1200; ++i) {
        const auto path = fmt::format("/p/{:04}.jpg", i);
        files.push_back(stub(path, "/p", 1));
        SearchVisionRecord r;
        r.featurePrint = i == 7 ? std::vector<std::uint8_t>{1, 2, 3}  // unreadable: skipped
                                : FeaturePrint::archive({static_cast<float>(i), 0});
        prints.emplace_back(path, r);
    }
    index->upsertTouched(files);
    index->writeVision(prints, 1);
    auto near = index->similarImages("/p/0600.jpg", 4);
    ASSERT_EQ(near.size(), 4u);
    EXPECT_EQ(near[0].first, "/p/0599.jpg");  // equal distances keep id order
    EXPECT_EQ(near[1].first, "/p/0601.jpg");
    EXPECT_FLOAT_EQ(near[2].second, 2);
    EXPECT_TRUE(index->similarImages("/p/0007.jpg", 4).empty());
    EXPECT_TRUE(index->similarImages("/p/none.jpg", 4).empty());
}

TEST_F(SearchIndexTest, OwnBlockOperationsCalledOnTheQueueRunInPlace) {
    auto index = open();
    index->perform([&] {
        index->upsertTouched({stub("/p/a.jpg", "/p", 1)});
        EXPECT_EQ(index->setAvailable(false, "/p"), 1);
        EXPECT_EQ(index->lastBranch(), "—");
    });
    EXPECT_EQ(onQueue(*index, [&] { return index->status(std::nullopt); }).total, 1);
}

TEST(SearchPathRangeTest, RangesOfFolders) {
    struct Case {
        std::string folder, base, lo, hi;
    };
    for (const auto& c : std::vector<Case>{{"/Photos", "/Photos", "/Photos/", "/Photos0"},
                                           {"/Photos/", "/Photos", "/Photos/", "/Photos0"},
                                           {"/", "/", "/", "0"}}) {
        const auto r = searchPathRange(c.folder);
        EXPECT_EQ(r.base, c.base);
        EXPECT_EQ(r.lo, c.lo);
        EXPECT_EQ(r.hi, c.hi);
    }
}

TEST(FeaturePrintTest, ArchivesRoundTripAndForeignBlobsAreRefused) {
    const std::vector<float> values{0.5f, -1.25f, 3};
    EXPECT_EQ(FeaturePrint::unarchive(FeaturePrint::archive(values)), values);
    auto blob = FeaturePrint::archive(values);
    blob.pop_back();
    EXPECT_FALSE(FeaturePrint::unarchive(blob));
    EXPECT_FALSE(FeaturePrint::unarchive({}));
    EXPECT_FALSE(FeaturePrint::distance(FeaturePrint::archive({1}), FeaturePrint::archive({1, 2})));
    EXPECT_FLOAT_EQ(
        *FeaturePrint::distance(FeaturePrint::archive({0, 0}), FeaturePrint::archive({3, 4})), 5);
}

PeopleFace face(double x, double width, bool withEmbedding = true) {
    PeopleFace f;
    f.x = x;
    f.y = 0;
    f.width = width;
    f.height = 1;
    f.score = 0.9;
    f.sizePixels = 200;
    if (withEmbedding) f.embedding = std::vector<float>{1, 0};
    return f;
}

TEST_F(SearchIndexTest, NewFacesInheritWhatWasDecidedForTheFaceTheyOverlapBest) {
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1)});
    // Old faces: 0 confirmed as Anna, 1 assigned to a group, 2 nobody's but
    // rejected from Anna twice over, 3 nobody's.
    index->writePeople(
        {{"/p/a.jpg", {{face(0.0, 0.1), face(0.2, 0.1), face(0.4, 0.1), face(0.6, 0.1)}, 1024, 1}}},
        2);
    auto old = onQueue(*index, [&] { return index->faces("/p/a.jpg"); });
    ASSERT_EQ(old.size(), 4u);
    const auto anna = onQueue(*index, [&] { return index->createPerson("Anna", {}); });
    const auto group = onQueue(*index, [&] { return index->createPerson("", {old[1].id}); });
    onQueue(*index, [&] {
        index->assignFaces({old[0].id}, anna, true);
        return 0;
    });
    RawDatabase raw(file);
    raw.exec(fmt::format("INSERT INTO face_rejections VALUES ({0}, {1}), ({0}, {2})", old[2].id,
                         anna, group));

    // Overlaps: 0.6 with face 0 (no embedding), 0.6 with face 1 (no
    // embedding: the group's claim goes), exactly 0.5 with face 3, and two
    // new faces on face 2 (the first takes it).
    index->writePeople({{"/p/a.jpg",
                         {{face(0.0, 0.06, false), face(0.2, 0.06, false), face(0.4, 0.1),
                           face(0.4, 0.1), face(0.6, 0.05)},
                          2048,
                          6}}},
                       2);
    auto now = onQueue(*index, [&] { return index->faces("/p/a.jpg"); });
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(now[0].personID, anna);
    EXPECT_TRUE(now[0].confirmed);
    EXPECT_FALSE(now[1].personID);
    const auto rejections = onQueue(*index, [&] { return index->faceRejections(); });
    std::vector<std::set<std::int64_t>> rejected;
    for (const auto& f : now)
        rejected.push_back(rejections.contains(f.id) ? rejections.at(f.id)
                                                     : std::set<std::int64_t>{});
    EXPECT_EQ(rejected[2].size() + rejected[3].size(), 2u);  // one of the twins took both
    EXPECT_TRUE(rejected[2].empty() != rejected[3].empty());
    EXPECT_FALSE(now[4].personID);
    EXPECT_EQ(raw.integer("SELECT face_count FROM images"), 5);
    EXPECT_EQ(raw.integer("SELECT people_render_px FROM images"), 2048);
    EXPECT_EQ(onQueue(*index, [&] { return index->pruneEmptyPeople(); }),
              1);  // the group lost its face
}

TEST_F(SearchIndexTest, PeopleMergeSortAndKeepOneNameWhateverItsCase) {
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1), stub("/p/b.jpg", "/p", 1)});
    index->writePeople({{"/p/a.jpg", {{face(0, 0.1), face(0.5, 0.1)}, 1024, 1}},
                        {"/p/b.jpg", {{face(0, 0.1)}, 1024, 1}}},
                       2);
    auto a = onQueue(*index, [&] { return index->faces("/p/a.jpg"); });
    auto b = onQueue(*index, [&] { return index->faces("/p/b.jpg"); });
    const auto elodie = onQueue(*index, [&] { return index->createPerson("Élodie", {a[0].id}); });
    EXPECT_EQ(onQueue(*index, [&] { return index->createPerson("ÉLODIE", {}); }), 0);
    const auto unnamed = onQueue(*index, [&] {
        return index->createPerson("", {a[1].id, b[0].id});
    });
    const auto zoe = onQueue(*index, [&] { return index->createPerson("Zoe", {}); });
    auto list = onQueue(*index, [&] { return index->people(true); });
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Élodie");
    EXPECT_EQ(list[1].name, "Zoe");
    EXPECT_EQ(list[2].faceCount, 2);
    EXPECT_EQ(onQueue(*index, [&] { return index->paths(unnamed); }).size(), 2u);

    RawDatabase raw(file);
    raw.exec(fmt::format("INSERT INTO face_rejections VALUES ({}, {})", b[0].id, elodie));
    index->mergePerson(unnamed, elodie);
    index->mergePerson(zoe, zoe);
    list = onQueue(*index, [&] { return index->people(true); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].faceCount, 3);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM face_rejections"), 0);  // b's face is Élodie's now

    SearchQuery q;
    q.people = {"ÉLODIE"};
    EXPECT_EQ(onQueue(*index, [&] { return index->search(q, std::nullopt, 10); }).size(), 2u);
    onQueue(*index, [&] {
        index->resetPeople(true);
        return 0;
    });
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM faces"), 0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM people"), 2);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM images WHERE stages & 16"), 0);
}

TEST_F(SearchIndexTest, NamingFacesNamesTheirGroupsAndMergesOnANameInUse) {
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1), stub("/p/b.jpg", "/p", 1)});
    index->writePeople({{"/p/a.jpg", {{face(0, 0.1), face(0.3, 0.1), face(0.6, 0.1)}, 1024, 1}},
                        {"/p/b.jpg", {{face(0, 0.2)}, 1024, 1}}},
                       2);
    const auto a = onQueue(*index, [&] { return index->faces("/p/a.jpg"); });
    const auto b = onQueue(*index, [&] { return index->faces("/p/b.jpg"); });
    EXPECT_EQ(index->nameFace(a[0].id, std::nullopt, "  \n"), 0);
    const auto anna = index->nameFace(a[0].id, std::nullopt, "  Anna \n");
    ASSERT_NE(anna, 0);
    EXPECT_EQ(index->nameFace(a[1].id, std::nullopt, "ANNA"), anna);  // no second person
    const auto group = onQueue(*index, [&] { return index->createPerson("", {a[2].id, b[0].id}); });
    const auto bob = index->nameFace(a[2].id, group, "Bob");
    EXPECT_EQ(bob, group);  // the whole group is named
    auto names = onQueue(*index, [&] { return index->peopleNames(b[0].imageID); });
    EXPECT_EQ(names, std::vector<std::string>{"Bob"});
    // Naming Bob's face after Anna merges the group into Anna, whose name stays.
    EXPECT_EQ(index->nameFace(b[0].id, bob, "anna"), anna);
    auto people = onQueue(*index, [&] { return index->people(true); });
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].name, "Anna");
    EXPECT_EQ(people[0].faceCount, 4);
    EXPECT_EQ(index->renamePerson(anna, "Élodie"), anna);
    EXPECT_EQ(onQueue(*index, [&] { return index->personID("ÉLODIE"); }), anna);

    onQueue(*index, [&] {
        index->rejectFace(b[0].id, 999);  // not its person: stays
        index->rejectFace(a[1].id, anna);
        index->setCoverFace(a[0].id, anna);
        return 0;
    });
    EXPECT_EQ(onQueue(*index, [&] { return index->faces("/p/b.jpg"); })[0].personID, anna);
    EXPECT_FALSE(onQueue(*index, [&] { return index->faces("/p/a.jpg"); })[1].personID);
    auto cover = onQueue(*index, [&] { return index->coverFace(anna); });
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->first.id, a[0].id);
    EXPECT_EQ(cover->second, "/p/a.jpg");

    RawDatabase raw(file);
    raw.exec("UPDATE images SET people_names_text = '\nÉLODIE\nBob\n' WHERE path = '/p/b.jpg'");
    const auto known = onQueue(*index, [&] { return index->knownPeopleNames(); });
    EXPECT_EQ(known,
              (std::vector<std::pair<std::int64_t, std::string>>{{anna, "Élodie"}, {0, "Bob"}}));
    onQueue(*index, [&] {
        index->setHidden(true, anna);
        return 0;
    });
    EXPECT_TRUE(onQueue(*index, [&] { return index->people(false); }).empty());
    EXPECT_TRUE(onQueue(*index, [&] { return index->peopleNames(0); }).empty());
}

TEST_F(SearchIndexTest, ANameFindsItsPersonWhateverTheCaseOfItsASCIILetters) {
    struct Case {
        std::string existing;
        std::string given;
        bool samePerson;
    };
    const std::vector<Case> cases = {
        {"Anna", "ANNA", true},      {"José", "JOSé", true},
        {"José", "JOSÉ", false},  // NOCASE folds ASCII letters only
        {"Élodie", "élodie", false}, {"Zoë", "Zoe", false},
    };
    auto index = open();
    index->upsertTouched({stub("/p/a.jpg", "/p", 1)});
    std::vector<PeopleFace> found;
    for (std::size_t i = 0; i < cases.size() * 3; ++i) found.push_back(face(0.05 * i, 0.04));
    index->writePeople({{"/p/a.jpg", {found, 1024, 1}}}, 2);
    const auto faces = onQueue(*index, [&] { return index->faces("/p/a.jpg"); });
    ASSERT_EQ(faces.size(), cases.size() * 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.existing + " / " + c.given);
        const auto existing = index->nameFace(faces[3 * i].id, std::nullopt, c.existing);
        // Renaming a group, then naming an unassigned face.
        const auto group =
            onQueue(*index, [&] { return index->createPerson("", {faces[3 * i + 1].id}); });
        const auto renamed = index->renamePerson(group, c.given);
        EXPECT_EQ(renamed == existing, c.samePerson);
        const auto named = index->nameFace(faces[3 * i + 2].id, std::nullopt, c.given);
        EXPECT_EQ(named, renamed);
        const auto people = onQueue(*index, [&] { return index->people(true); });
        const auto bearers = std::count_if(people.begin(), people.end(), [&](const auto& p) {
            return p.name == c.existing || p.name == c.given;
        });
        EXPECT_EQ(bearers, c.samePerson ? 1 : 2);
    }

    // A file of an earlier version kept a folded copy of each name under its
    // own unique index: the copy goes, every person and name stays.
    index.reset();
    {
        RawDatabase raw(file);
        raw.exec("DROP INDEX people_name");
        raw.exec("ALTER TABLE people ADD COLUMN name_key TEXT NOT NULL DEFAULT ''");
        raw.exec("UPDATE people SET name_key = lower(name)");
        raw.exec("CREATE UNIQUE INDEX people_name_key ON people(name_key) WHERE name_key <> ''");
        raw.exec("INSERT INTO people (id, name, name_key) VALUES (70, 'Noël', 'noël')");
    }
    RawDatabase raw(file);
    const auto before = raw.integer("SELECT COUNT(*) FROM people");
    index = open();
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM people"), before);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_table_info('people') WHERE name = "
                          "'name_key'"),
              0);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_index_list('people') WHERE name = "
                          "'people_name'"),
              1);
    EXPECT_EQ(onQueue(*index, [&] { return index->personID("NOëL"); }), 70);
    EXPECT_FALSE(onQueue(*index, [&] { return index->personID("NOËL"); }));
    EXPECT_EQ(onQueue(*index, [&] { return index->createPerson("noël", {}); }), 0);
}

TEST_F(SearchIndexTest, APersonsFacesOnAvailableImagesLargestFirst) {
    auto index = open();
    index->upsertTouched(
        {stub("/p/a.jpg", "/p", 1), stub("/p/b.jpg", "/p", 1), stub("/p/gone.jpg", "/p", 1)});
    const auto sized = [](PeopleFace f, int pixels) {
        f.sizePixels = pixels;
        return f;
    };
    index->writePeople(
        {{"/p/a.jpg", {{sized(face(0, 0.1), 100), sized(face(0.5, 0.3), 300)}, 1024, 1}},
         {"/p/b.jpg", {{sized(face(0, 0.2), 200)}, 1024, 1}},
         {"/p/gone.jpg", {{sized(face(0, 0.4), 400)}, 1024, 1}}},
        2);
    std::vector<std::int64_t> ids;
    for (const char* path : {"/p/a.jpg", "/p/b.jpg", "/p/gone.jpg"})
        for (const auto& row : onQueue(*index, [&] { return index->faces(path); }))
            ids.push_back(row.id);
    const auto anna = onQueue(*index, [&] { return index->createPerson("Anna", ids); });
    RawDatabase(file).exec("UPDATE images SET available = 0 WHERE path = '/p/gone.jpg'");
    const auto faces = onQueue(*index, [&] { return index->faces(anna, 2); });
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].second, "/p/a.jpg");
    EXPECT_EQ(faces[1].second, "/p/b.jpg");
    EXPECT_EQ(faces[0].first.sizePixels, 300);
    EXPECT_EQ(faces[1].first.sizePixels, 200);
    EXPECT_EQ(onQueue(*index, [&] { return index->faces(anna, 12); }).size(), 3u);
    EXPECT_EQ(onQueue(*index, [&] { return index->faces(anna, -1); }).size(), 3u);
    EXPECT_EQ(onQueue(*index, [&] { return index->paths(anna); }).size(), 3u);  // gone too
}

TEST_F(SearchIndexTest, APersonsPhotosNewestFirstAndAPhotosOverlayWithEveryVisibleName) {
    auto index = open();
    index->upsertTouched({stub("/p/old.jpg", "/p", 1), stub("/p/new.jpg", "/p", 1),
                          stub("/p/undated.jpg", "/p", 5), stub("/p/gone.jpg", "/p", 1)});
    SearchMetaRecord dated;
    dated.fileMTime = 1;
    dated.captureDate = platform::Date::fromUnixTime(2);
    auto newer = dated;
    newer.captureDate = platform::Date::fromUnixTime(9);
    auto undated = dated;
    undated.captureDate.reset();
    undated.fileMTime = 5;
    index->writeMetadata(
        {{"/p/old.jpg", dated}, {"/p/new.jpg", newer}, {"/p/undated.jpg", undated}});
    for (const char* path : {"/p/old.jpg", "/p/new.jpg", "/p/undated.jpg", "/p/gone.jpg"})
        index->writePeople({{path, {{face(0.5, 0.1), face(0.1, 0.1)}, 1024, 6}}}, 2);
    const auto faceIDs = [&](const char* path) {
        std::vector<std::int64_t> ids;
        for (const auto& row : onQueue(*index, [&] { return index->faces(path); }))
            ids.push_back(row.id);
        return ids;
    };
    const auto onNew = faceIDs("/p/new.jpg");
    std::int64_t anna = 0, hidden = 0, elsewhere = 0;
    index->perform([&] {
        anna =
            index->createPerson("Anna", {onNew[0], faceIDs("/p/old.jpg")[0],
                                         faceIDs("/p/undated.jpg")[0], faceIDs("/p/gone.jpg")[0]});
        hidden = index->createPerson("Hidden", {onNew[1]});
        index->setHidden(true, hidden);
        elsewhere = index->createPerson("Elsewhere", {});
    });
    RawDatabase(file).exec("UPDATE images SET available = 0 WHERE path = '/p/gone.jpg'");
    std::vector<std::string> paths;
    for (const auto& hit : onQueue(*index, [&] { return index->images(anna, 10); }))
        paths.push_back(hit.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/new.jpg", "/p/undated.jpg", "/p/old.jpg"}));
    EXPECT_EQ(onQueue(*index, [&] { return index->images(anna, 1); }).size(), 1u);
    // The limit goes to SQLite as it is: a negative one takes every photo.
    EXPECT_EQ(onQueue(*index, [&] { return index->images(anna, -1); }).size(), 3u);

    const auto overlay = onQueue(*index, [&] { return index->faceOverlay("/p/new.jpg"); });
    EXPECT_EQ(overlay.orientation, 6);
    ASSERT_EQ(overlay.faces.size(), 2u);
    EXPECT_LT(overlay.faces[0].x, overlay.faces[1].x);
    // Every named, visible person, in the photo or not.
    EXPECT_EQ(overlay.names,
              (std::map<std::int64_t, std::string>{{anna, "Anna"}, {elsewhere, "Elsewhere"}}));
    const auto none = onQueue(*index, [&] { return index->faceOverlay("/p/unknown.jpg"); });
    EXPECT_EQ(none.orientation, 0);
    EXPECT_TRUE(none.faces.empty() && none.names.empty());
}

TEST_F(SearchIndexTest, CoverageSelectsPhotosThatMorePixelsWouldHelpAndSizesTheDecode) {
    struct Photo {
        const char* name;
        int width, height, render;
        std::vector<std::pair<int, bool>> faces;  // size, embedded
        const char* change;                       // SQL run on its row afterwards
        std::optional<std::int64_t> selected;     // originalPixels when selected
    };
    const std::vector<Photo> photos = {
        {"d", 6000, 4000, 1024, {{40, false}}, "", 2817},             // only the file will do
        {"b", 6000, 4000, 1024, {{60, false}}, "", 0},                // the best render will do
        {"small", 1200, 800, 1200, {{10, false}}, "", std::nullopt},  // nothing larger exists
        {"floor", 3000, 2000, 512, {}, "", 0},                        // below the detector floor
        {"big", 6000, 4000, 2048, {{150, false}}, "", std::nullopt},  // refused, not small
        {"c", 3000, 2000, 1024, {{200, true}}, "", 0},                // embedded, nobody's
        {"named", 3000, 2000, 1024, {{200, true}}, "person", std::nullopt},
        {"d2048", 8000, 6000, 2048, {{30, false}}, "", 7510},
        {"error", 3000, 2000, 512, {}, "people_error = 'x'", std::nullopt},
        {"old", 3000, 2000, 512, {}, "people_version = 1", std::nullopt},
        {"off", 3000, 2000, 512, {}, "available = 0", std::nullopt},
        {"recent", 3000, 2000, 512, {}, "people_at = 4e12", std::nullopt},
    };
    auto index = open();
    RawDatabase raw(file);
    for (const auto& p : photos) {
        const auto path = fmt::format("/p/{}.jpg", p.name);
        index->upsertTouched({stub(path, "/p", 1)});
        SearchPeopleRecord record;
        record.renderPixels = p.render;
        for (const auto& [size, embedded] : p.faces) {
            auto f = face(0, 0.1, embedded);
            f.sizePixels = size;
            record.faces.push_back(f);
        }
        index->writePeople({{path, record}}, 2);
        raw.exec(fmt::format("UPDATE images SET width = {}, height = {} WHERE path = '{}'", p.width,
                             p.height, path));
        if (std::string_view(p.change) == "person") {
            const auto id = onQueue(*index, [&] { return index->faces(path).front().id; });
            onQueue(*index, [&] { return index->createPerson("Anna", {id}); });
        } else if (*p.change) {
            raw.exec(fmt::format("UPDATE images SET {} WHERE path = '{}'", p.change, path));
        }
    }
    const auto jobs = onQueue(*index, [&] {
        return index->pendingPeopleCoverage({"/p", "/p/"}, 100, 2, 3e12, 100, 2048, 640);
    });
    std::map<std::string, std::int64_t> found;
    for (const auto& job : jobs)
        EXPECT_TRUE(found.emplace(job.stub.path, job.originalPixels).second);
    for (const auto& p : photos) {
        SCOPED_TRACE(p.name);
        const auto it = found.find(fmt::format("/p/{}.jpg", p.name));
        ASSERT_EQ(it != found.end(), p.selected.has_value());
        EXPECT_EQ(p.selected ? it->second : 0, p.selected.value_or(0));
    }
    EXPECT_EQ(
        onQueue(*index,
                [&] { return index->pendingPeopleCoverage({"/p"}, 2, 2, 3e12, 100, 2048, 640); })
            .size(),
        2u);
    // b's face on the best render; floor, error, old and recent below the
    // floor; the faces of d and d2048 need the file.
    EXPECT_EQ(onQueue(*index, [&] { return index->peopleCoverageCounts(2048, 100, 640); }),
              (SearchPeopleCoverageCounts{1, 1, 4, 2}));
}

}  // namespace
}  // namespace quillmarsh
