// One SQLite database file opened for a store: the file made private to the
// user (its folder too, when asked), a damaged file either refused or moved
// aside for the user and replaced by an empty one, the pragmas run on every
// open, statements run and prepared with SQLite's own message on failure, a
// cache of prepared statements keyed by their text, and transactions. The
// connection is in full-mutex mode; the statement cache is used by one thread
// at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/SQLiteStatement.hpp"

namespace platform {

class SQLiteDatabase {
public:
    struct Error {
        enum class Kind {
            folder,  // the file's folder could not be made (`file` says why)
            open,    // SQLite could not open the file
            sql,     // a statement failed
        };
        Kind kind = Kind::sql;
        int code = SQLITE_ERROR;  // SQLite's extended result code
        std::string message;      // SQLite's message
        std::optional<FileError> file;

        // The file is no database or is damaged.
        bool isDamage() const;
    };
    template <class T>
    using Result = std::expected<T, Error>;

    enum class OnDamage {
        fail,       // the open fails with the damage and the file stays as it is
        moveAside,  // the file goes aside as ".bad" and a new one is made
    };

    struct Options {
        bool createFolder =
            true;  // make the file's missing folders (FileSystem::createDirectories)
        std::optional<int> busyTimeoutMilliseconds;
        // Run in order after the file is read; a failing one fails the open.
        std::vector<std::string> pragmas;
        OnDamage onDamage = OnDamage::fail;
        // Told where a damaged file went ("(not moved)" when it could not be).
        std::function<void(const std::string& movedTo)> movedAside;
        // Prepared statements kept; when full the cache starts again. 0: no limit.
        std::size_t statementCacheLimit = 0;
    };

    // Runs after the pragmas on each attempt to open; a damage it meets
    // counts as the file's damage.
    using SetUp = std::function<Result<void>(SQLiteDatabase&)>;

    // Opens (creating) the file. The schema is read first, so a file that is
    // no database or whose first pages are damaged is found before anything
    // is written into it.
    static Result<SQLiteDatabase> open(const std::filesystem::path& file, const Options& options,
                                       const SetUp& setUp = {});
    static Result<SQLiteDatabase> open(const std::filesystem::path& file);

    SQLiteDatabase() = default;
    SQLiteDatabase(SQLiteDatabase&&) noexcept = default;
    SQLiteDatabase& operator=(SQLiteDatabase&&) noexcept;
    ~SQLiteDatabase();

    explicit operator bool() const { return connection_ != nullptr; }
    sqlite3* handle() const { return connection_.get(); }
    const std::filesystem::path& file() const { return file_; }
    // Finalises every statement and closes the connection.
    void close();

    // Statements without parameters, any number of them.
    Result<void> execute(std::string_view sql);
    // The cached statement for `sql`, reset with its values cleared; valid
    // until the same text is prepared again, the cache starts again or the
    // database closes.
    Result<SQLiteStatement*> prepare(std::string_view sql);
    // A statement of the caller's own, not cached.
    Result<SQLiteStatement> prepareUncached(std::string_view sql) const;

    // The error of the connection's last failed call.
    Error lastError() const;

    // PRAGMA user_version.
    Result<int> userVersion();

    // Runs `body` between BEGIN IMMEDIATE and COMMIT, rolling back when it or
    // the commit fails; inside a transaction already, runs it alone.
    Result<void> transaction(const std::function<Result<void>()>& body);
    bool inTransaction() const;

private:
    static Result<SQLiteDatabase> openOnce(const std::filesystem::path& file,
                                           const Options& options, const SetUp& setUp);

    std::filesystem::path file_;
    SQLiteConnection connection_;
    // Declared after the connection, so finalised before it closes.
    std::map<std::string, SQLiteStatement, std::less<>> statements_;
    std::size_t statementCacheLimit_ = 0;
};

}  // namespace platform
