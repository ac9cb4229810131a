// The memory of automatic rotation: one row per image file it looked at (path,
// modification time and size then, the outcome, the detected turn, when),
// in its own SQLite file "autorotate-seen.sqlite". Shared by the worker and
// the backfill queues through one connection in serialized mode, opened when
// the store is made. Times are seconds since 1970, sizes bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/browser/SQLiteStatement.hpp"
#include "platform/SQLiteDatabase.hpp"

namespace quillmarsh {

class AutoRotateSeenStore {
public:
    // Two looks at a file whose times differ by less than 0.0005 s saw one
    // version; the difference is taken in whole microseconds, so that 1000.0005
    // and 1000 differ by 0.0005 s despite the doubles' rounding.
    static bool sameModificationTime(double a, double b);

    static std::filesystem::path defaultURL();

    // Opens (creates) the file; without it every file counts as unchanged.
    explicit AutoRotateSeenStore(std::filesystem::path url = defaultURL());

    bool isOpen() const { return static_cast<bool>(db_); }
    std::unordered_map<std::string, double> allSeen() const;
    // Also true without a connection or when the query fails.
    bool isUnchanged(const std::string& path, double mtime, std::int64_t bytes) const;
    void record(const std::string& path, double mtime, std::int64_t bytes, std::string_view outcome,
                int degrees, double confidence);
    // (looked at by the classifier today, rotated today); none without a connection.
    std::optional<std::pair<std::int64_t, std::int64_t>> todayCounts() const;

private:
    std::optional<SQLiteStatement> statement(std::string_view sql) const;
    std::filesystem::path url_;
    platform::SQLiteDatabase db_;
};

}  // namespace quillmarsh
