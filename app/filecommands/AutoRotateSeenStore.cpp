#include "app/filecommands/AutoRotateSeenStore.hpp"

#include <cmath>
#include <ctime>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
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

AutoRotateSeenStore::AutoRotateSeenStore(std::filesystem::path url) : url_(std::move(url)) {
    platform::SQLiteDatabase::Options options;
    options.busyTimeoutMilliseconds = 3000;
    // A damaged memo would count every photo as seen: it goes aside and a new one starts.
    options.onDamage = platform::SQLiteDatabase::OnDamage::moveAside;
    options.movedAside = [this](const std::string& movedTo) {
        BufferedLogger::log("⚠️ AUTO-ROTATE: " + url_.string() +
                            " è danneggiato; spostato in " + movedTo +
                            ", si riparte da un memo vuoto");
    };
    auto opened = platform::SQLiteDatabase::open(url_, options, [](platform::SQLiteDatabase& db) {
        (void)db.execute("PRAGMA journal_mode=WAL");
        (void)db.execute(
            "CREATE TABLE IF NOT EXISTS seen (path TEXT PRIMARY KEY, mtime REAL NOT NULL, "
            "bytes INTEGER NOT NULL, outcome TEXT NOT NULL, degrees INTEGER NOT NULL, "
            "confidence REAL NOT NULL, at REAL NOT NULL)");
        (void)db.execute("CREATE INDEX IF NOT EXISTS seen_at ON seen(at)");
        return platform::SQLiteDatabase::Result<void>{};
    });
    if (!opened) {
        BufferedLogger::log("⚠️ AUTO-ROTATE: non apro " + url_.string() +
                            " — senza memo non si analizza niente");
        return;
    }
    db_ = std::move(*opened);
}

// The queues share the connection; each statement is its caller's own.
std::optional<SQLiteStatement> AutoRotateSeenStore::statement(std::string_view sql) const {
    auto prepared = db_.prepareUncached(sql);
    if (!prepared) return std::nullopt;
    return std::move(*prepared);
}

std::unordered_map<std::string, double> AutoRotateSeenStore::allSeen() const {
    std::unordered_map<std::string, double> seen;
    auto statement = this->statement("SELECT path, mtime FROM seen");
    if (!statement) return seen;
    while (statement->step() == SQLITE_ROW) {
        if (auto path = statement->text(0)) seen.emplace(std::move(*path), statement->real(1));
    }
    return seen;
}

bool AutoRotateSeenStore::isUnchanged(const std::string& path, double mtime,
                                      std::int64_t bytes) const {
    auto statement = this->statement("SELECT mtime, bytes FROM seen WHERE path = ?1");
    if (!statement) return true;
    statement->bind(1, path);
    if (statement->step() != SQLITE_ROW) return false;
    return sameModificationTime(statement->real(0), mtime) && statement->integer(1) == bytes;
}

void AutoRotateSeenStore::record(const std::string& path, double mtime, std::int64_t bytes,
                                 std::string_view outcome, int degrees, double confidence) {
    auto statement = this->statement(
        "INSERT OR REPLACE INTO seen (path, mtime, bytes, outcome, degrees, confidence, at)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!statement) return;
    statement->bind(1, path);
    statement->bind(2, mtime);
    statement->bind(3, bytes);
    statement->bind(4, outcome);
    statement->bind(5, static_cast<std::int64_t>(degrees));
    statement->bind(6, confidence);
    statement->bind(7, nowUnix());
    if (statement->step() != SQLITE_DONE) {
        BufferedLogger::log("⚠️ AUTO-ROTATE: memo non scritto per " +
                            std::filesystem::path(path).filename().string());
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> AutoRotateSeenStore::todayCounts() const {
    auto statement = this->statement(
        "SELECT COUNT(*), COALESCE(SUM(outcome = 'rotated'), 0) FROM seen\n"
        "WHERE at >= ?1 AND outcome NOT IN ('sidecar', 'skipped')");
    if (!statement) return std::nullopt;
    statement->bind(1, startOfToday());
    if (statement->step() != SQLITE_ROW) return std::nullopt;
    return std::pair{statement->integer(0), statement->integer(1)};
}

}  // namespace quillmarsh
