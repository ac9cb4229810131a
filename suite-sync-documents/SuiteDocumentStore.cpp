/*
 * Keeps one SQLite row per document and a small key/value table, and answers the sync engine's
 * questions about stored records from those same rows. Public calls enter the queue once through
 * onQueue; inside, the helpers prepare, write, readOne, readRow and readRows use the database
 * directly and do not enter the queue themselves. A row travels through upsertOnQueue on the way
 * in and rowFrom on the way out, and both depend on the column order of kColumns. open() hands a
 * store out only after migrate() has brought the schema up to date. The engine-facing methods at
 * the end turn a record name into a document ID and then use the public row methods.
 */
#include "suite-sync-documents/SuiteDocumentStore.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/Text.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace {

using platform::SQLiteStatement;
using Row = SuiteDocumentStore::DocumentRow;

constexpr std::string_view kUnknownError = "unknown error";

// Creates the full table for a new database but leaves an existing table as it stands. A column
// added here must therefore also go into kLaterColumns, or databases made before it will lack the
// column that kColumns names.
constexpr std::string_view kCreateDocuments =
    "CREATE TABLE IF NOT EXISTS documents ("
    "docID TEXT PRIMARY KEY NOT NULL, "
    "relativePath TEXT NOT NULL DEFAULT '', "
    "bookmark BLOB, "
    "name TEXT NOT NULL DEFAULT '', "
    "contentType TEXT NOT NULL DEFAULT '', "
    "contentHash TEXT NOT NULL DEFAULT '', "
    "syncedHash TEXT NOT NULL DEFAULT '', "
    "remoteHash TEXT NOT NULL DEFAULT '', "
    "changeTag TEXT, "
    "systemFields BLOB, "
    "bytesSystemFields BLOB, "
    "pendingMask INTEGER NOT NULL DEFAULT 0, "
    "bytesState INTEGER NOT NULL DEFAULT 0, "
    "modifiedAt REAL NOT NULL DEFAULT 0, "
    "byteSize INTEGER NOT NULL DEFAULT 0, "
    "fingerprint TEXT NOT NULL DEFAULT '', "
    "fileModifiedAt REAL, "
    "enrolled INTEGER NOT NULL DEFAULT 1, "
    "remoteModifiedAt REAL, "
    "remoteDeviceID TEXT NOT NULL DEFAULT '', "
    "remoteDeviceName TEXT NOT NULL DEFAULT '', "
    "referencedPath TEXT, "
    "companionOf TEXT, "
    "originDeviceID TEXT NOT NULL DEFAULT '', "
    "remotePlatform TEXT NOT NULL DEFAULT '', "
    "cloudPath TEXT);";

// The name is compared with the table's present columns; the declaration is pasted after it in
// ALTER TABLE.
struct LaterColumn {
    std::string_view name;
    std::string_view declaration;
};
// SQLite adds a NOT NULL column only with a default that is not null, which is why originDeviceID
// and remotePlatform carry one. Rows already in the table take that default, or NULL for the other
// three.
constexpr std::array<LaterColumn, 5> kLaterColumns{{{"referencedPath", "TEXT"},
                                                    {"companionOf", "TEXT"},
                                                    {"originDeviceID", "TEXT NOT NULL DEFAULT ''"},
                                                    {"remotePlatform", "TEXT NOT NULL DEFAULT ''"},
                                                    {"cloudPath", "TEXT"}}};

// Run on every open, so each statement must bear repeating. They come after the added columns
// because the index on referencedPath cannot be made while an older table still lacks that column.
constexpr std::array<std::string_view, 6> kAfterMigration{
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value BLOB);",
    "CREATE INDEX IF NOT EXISTS documents_path ON documents(relativePath);",
    "CREATE INDEX IF NOT EXISTS documents_fingerprint ON documents(fingerprint);",
    "CREATE INDEX IF NOT EXISTS documents_pending ON documents(pendingMask);",
    "CREATE INDEX IF NOT EXISTS documents_referenced ON documents(referencedPath);",
    // An index earlier stores made beside the four.
    "DROP INDEX IF EXISTS documents_synced;"};

// The order here is a contract: upsertOnQueue binds by it from 1 and rowFrom reads by it from 0.
// Naming the columns also makes the table's physical order irrelevant, which differs where ALTER
// TABLE appended some at the end. A new column needs a name here, one more placeholder in
// upsertStatement, one bind and one read.
constexpr std::string_view kColumns =
    "docID, relativePath, bookmark, name, contentType, contentHash, syncedHash, remoteHash, "
    "changeTag, systemFields, bytesSystemFields, pendingMask, bytesState, modifiedAt, byteSize, "
    "fingerprint, fileModifiedAt, enrolled, remoteModifiedAt, remoteDeviceID, remoteDeviceName, "
    "referencedPath, companionOf, originDeviceID, remotePlatform, cloudPath";

// REPLACE removes the row with the same docID and inserts a new one, so every column takes the
// caller's value and nothing of the old row survives. The text is built on the first call and
// kept, so later calls reuse the same string.
const std::string& upsertStatement() {
    static const std::string sql = fmt::format(
        "INSERT OR REPLACE INTO documents ({})\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
        kColumns);
    return sql;
}

// The rest is appended without a separator, so it must begin with a space, as in " FROM
// documents".
std::string selectRows(std::string_view rest) {
    return fmt::format("SELECT {}{}", kColumns, rest);
}

// IDs are stored and looked up as the text idText gives. All binding goes through here so that the
// equality test on docID meets one spelling.
void bindID(SQLiteStatement& s, int index, const platform::UUID& id) {
    s.bind(index, std::string_view(SuiteDocsSchema::idText(id)));
}

void bindData(SQLiteStatement& s, int index, const std::optional<platform::Data>& data) {
    if (data)
        s.bindBlob(index, *data);
    else
        s.bindNull(index);
}

void bindDate(SQLiteStatement& s, int index, const std::optional<platform::Date>& date) {
    s.bindOptional(index, date ? std::optional<double>(date->unixTime()) : std::nullopt);
}

// NULL is tested first so that an absent value comes back as nullopt and not as an empty blob, the
// counterpart of bindData.
std::optional<platform::Data> dataColumn(const SQLiteStatement& s, int column) {
    if (s.isNull(column)) return std::nullopt;
    return s.blob(column);
}

std::optional<platform::Date> dateColumn(const SQLiteStatement& s, int column) {
    auto seconds = s.optionalReal(column);
    if (!seconds) return std::nullopt;
    return platform::Date::fromUnixTime(*seconds);
}

// Builds a row from a statement made by selectRows. An ID that does not parse gives nullopt:
// readRows then leaves the row out, and readRow answers as if none were found, in both cases
// without an error.
std::optional<Row> rowFrom(const SQLiteStatement& s) {
    auto id = platform::UUID::parse(s.text(0).value_or(""));
    if (!id) return std::nullopt;
    Row row;
    row.docID = *id;
    row.relativePath = s.text(1).value_or("");
    row.bookmark = dataColumn(s, 2);
    row.name = s.text(3).value_or("");
    row.contentType = s.text(4).value_or("");
    row.contentHash = s.text(5).value_or("");
    row.syncedHash = s.text(6).value_or("");
    row.remoteHash = s.text(7).value_or("");
    row.changeTag = s.text(8);
    row.systemFields = dataColumn(s, 9);
    row.bytesSystemFields = dataColumn(s, 10);
    row.pendingMask = s.integer(11);
    // Any stored number but 0 reads as cloudOnly here, whereas the static bytesState() answers
    // nothing for a number such as 2.
    row.bytesState = s.integer(12) != 0 ? SuiteDocumentStore::BytesState::cloudOnly
                                        : SuiteDocumentStore::BytesState::local;
    row.modifiedAt = platform::Date::fromUnixTime(s.real(13));
    row.byteSize = s.integer(14);
    row.fingerprint = s.text(15).value_or("");
    row.fileModifiedAt = dateColumn(s, 16);
    row.enrolled = s.integer(17) != 0;
    row.remoteModifiedAt = dateColumn(s, 18);
    row.remoteDeviceID = s.text(19).value_or("");
    row.remoteDeviceName = s.text(20).value_or("");
    row.referencedPath = s.text(21);
    row.companionOf = s.text(22);
    row.originDeviceID = s.text(23).value_or("");
    row.remotePlatform = s.text(24).value_or("");
    row.cloudPath = s.text(25);
    return row;
}

// Which row a record of the engine names, and which of its two records.
struct RoutedRecord {
    platform::UUID docID;
    bool isBytes = false;
};

// Answers nullopt for a name that is neither a description's nor a content record's. The
// engine-facing methods then do nothing or answer nothing, so foreign records never touch a row.
std::optional<RoutedRecord> routed(const platform::cloud::RecordID& recordID) {
    const std::string& name = recordID.recordName;
    if (auto id = SuiteDocsSchema::documentIDFromRecordName(name)) return RoutedRecord{*id, false};
    if (auto id = SuiteDocsSchema::documentIDFromBytesRecordName(name))
        return RoutedRecord{*id, true};
    return std::nullopt;
}

}  // namespace

// Accepts just the two stored numbers; 2 or -1 gives nullopt, leaving the decision to the caller.
std::optional<SuiteDocumentStore::BytesState> SuiteDocumentStore::bytesState(std::int64_t raw) {
    switch (raw) {
        case 0:
            return BytesState::local;
        case 1:
            return BytesState::cloudOnly;
        default:
            return std::nullopt;
    }
}

std::string SuiteDocumentStore::StoreError::description() const {
    switch (kind) {
        case Kind::open:
            return "SuiteDocumentStore: open failed — " + message;
        case Kind::sql:
            return "SuiteDocumentStore: " + message;
    }
    return message;
}

// Each alternative of CreationError must offer description(), or this visit does not compile.
std::string SuiteDocumentStore::description(const CreationError& error) {
    return std::visit([](const auto& e) { return e.description(); }, error);
}

// The database is not open yet at this point; open() assigns db_ afterwards.
SuiteDocumentStore::SuiteDocumentStore(std::string queueLabel) : queue_(std::move(queueLabel)) {}

// Closes through the queue like the other uses of db_. This also runs when open() gives up early,
// so close() can meet a db_ that was never opened.
SuiteDocumentStore::~SuiteDocumentStore() {
    onQueue([&] { db_.close(); });
}

// The body has run by the time its result is returned, so the lambdas may capture the caller's
// arguments by reference. The return type is the body's own, which is why bodies that return both
// std::unexpected and a value spell theirs out.
template <class F>
auto SuiteDocumentStore::onQueue(F&& body) -> decltype(body()) {
    return queue_.syncResult(std::forward<F>(body));
}

// Looks at the first result row only. No row and an extract that answers nullopt look the same to
// the caller; only a failed step is an error. The value is extracted before the reset, since
// SQLite's column data does not outlive it.
template <class T>
SuiteDocumentStore::Result<std::optional<T>> SuiteDocumentStore::readOne(
    std::string_view sql, const Binder& bind,
    const std::function<std::optional<T>(const platform::SQLiteStatement&)>& extract) {
    auto s = prepare(sql);
    if (!s) return std::unexpected(s.error());
    if (bind) bind(**s);
    const int rc = (*s)->step();
    Result<std::optional<T>> result;
    if (rc == SQLITE_ROW)
        result = extract(**s);
    else if (rc == SQLITE_DONE)
        result = std::optional<T>{};
    else
        result = std::unexpected(sqlError());
    (*s)->reset();
    return result;
}

std::expected<std::unique_ptr<SuiteDocumentStore>, SuiteDocumentStore::CreationError>
SuiteDocumentStore::open(const std::filesystem::path& file, std::string queueLabel) {
    std::unique_ptr<SuiteDocumentStore> store(new SuiteDocumentStore(std::move(queueLabel)));
    // The rows name the user's files: the database and its log files are the
    // user's only (the door makes them so). A damaged file is left as it is.
    platform::SQLiteDatabase::Options options;
    // With a write-ahead log, NORMAL does not sync to disk at each commit: a power cut may lose
    // the latest commits but leaves the database consistent.
    options.pragmas = {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;"};
    auto opened = platform::SQLiteDatabase::open(file, options);
    if (!opened) {
        // A failure of the file itself is passed on as its own alternative; everything else
        // becomes a StoreError.
        if (opened.error().file) return std::unexpected(CreationError(*opened.error().file));
        return std::unexpected(CreationError(storeError(opened.error())));
    }
    store->db_ = std::move(*opened);
    // The schema is finished before anyone else holds the store. If this fails, leaving the
    // function destroys the store and so closes the database.
    auto configured = store->onQueue([&] { return store->migrate(); });
    if (!configured) return std::unexpected(CreationError(configured.error()));
    return store;
}

// Works from the column names alone, without the database. A table that already has referencedPath
// and companionOf gets three statements, one for each of the other columns; a freshly created
// table gets none.
std::vector<std::string> SuiteDocumentStore::migrationStatements(
    const std::vector<std::string>& columns) {
    std::vector<std::string> statements;
    for (const auto& column : kLaterColumns)
        if (std::find(columns.begin(), columns.end(), column.name) == columns.end())
            statements.push_back(fmt::format("ALTER TABLE documents ADD COLUMN {} {};", column.name,
                                             column.declaration));
    return statements;
}

// The order matters: create the table if missing, read which columns it really has, add the absent
// ones, then build indexes on them. No transaction spans the steps, but each can be repeated: if
// the second ALTER fails, the next open sees the first column present and continues from there.
SuiteDocumentStore::Result<void> SuiteDocumentStore::migrate() {
    if (auto made = execute(kCreateDocuments); !made) return made;
    std::vector<std::string> columns;
    {
        // Read in a block of its own so that the statement is gone before ALTER TABLE changes the
        // table it describes. Column 1 of table_info is the column's name.
        auto prepared = db_.prepareUncached("PRAGMA table_info(documents);");
        if (!prepared) return std::unexpected(storeError(prepared.error()));
        auto& info = *prepared;
        int rc;
        while ((rc = info.step()) == SQLITE_ROW) columns.push_back(info.text(1).value_or(""));
        if (rc != SQLITE_DONE) return std::unexpected(sqlError());
    }
    for (const auto& alter : migrationStatements(columns))
        if (auto done = execute(alter); !done) return done;
    for (auto sql : kAfterMigration)
        if (auto done = execute(sql); !done) return done;
    return {};
}

// Every kind other than sql is reported as an open failure, and an empty message is replaced so
// that a description never ends in nothing.
SuiteDocumentStore::StoreError SuiteDocumentStore::storeError(
    const platform::SQLiteDatabase::Error& error) {
    const auto kind = error.kind == platform::SQLiteDatabase::Error::Kind::sql
                          ? StoreError::Kind::sql
                          : StoreError::Kind::open;
    return StoreError{kind, error.message.empty() ? std::string(kUnknownError) : error.message};
}

// Reads the connection's last error, so it must be called right after the failing step and before
// another call on the connection replaces it.
SuiteDocumentStore::StoreError SuiteDocumentStore::sqlError() const {
    return storeError(db_.lastError());
}

SuiteDocumentStore::Result<void> SuiteDocumentStore::execute(std::string_view sql) {
    auto done = db_.execute(sql);
    if (!done) return std::unexpected(storeError(done.error()));
    return {};
}

// The statement is lent, not owned. Each user resets it after its last step, so that it is not
// left in the middle of a read when the same SQL is asked for again.
SuiteDocumentStore::Result<SQLiteStatement*> SuiteDocumentStore::prepare(std::string_view sql) {
    auto statement = db_.prepare(sql);
    if (!statement) return std::unexpected(storeError(statement.error()));
    return *statement;
}

// Success means the statement ran, not that it changed something: an UPDATE or DELETE for an
// unknown docID also succeeds. Unlike in readOne and readRows, the binder is called unchecked and
// must not be empty.
SuiteDocumentStore::Result<void> SuiteDocumentStore::write(std::string_view sql,
                                                           const Binder& bind) {
    auto s = prepare(sql);
    if (!s) return std::unexpected(s.error());
    bind(**s);
    const int rc = (*s)->step();
    auto result = rc == SQLITE_ROW || rc == SQLITE_DONE ? Result<void>{}
                                                        : Result<void>(std::unexpected(sqlError()));
    (*s)->reset();
    return result;
}

// A step that fails midway discards the rows gathered so far and gives the error, so a caller
// never takes a partial list for a full one.
SuiteDocumentStore::Result<std::vector<Row>> SuiteDocumentStore::readRows(std::string_view where,
                                                                          const Binder& bind) {
    auto s = prepare(selectRows(where));
    if (!s) return std::unexpected(s.error());
    auto& q = **s;
    if (bind) bind(q);
    std::vector<Row> rows;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
        if (auto row = rowFrom(q)) rows.push_back(std::move(*row));
    // Taken before the reset, which can change the connection's last error; it is used only if the
    // loop did not end with SQLITE_DONE.
    auto error = sqlError();
    q.reset();
    if (rc != SQLITE_DONE) return std::unexpected(std::move(error));
    return rows;
}

SuiteDocumentStore::Result<std::optional<Row>> SuiteDocumentStore::readRow(std::string_view where,
                                                                           const Binder& bind) {
    return readOne<Row>(selectRows(where), bind, rowFrom);
}

// --- meta values --------------------------------------------------------------

SuiteDocumentStore::Result<std::optional<platform::Data>> SuiteDocumentStore::meta(
    std::string_view key) {
    return onQueue([&] {
        // A found key always gives a value, so nullopt inside the result means that the key is
        // absent.
        return readOne<Data>(
            "SELECT value FROM meta WHERE key = ?;", [&](SQLiteStatement& q) { q.bind(1, key); },
            [](const SQLiteStatement& q) { return std::optional<Data>(q.blob(0)); });
    });
}

// No value deletes the key, so a later meta() answers nullopt for it.
SuiteDocumentStore::Result<void> SuiteDocumentStore::setMeta(const std::optional<Data>& value,
                                                             std::string_view key) {
    return onQueue([&]() -> Result<void> {
        if (!value)
            return write("DELETE FROM meta WHERE key = ?;",
                         [&](SQLiteStatement& s) { s.bind(1, key); });
        return write("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?);",
                     [&](SQLiteStatement& s) {
                         s.bind(1, key);
                         s.bindBlob(2, *value);
                     });
    });
}

// A failed read, an absent key and bytes that are not valid UTF-8 all answer nullopt; meta() tells
// the first two apart.
std::optional<std::string> SuiteDocumentStore::metaString(std::string_view key) {
    auto value = meta(key);
    if (!value || !*value) return std::nullopt;
    std::string text((*value)->begin(), (*value)->end());
    if (!platform::Text::isValidUTF8(text)) return std::nullopt;
    return text;
}

// The outcome of the write is dropped; a caller that must know about a failure uses setMeta.
void SuiteDocumentStore::setMetaString(const std::optional<std::string>& value,
                                       std::string_view key) {
    (void)setMeta(value ? std::optional<Data>(Data(value->begin(), value->end())) : std::nullopt,
                  key);
}

// --- document rows --------------------------------------------------------------

SuiteDocumentStore::Result<void> SuiteDocumentStore::upsertOnQueue(const Row& row) {
    // Positions count from 1 and follow kColumns, so each is one higher than the index rowFrom
    // uses: pendingMask is bound at 12 and read at 11. This must be called from a body already on
    // the queue.
    return write(upsertStatement(), [&](SQLiteStatement& s) {
        bindID(s, 1, row.docID);
        s.bind(2, std::string_view(row.relativePath));
        bindData(s, 3, row.bookmark);
        s.bind(4, std::string_view(row.name));
        s.bind(5, std::string_view(row.contentType));
        s.bind(6, std::string_view(row.contentHash));
        s.bind(7, std::string_view(row.syncedHash));
        s.bind(8, std::string_view(row.remoteHash));
        s.bindOptional(9, row.changeTag);
        bindData(s, 10, row.systemFields);
        bindData(s, 11, row.bytesSystemFields);
        s.bind(12, row.pendingMask);
        // Writes the enum's own number. Reading takes 0 as local, and the queries below compare
        // with 1 for cloudOnly, so the enumerators must keep these values.
        s.bind(13, static_cast<std::int64_t>(row.bytesState));
        s.bind(14, row.modifiedAt.unixTime());
        s.bind(15, row.byteSize);
        s.bind(16, std::string_view(row.fingerprint));
        bindDate(s, 17, row.fileModifiedAt);
        s.bind(18, std::int64_t{row.enrolled ? 1 : 0});
        bindDate(s, 19, row.remoteModifiedAt);
        s.bind(20, std::string_view(row.remoteDeviceID));
        s.bind(21, std::string_view(row.remoteDeviceName));
        s.bindOptional(22, row.referencedPath);
        s.bindOptional(23, row.companionOf);
        s.bind(24, std::string_view(row.originDeviceID));
        s.bind(25, std::string_view(row.remotePlatform));
        s.bindOptional(26, row.cloudPath);
    });
}

SuiteDocumentStore::Result<void> SuiteDocumentStore::upsert(const Row& row) {
    return onQueue([&] { return upsertOnQueue(row); });
}

SuiteDocumentStore::Result<std::optional<Row>> SuiteDocumentStore::row(
    const platform::UUID& docID) {
    return onQueue([&] {
        return readRow(" FROM documents WHERE docID = ?;",
                       [&](SQLiteStatement& s) { bindID(s, 1, docID); });
    });
}

// Tries the exact path first, which the index on relativePath serves, and compares normalised
// paths only if that finds nothing. Rows with a referencedPath are left out of both searches.
// Several rows may share a path; ordering by bytesState puts a local one, 0, ahead of a cloudOnly
// one, 1.
SuiteDocumentStore::Result<std::optional<Row>> SuiteDocumentStore::row(
    std::string_view relativePath) {
    return onQueue([&]() -> Result<std::optional<Row>> {
        auto exact = readRow(
            " FROM documents WHERE relativePath = ? AND referencedPath IS NULL "
            "ORDER BY bytesState ASC LIMIT 1;",
            [&](SQLiteStatement& s) { s.bind(1, relativePath); });
        if (!exact || *exact) return exact;
        // Paths are one path under canonical equivalence: a stored path in
        // another normal form than the one asked for holds a character
        // beyond ASCII.
        auto s = prepare(
            "SELECT docID, relativePath FROM documents WHERE referencedPath IS NULL AND "
            "relativePath GLOB '*[^ -~]*' ORDER BY bytesState ASC;");
        if (!s) return std::unexpected(s.error());
        auto& q = **s;
        // Both sides are composed before comparing: a stored "e" followed by the combining accent
        // U+0301 and a wanted "é" as U+00E9 both become U+00E9 and match, though their bytes
        // differ.
        const std::string wanted = platform::Text::composed(relativePath);
        std::optional<platform::UUID> match;
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            if (platform::Text::composed(q.textView(1).value_or("")) != wanted) continue;
            // An ID that does not parse leaves match empty, and the search goes on to the next row
            // with the same path.
            match = platform::UUID::parse(q.textView(0).value_or(""));
            if (match) break;
        }
        auto error = sqlError();
        q.reset();
        // SQLITE_ROW is a good ending here, as the loop breaks on a match while the statement
        // still stands on that row.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::unexpected(std::move(error));
        if (!match) return std::optional<Row>{};
        // The search read only two columns, so the full row is fetched by its ID, within the same
        // body on the queue.
        return readRow(" FROM documents WHERE docID = ?;",
                       [&](SQLiteStatement& s) { bindID(s, 1, *match); });
    });
}

// Compares the path as given, without the second search by normal form that row() makes for
// relative paths.
SuiteDocumentStore::Result<std::optional<Row>> SuiteDocumentStore::rowReferencedAt(
    std::string_view referencedPath) {
    return onQueue([&] {
        return readRow(" FROM documents WHERE referencedPath = ? LIMIT 1;",
                       [&](SQLiteStatement& s) { s.bind(1, referencedPath); });
    });
}

// A list, because the index on fingerprint is not unique and several documents may carry the same
// one.
SuiteDocumentStore::Result<std::vector<Row>> SuiteDocumentStore::rows(
    std::string_view fingerprint) {
    return onQueue([&] {
        return readRows(" FROM documents WHERE fingerprint = ?;",
                        [&](SQLiteStatement& s) { s.bind(1, fingerprint); });
    });
}

SuiteDocumentStore::Result<std::vector<Row>> SuiteDocumentStore::allRows() {
    return onQueue([&] { return readRows(" FROM documents ORDER BY name COLLATE NOCASE;", {}); });
}

// Gives the order of SQLite's NOCASE, so that names sorted in memory agree with allRows(). Only A
// to Z are folded: "_a" comes before "B", since 95 is less than 98, the code of "b". Names that
// differ only in ASCII case are before each other in neither direction.
bool SuiteDocumentStore::isBeforeByName(std::string_view a, std::string_view b) {
    // The bytes must compare as unsigned. The first byte of "é" in UTF-8 is 195 and sorts after
    // "z", 122; as a signed char it would be -61 and sort before every letter.
    const auto folded = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a')
                                    : static_cast<unsigned char>(c);
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return folded(x) < folded(y); });
}

// Reads six columns of every row, enrolled or not, and so spares loading the bookmark and system
// field blobs that allRows() brings along.
SuiteDocumentStore::Result<std::vector<SuiteDocumentStore::ScanFacts>>
SuiteDocumentStore::scanFacts() {
    return onQueue([&]() -> Result<std::vector<ScanFacts>> {
        auto s = prepare(
            "SELECT docID, relativePath, bytesState, referencedPath IS NOT NULL, byteSize, "
            "fileModifiedAt FROM documents;");
        if (!s) return std::unexpected(s.error());
        auto& q = **s;
        std::vector<ScanFacts> facts;
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) {
            auto id = platform::UUID::parse(q.textView(0).value_or(""));
            if (!id) continue;
            // The path is copied because the view into the statement is valid only until the next
            // step.
            facts.push_back({*id, std::string(q.textView(1).value_or("")),
                             q.integer(2) != 0 ? BytesState::cloudOnly : BytesState::local,
                             q.integer(3) != 0, q.integer(4), dateColumn(q, 5)});
        }
        auto error = sqlError();
        q.reset();
        if (rc != SQLITE_DONE) return std::unexpected(std::move(error));
        return facts;
    });
}

SuiteDocumentStore::Result<std::vector<Row>> SuiteDocumentStore::referencedRows() {
    return onQueue(
        [&] { return readRows(" FROM documents WHERE referencedPath IS NOT NULL;", {}); });
}

// Pending bits on a row that is not enrolled are kept in the table but not reported here; they
// show up once the row is enrolled.
SuiteDocumentStore::Result<std::vector<Row>> SuiteDocumentStore::pendingRows() {
    return onQueue(
        [&] { return readRows(" FROM documents WHERE pendingMask != 0 AND enrolled = 1;", {}); });
}

// Changes only the row in memory; the caller must upsert it for the table to follow. The remote
// date, device and platform fields stay as they were.
void SuiteDocumentStore::DocumentRow::forgetServerCopy() {
    syncedHash.clear();
    remoteHash.clear();
    cloudPath.reset();
    changeTag.reset();
    systemFields.reset();
    bytesSystemFields.reset();
}

// Also in memory only. With enrolled false and no pending bits, the row, once saved, appears in
// neither pendingRows() nor syncedDocumentIDs().
void SuiteDocumentStore::DocumentRow::leaveSync() {
    forgetServerCopy();
    enrolled = false;
    bytesState = BytesState::local;
    pendingMask = 0;
}

// A document counts as synced when it is enrolled, has nothing pending, and either has its content
// only in the cloud or has a synced hash. An enrolled local row with no pending bits but an empty
// syncedHash is thus left out.
SuiteDocumentStore::Result<std::vector<platform::UUID>> SuiteDocumentStore::syncedDocumentIDs() {
    return onQueue([&]() -> Result<std::vector<platform::UUID>> {
        // A scan: through the pendingMask index the planner would look up
        // nearly every row. In allRows()'s order.
        auto s = prepare(
            "SELECT docID FROM documents NOT INDEXED WHERE enrolled = 1 AND "
            "pendingMask = 0 AND (bytesState = 1 OR syncedHash != '') ORDER BY name COLLATE "
            "NOCASE;");
        if (!s) return std::unexpected(s.error());
        auto& q = **s;
        std::vector<platform::UUID> ids;
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            if (auto id = platform::UUID::parse(q.textView(0).value_or(""))) ids.push_back(*id);
        auto error = sqlError();
        q.reset();
        if (rc != SQLITE_DONE) return std::unexpected(std::move(error));
        return ids;
    });
}

SuiteDocumentStore::Result<std::int64_t> SuiteDocumentStore::enrolledCount() {
    return onQueue([&]() -> Result<std::int64_t> {
        // COUNT gives one row even for an empty table, so zero documents arrive as 0 and not as an
        // absent value.
        auto count = readOne<std::int64_t>(
            "SELECT COUNT(*) FROM documents WHERE enrolled = 1;", {},
            [](const SQLiteStatement& q) { return std::optional<std::int64_t>(q.integer(0)); });
        if (!count) return std::unexpected(count.error());
        return count->value_or(0);
    });
}

// The bits are merged inside the UPDATE, so no earlier read of the row is needed and other bits
// survive: a mask of 2 marked with 1 becomes 3.
SuiteDocumentStore::Result<void> SuiteDocumentStore::markPending(std::int64_t bits,
                                                                 const platform::UUID& docID) {
    return onQueue([&] {
        return write("UPDATE documents SET pendingMask = pendingMask | ? WHERE docID = ?;",
                     [&](SQLiteStatement& s) {
                         s.bind(1, bits);
                         bindID(s, 2, docID);
                     });
    });
}

// Clears just the given bits and keeps the rest: a mask of 3 cleared of 1 becomes 2, and the
// document stays pending.
SuiteDocumentStore::Result<void> SuiteDocumentStore::clearPending(std::int64_t bits,
                                                                  const platform::UUID& docID) {
    return onQueue([&] {
        return write("UPDATE documents SET pendingMask = pendingMask & ~? WHERE docID = ?;",
                     [&](SQLiteStatement& s) {
                         s.bind(1, bits);
                         bindID(s, 2, docID);
                     });
    });
}

// The system fields of both records live in this row and go with it, so storedRecord() and
// storedRecordIDs() no longer know the document afterwards.
SuiteDocumentStore::Result<void> SuiteDocumentStore::deleteRow(const platform::UUID& docID) {
    return onQueue([&] {
        return write("DELETE FROM documents WHERE docID = ?;",
                     [&](SQLiteStatement& s) { bindID(s, 1, docID); });
    });
}

// The content record has no change tag column, so changeTag is ignored when isBytes is true. For
// the description, archive and tag are written by one statement and cannot end up half updated;
// passing nullopt clears them.
SuiteDocumentStore::Result<void> SuiteDocumentStore::setSystemFields(
    const std::optional<Data>& fields, const platform::UUID& docID, bool isBytes,
    const std::optional<std::string>& changeTag) {
    return onQueue([&] {
        if (isBytes)
            return write("UPDATE documents SET bytesSystemFields = ? WHERE docID = ?;",
                         [&](SQLiteStatement& s) {
                             bindData(s, 1, fields);
                             bindID(s, 2, docID);
                         });
        return write("UPDATE documents SET systemFields = ?, changeTag = ? WHERE docID = ?;",
                     [&](SQLiteStatement& s) {
                         bindData(s, 1, fields);
                         s.bindOptional(2, changeTag);
                         bindID(s, 3, docID);
                     });
    });
}

// Leaves the archived system fields alone, unlike setSystemFields, which replaces both.
SuiteDocumentStore::Result<void> SuiteDocumentStore::setChangeTag(
    const std::optional<std::string>& changeTag, const platform::UUID& docID) {
    return onQueue([&] {
        return write("UPDATE documents SET changeTag = ? WHERE docID = ?;",
                     [&](SQLiteStatement& s) {
                         s.bindOptional(1, changeTag);
                         bindID(s, 2, docID);
                     });
    });
}

// An absent row and a row whose column is NULL both answer nullopt; only a database failure is an
// error.
SuiteDocumentStore::Result<std::optional<platform::Data>> SuiteDocumentStore::systemFields(
    const platform::UUID& docID, bool isBytes) {
    return onQueue([&] {
        return readOne<Data>(
            isBytes ? "SELECT bytesSystemFields FROM documents WHERE docID = ?;"
                    : "SELECT systemFields FROM documents WHERE docID = ?;",
            [&](SQLiteStatement& q) { bindID(q, 1, docID); },
            [](const SQLiteStatement& q) { return dataColumn(q, 0); });
    });
}

// --- state store ----------------------------------------------------------------

std::optional<platform::Data> SuiteDocumentStore::loadState(const std::string& key) {
    // A failed read looks like a state that was never saved.
    auto value = meta(key);
    return value ? *value : std::nullopt;
}

void SuiteDocumentStore::saveState(const std::optional<Data>& state, const std::string& key) {
    (void)setMeta(state, key);
}

void SuiteDocumentStore::storeChangeTag(const std::optional<std::string>& changeTag,
                                        const platform::cloud::RecordID& recordID) {
    auto target = routed(recordID);
    // Only the description record's tag is kept, so a content record is passed over rather than
    // overwriting it.
    if (!target || target->isBytes) return;
    (void)setChangeTag(changeTag, target->docID);
}

// The record is rebuilt from its system fields alone and carries none of the document's values. A
// foreign name, a failed read and a missing archive all answer nullopt.
std::optional<platform::cloud::Record> SuiteDocumentStore::storedRecord(
    const platform::cloud::RecordID& recordID) {
    auto target = routed(recordID);
    if (!target) return std::nullopt;
    auto archive = systemFields(target->docID, target->isBytes);
    if (!archive || !*archive) return std::nullopt;
    return platform::cloud::Record::decodeSystemFields(**archive);
}

// The row must already exist: for a document without one, the UPDATE matches nothing and the
// fields are not kept.
void SuiteDocumentStore::storeSystemFields(const platform::cloud::Record& record) {
    auto target = routed(record.recordID());
    if (!target) return;
    (void)setSystemFields(record.encodeSystemFields(), target->docID, target->isBytes,
                          target->isBytes ? std::nullopt : record.recordChangeTag());
}

// Empties the columns but keeps the row. For the description the change tag is cleared as well;
// the other record's fields stay.
void SuiteDocumentStore::removeSystemFields(const platform::cloud::RecordID& recordID) {
    auto target = routed(recordID);
    if (!target) return;
    (void)setSystemFields(std::nullopt, target->docID, target->isBytes, std::nullopt);
}

// The zone is known only from inside the archives, so each one is decoded and compared here rather
// than in the query. A row can yield two IDs, its description's and its content's; an archive that
// does not decode is passed over.
std::vector<platform::cloud::RecordID> SuiteDocumentStore::storedRecordIDs(
    const platform::cloud::RecordZoneID& zoneID) {
    return onQueue([&] {
        std::vector<platform::cloud::RecordID> ids;
        auto s = prepare(
            "SELECT systemFields, bytesSystemFields FROM documents WHERE systemFields IS NOT NULL "
            "OR bytesSystemFields IS NOT NULL;");
        if (!s) return ids;
        auto& q = **s;
        while (q.step() == SQLITE_ROW)
            for (int column : {0, 1})
                if (auto fields = dataColumn(q, column))
                    if (auto record = platform::cloud::Record::decodeSystemFields(*fields);
                        record && record->recordID().zoneID == zoneID)
                        ids.push_back(record->recordID());
        q.reset();
        return ids;
    });
}

}  // namespace suitesyncdocuments
