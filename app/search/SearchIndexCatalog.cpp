/*
 * Keeps the images table in step with the disk and hands out rows that still need work. Files from
 * a walk or a change are upserted in one transaction, their paths are noted in a temp table, and
 * those rows whose stages came back to 0 then lose their old vision results. The stages bit mask
 * drives the rest: pending queries pick available rows that lack a bit, writeMetadata sets the
 * metadata bit, and a recorded error takes a row out of the selection until it is cleared. Some
 * methods enter perform themselves; others, such as insertMissing, moveFile, resetStages and
 * pendingJobs, use the connection directly and leave that to their caller.
 */
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchSQL.hpp"

namespace quillmarsh {

using namespace searchsql;

namespace {

// True for an images row whose path is a root itself or lies in that root's half-open range, from
// lo up to but not including hi. The live_roots temp table must exist before a statement
// containing this text is prepared, which fillLiveRoots sees to.
constexpr std::string_view kLiveRootsTest =
    "EXISTS (SELECT 1 FROM live_roots r\n"
    "WHERE images.path = r.base OR (images.path >= r.lo AND images.path < r.hi))";

// The first characters of a message, never splitting a UTF-8 sequence.
std::string cut(std::string_view message, std::size_t characters) {
    std::size_t bytes = 0;
    for (std::size_t chars = 0; bytes < message.size() && chars < characters; ++chars) {
        // Takes one lead byte, then the continuation bytes (10xxxxxx) that belong to it. For "né"
        // with characters = 2, the first pass takes one byte and the second takes two, so all
        // three bytes are kept.
        ++bytes;
        while (bytes < message.size() &&
               (static_cast<unsigned char>(message[bytes]) & 0xC0) == 0x80)
            ++bytes;
    }
    return std::string(message.substr(0, bytes));
}

}  // namespace

// Opens no transaction of its own: switchOffOutside calls it inside one and empties the table
// again afterwards. If every root is empty or the list is, the table stays empty and
// kLiveRootsTest is false for every row.
void SearchIndex::fillLiveRoots(const std::vector<std::string>& roots) {
    execute("CREATE TEMP TABLE IF NOT EXISTS live_roots (base TEXT, lo TEXT, hi TEXT)");
    // The temp table lives as long as the connection, so rows of an earlier call could still be in
    // it.
    execute("DELETE FROM live_roots");
    auto insert = prepare("INSERT INTO live_roots (base, lo, hi) VALUES (?,?,?)");
    for (const auto& root : roots) {
        if (root.empty()) continue;
        const auto range = searchPathRange(root);
        bindText(insert, 1, range.base);
        bindText(insert, 2, range.lo);
        bindText(insert, 3, range.hi);
        insert.step();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
    }
}

// Works only on rows that are named in the table and have stages = 0, so it must run after the
// upserts and before the table is emptied. The table name is pasted into the SQL, because a name
// cannot be bound; pass a fixed identifier, as both callers do.
void SearchIndex::clearVisionOfResetRows(std::string_view table) {
    execute(
        fmt::format("DELETE FROM tags WHERE image_id IN (\n"
                    "SELECT id FROM images\n"
                    "WHERE stages = 0 AND path IN (SELECT path FROM {}))",
                    table));
    // The last condition spares rows that are already blank, so they are not written again. The
    // feature print needs IS NOT NULL, since a <> comparison with NULL is never true.
    execute(
        fmt::format("UPDATE images SET\n"
                    "vision_text = '', ocr_text = '', feature_print = NULL, face_count = 0,\n"
                    "vision_version = 0, vision_partial = 0, vision_device = ''\n"
                    "WHERE stages = 0 AND path IN (SELECT path FROM {})\n"
                    "AND (vision_text <> '' OR ocr_text <> '' OR feature_print IS NOT NULL\n"
                    "OR face_count <> 0 OR vision_version <> 0 OR vision_device <> '')",
                    table));
}

namespace {

// Three statements share this binding: walkUpsertSQL, touchedUpsertSQL and insertMissingSQL. Their
// first nine parameters must keep this order, and a change here has to be made in all three.
void bindUpsert(SQLiteStatement& s, const SearchFileStub& file, const PathFacets& f) {
    bindText(s, 1, file.path);
    bindText(s, 2, file.rootPath);
    bindText(s, 3, f.mountPoint);
    bindText(s, 4, f.name);
    bindText(s, 5, f.stem);
    bindText(s, 6, f.ext);
    bindText(s, 7, f.kind);
    bindReal(s, 8, file.mtime);
    bindInt(s, 9, file.size);
}

}  // namespace

namespace {

// What the walk compares of a known row.
struct KnownRow {
    std::int64_t id = 0;
    double mtime = 0;
    bool available = false;
    std::string rootPath;
    std::string mountPoint;
    std::string kind;
    std::string ext;
    std::int64_t size = 0;
    // Set when the walk delivers the path. Rows still false after the file loop are the ones to
    // delete or switch off.
    bool seen = false;
};

// The same test as kLiveRootsTest, made in memory. std::string compares bytes as unsigned values,
// which is also how SQLite's default BINARY collation orders text.
bool isUnder(const std::string& path, const std::vector<SearchPathRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const SearchPathRange& r) {
        return path == r.base || (path >= r.lo && path < r.hi);
    });
}

}  // namespace

// Brings the whole table in line with one finished walk, in a single transaction. The files should
// be everything the walk found under the roots, because a known path missing from them is taken as
// unseen and may be deleted.
void SearchIndex::reconcileWalk(const std::vector<SearchFileStub>& files,
                                const std::set<std::string>& mountedVolumes,
                                const std::vector<std::string>& roots) {
    perform([&] {
        if (!db_) return;
        // Takes the write lock at once, so no other connection can change the table between
        // reading the known rows and writing the differences.
        execute("BEGIN IMMEDIATE");
        // The known rows are read once: a file is written only when it is new
        // or differs from its row (the upsert's own condition), so an
        // unchanged catalogue writes nothing, and what the walk did not see
        // is found without a scan per file.
        std::unordered_map<std::string, KnownRow> known;
        {
            auto select = prepare(
                "SELECT id, path, file_mtime, available, root_path, mount_point, kind, ext, "
                "file_size FROM images");
            while (select && select.step() == SQLITE_ROW)
                known.emplace(
                    textOrEmpty(select, 1),
                    KnownRow{select.integer(0), select.real(2), select.integer(3) == 1,
                             textOrEmpty(select, 4), textOrEmpty(select, 5), textOrEmpty(select, 6),
                             textOrEmpty(select, 7), select.integer(8)});
        }
        // Holds the paths this walk wrote, not all it saw: unchanged files leave the loop before
        // they are added.
        execute("CREATE TEMP TABLE IF NOT EXISTS universe (path TEXT PRIMARY KEY)");
        execute("DELETE FROM universe");
        {
            auto upsert = prepare(walkUpsertSQL());
            auto written = prepare("INSERT OR IGNORE INTO universe (path) VALUES (?)");
            for (const auto& file : files) {
                const auto f = facets(file.path);
                if (auto row = known.find(file.path); row != known.end()) {
                    auto& k = row->second;
                    k.seen = true;
                    // The modification time must match exactly. A size of 0 or less in the stub
                    // counts as unknown and is not compared, so a stub of size 0 against a row of
                    // 5000 still passes as unchanged. A row that is switched off always fails here
                    // and goes through the upsert, even when nothing else differs.
                    if (k.mtime == file.mtime && k.available && k.rootPath == file.rootPath &&
                        k.mountPoint == f.mountPoint && k.kind == f.kind && k.ext == f.ext &&
                        (file.size <= 0 || k.size == file.size))
                        continue;
                }
                bindUpsert(upsert, file, f);
                upsert.step();
                upsert.reset();
                bindText(written, 1, file.path);
                written.step();
                written.reset();
            }
        }
        clearVisionOfResetRows("universe");
        std::vector<SearchPathRange> ranges;
        for (const auto& root : roots)
            if (!root.empty()) ranges.push_back(searchPathRange(root));
        // A row the walk should have seen (its disk present, under a walked
        // root) is deleted only when its file is really gone; one that is
        // still there or cannot be looked at (an unreadable folder, a disk
        // that went away) is switched off, as is every row the walk could not
        // see. The volume names never reach a statement.
        {
            auto remove = prepare("DELETE FROM images WHERE id = ?");
            auto off = prepare("UPDATE images SET available = 0 WHERE id = ? AND available <> 0");
            for (const auto& [path, k] : known) {
                if (k.seen) continue;
                // A row without a mount point counts as being on a disk that is present.
                const bool diskPresent =
                    k.mountPoint.empty() || mountedVolumes.contains(k.mountPoint);
                const bool shouldHaveSeen = diskPresent && isUnder(path, ranges);
                // A row that is off and out of the walk's reach needs no write. One that is off
                // but should have been seen goes on, since its file may be gone for good.
                if (!shouldHaveSeen && !k.available) continue;
                // The order of the && matters: the disk is asked about a path only when the walk
                // should have seen it. With a mount point that is not in mountedVolumes,
                // shouldHaveSeen is false, fileIsGone is not called and the row is switched off,
                // never deleted.
                auto& statement = shouldHaveSeen && collaborators_.fileIsGone(path) ? remove : off;
                bindInt(statement, 1, k.id);
                statement.step();
                statement.reset();
            }
        }
        execute("DELETE FROM universe");
        execute("COMMIT");
    });
}

// Upserts files without comparing them to their rows first. Unlike reconcileWalk it has no step
// for rows absent from the list, so a partial list is fine here.
void SearchIndex::upsertTouched(const std::vector<SearchFileStub>& files) {
    if (files.empty()) return;
    perform([&] {
        if (!db_) return;
        execute("BEGIN IMMEDIATE");
        {
            auto upsert = prepare(touchedUpsertSQL());
            execute("CREATE TEMP TABLE IF NOT EXISTS touched (path TEXT PRIMARY KEY)");
            execute("DELETE FROM touched");
            auto touched = prepare("INSERT OR IGNORE INTO touched (path) VALUES (?)");
            for (const auto& file : files) {
                bindUpsert(upsert, file, facets(file.path));
                upsert.step();
                upsert.reset();
                // Every path is noted, changed or not; the stages = 0 test in
                // clearVisionOfResetRows does the choosing.
                bindText(touched, 1, file.path);
                touched.step();
                touched.reset();
            }
        }
        clearVisionOfResetRows("touched");
        execute("DELETE FROM touched");
        execute("COMMIT");
    });
}

// Returns how many rows were really added. It begins its own transaction and SQLite does not nest
// them, so it must not be called inside another one.
int SearchIndex::insertMissing(const std::vector<SearchFileStub>& files) {
    if (!db_) return 0;
    int count = 0;
    execute("BEGIN IMMEDIATE");
    {
        auto insert = prepare(insertMissingSQL());
        for (const auto& file : files) {
            bindUpsert(insert, file, facets(file.path));
            // sqlite3_changes reports the last statement that completed. Reading it after a failed
            // step would count an earlier row again, hence the test for SQLITE_DONE.
            if (insert && insert.step() == SQLITE_DONE) count += sqlite3_changes(db_.handle());
            insert.reset();
        }
    }
    execute("COMMIT");
    return count;
}

// Switches every row at or under a root and returns how many flipped. An empty root changes
// nothing.
int SearchIndex::setAvailable(bool available, std::string_view root) {
    if (root.empty()) return 0;
    int changed = 0;
    perform([&] {
        if (!db_) return;
        const auto range = searchPathRange(root);
        // ?1 appears twice but is bound once. Leaving out rows that already have the value keeps
        // the returned count to real changes.
        auto update = prepare(
            "UPDATE images SET available = ?1\n"
            "WHERE available <> ?1 AND (path = ?2 OR (path >= ?3 AND path < ?4))");
        bindInt(update, 1, available ? 1 : 0);
        bindText(update, 2, range.base);
        bindText(update, 3, range.lo);
        bindText(update, 4, range.hi);
        if (update && update.step() == SQLITE_DONE) changed = sqlite3_changes(db_.handle());
    });
    return changed;
}

// Switches off every available row that lies under none of the roots. With no usable root that
// means all of them, so the caller must be sure of its list before calling.
int SearchIndex::switchOffOutside(const std::vector<std::string>& roots) {
    if (!db_) return 0;
    execute("BEGIN IMMEDIATE");
    fillLiveRoots(roots);
    int changed = 0;
    {
        auto update =
            prepare(fmt::format("UPDATE images SET available = 0\n"
                                "WHERE available <> 0 AND NOT {}",
                                kLiveRootsTest));
        if (update && update.step() == SQLITE_DONE) changed = sqlite3_changes(db_.handle());
    }
    execute("DELETE FROM live_roots");
    execute("COMMIT");
    return changed;
}

// Compares the whole stored mount_point, so the name must be spelled as facets wrote it. The empty
// name is turned away because it would match rows stored with an empty mount point.
void SearchIndex::setAvailableOnMountPoint(bool available, std::string_view mountPoint) {
    if (mountPoint.empty()) return;
    perform([&] {
        auto update = prepare("UPDATE images SET available = ? WHERE mount_point = ?");
        bindInt(update, 1, available ? 1 : 0);
        bindText(update, 2, mountPoint);
        if (update) update.step();
    });
}

// Changes the path and the columns that facets derives from it. The id stays, so the tags keep
// pointing at the row, and the finished stages need no second run.
void SearchIndex::moveFile(std::string_view from, std::string_view to) {
    if (!db_) return;
    const auto f = facets(to);
    auto update = prepare(
        "UPDATE images SET path = ?, name = ?, stem = ?, ext = ?, kind = ?, mount_point = ?\n"
        "WHERE path = ?");
    bindText(update, 1, to);
    bindText(update, 2, f.name);
    bindText(update, 3, f.stem);
    bindText(update, 4, f.ext);
    bindText(update, 5, f.kind);
    bindText(update, 6, f.mountPoint);
    bindText(update, 7, from);
    if (update) update.step();
}

// With everything false, only the metadata bit and the error go, so the vision results survive and
// pendingMetadata can offer the row again. With everything true, the row goes back to stage 0 and
// loses its tags, texts and feature print.
void SearchIndex::resetStages(std::string_view path, bool everything) {
    if (!db_) return;
    if (!everything) {
        auto update = prepare(
            fmt::format("UPDATE images SET stages = stages & ~{}, error = NULL WHERE path = ?",
                        SearchStage::meta));
        bindText(update, 1, path);
        if (update) update.step();
        return;
    }
    // Tags and row change together, so no reader finds a row at stage 0 that still has its old
    // tags. Setting vision_at to 0 and vision_error to NULL lets pendingStage take the photo again
    // without waiting, once its metadata is back.
    execute("BEGIN IMMEDIATE");
    {
        auto tags =
            prepare("DELETE FROM tags WHERE image_id IN (SELECT id FROM images WHERE path = ?)");
        bindText(tags, 1, path);
        if (tags) tags.step();
        auto update = prepare(
            "UPDATE images SET\n"
            "stages = 0, error = NULL, vision_error = NULL, vision_at = 0,\n"
            "vision_text = '', ocr_text = '', feature_print = NULL,\n"
            "face_count = 0, vision_version = 0, vision_partial = 0, vision_device = ''\n"
            "WHERE path = ?");
        bindText(update, 1, path);
        if (update) update.step();
    }
    execute("COMMIT");
}

namespace {

// Collects rows from a selection, skipping empty and already collected paths.
void collectJobs(SQLiteStatement& select, std::vector<SearchPeopleCoverageJob>& out,
                 std::set<std::string>& seen) {
    while (select && select.step() == SQLITE_ROW) {
        // The order follows the column list built in pendingJobs: path, root, time, size, then the
        // caller's fifth column.
        SearchPeopleCoverageJob job{
            {textOrEmpty(select, 0), textOrEmpty(select, 1), select.real(2), select.integer(3)},
            select.integer(4)};
        if (job.stub.path.empty() || !seen.insert(job.stub.path).second) continue;
        out.push_back(std::move(job));
    }
}

}  // namespace

// Rows meeting `condition` (its "?" bound from `binds`): under the priority
// folders first, then the rest of the index in id order, each path once.
std::vector<SearchFileStub> SearchIndex::pendingWork(std::string_view condition,
                                                     const std::vector<searchsql::Value>& binds,
                                                     const std::vector<std::string>& prefixes,
                                                     int limit) {
    std::vector<SearchFileStub> out;
    // The constant "0" fills the fifth column, which is dropped here.
    for (auto& job : pendingJobs("0", condition, binds, prefixes, limit))
        out.push_back(std::move(job.stub));
    return out;
}

// The condition is followed by AND, so an OR at its top level must stand in parentheses. The binds
// are numbered from the first "?" in the statement, and one in fifthColumn would come before those
// of the condition.
std::vector<SearchPeopleCoverageJob> SearchIndex::pendingJobs(
    std::string_view fifthColumn, std::string_view condition,
    const std::vector<searchsql::Value>& binds, const std::vector<std::string>& prefixes,
    int limit) {
    std::vector<SearchPeopleCoverageJob> out;
    if (!db_) return out;
    const std::string head =
        fmt::format("SELECT path, root_path, file_mtime, file_size, {} FROM images\nWHERE {}",
                    fifthColumn, condition);
    std::set<std::string> seen;
    for (const auto& prefix : prefixes) {
        // Also covers a limit of 0 or less: neither query runs, which matters because SQLite reads
        // a negative LIMIT as no limit.
        if (static_cast<int>(out.size()) >= limit) break;
        const auto range = searchPathRange(prefix);
        auto select = prepare(head + " AND path >= ? AND path < ?\nLIMIT ?");
        int index = 1;
        for (const auto& v : binds) bindValue(select, index++, v);
        bindText(select, index++, range.lo);
        bindText(select, index++, range.hi);
        bindInt(select, index, limit - static_cast<int>(out.size()));
        collectJobs(select, out, seen);
    }
    if (static_cast<int>(out.size()) < limit) {
        // Only the rows still missing: rows taken above may come again and
        // are skipped, leaving the batch short.
        auto select = prepare(head + "\nORDER BY id LIMIT ?");
        int index = 1;
        for (const auto& v : binds) bindValue(select, index++, v);
        // With limit 10 and 6 rows from the folders, this asks for 4. If 3 of those were already
        // taken, collectJobs drops them and the batch has 7.
        bindInt(select, index, limit - static_cast<int>(out.size()));
        collectJobs(select, out, seen);
    }
    return out;
}

// missing is a mask, and a row qualifies only when it has none of its bits: with missing = 3, a
// row at stages = 1 is not returned. A recorded error keeps a row out until writeMetadata or
// resetStages clears it.
std::vector<SearchFileStub> SearchIndex::pendingMetadata(const std::vector<std::string>& prefixes,
                                                         int limit, std::int64_t missing) {
    return pendingWork("available = 1 AND (stages & ?) = 0 AND error IS NULL", {missing}, prefixes,
                       limit);
}

// Stores the metadata and marks the stage done in the same statement, leaving the other stage bits
// as they are. A path that has no row updates nothing.
void SearchIndex::writeMetadata(
    const std::vector<std::pair<std::string, SearchMetaRecord>>& records) {
    if (records.empty()) return;
    perform([&] {
        if (!db_) return;
        const double at = now();
        execute("BEGIN IMMEDIATE");
        {
            // The parameters are bound by position, from 1 to 23. A new column shifts every number
            // after it, the path in the WHERE clause included.
            auto update = prepare(
                "UPDATE images SET\n"
                "file_mtime = ?, file_size = ?, sidecar_mtime = ?,\n"
                "capture_date = ?, year = ?, month = ?, hour = ?,\n"
                "camera_make = ?, camera_model = ?, lens = ?,\n"
                "iso = ?, aperture = ?, shutter = ?, focal_mm = ?,\n"
                "width = ?, height = ?, orientation = ?,\n"
                "rating = ?, label = ?, keywords_text = ?,\n"
                "stages = stages | ?, indexed_at = ?, error = NULL\n"
                "WHERE path = ?");
            for (const auto& [path, r] : records) {
                bindReal(update, 1, r.fileMTime);
                bindInt(update, 2, r.fileSize);
                bindReal(update, 3, r.sidecarMTime);
                if (r.captureDate) {
                    const double t = r.captureDate->unixTime();
                    const auto fields = collaborators_.calendar(t);
                    bindReal(update, 4, t);
                    bindInt(update, 5, fields.year);
                    bindInt(update, 6, fields.month);
                    bindInt(update, 7, fields.hour);
                } else {
                    // Bindings outlive a reset, so without these NULLs a photo with no capture
                    // date would inherit the one of the record before it.
                    for (int i = 4; i <= 7; ++i) bindNull(update, i);
                }
                bindOptional(update, 8, r.cameraMake);
                bindOptional(update, 9, r.cameraModel);
                bindOptional(update, 10, r.lens);
                bindOptional(update, 11, r.iso);
                bindOptional(update, 12, r.aperture);
                bindOptional(update, 13, r.shutter);
                bindOptional(update, 14, r.focalMM);
                bindInt(update, 15, r.width);
                bindInt(update, 16, r.height);
                bindInt(update, 17, r.orientation);
                bindInt(update, 18, r.rating.value_or(0));
                bindOptional(update, 19, r.label);
                std::string keywords;
                // Joined as "sea · boat"; wordGroups splits the text at the same separator, so the
                // two must change together.
                for (const auto& k : r.keywords) keywords += (keywords.empty() ? "" : " · ") + k;
                bindText(update, 20, keywords);
                bindInt(update, 21, SearchStage::meta);
                bindReal(update, 22, at);
                bindText(update, 23, path);
                update.step();
                update.reset();
            }
        }
        execute("COMMIT");
    });
}

// The statement must take the message, the time and the path, in that order.
void SearchIndex::recordFailure(std::string_view sql, std::string_view path,
                                std::string_view message, std::size_t characters) {
    auto update = prepare(sql);
    bindText(update, 1, cut(message, characters));
    bindReal(update, 2, now());
    bindText(update, 3, path);
    if (update) update.step();
}

// The error text is what stops pendingMetadata from offering the row again and again.
void SearchIndex::recordError(std::string_view path, std::string_view message) {
    recordFailure("UPDATE images SET error = ?, indexed_at = ? WHERE path = ?", path, message);
}

// Vision work waits for the metadata stage. The extra clause starts with " OR " because it is set
// inside the parentheses of the condition in pendingStage.
std::vector<SearchFileStub> SearchIndex::pendingVision(const std::vector<std::string>& prefixes,
                                                       int limit, int version,
                                                       double attemptedBefore, bool retakePartial) {
    return pendingStage(SearchStage::meta, SearchStage::vision, "vision", prefixes, limit, version,
                        attemptedBefore, retakePartial ? " OR vision_partial = 1" : "");
}

// Rows with the stage `after` done and the stage `bit` missing or older than
// `version` (or matching `alsoDue`), no error of that stage recorded, last
// tried before the time.
std::vector<SearchFileStub> SearchIndex::pendingStage(std::int64_t after, std::int64_t bit,
                                                      std::string_view column,
                                                      const std::vector<std::string>& prefixes,
                                                      int limit, int version,
                                                      double attemptedBefore,
                                                      std::string_view alsoDue) {
    // The two "?" are the version and then the time, in the order of the binds below. alsoDue
    // follows the first one directly, so it must be empty or begin with a space: a digit there
    // would become part of the parameter.
    const std::string condition = fmt::format(
        "available = 1 AND (stages & {0}) != 0\n"
        "AND ((stages & {1}) = 0 OR {2}_version < ?{3})\n"
        "AND {2}_error IS NULL AND {2}_at < ?",
        after, bit, column, alsoDue);
    return pendingWork(condition, {std::int64_t{version}, attemptedBefore}, prefixes, limit);
}

// The statement must take the time first and the path second. All paths of one call get the same
// time.
void SearchIndex::stampAttempts(std::string_view sql, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    perform([&] {
        if (!db_) return;
        const double at = now();
        execute("BEGIN IMMEDIATE");
        {
            auto update = prepare(sql);
            for (const auto& path : paths) {
                bindReal(update, 1, at);
                bindText(update, 2, path);
                update.step();
                update.reset();
            }
        }
        execute("COMMIT");
    });
}

// A row stamped at 1000 is not offered for an attemptedBefore of 900 but is for 1001, so a photo
// whose analysis never finished is not picked again at once.
void SearchIndex::markVisionAttempted(const std::vector<std::string>& paths) {
    stampAttempts("UPDATE images SET vision_at = ? WHERE path = ?", paths);
}

// Uses a column of its own, so a failed analysis leaves the metadata stage and its error alone.
void SearchIndex::recordVisionError(std::string_view path, std::string_view message) {
    recordFailure("UPDATE images SET vision_error = ?, vision_at = ? WHERE path = ?", path,
                  message);
}

}  // namespace quillmarsh
