// The store transactions of every SQL store, written once over a small
// connection interface: a store supplies connections (SQLite, PostgreSQL)
// whose statements take typed parameters ("?" or "?N" placeholders) and give
// typed columns. One transaction per connection at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cloud/server/Store.hpp"

namespace platform::cloud::server {

// A prepared statement: parameters bound in order, then stepped row by row.
class SqlCursor {
public:
    virtual ~SqlCursor() = default;
    virtual void bindText(std::string_view text) = 0;
    virtual void bindInteger(std::int64_t value) = 0;
    virtual void bindReal(double value) = 0;
    virtual void bindNull() = 0;
    // True with a row, false when done.
    virtual Result<bool> step() = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual std::unique_ptr<SqlCursor> prepare(std::string_view sql) = 0;
    // Runs statements without parameters or rows (BEGIN, COMMIT …).
    virtual Result<void> execute(std::string_view sql) = 0;
};

// PostgreSQL: the lock on one owner's blobs in one environment ($1, $2 as
// text), held shared by the imports and saves that hold a blob and alone by
// a collection, until the transaction ends.
inline std::string pgBlobLock(bool alone) {
    return std::string("SELECT pg_advisory_xact_lock") + (alone ? "" : "_shared") +
           "(7424503, hashtext($1 || '/' || $2))";
}

// A transaction on `connection` (BEGIN already run), given back when it ends.
// `postgres`: the statements that differ take their PostgreSQL form (row
// locks on zones in write transactions, the definer function for names).
std::unique_ptr<Transaction> makeSqlTransaction(
    std::unique_ptr<SqlConnection> connection, bool postgres, bool write,
    std::function<void(std::unique_ptr<SqlConnection>)> giveBack);

}  // namespace platform::cloud::server
