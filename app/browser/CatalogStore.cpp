/*
 * Stores and answers folder listings over one SQLite connection, opened in the constructor and not
 * replaced afterwards. Folder paths in the listing tables take one normalised form on the way in
 * and are expanded on the way out, so row lookups, subtree ranges and the linking of parents to
 * children all depend on both conversions agreeing. A rewrite runs as one transaction under the
 * write lock, and its failure is logged rather than returned. Without a connection the operations
 * return early, and a statement that does not prepare is skipped.
 */
#include "app/browser/CatalogStore.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace {

// Run on every open, in this order, whatever each answers: the table of an
// earlier layout goes, the catalogue's tables are made when missing.
constexpr std::array kOpeningStatements = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "DROP TABLE IF EXISTS files",
    "CREATE TABLE IF NOT EXISTS catalog_dirs (path TEXT PRIMARY KEY, mtime REAL NOT NULL, "
    "scanned_at REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS catalog_files (dir TEXT NOT NULL, name TEXT NOT NULL, "
    "mtime REAL NOT NULL, bytes INTEGER NOT NULL, bucket TEXT NOT NULL, PRIMARY KEY (dir, name))",
    "CREATE INDEX IF NOT EXISTS catalog_files_dir ON catalog_files(dir)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

// Takes off a single slash; the size test keeps "/" itself from becoming an empty path.
std::string trimmedTrailingSlash(std::string path) {
    if (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

// How a folder path is written into the database.
std::string storedPath(std::string_view path) {
    // Trimming comes after the conversion, so "/a/b/" and "/a/b" name the same row whichever form
    // the caller passes.
    return trimmedTrailingSlash(platform::cacheFolderKeyPath(path));
}

// A subtree is the key itself or the text range [prefix, prefix with its
// final "/" replaced by "0"): "0" follows "/" in byte order, and TEXT compares
// bytewise, so the range holds exactly the paths that begin with the prefix.
struct SubtreeBounds {
    std::string key;
    std::string lower;
    std::string upper;

    // For the key "/a/b" the range runs from "/a/b/" up to but not including "/a/b0": "/a/b/c"
    // falls inside, while "/a/b-old" sorts below it and "/a/bc" above. The key "/" already ends in
    // the slash, so none is added.
    explicit SubtreeBounds(std::string_view root) : key(storedPath(root)) {
        lower = key == "/" ? key : key + "/";
        upper = lower;
        upper.back() = '0';
    }
};

std::string joinedPath(const std::string& folder, const std::string& name) {
    return platform::URL::fileURL(folder).appendingPathComponent(name).path();
}

// Shortest text that reads back as the same double, always with a fraction
// or an exponent ("0.0", "1.5", "800000000.0").
std::string revisionTimeText(double seconds) {
    std::string text = platform::formatShortest(seconds);
    // The "n" in the search set catches "nan" and "inf", which must not get a fraction appended. A
    // whole number such as "0" becomes "0.0".
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

struct StoredRevision {
    std::int64_t criterion = 0;
    double time = 0;
};

// Reads "criterion|time", so "7|0.0" gives criterion 7 and time 0. Empty pieces are dropped, which
// makes stray bars harmless, but any count other than two, or a piece that is not a number, gives
// none; listingRevisionTime() then acts as if nothing had been stored.
std::optional<StoredRevision> parseRevision(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto bar = text.find('|');
        const auto piece = text.substr(0, bar);
        if (!piece.empty()) pieces.push_back(piece);
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    if (pieces.size() != 2) return std::nullopt;
    auto criterion = platform::parseInteger(pieces[0]);
    auto time = platform::parseDouble(pieces[1]);
    if (!criterion || !time) return std::nullopt;
    return StoredRevision{*criterion, *time};
}

// Expects the columns in the order dir, name, mtime, bucket; both callers' SELECT lists must keep
// to it. A row whose text cannot be read is passed over and the rest still count.
std::vector<CatalogStore::Entry> readEntries(SQLiteStatement& query) {
    std::vector<CatalogStore::Entry> entries;
    while (query.step() == SQLITE_ROW) {
        auto dir = query.text(0);
        auto name = query.text(1);
        auto bucket = query.text(3);
        if (!dir || !name || !bucket) continue;
        entries.push_back({joinedPath(platform::expandCacheFolderKeyPath(*dir), *name),
                           query.real(2), std::move(*bucket)});
    }
    return entries;
}

}  // namespace

CatalogStore::CatalogStore(std::filesystem::path file, LogSink log)
    : file_(std::move(file)), log_(std::move(log)) {
    // The sink must be in place before open(), which logs through it when the database cannot be
    // opened.
    if (!log_) log_ = [](std::string line) { BufferedLogger::log(std::move(line)); };
    open();
}

CatalogStore::~CatalogStore() = default;

CatalogStore& CatalogStore::shared() {
    return platform::SharedInstance<CatalogStore>::get();
}

std::shared_ptr<CatalogStore> CatalogStore::makeSharedInstance() {
    return std::make_shared<CatalogStore>(defaultDatabasePath());
}

std::filesystem::path CatalogStore::defaultDatabasePath() {
    return platform::Paths::applicationSupport() / "catalog.sqlite";
}

void CatalogStore::open() {
    platform::SQLiteDatabase::Options options;
    options.busyTimeoutMilliseconds = 3000;
    auto opened = platform::SQLiteDatabase::open(file_, options, [](platform::SQLiteDatabase& db) {
        // Results are ignored and success is returned below, so one failing statement, such as a
        // refused journal mode, does not make the whole open fail.
        for (const char* statement : kOpeningStatements) (void)db.execute(statement);
        return platform::SQLiteDatabase::Result<void>{};
    });
    if (opened) {
        db_ = std::move(*opened);
        return;
    }
    log_("⚠️ CatalogStore: cannot open " + logValue(file_.string()));
}

bool CatalogStore::checkpoint() {
    std::lock_guard lock(writeLock_);
    if (!db_) return false;
    // TRUNCATE waits for readers and writers within the busy timeout; if they still hold on,
    // SQLite answers busy and this gives false.
    return sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
}

std::pair<CatalogStore::SnapshotMap, CatalogStore::ChildrenMap> CatalogStore::subtreeSnapshot(
    std::string_view root) const {
    std::pair<SnapshotMap, ChildrenMap> result;
    if (!db_) return result;
    auto& [snapshots, children] = result;
    const SubtreeBounds bounds(root);
    auto bindBounds = [&](SQLiteStatement& query) {
        query.bind(1, bounds.key);
        query.bind(2, bounds.lower);
        query.bind(3, bounds.upper);
    };

    // Files are collected first, keyed by expanded folder path, so that each folder row below can
    // claim its own. Groups that no folder row claims are dropped with this map.
    std::map<std::string, std::vector<DirFile>> filesByFolder;
    SQLiteStatement files(db_.handle(),
                          "SELECT dir, name, mtime, bytes, bucket FROM catalog_files\n"
                          "WHERE dir = ?1 OR (dir >= ?2 AND dir < ?3)");
    if (files) {
        bindBounds(files);
        while (files.step() == SQLITE_ROW) {
            auto dir = files.text(0);
            auto name = files.text(1);
            auto bucket = files.text(4);
            if (!dir || !name || !bucket) continue;
            filesByFolder[platform::expandCacheFolderKeyPath(*dir)].push_back(
                {std::move(*name), files.real(2), files.integer(3), std::move(*bucket)});
        }
    }

    SQLiteStatement dirs(db_.handle(),
                         "SELECT path, mtime, scanned_at FROM catalog_dirs\n"
                         "WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
    if (dirs) {
        bindBounds(dirs);
        while (dirs.step() == SQLITE_ROW) {
            auto stored = dirs.text(0);
            if (!stored) continue;
            std::string path = platform::expandCacheFolderKeyPath(*stored);
            // `subdirs` stays empty here, since the children map carries the links instead.
            // Placeholder rows come through as well, recognisable by their mtime of -1.
            DirSnapshot snapshot{path, dirs.real(1), {}, {}, dirs.real(2)};
            if (auto found = filesByFolder.find(path); found != filesByFolder.end())
                snapshot.files = std::move(found->second);
            snapshots[path] = std::move(snapshot);
        }
    }

    const std::string rootPath =
        trimmedTrailingSlash(platform::expandCacheFolderKeyPath(bounds.key));
    // Links each folder to its parent only when the parent has a row too. The requested root is
    // left out because its parent lies outside the subtree. The snapshot map is ordered, so each
    // list of children comes out in path order.
    for (const auto& [path, snapshot] : snapshots) {
        if (path == rootPath) continue;
        // The parent must lose its trailing slash to match the map's keys, which were stored
        // without one.
        std::string parent =
            trimmedTrailingSlash(platform::URL::fileURL(path).deletingLastPathComponent().path());
        if (snapshots.contains(parent)) children[parent].push_back(path);
    }
    return result;
}

void CatalogStore::replace(const std::vector<DirSnapshot>& snapshots,
                           const std::vector<std::string>& removedPaths, bool resetAll) {
    if (!db_ || (snapshots.empty() && removedPaths.empty() && !resetAll)) return;
    // checkpoint() and listingRevisionTime() take the same lock, so on this shared connection
    // their statements cannot land inside the transaction begun below.
    std::lock_guard lock(writeLock_);
    sqlite3* db = db_.handle();

    (void)db_.execute("BEGIN IMMEDIATE");
    if (resetAll) {
        (void)db_.execute("DELETE FROM catalog_files");
        (void)db_.execute("DELETE FROM catalog_dirs");
    }
    {
        SQLiteStatement deleteFiles(db, "DELETE FROM catalog_files WHERE dir = ?");
        SQLiteStatement deleteDir(db, "DELETE FROM catalog_dirs WHERE path = ?");
        SQLiteStatement writeDir(
            db, "INSERT OR REPLACE INTO catalog_dirs (path, mtime, scanned_at) VALUES (?,?,?)");
        SQLiteStatement placeholderDir(
            db, "INSERT OR IGNORE INTO catalog_dirs (path, mtime, scanned_at) VALUES (?,?,?)");
        SQLiteStatement writeFile(db,
                                  "INSERT OR REPLACE INTO catalog_files (dir, name, mtime, bytes, "
                                  "bucket) VALUES (?,?,?,?,?)");
        // Binds the values to parameters 1, 2, 3 and so on in argument order, steps once and
        // resets for the next row. Step results are not looked at. A temporary string passed as a
        // view lives until the call returns, which covers the step.
        auto run = [](SQLiteStatement& statement, auto&&... values) {
            if (!statement) return;
            int index = 0;
            (statement.bind(++index, values), ...);
            statement.step();
            statement.reset();
        };

        const double now = platform::Date::now().secondsSinceReferenceDate;
        for (const auto& snapshot : snapshots) {
            const std::string key = storedPath(snapshot.path);
            // Old file rows go first because the inserts replace only names that are still
            // present: if a folder held a.jpg and b.jpg and the snapshot lists only b.jpg, a.jpg
            // would otherwise stay catalogued.
            run(deleteFiles, std::string_view(key));
            run(writeDir, std::string_view(key), snapshot.mtime, now);
            for (const auto& file : snapshot.files)
                run(writeFile, std::string_view(key), std::string_view(file.name), file.mtime,
                    file.bytes, std::string_view(file.bucket));
        }
        // INSERT OR IGNORE leaves an existing row alone, so a subfolder already listed keeps its
        // real modification date instead of falling back to -1.
        for (const auto& snapshot : snapshots)
            for (const auto& subdir : snapshot.subdirs)
                run(placeholderDir, std::string_view(storedPath(subdir)), -1.0, now);
        // Removals run last and therefore win: a path that is also a snapshot or a subfolder above
        // ends up without rows.
        for (const auto& removed : removedPaths) {
            const std::string key = storedPath(removed);
            run(deleteFiles, std::string_view(key));
            run(deleteDir, std::string_view(key));
        }
    }
    if (auto committed = db_.execute("COMMIT"); !committed) {
        // A transaction left open would swallow every later write unseen.
        const std::string why = committed.error().message;
        // SQLite may already have rolled back by itself on some errors, and a ROLLBACK with no
        // open transaction is an error, hence the test.
        if (db_.inTransaction()) (void)db_.execute("ROLLBACK");
        log_(
            fmt::format("⚠️ CatalogStore: commit failed ({}), rolled back; {} folders and {} "
                        "removed folders not written",
                        why, snapshots.size(), removedPaths.size()));
        return;
    }
    // A call that only resets everything is not logged.
    if (!snapshots.empty() || !removedPaths.empty())
        log_(fmt::format("💾 CatalogStore: {} cartelle riscritte, {} sparite", snapshots.size(),
                         removedPaths.size()));
}

std::vector<CatalogStore::Entry> CatalogStore::allEntries() const {
    if (!db_) return {};
    SQLiteStatement query(db_.handle(), "SELECT dir, name, mtime, bucket FROM catalog_files");
    if (!query) return {};
    return readEntries(query);
}

std::vector<CatalogStore::Entry> CatalogStore::subtreeListing(
    const std::vector<std::string>& roots) const {
    if (roots.empty() || !db_) return {};
    std::string sql = "SELECT dir, name, mtime, bucket FROM catalog_files WHERE ";
    std::vector<std::string> values;
    // Root i uses parameters 3i+1 to 3i+3, so the second root gets ?4, ?5 and ?6, in the order its
    // bounds were pushed. One WHERE clause covers all roots, so a file below two overlapping roots
    // is returned once.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        SubtreeBounds bounds(roots[i]);
        values.push_back(std::move(bounds.key));
        values.push_back(std::move(bounds.lower));
        values.push_back(std::move(bounds.upper));
        if (i > 0) sql += " OR ";
        sql += fmt::format("(dir = ?{} OR (dir >= ?{} AND dir < ?{}))", 3 * i + 1, 3 * i + 2,
                           3 * i + 3);
    }
    SQLiteStatement query(db_.handle(), sql);
    if (!query) return {};
    for (std::size_t i = 0; i < values.size(); ++i)
        query.bind(static_cast<int>(i + 1), std::string_view(values[i]));
    return readEntries(query);
}

double CatalogStore::listingRevisionTime(std::int64_t criterion) {
    if (!db_) return 0;
    std::lock_guard lock(writeLock_);
    std::optional<StoredRevision> stored;
    {
        SQLiteStatement query(db_.handle(), "SELECT value FROM meta WHERE key='listingRevision'");
        if (query && query.step() == SQLITE_ROW)
            if (auto text = query.text(0)) stored = parseRevision(*text);
    }
    // With "3|0.0" stored, asking for 3 returns 0 and writes nothing. Asking for 4 at time
    // 800000000 stores "4|800000000.0" and returns that time, as does each later call with 4.
    if (stored && stored->criterion == criterion) return stored->time;

    // Zero on first use lets listings made before any criterion was recorded still count as
    // current; only a real change of criterion moves the time to now.
    const double time = stored ? platform::Date::now().secondsSinceReferenceDate : 0.0;
    SQLiteStatement write(db_.handle(),
                          "INSERT OR REPLACE INTO meta (key, value) VALUES ('listingRevision', ?)");
    if (write) {
        write.bind(
            1, std::string_view(platform::formatInteger(criterion) + "|" + revisionTimeText(time)));
        write.step();
    }
    if (stored)
        log_(
            fmt::format("💾 CatalogStore: criterio dei tipi {} → {}, le cartelle elencate prima "
                        "si rielencano",
                        stored->criterion, criterion));
    return time;
}

void CatalogStore::setRootsKey(std::string_view key) {
    if (!db_) return;
    SQLiteStatement write(db_.handle(),
                          "INSERT OR REPLACE INTO meta (key, value) VALUES ('rootsKey', ?)");
    // `key` is the primary key of meta, so the new value replaces the earlier one and a single row
    // remains.
    if (!write) return;
    write.bind(1, key);
    write.step();
}

}  // namespace quillmarsh
