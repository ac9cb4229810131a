/*
 * Keeps folder totals and direct children in two SQLite tables, keyed by path text so that a
 * subtree is one contiguous range of keys. The constructor opens the file and setUp makes the
 * tables and the shared statements; reads and writes then bind, step and reset those statements.
 * Folder and package writes go through upsert and replaceEntries inside one transaction. Every
 * forgetting raises a counter, by which a caller can tell that rows it read earlier are gone.
 */
#include "app/spacemap/SpaceMapStore.hpp"

#include <cmath>

#include "app/log/FileLogger.hpp"
#include "app/spacemap/SpaceMapDisk.hpp"
#include "platform/Clock.hpp"

namespace quillmarsh {

namespace {

// Times in seconds closer than this count as equal: 100.0000 and 100.0004 match, 100.0000 and
// 100.0010 do not.
constexpr double kMtimeTolerance = 0.0005;

double nowSeconds() {
    return platform::Clock::shared().now().secondsSinceReferenceDate;
}

}  // namespace

// A negative photo count, the default of the added column, fails the test even when the time
// matches, so such a row does not pass until it is written again with a real count.
bool isUpToDate(const std::optional<SpaceMapDirRecord>& record, double mtime) {
    return record && record->complete && std::fabs(record->mtime - mtime) < kMtimeTolerance &&
           record->photos >= 0;
}

SpaceMapSubtreeRange subtreeRange(std::string_view path) {
    // "0" follows "/" in byte order, so [p + "/", p + "0") holds exactly the
    // keys below p; a path already ending in "/" (the root) is its own prefix.
    std::string prefix(path);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::string upper = prefix;
    // For "/a" the range is "/a/" up to "/a0": "/a/b" lies inside, while "/a-b" sorts before it
    // and "/ab" after it.
    upper.back() = '0';
    return {std::move(prefix), std::move(upper)};
}

SpaceMapStore::SpaceMapStore(std::filesystem::path file, LogSink log)
    : file_(std::move(file)), log_(std::move(log)) {
    // Calling an empty std::function throws, so a silent sink takes its place and log_ can be
    // called without a check.
    if (!log_) log_ = [](std::string) {};
    if (file_.empty()) return;
    platform::SQLiteDatabase::Options options;
    options.busyTimeoutMilliseconds = 3000;
    options.onDamage = platform::SQLiteDatabase::OnDamage::moveAside;
    // The callback uses file_ and log_ through this, so both must be set before the open below.
    options.movedAside = [this](const std::string& movedTo) {
        log_("⚠️ SpaceMapIndex: " + logValue(file_.string()) + " is damaged; moved aside to " +
             logValue(movedTo) + ", a new index is made");
    };
    auto opened = platform::SQLiteDatabase::open(file_, options);
    if (!opened) {
        log_("⚠️ SpaceMapIndex: cannot open " + file_.string());
        return;
    }
    // The connection must be in place first: setUp and exec work on db_, not on the local result.
    db_ = std::move(*opened);
    setUp();
}

SpaceMapStore::~SpaceMapStore() = default;

// The order matters: a statement can be prepared only once the tables and columns it names exist,
// so the tables and the two added columns come before the prepares.
void SpaceMapStore::setUp() {
    exec("PRAGMA journal_mode=WAL");
    // With WAL this skips the sync at each commit: a power cut may lose the latest commits but
    // leaves the file consistent.
    exec("PRAGMA synchronous=NORMAL");
    exec(
        "CREATE TABLE IF NOT EXISTS dirs (path TEXT PRIMARY KEY, mtime REAL NOT NULL, "
        "bytes INTEGER NOT NULL, files INTEGER NOT NULL, dirs INTEGER NOT NULL, "
        "complete INTEGER NOT NULL, scanned_at REAL NOT NULL, "
        "photos INTEGER NOT NULL DEFAULT -1, photo_bytes INTEGER NOT NULL DEFAULT 0)");
    // No schema version: the two later columns are added on every open; on a
    // current file both fail harmlessly and say nothing.
    (void)db_.execute("ALTER TABLE dirs ADD COLUMN photos INTEGER NOT NULL DEFAULT -1");
    (void)db_.execute("ALTER TABLE dirs ADD COLUMN photo_bytes INTEGER NOT NULL DEFAULT 0");
    exec(
        "CREATE TABLE IF NOT EXISTS entries (parent TEXT NOT NULL, name TEXT NOT NULL, "
        "is_dir INTEGER NOT NULL, bytes INTEGER NOT NULL, mtime REAL NOT NULL, "
        "PRIMARY KEY (parent, name))");
    exec("CREATE INDEX IF NOT EXISTS entries_parent ON entries(parent)");

    // Kept in the connection's cache for the store's life.
    auto prepare = [&](SQLiteStatement*& slot, std::string_view sql) {
        // On failure the slot stays null, which the methods that use it test before binding.
        auto statement = db_.prepare(sql);
        if (statement)
            slot = *statement;
        else
            log_("⚠️ SpaceMapIndex: prepare failed — " + statement.error().message);
    };
    // readDirRecord reads these columns by position, so a change of order here must be made there
    // too.
    prepare(
        selectDir_,
        "SELECT mtime, bytes, files, dirs, complete, photos, photo_bytes FROM dirs WHERE path = ?");
    // REPLACE drops the old row whole, so upsert has to bind all nine values, in this order.
    prepare(upsertDir_,
            "INSERT OR REPLACE INTO dirs (path, mtime, bytes, files, dirs, complete, scanned_at, "
            "photos, photo_bytes)\nVALUES (?,?,?,?,?,?,?,?,?)");
    prepare(selectEntries_, "SELECT name, is_dir, bytes, mtime FROM entries WHERE parent = ?");
    prepare(deleteEntries_, "DELETE FROM entries WHERE parent = ?");
    prepare(
        insertEntry_,
        "INSERT OR REPLACE INTO entries (parent, name, is_dir, bytes, mtime) VALUES (?,?,?,?,?)");
}

bool SpaceMapStore::exec(std::string_view sql) {
    if (!db_) return false;
    auto done = db_.execute(sql);
    if (!done) log_("⚠️ SpaceMapIndex: " + done.error().message);
    return done.has_value();
}

void SpaceMapStore::begin() {
    // IMMEDIATE takes the write lock at once, so a wait for another connection happens here and
    // not halfway through the writes. SQLite does not nest transactions: commit must come before
    // the next begin.
    exec("BEGIN IMMEDIATE");
}

void SpaceMapStore::commit() {
    exec("COMMIT");
}

std::optional<SpaceMapDirRecord> SpaceMapStore::readDirRecord(std::string_view path) {
    if (!selectDir_) return std::nullopt;
    selectDir_->bind(1, path);
    std::optional<SpaceMapDirRecord> record;
    if (selectDir_->step() == SQLITE_ROW) {
        record = SpaceMapDirRecord{
            .mtime = selectDir_->real(0),
            .bytes = selectDir_->integer(1),
            .files = selectDir_->integer(2),
            .dirs = selectDir_->integer(3),
            .complete = selectDir_->integer(4) != 0,
            .photos = selectDir_->integer(5),
            .photoBytes = selectDir_->integer(6),
        };
    }
    // The statement is shared by later calls: left unreset after a row, it would keep its read
    // open and refuse the next bind.
    selectDir_->reset();
    return record;
}

std::vector<SpaceMapStoredChild> SpaceMapStore::readStoredChildren(std::string_view parent) {
    std::vector<SpaceMapStoredChild> children;
    if (!selectEntries_) return children;
    selectEntries_->bind(1, parent);
    while (selectEntries_->step() == SQLITE_ROW) {
        auto name = selectEntries_->text(0);
        if (!name) continue;
        children.push_back({std::move(*name), selectEntries_->integer(1) != 0,
                            selectEntries_->integer(2), selectEntries_->real(3)});
    }
    selectEntries_->reset();
    return children;
}

std::vector<std::pair<std::string, double>> SpaceMapStore::readStoredFoldersBelow(
    std::string_view path) {
    std::vector<std::pair<std::string, double>> folders;
    if (!db_) return folders;
    auto prepared =
        db_.prepare("SELECT path, mtime FROM dirs WHERE path >= ?1 AND path < ?2 ORDER BY path");
    if (!prepared) return folders;
    auto& select = **prepared;
    const auto range = subtreeRange(path);
    select.bind(1, range.lower);
    select.bind(2, range.upper);
    while (select.step() == SQLITE_ROW) {
        auto key = select.text(0);
        // The lower bound ends in "/", so it already leaves out an ordinary path itself; for the
        // root "/" the bound is the path, and this test drops it.
        if (key && *key != path) folders.emplace_back(std::move(*key), select.real(1));
    }
    select.reset();
    return folders;
}

// Callers check upsertDir_ first and supply the transaction. A failed write is logged and not
// reported back.
void SpaceMapStore::upsert(std::string_view path, const SpaceMapDirRecord& record) {
    upsertDir_->bind(1, path);
    upsertDir_->bind(2, record.mtime);
    upsertDir_->bind(3, record.bytes);
    upsertDir_->bind(4, record.files);
    upsertDir_->bind(5, record.dirs);
    upsertDir_->bind(6, std::int64_t{record.complete ? 1 : 0});
    upsertDir_->bind(7, nowSeconds());
    upsertDir_->bind(8, record.photos);
    upsertDir_->bind(9, record.photoBytes);
    if (upsertDir_->step() != SQLITE_DONE)
        log_("⚠️ SpaceMapIndex: dirs write failed — " + db_.lastError().message);
    upsertDir_->reset();
}

// Deleting first removes children that no longer exist, so an empty span clears the folder's
// entries. Runs inside the caller's transaction.
void SpaceMapStore::replaceEntries(std::string_view path,
                                   std::span<const SpaceMapStoredChild> children) {
    if (!deleteEntries_ || !insertEntry_) return;
    deleteEntries_->bind(1, path);
    deleteEntries_->step();
    deleteEntries_->reset();
    for (const auto& child : children) {
        insertEntry_->bind(1, path);
        insertEntry_->bind(2, child.name);
        insertEntry_->bind(3, std::int64_t{child.isDir ? 1 : 0});
        insertEntry_->bind(4, child.bytes);
        insertEntry_->bind(5, child.mtime);
        insertEntry_->step();
        insertEntry_->reset();
    }
}

void SpaceMapStore::writeFolder(std::string_view path, const SpaceMapDirRecord& record,
                                std::span<const SpaceMapStoredChild> children) {
    if (!db_ || !upsertDir_) return;
    begin();
    upsert(path, record);
    replaceEntries(path, children);
    commit();
}

void SpaceMapStore::writeFolderIfChanged(std::string_view path, const SpaceMapDirRecord& record,
                                         std::span<const SpaceMapStoredChild> children) {
    if (auto stored = readDirRecord(path)) {
        // The copy takes the new time so that the exact comparison covers only the other fields:
        // stored 100.0000 against 100.0003 with equal totals writes nothing. The children are not
        // compared.
        auto same = *stored;
        same.mtime = record.mtime;
        if (std::fabs(stored->mtime - record.mtime) < kMtimeTolerance && same == record) return;
    }
    writeFolder(path, record, children);
}

void SpaceMapStore::writePartialFolders(std::span<const PartialFolder> folders) {
    if (!db_ || !upsertDir_) return;
    for (const auto& folder : folders) {
        // One transaction per folder, so the write lock is released between them.
        begin();
        auto record = folder.record;
        // Forced on a copy, whatever the caller set, so isUpToDate refuses the row.
        record.complete = false;
        upsert(folder.path, record);
        commit();
    }
}

// Stores a package as a single file with no folders. Its photo count is 0 and not -1, so
// isUpToDate can accept the row.
void SpaceMapStore::writePackage(std::string_view path, double mtime, std::int64_t bytes) {
    if (!db_ || !upsertDir_) return;
    begin();
    upsert(path, {.mtime = mtime,
                  .bytes = bytes,
                  .files = 1,
                  .dirs = 0,
                  .complete = true,
                  .photos = 0,
                  .photoBytes = 0});
    // Clears children left from a time when the path was stored as an ordinary folder.
    replaceEntries(path, {});
    commit();
}

void SpaceMapStore::forgetSubtree(std::string_view path, std::span<const std::string> ancestors) {
    if (!db_) return;
    // Raised once here and once more for each ancestor in forgetRow: two ancestors make three.
    // Compare the counter for change, not for a number of calls.
    ++forgets_;
    const auto range = subtreeRange(path);
    begin();
    // The path needs its own condition because the range starts at path + "/" and so leaves it
    // out.
    for (const char* sql :
         {"DELETE FROM dirs WHERE path = ?1 OR (path >= ?2 AND path < ?3)",
          "DELETE FROM entries WHERE parent = ?1 OR (parent >= ?2 AND parent < ?3)"}) {
        auto statement = db_.prepare(sql);
        if (!statement) continue;
        (*statement)->bind(1, path);
        (*statement)->bind(2, range.lower);
        (*statement)->bind(3, range.upper);
        (*statement)->step();
    }
    commit();
    // The ancestors' totals include the forgotten subtree, so their rows go too. This runs after
    // the commit, each delete on its own.
    for (const auto& ancestor : ancestors) forgetRow(ancestor);
}

void SpaceMapStore::forgetRow(std::string_view path) {
    if (!db_) return;
    ++forgets_;
    auto statement = db_.prepare("DELETE FROM dirs WHERE path = ?");
    if (!statement) return;
    (*statement)->bind(1, path);
    (*statement)->step();
}

}  // namespace quillmarsh
