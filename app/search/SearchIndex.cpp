#include "app/search/SearchIndex.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/URL.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

using namespace searchsql;

namespace {

constexpr std::string_view kImagesTable =
    "CREATE TABLE IF NOT EXISTS images (\n"
    "id INTEGER PRIMARY KEY,\n"
    "path TEXT NOT NULL UNIQUE,\n"
    "root_path TEXT NOT NULL DEFAULT '',\n"
    "mount_point TEXT NOT NULL DEFAULT '',\n"
    "available INTEGER NOT NULL DEFAULT 1,\n"
    "name TEXT NOT NULL DEFAULT '',\n"
    "stem TEXT NOT NULL DEFAULT '',\n"
    "ext TEXT NOT NULL DEFAULT '',\n"
    "kind TEXT NOT NULL DEFAULT '',\n"
    "file_mtime REAL NOT NULL DEFAULT 0,\n"
    "file_size INTEGER NOT NULL DEFAULT 0,\n"
    "sidecar_mtime REAL NOT NULL DEFAULT 0,\n"
    "capture_date REAL,\n"
    "year INTEGER,\n"
    "month INTEGER,\n"
    "hour INTEGER,\n"
    "camera_make TEXT,\n"
    "camera_model TEXT,\n"
    "lens TEXT,\n"
    "iso INTEGER,\n"
    "aperture REAL,\n"
    "shutter TEXT,\n"
    "focal_mm REAL,\n"
    "width INTEGER NOT NULL DEFAULT 0,\n"
    "height INTEGER NOT NULL DEFAULT 0,\n"
    "orientation INTEGER NOT NULL DEFAULT 1,\n"
    "rating INTEGER NOT NULL DEFAULT 0,\n"
    "label TEXT,\n"
    "keywords_text TEXT NOT NULL DEFAULT '',\n"
    "vision_text TEXT NOT NULL DEFAULT '',\n"
    "ocr_text TEXT NOT NULL DEFAULT '',\n"
    "feature_print BLOB,\n"
    "face_count INTEGER NOT NULL DEFAULT 0,\n"
    "vision_version INTEGER NOT NULL DEFAULT 0,\n"
    "vision_at REAL NOT NULL DEFAULT 0,\n"
    "vision_error TEXT,\n"
    "vision_device TEXT NOT NULL DEFAULT '',\n"
    "stages INTEGER NOT NULL DEFAULT 0,\n"
    "indexed_at REAL NOT NULL DEFAULT 0,\n"
    "error TEXT,\n"
    "vision_partial INTEGER NOT NULL DEFAULT 0\n"
    ")";

constexpr std::array kRebuildDrops = {
    "DROP TABLE IF EXISTS fts",         "DROP TABLE IF EXISTS fts_stem",
    "DROP TRIGGER IF EXISTS images_ai", "DROP TRIGGER IF EXISTS images_ad",
    "DROP TRIGGER IF EXISTS images_au", "DROP TRIGGER IF EXISTS images_ad_tags",
    "DROP TABLE IF EXISTS tags",        "DROP TABLE IF EXISTS tag_names",
    "DROP TABLE IF EXISTS images",      "DROP TABLE IF EXISTS meta",
};

// At most this many search shapes stay prepared; one more starts the set afresh.
constexpr std::size_t kReusedStatements = 32;

SearchIndex::CalendarFields localCalendar(double unixSeconds) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_hour};
}

}  // namespace

SearchPathRange searchPathRange(std::string_view folder) {
    std::string base(folder);
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string s = base;
    if (s == "/")
        s.clear();
    else if (!s.empty() && s.back() == '/')
        s.pop_back();
    return {base, s + "/", s + "0"};
}

SearchIndex::Collaborators SearchIndex::Collaborators::standard() {
    Collaborators c;
    c.mountPointOf = [](std::string_view path) {
        return platform::Volumes::externalVolumeRoot(path);
    };
    c.calendar = localCalendar;
    c.fileIsGone = [](std::string_view path) {
        struct stat info {};
        if (::lstat(std::string(path).c_str(), &info) == 0) return false;
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const auto volume = platform::Volumes::externalVolumeRoot(path);
        return !volume || platform::Volumes::shared().isMounted(*volume);
    };
    c.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
    c.printDistance = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        return FeaturePrint::distance(a, b);
    };
    return c;
}

SearchIndex::SearchIndex(std::filesystem::path file, Collaborators collaborators)
    : file_(std::move(file)),
      collaborators_(std::move(collaborators)),
      queue_("com.brambleton.search-index", platform::QoS::defaultQoS) {
    auto standard = Collaborators::standard();
    if (!collaborators_.mountPointOf) collaborators_.mountPointOf = standard.mountPointOf;
    if (!collaborators_.calendar) collaborators_.calendar = standard.calendar;
    if (!collaborators_.fileIsGone) collaborators_.fileIsGone = standard.fileIsGone;
    if (!collaborators_.log) collaborators_.log = standard.log;
    if (!collaborators_.printDistance) collaborators_.printDistance = standard.printDistance;
    open();
}

SearchIndex::~SearchIndex() = default;

SearchIndex& SearchIndex::shared() {
    return platform::SharedInstance<SearchIndex>::get();
}

std::shared_ptr<SearchIndex> SearchIndex::makeSharedInstance() {
    return std::make_shared<SearchIndex>(defaultDatabasePath());
}

std::filesystem::path SearchIndex::defaultDatabasePath() {
    return platform::Paths::applicationSupport() / "search.sqlite";
}

std::string SearchIndex::lastBranch() const {
    std::string branch;
    perform([&] { branch = lastBranch_; });
    return branch;
}

void SearchIndex::perform(const std::function<void()>& block) const {
    if (queue_.isCurrent())
        block();
    else
        queue_.sync(block);
}

double SearchIndex::now() const {
    return platform::Clock::shared().now().unixTime();
}

void SearchIndex::execute(std::string_view sql) {
    if (db_) (void)db_.execute(sql);
}

SQLiteStatement SearchIndex::prepare(std::string_view sql) {
    if (!db_) return {};
    auto statement = db_.prepareUncached(sql);
    if (!statement) {
        collaborators_.log("⚠️ SearchIndex: prepare fallita — " + statement.error().message);
        return {};
    }
    return std::move(*statement);
}

// A file that is no database, or whose first pages are damaged, is moved
// aside so that a new index can be built in its place.
void SearchIndex::open() {
    platform::SQLiteDatabase::Options options;
    // Another process holding a write lock is waited for a while, not failed.
    options.busyTimeoutMilliseconds = 3000;
    options.onDamage = platform::SQLiteDatabase::OnDamage::moveAside;
    options.movedAside = [this](const std::string& movedTo) {
        collaborators_.log(fmt::format(
            "⚠️ SearchIndex: {} is damaged; moved aside to {}, a new index is built",
            logValue(file_.string()), logValue(movedTo)));
    };
    options.statementCacheLimit = kReusedStatements;
    auto opened = platform::SQLiteDatabase::open(file_, options);
    if (!opened) {
        collaborators_.log("⚠️ SearchIndex: cannot open " + logValue(file_.string()));
        return;
    }
    db_ = std::move(*opened);
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
    execute("PRAGMA temp_store=MEMORY");
    if (userVersion() != schemaVersion) {
        for (const char* drop : kRebuildDrops) execute(drop);
        // Face rows name image ids that new rows may take again: they go with
        // the images, while the people and their names stay.
        execute("DELETE FROM face_rejections");
        execute("DELETE FROM faces");
        execute("UPDATE people SET cover_face_id = NULL");
        execute(fmt::format("PRAGMA user_version={}", schemaVersion));
    }
    createSchema();
}

int SearchIndex::userVersion() {
    auto statement = prepare("PRAGMA user_version");
    if (!statement || statement.step() != SQLITE_ROW) return -1;
    return static_cast<int>(statement.integer(0));
}

bool SearchIndex::hasColumn(std::string_view table, std::string_view column) {
    auto info = prepare(fmt::format("PRAGMA table_info({})", table));
    while (info && info.step() == SQLITE_ROW)
        if (info.text(1) == column) return true;
    return false;
}

void SearchIndex::ensureColumn(std::string_view table, std::string_view column,
                               std::string_view definition) {
    if (hasColumn(table, column)) return;
    const auto sql = fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition);
    if (db_.execute(sql))
        collaborators_.log(fmt::format("🔎 SearchIndex: colonna {}.{} aggiunta", table, column));
}

bool SearchIndex::tagsHaveExportedAt() {
    return hasColumn("tags", "exported_at");
}

void SearchIndex::createSchema() {
    if (!db_) return;
    execute(kImagesTable);
    ensureColumn("images", "vision_device", "TEXT NOT NULL DEFAULT ''");
    // Earlier versions stored a complete analysis as version 4 and one made
    // without the model helper as 2; both are version 1 now, the latter
    // marked. Older versions stay due.
    if (!hasColumn("images", "vision_partial")) {
        ensureColumn("images", "vision_partial", "INTEGER NOT NULL DEFAULT 0");
        execute(
            "UPDATE images SET vision_partial = (vision_version = 2),\n"
            "vision_version = CASE WHEN vision_version >= 4 OR vision_version = 2 THEN 1 ELSE 0 "
            "END\nWHERE vision_version > 0");
    }
    execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    execute(
        "CREATE TABLE IF NOT EXISTS tags (image_id INTEGER NOT NULL, label TEXT NOT NULL, "
        "confidence REAL NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT 'vision', "
        "PRIMARY KEY (image_id, label, source)) WITHOUT ROWID");
    execute("CREATE INDEX IF NOT EXISTS tags_label ON tags(label)");
    if (!tagsHaveExportedAt())
        execute("ALTER TABLE tags ADD COLUMN exported_at REAL NOT NULL DEFAULT 0");
    execute(
        "CREATE TRIGGER IF NOT EXISTS images_ad_tags AFTER DELETE ON images BEGIN "
        "DELETE FROM tags WHERE image_id = old.id; END");
    execute(
        "CREATE TABLE IF NOT EXISTS tag_names (lang TEXT NOT NULL, label TEXT NOT NULL, "
        "text TEXT NOT NULL, PRIMARY KEY (lang, label)) WITHOUT ROWID");
    for (const char* index : {
             "CREATE INDEX IF NOT EXISTS images_stage ON images(available, stages)",
             "CREATE INDEX IF NOT EXISTS images_mount ON images(mount_point)",
             "CREATE INDEX IF NOT EXISTS images_capture ON images(capture_date)",
             "CREATE INDEX IF NOT EXISTS images_rating ON images(rating)",
             "CREATE INDEX IF NOT EXISTS images_label ON images(label)",
             "CREATE INDEX IF NOT EXISTS images_root ON images(root_path)",
             "CREATE INDEX IF NOT EXISTS images_vision ON images(available, vision_version, "
             "vision_at)",
         })
        execute(index);
    createPeopleSchema();

    const bool fts = collaborators_.withFTS &&
                     db_.execute(
                            "CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(name, "
                            "keywords_text, camera_model, lens, vision_text, ocr_text, "
                            "content='images', content_rowid='id', "
                            "tokenize='unicode61 remove_diacritics 2')")
                         .has_value();
    const bool stem = collaborators_.withFTS &&
                      db_.execute(
                             "CREATE VIRTUAL TABLE IF NOT EXISTS fts_stem USING fts5(stem, "
                             "content='images', content_rowid='id', tokenize='trigram')")
                          .has_value();
    ftsAvailable_ = fts && stem;
    if (!ftsAvailable_) {
        collaborators_.log("⚠️ SearchIndex: FTS5 non disponibile, ricerca in modalità LIKE");
        return;
    }
    execute(
        "CREATE TRIGGER IF NOT EXISTS images_ai AFTER INSERT ON images BEGIN "
        "INSERT INTO fts (rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
        "VALUES (new.id, new.name, new.keywords_text, new.camera_model, new.lens, "
        "new.vision_text, new.ocr_text); "
        "INSERT INTO fts_stem (rowid, stem) VALUES (new.id, new.stem); END");
    execute(
        "CREATE TRIGGER IF NOT EXISTS images_ad AFTER DELETE ON images BEGIN "
        "INSERT INTO fts (fts, rowid, name, keywords_text, camera_model, lens, vision_text, "
        "ocr_text) VALUES ('delete', old.id, old.name, old.keywords_text, old.camera_model, "
        "old.lens, old.vision_text, old.ocr_text); "
        "INSERT INTO fts_stem (fts_stem, rowid, stem) VALUES ('delete', old.id, old.stem); END");
    execute("DROP TRIGGER IF EXISTS images_au");
    execute(
        "CREATE TRIGGER IF NOT EXISTS images_au AFTER UPDATE OF name, keywords_text, "
        "camera_model, lens, vision_text, ocr_text, stem ON images BEGIN "
        "INSERT INTO fts (fts, rowid, name, keywords_text, camera_model, lens, vision_text, "
        "ocr_text) VALUES ('delete', old.id, old.name, old.keywords_text, old.camera_model, "
        "old.lens, old.vision_text, old.ocr_text); "
        "INSERT INTO fts (rowid, name, keywords_text, camera_model, lens, vision_text, ocr_text) "
        "VALUES (new.id, new.name, new.keywords_text, new.camera_model, new.lens, "
        "new.vision_text, new.ocr_text); "
        "INSERT INTO fts_stem (fts_stem, rowid, stem) VALUES ('delete', old.id, old.stem); "
        "INSERT INTO fts_stem (rowid, stem) VALUES (new.id, new.stem); END");
    // The words of fts, looked up by range; a table of this connection only,
    // so a database of an earlier version is read as it is.
    ftsVocabulary_ = db_.execute(
                            "CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_vocab USING "
                            "fts5vocab(main, fts, row)")
                         .has_value();
}

void SearchIndex::createPeopleSchema() {
    execute(
        "CREATE TABLE IF NOT EXISTS faces (id INTEGER PRIMARY KEY, image_id INTEGER NOT NULL, "
        "x REAL NOT NULL, y REAL NOT NULL, w REAL NOT NULL, h REAL NOT NULL, "
        "size_px INTEGER NOT NULL DEFAULT 0, quality REAL NOT NULL DEFAULT 0, embedding BLOB, "
        "person_id INTEGER, confirmed INTEGER NOT NULL DEFAULT 0)");
    execute("CREATE INDEX IF NOT EXISTS faces_image ON faces(image_id)");
    execute("CREATE INDEX IF NOT EXISTS faces_person ON faces(person_id)");
    execute(
        "CREATE TABLE IF NOT EXISTS people (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT "
        "'', cover_face_id INTEGER, created_at REAL NOT NULL DEFAULT 0, "
        "hidden INTEGER NOT NULL DEFAULT 0)");
    // Earlier versions kept a folded copy of each name under its own unique
    // index; the names themselves stay, and no two of them are one under NOCASE.
    execute("DROP INDEX IF EXISTS people_name_key");
    if (hasColumn("people", "name_key")) execute("ALTER TABLE people DROP COLUMN name_key");
    execute(
        "CREATE UNIQUE INDEX IF NOT EXISTS people_name ON people(name COLLATE NOCASE) "
        "WHERE name <> ''");
    execute(
        "CREATE TABLE IF NOT EXISTS face_rejections (face_id INTEGER NOT NULL, "
        "person_id INTEGER NOT NULL, PRIMARY KEY (face_id, person_id)) WITHOUT ROWID");
    execute(
        "CREATE TRIGGER IF NOT EXISTS images_ad_faces AFTER DELETE ON images BEGIN "
        "DELETE FROM face_rejections WHERE face_id IN (SELECT id FROM faces WHERE image_id = "
        "old.id); DELETE FROM faces WHERE image_id = old.id; END");
    ensureColumn("images", "people_version", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("images", "people_at", "REAL NOT NULL DEFAULT 0");
    ensureColumn("images", "people_error", "TEXT");
    ensureColumn("images", "people_render_px", "INTEGER NOT NULL DEFAULT 0");
    ensureColumn("images", "people_orientation", "INTEGER NOT NULL DEFAULT 0");
    execute(
        "CREATE INDEX IF NOT EXISTS images_people ON images(available, people_version, "
        "people_at)");
    ensureColumn("images", "people_names_text", "TEXT NOT NULL DEFAULT ''");
    execute(
        "CREATE INDEX IF NOT EXISTS images_people_names ON images(people_names_text) "
        "WHERE people_names_text <> ''");
}

PathFacets SearchIndex::facets(std::string_view path) const {
    const auto url = platform::URL::fileURL(std::string(path));
    PathFacets f;
    f.name = url.lastPathComponent();
    const auto extension = url.pathExtension();
    f.stem = extension.empty() ? f.name : f.name.substr(0, f.name.size() - extension.size() - 1);
    std::string lower;
    for (char c : extension)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    f.ext = lower;
    f.kind = std::string(rawValue(searchKindFromExtension(lower)));
    f.mountPoint = collaborators_.mountPointOf(path).value_or("");
    return f;
}

}  // namespace quillmarsh
