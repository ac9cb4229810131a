// RAII handles on an SQLite connection and a prepared statement, with bound
// values copied by SQLite (transient) and NULL columns read as "none". A
// statement is used by one thread at a time; the connection's own threading
// mode decides who may share it. Stores open their files through
// SQLiteDatabase.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct SQLiteConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SQLiteConnection = std::unique_ptr<sqlite3, SQLiteConnectionCloser>;

class SQLiteStatement {
public:
    SQLiteStatement() = default;
    // An empty statement (false) when the text does not prepare.
    SQLiteStatement(sqlite3* db, std::string_view sql) {
        if (db && sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                     nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    SQLiteStatement(SQLiteStatement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
    SQLiteStatement& operator=(SQLiteStatement&& o) noexcept {
        if (this != &o) {
            sqlite3_finalize(stmt_);
            stmt_ = std::exchange(o.stmt_, nullptr);
        }
        return *this;
    }
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement() { sqlite3_finalize(stmt_); }

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Parameters count from 1. Texts are bound with their length, NULs included.
    void bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bindOptional(int index, std::optional<double> value) {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }
    void bindOptional(int index, const std::optional<std::string>& text) {
        if (text)
            bind(index, std::string_view(*text));
        else
            bindNull(index);
    }
    void bindBlob(int index, std::span<const std::uint8_t> bytes) {
        if (bytes.empty())
            sqlite3_bind_zeroblob(stmt_, index, 0);  // a blob, not NULL
        else
            sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(stmt_, index); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    // Ready to step again with new values; nothing for a statement that did not prepare.
    void reset() {
        if (!stmt_) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    // Columns count from 0.
    std::optional<std::string> text(int column) const {
        const auto view = textView(column);
        if (!view) return std::nullopt;
        return std::string(*view);
    }
    // The column's text in SQLite's own buffer, valid until the next step or reset.
    std::optional<std::string_view> textView(int column) const {
        const auto* bytes = sqlite3_column_text(stmt_, column);
        if (!bytes) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::optional<double> optionalReal(int column) const {
        if (isNull(column)) return std::nullopt;
        return real(column);
    }
    std::vector<std::uint8_t> blob(int column) const {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
        return bytes ? std::vector<std::uint8_t>(bytes, bytes + sqlite3_column_bytes(stmt_, column))
                     : std::vector<std::uint8_t>{};
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace platform
