// Binding and reading helpers for the search index's statements: optional
// values bound as NULL, blobs, and typed values kept for deferred binding.
// Used on the search index's queue only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browser/SQLiteStatement.hpp"

namespace quillmarsh::searchsql {

// The upsert of a walk: a new row starts available with no stage done; a
// known row is written only when a compared column differs, so an unchanged
// catalogue costs no full-text rewrite. Binds: path, root, mount point, name,
// stem, ext, kind, mtime, size.
inline constexpr std::string_view kUpsertHead =
    "INSERT INTO images (path, root_path, mount_point, available, name, stem, ext, kind,\n"
    "file_mtime, file_size, stages, indexed_at)\n"
    "VALUES (?,?,?,1,?,?,?,?,?,?,0,0)\n";

// A new modification time takes a row back to no stage done, without errors
// or a last Vision attempt.
inline constexpr std::string_view kResetWhenChanged =
    "stages = CASE WHEN images.file_mtime = excluded.file_mtime THEN images.stages ELSE 0 END,\n"
    "error = CASE WHEN images.file_mtime = excluded.file_mtime THEN images.error ELSE NULL END,\n"
    "vision_error = CASE WHEN images.file_mtime = excluded.file_mtime THEN images.vision_error "
    "ELSE NULL END,\n"
    "vision_at = CASE WHEN images.file_mtime = excluded.file_mtime THEN images.vision_at ELSE 0 "
    "END,\n";

inline constexpr std::string_view kKeepSizeUnlessMeasured =
    "file_size = CASE WHEN excluded.file_size > 0\n"
    "THEN excluded.file_size ELSE images.file_size END";

// The parts of a statement, one after the other.
inline std::string joinSQL(std::initializer_list<std::string_view> parts) {
    std::string sql;
    for (const auto part : parts) sql.append(part);
    return sql;
}

inline std::string walkUpsertSQL() {
    return joinSQL({kUpsertHead,
                    "ON CONFLICT(path) DO UPDATE SET\n"
                    "root_path = excluded.root_path,\n"
                    "mount_point = excluded.mount_point,\n"
                    "available = 1,\n"
                    "name = excluded.name,\n"
                    "stem = excluded.stem,\n"
                    "ext = excluded.ext,\n"
                    "kind = excluded.kind,\n",
                    kKeepSizeUnlessMeasured, ",\n", kResetWhenChanged,
                    "file_mtime = excluded.file_mtime\n"
                    "WHERE images.file_mtime <> excluded.file_mtime\n"
                    "OR images.available <> 1\n"
                    "OR images.root_path <> excluded.root_path\n"
                    "OR images.mount_point <> excluded.mount_point\n"
                    "OR images.kind <> excluded.kind\n"
                    "OR images.ext <> excluded.ext\n"
                    "OR (excluded.file_size > 0 AND images.file_size <> excluded.file_size)"});
}

// The upsert of files seen in an opened folder: the names of a known row stay.
inline std::string touchedUpsertSQL() {
    return joinSQL({kUpsertHead,
                    "ON CONFLICT(path) DO UPDATE SET\n"
                    "available = 1,\n",
                    kResetWhenChanged, "file_mtime = excluded.file_mtime,\n",
                    kKeepSizeUnlessMeasured});
}

// The insert of files not yet known; a known row stays as it is.
inline std::string insertMissingSQL() {
    return joinSQL({kUpsertHead, "ON CONFLICT(path) DO NOTHING"});
}

// A value bound later, at the index of its "?".
struct Value {
    enum class Kind { integer, real, text } kind = Kind::integer;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;

    Value(std::int64_t v) : kind(Kind::integer), integer(v) {}
    Value(double v) : kind(Kind::real), real(v) {}
    Value(std::string v) : kind(Kind::text), text(std::move(v)) {}
};

inline void bindInt(SQLiteStatement& s, int i, std::int64_t v) {
    s.bind(i, v);
}
inline void bindReal(SQLiteStatement& s, int i, double v) {
    s.bind(i, v);
}
inline void bindText(SQLiteStatement& s, int i, std::string_view v) {
    s.bind(i, v);
}
inline void bindNull(SQLiteStatement& s, int i) {
    if (s) sqlite3_bind_null(s.get(), i);
}
inline void bindValue(SQLiteStatement& s, int i, const Value& v) {
    switch (v.kind) {
        case Value::Kind::integer:
            bindInt(s, i, v.integer);
            break;
        case Value::Kind::real:
            bindReal(s, i, v.real);
            break;
        case Value::Kind::text:
            bindText(s, i, v.text);
            break;
    }
}
template <class T>
void bindOptional(SQLiteStatement& s, int i, const std::optional<T>& v) {
    if (!v)
        bindNull(s, i);
    else if constexpr (std::is_same_v<T, std::string>)
        bindText(s, i, *v);
    else if constexpr (std::is_floating_point_v<T>)
        bindReal(s, i, *v);
    else
        bindInt(s, i, static_cast<std::int64_t>(*v));
}
inline void bindBlob(SQLiteStatement& s, int i, const std::optional<std::vector<std::uint8_t>>& v) {
    if (!s) return;
    if (!v)
        sqlite3_bind_null(s.get(), i);
    else
        sqlite3_bind_blob64(s.get(), i, v->data(), v->size(), SQLITE_TRANSIENT);
}

inline bool isNull(const SQLiteStatement& s, int c) {
    return sqlite3_column_type(s.get(), c) == SQLITE_NULL;
}
inline std::string textOrEmpty(const SQLiteStatement& s, int c) {
    return s.text(c).value_or("");
}
inline std::optional<std::int64_t> optionalInt(const SQLiteStatement& s, int c) {
    if (isNull(s, c)) return std::nullopt;
    return s.integer(c);
}
inline std::optional<double> optionalReal(const SQLiteStatement& s, int c) {
    if (isNull(s, c)) return std::nullopt;
    return s.real(c);
}
inline std::optional<std::vector<std::uint8_t>> blob(const SQLiteStatement& s, int c) {
    if (sqlite3_column_type(s.get(), c) != SQLITE_BLOB) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), c));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.get(), c));
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace quillmarsh::searchsql

namespace quillmarsh {
struct SearchFaceRow;
// Face rows of a statement that selects the eleven face columns first.
SearchFaceRow faceRow(const SQLiteStatement& statement);
std::vector<SearchFaceRow> readFaceRows(SQLiteStatement& statement);
}  // namespace quillmarsh
