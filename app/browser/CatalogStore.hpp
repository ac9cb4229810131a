// The SQLite catalogue of folder listings ("catalog.sqlite" in the program's
// data folder): each folder's modification date and listing time, and its
// image files' names, dates, sizes and type names. Any thread may call; writes
// are serialised by writeLock(). Modification dates are seconds since 1970,
// listing times (`scannedAt`, the listing-revision time) seconds since 2001.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browser/SQLiteStatement.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class CatalogStore {
public:
    // One row of catalog_files without its folder.
    struct DirFile {
        std::string name;
        double mtime = 0;
        std::int64_t bytes = 0;
        std::string bucket;  // fileTypeDisplayName of the extension

        bool operator==(const DirFile&) const = default;
    };

    // The stored listing of one folder. `mtime` is -1 in the placeholder row
    // of a subfolder never listed; `subdirs` holds full paths.
    struct DirSnapshot {
        std::string path;
        double mtime = 0;
        std::vector<DirFile> files;
        std::vector<std::string> subdirs;
        double scannedAt = 0;
    };

    // One catalogued file with its full path.
    struct Entry {
        std::string path;
        double mtime = 0;
        std::string bucket;

        bool operator==(const Entry&) const = default;
    };

    using SnapshotMap = std::map<std::string, DirSnapshot>;
    using ChildrenMap = std::map<std::string, std::vector<std::string>>;
    using LogSink = std::function<void(std::string)>;

    // Opens (creating) the database at `file`, its folder created first; the
    // database and its log files are private to the user (0600); the opening
    // statements run on every open. A file that cannot be opened or read as a
    // database is left as it is and the store keeps no connection: every
    // operation then does nothing and answers empty or 0. `log` defaults to
    // BufferedLogger::log.
    explicit CatalogStore(std::filesystem::path file, LogSink log = {});
    ~CatalogStore();
    CatalogStore(const CatalogStore&) = delete;
    CatalogStore& operator=(const CatalogStore&) = delete;

    // The store on defaultDatabasePath(): SharedInstance<CatalogStore>, made
    // on first use, never destroyed.
    static CatalogStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<CatalogStore> makeSharedInstance();
    // Paths::applicationSupport() / "catalog.sqlite"
    static std::filesystem::path defaultDatabasePath();

    // Every catalogued folder at or below `root` (a trailing "/" ignored; "/"
    // gives all) with its files, and each folder's catalogued subfolders.
    // Files of folders without a folder row are left out.
    std::pair<SnapshotMap, ChildrenMap> subtreeSnapshot(std::string_view root) const;

    // In one transaction: with `resetAll` every folder and file row goes
    // first; each snapshot's folder and files are rewritten (listing time now),
    // its subfolders without a row get a placeholder (mtime -1), and each
    // removed folder loses its own rows (not its subfolders').
    void replace(const std::vector<DirSnapshot>& snapshots,
                 const std::vector<std::string>& removedPaths, bool resetAll);

    std::vector<Entry> allEntries() const;
    // The files in or below any of `roots`.
    std::vector<Entry> subtreeListing(const std::vector<std::string>& roots) const;

    // Since when (seconds since 2001) listing criterion `criterion` holds:
    // the stored time when it is the stored criterion; else it becomes the
    // stored one, since now after another criterion, since 0 when none was
    // stored.
    double listingRevisionTime(std::int64_t criterion);
    // The favourite paths joined with "|", as meta row "rootsKey".
    void setRootsKey(std::string_view key);

    // Moves everything in the write-ahead log into the database and empties the
    // log (at quit, so that the data lives in the database file); false when
    // the checkpoint could not finish.
    bool checkpoint();

    // The connection (null when the open failed), for the roots-key query,
    // and the lock every writer holds.
    sqlite3* db() const { return db_.handle(); }
    std::mutex& writeLock() { return writeLock_; }
    const std::filesystem::path& databasePath() const { return file_; }

private:
    void open();

    std::filesystem::path file_;
    LogSink log_;
    platform::SQLiteDatabase db_;
    std::mutex writeLock_;
};

}  // namespace quillmarsh
