#include "app/filecommands/AutoRotateSeenStore.hpp"

#include <cmath>
#include <ctime>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

namespace {

double nowUnix() {
    return platform::Clock::shared().now().unixTime();
}

double startOfToday() {
    const std::time_t now = static_cast<std::time_t>(nowUnix());
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local));
}

}  // namespace

bool AutoRotateSeenStore::sameModificationTime(double a, double b) {
    return std::round(std::abs(a - b) * 1e6) < 500;
}

std::filesystem::path AutoRotateSeenStore::defaultURL() {
    return platform::Paths::applicationSupport() / "autorotate-seen.sqlite";
}

AutoRotateSeenStore::AutoRotateSeenStore(std::filesystem::path url) {
    (void)platform::FileSystem::createDirectories(url.parent_path());
    makeDatabasePrivate(url);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(url.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        BufferedLogger::log("⚠️ AUTO-ROTATE: non apro " + url.string() +
                            " — senza memo non si analizza niente");
        return;
    }
    db_.reset(db);
    sqlite3_busy_timeout(db, 3000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS seen (path TEXT PRIMARY KEY, mtime REAL NOT NULL, "
                 "bytes INTEGER NOT NULL, outcome TEXT NOT NULL, degrees INTEGER NOT NULL, "
                 "confidence REAL NOT NULL, at REAL NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS seen_at ON seen(at)", nullptr, nullptr, nullptr);
}

std::unordered_map<std::string, double> AutoRotateSeenStore::allSeen() const {
    std::unordered_map<std::string, double> seen;
    SQLiteStatement statement(db_.get(), "SELECT path, mtime FROM seen");
    if (!statement) return seen;
    while (statement.step() == SQLITE_ROW) {
        if (auto path = statement.text(0)) seen.emplace(std::move(*path), statement.real(1));
    }
    return seen;
}

bool AutoRotateSeenStore::isUnchanged(const std::string& path, double mtime,
                                      std::int64_t bytes) const {
    SQLiteStatement statement(db_.get(), "SELECT mtime, bytes FROM seen WHERE path = ?1");
    if (!statement) return true;
    statement.bind(1, path);
    if (statement.step() != SQLITE_ROW) return false;
    return sameModificationTime(statement.real(0), mtime) && statement.integer(1) == bytes;
}

void AutoRotateSeenStore::record(const std::string& path, double mtime, std::int64_t bytes,
                                 std::string_view outcome, int degrees, double confidence) {
    SQLiteStatement statement(db_.get(),
                              "INSERT OR REPLACE INTO seen (path, mtime, bytes, outcome, degrees, "
                              "confidence, at)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!statement) return;
    statement.bind(1, path);
    statement.bind(2, mtime);
    statement.bind(3, bytes);
    statement.bind(4, outcome);
    statement.bind(5, static_cast<std::int64_t>(degrees));
    statement.bind(6, confidence);
    statement.bind(7, nowUnix());
    if (statement.step() != SQLITE_DONE) {
        BufferedLogger::log("⚠️ AUTO-ROTATE: memo non scritto per " +
                            std::filesystem::path(path).filename().string());
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> AutoRotateSeenStore::todayCounts() const {
    SQLiteStatement statement(db_.get(),
                              "SELECT COUNT(*), COALESCE(SUM(outcome = 'rotated'), 0) FROM seen\n"
                              "WHERE at >= ?1 AND outcome NOT IN ('sidecar', 'skipped')");
    if (!statement) return std::nullopt;
    statement.bind(1, startOfToday());
    if (statement.step() != SQLITE_ROW) return std::nullopt;
    return std::pair{statement.integer(0), statement.integer(1)};
}

}  // namespace quillmarsh
