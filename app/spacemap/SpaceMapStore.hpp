// The space map's SQLite file: one row of totals per measured folder ("dirs")
// and each folder's direct children ("entries"). Owns the connection and the
// five frequent statements; not synchronised: SpaceMapIndex calls it only on
// its database queue. Times are seconds since 2001-01-01 UTC; sizes in bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browser/SQLiteStatement.hpp"
#include "platform/SQLiteDatabase.hpp"

namespace quillmarsh {

// One "dirs" row.
struct SpaceMapDirRecord {
    double mtime = 0;
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t dirs = 0;
    bool complete = false;
    std::int64_t photos = -1;
    std::int64_t photoBytes = 0;
    bool operator==(const SpaceMapDirRecord&) const = default;
};

// Totals that were taken for modification time `mtime` still hold.
bool isUpToDate(const std::optional<SpaceMapDirRecord>& record, double mtime);

// One "entries" row.
struct SpaceMapStoredChild {
    std::string name;
    bool isDir = false;
    std::int64_t bytes = 0;
    double mtime = 0;  // written, never read back
    bool operator==(const SpaceMapStoredChild&) const = default;
};

// The folders below `path` as a text range of stored keys: every key k with
// lower <= k < upper. "/" is its own prefix.
struct SpaceMapSubtreeRange {
    std::string lower;
    std::string upper;
};
SpaceMapSubtreeRange subtreeRange(std::string_view path);

class SpaceMapStore {
public:
    using LogSink = std::function<void(std::string)>;

    // Opens (creating) the file; a damaged file is moved aside as ".bad" and a
    // new one made. An empty path, or a file that cannot be opened, leaves the
    // store without a database: reads answer none, writes do nothing.
    SpaceMapStore(std::filesystem::path file, LogSink log);
    ~SpaceMapStore();
    SpaceMapStore(const SpaceMapStore&) = delete;
    SpaceMapStore& operator=(const SpaceMapStore&) = delete;

    bool isOpen() const { return static_cast<bool>(db_); }
    sqlite3* connection() const { return db_.handle(); }

    std::optional<SpaceMapDirRecord> readDirRecord(std::string_view path);
    std::vector<SpaceMapStoredChild> readStoredChildren(std::string_view parent);
    // (path, mtime) of every stored folder strictly below `path`, in key order.
    std::vector<std::pair<std::string, double>> readStoredFoldersBelow(std::string_view path);

    // The folder's row and its children, replaced together.
    void writeFolder(std::string_view path, const SpaceMapDirRecord& record,
                     std::span<const SpaceMapStoredChild> children);
    // Writes nothing when the stored totals equal these (mtime within 0.0005 s).
    void writeFolderIfChanged(std::string_view path, const SpaceMapDirRecord& record,
                              std::span<const SpaceMapStoredChild> children);
    // Rows of folders still being walked (complete 0); their entries are kept.
    struct PartialFolder {
        std::string path;
        SpaceMapDirRecord record;
    };
    void writePartialFolders(std::span<const PartialFolder> folders);
    void writePackage(std::string_view path, double mtime, std::int64_t bytes);
    // Removes the rows and entries of the folder and everything below it, and
    // the rows (not the entries) of the ancestors.
    void forgetSubtree(std::string_view path, std::span<const std::string> ancestors);
    // Removes one folder's row.
    void forgetRow(std::string_view path);
    // Rises with every forgetting: a total computed from rows read before
    // it changed may no longer be written.
    std::uint64_t forgets() const { return forgets_; }

private:
    std::uint64_t forgets_ = 0;
    void setUp();
    bool exec(std::string_view sql);
    void begin();
    void commit();
    void upsert(std::string_view path, const SpaceMapDirRecord& record);
    void replaceEntries(std::string_view path, std::span<const SpaceMapStoredChild> children);

    std::filesystem::path file_;
    LogSink log_;
    platform::SQLiteDatabase db_;
    // Statements of db_'s cache, prepared at the open; null when one failed.
    SQLiteStatement* selectDir_ = nullptr;
    SQLiteStatement* upsertDir_ = nullptr;
    SQLiteStatement* selectEntries_ = nullptr;
    SQLiteStatement* deleteEntries_ = nullptr;
    SQLiteStatement* insertEntry_ = nullptr;
};

}  // namespace quillmarsh
