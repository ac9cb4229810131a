/*
 * Checks the SQLite store of document rows: its schema and migration, lookups and their order,
 * pending bits, key-value entries, errors, and the routing of engine state by record name. A test
 * that needs a store opens it on a file in a scratch folder of its own, so no test sees another's
 * rows. States that the store's own calls would not produce are written by plain SQL over a second
 * connection, and the schema is read back in the same way. Row checks often compare whole rows,
 * which is why one builder fills each column with a telling value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/SQLiteDatabase.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {
namespace {

namespace fs = std::filesystem;
using Store = SuiteDocumentStore;
using Row = SuiteDocumentStore::DocumentRow;
using platform::cloud::Record;
using platform::cloud::RecordID;

std::unique_ptr<Store> openStoreAt(const fs::path& file) {
    auto store = Store::open(file, "suitesync.store.test");
    EXPECT_TRUE(store) << (store ? "" : Store::description(store.error()));
    // Answers null after a failed open, with the reason already reported. A caller that goes on to
    // use the store has to assert on it first.
    return store ? std::move(*store) : nullptr;
}

// Runs test SQL on its own connection to the file.
void runStoreSQL(const fs::path& file, const std::string& sql) {
    // Works beside a store that may be open on the same file and closes again at the end. A failed
    // ASSERT here leaves this helper and not the test that called it.
    auto db = platform::SQLiteDatabase::open(file);
    ASSERT_TRUE(db);
    auto ran = db->execute(sql);
    ASSERT_TRUE(ran) << ran.error().message;
}

// One line of SQLite's table_info. The default is the SQL text as written in the schema, so an
// empty string shows as two quote characters and a column without a default as nullopt.
struct StoreColumn {
    std::string name;
    std::string type;
    bool notNull;
    std::optional<std::string> defaultValue;
    bool operator==(const StoreColumn&) const = default;
};

std::vector<StoreColumn> storeColumns(const fs::path& file) {
    auto db = platform::SQLiteDatabase::open(file);
    platform::SQLiteStatement s(db->handle(), "PRAGMA table_info(documents);");
    std::vector<StoreColumn> columns;
    while (s.step() == SQLITE_ROW)
        columns.push_back({*s.text(1), s.text(2).value_or(""), s.integer(3) != 0, s.text(4)});
    return columns;
}

std::vector<std::string> storeIndexNames(const fs::path& file) {
    auto db = platform::SQLiteDatabase::open(file);
    // The name pattern leaves out the index SQLite makes by itself for the text primary key, whose
    // name starts with "sqlite_autoindex_".
    platform::SQLiteStatement s(db->handle(),
                                "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                "name LIKE 'documents_%' ORDER BY name;");
    std::vector<std::string> names;
    while (s.step() == SQLITE_ROW) names.push_back(*s.text(0));
    return names;
}

platform::cloud::SystemFields storeTagFields(std::string tag) {
    platform::cloud::SystemFields fields;
    fields.recordChangeTag = std::move(tag);
    return fields;
}

Row storeRow(std::string name, std::string relativePath = "") {
    Row row;
    row.docID = platform::UUID::random();
    row.name = std::move(name);
    // Uses row.name because `name` has already been moved from. storeRow("synced") thus gets the
    // path "synced.txt".
    row.relativePath = relativePath.empty() ? row.name + ".txt" : std::move(relativePath);
    // The half second can be held exactly in a double, so the date compares equal after its trip
    // through a REAL column. Other dates in these tests use quarters or whole seconds for the same
    // effect.
    row.modifiedAt = platform::Date::fromUnixTime(1'700'000'000.5);
    return row;
}

// Gives each of the 26 columns a value that tells it apart from a bare row, so that a column left
// out of the write or the read shows up when whole rows are compared. A new column should get a
// value here too.
Row fullStoreRow() {
    Row row = storeRow("Full", "Work/Full.pages");
    row.bookmark = platform::Data{1, 2, 3};
    row.contentType = "com.example.pages";
    // The three hashes differ, so two columns swapped in a statement would be noticed.
    row.contentHash = std::string(64, 'a');
    row.syncedHash = std::string(64, 'b');
    row.remoteHash = std::string(64, 'c');
    row.changeTag = "tag-1";
    row.systemFields = platform::Data{4, 5};
    row.bytesSystemFields = platform::Data{6};
    // 11 is 8 + 2 + 1, and 8 lies outside Pending::all, which is 7. The store must keep the mask
    // as given and not cut it down to the known bits.
    row.pendingMask = 11;
    row.bytesState = Store::BytesState::cloudOnly;
    // 1,099,511,627,776, beyond 32 bits; a column read through a 32-bit integer would give 0.
    row.byteSize = 1LL << 40;
    row.fingerprint = "12-abc";
    row.fileModifiedAt = platform::Date::fromUnixTime(1'600'000'000.25);
    row.enrolled = false;
    row.remoteModifiedAt = platform::Date::fromUnixTime(1'650'000'000.0);
    row.remoteDeviceID = "DEV-R";
    row.remoteDeviceName = "Pad";
    row.referencedPath = "/home/u/elsewhere/Full.pages";
    row.companionOf = "A1B2C3D4-0000-4000-8000-000000000001";
    row.originDeviceID = "DEV-O";
    row.remotePlatform = "ios";
    row.cloudPath = "Work/Old.pages";
    return row;
}

TEST(SuiteDocumentStore, CreatesTheSchemaInAFolderOfItsOwn) {
    // The folder "deeper" does not exist yet, so opening the store has to create it.
    const auto file = platform::testing::makeScratchFolder("store") / "deeper" / "docs.sqlite";
    auto store = openStoreAt(file);
    ASSERT_TRUE(store);
    const auto columns = storeColumns(file);
    // An assertion and not an expectation, because the loop and the indexed checks below would
    // read past the end of a shorter list.
    ASSERT_EQ(columns.size(), 26u);
    const std::vector<std::string> names{"docID",
                                         "relativePath",
                                         "bookmark",
                                         "name",
                                         "contentType",
                                         "contentHash",
                                         "syncedHash",
                                         "remoteHash",
                                         "changeTag",
                                         "systemFields",
                                         "bytesSystemFields",
                                         "pendingMask",
                                         "bytesState",
                                         "modifiedAt",
                                         "byteSize",
                                         "fingerprint",
                                         "fileModifiedAt",
                                         "enrolled",
                                         "remoteModifiedAt",
                                         "remoteDeviceID",
                                         "remoteDeviceName",
                                         "referencedPath",
                                         "companionOf",
                                         "originDeviceID",
                                         "remotePlatform",
                                         "cloudPath"};
    // The order counts as well as the names: the migration test expects its added columns at these
    // same positions.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(columns[i].name, names[i]);
    EXPECT_EQ(columns[0], (StoreColumn{"docID", "TEXT", true, std::nullopt}));
    EXPECT_EQ(columns[13], (StoreColumn{"modifiedAt", "REAL", true, "0"}));
    EXPECT_EQ(columns[17], (StoreColumn{"enrolled", "INTEGER", true, "1"}));
    EXPECT_EQ(storeIndexNames(file),
              (std::vector<std::string>{"documents_fingerprint", "documents_path",
                                        "documents_pending", "documents_referenced"}));
    // The file may be read and written by its owner alone.
    EXPECT_EQ(platform::FileSystem::stat(file)->mode, 0600u);
    auto db = platform::SQLiteDatabase::open(file);
    platform::SQLiteStatement mode(db->handle(), "PRAGMA journal_mode;");
    ASSERT_EQ(mode.step(), SQLITE_ROW);
    // Write-ahead logging is recorded in the database file itself, so this other connection sees
    // the mode that the store chose.
    EXPECT_EQ(mode.text(0), "wal");
}

TEST(SuiteDocumentStore, MigratesAnOlderTable) {
    const auto file = platform::testing::makeScratchFolder("migrate") / "docs.sqlite";
    // Builds a table with 21 columns, without the five that come last in the present schema, and
    // one row that must survive the migration.
    runStoreSQL(
        file,
        "CREATE TABLE documents (docID TEXT PRIMARY KEY NOT NULL, "
        "relativePath TEXT NOT NULL DEFAULT '', bookmark BLOB, name TEXT NOT NULL DEFAULT '', "
        "contentType TEXT NOT NULL DEFAULT '', contentHash TEXT NOT NULL DEFAULT '', "
        "syncedHash TEXT NOT NULL DEFAULT '', remoteHash TEXT NOT NULL DEFAULT '', "
        "changeTag TEXT, systemFields BLOB, bytesSystemFields BLOB, "
        "pendingMask INTEGER NOT NULL DEFAULT 0, bytesState INTEGER NOT NULL DEFAULT 0, "
        "modifiedAt REAL NOT NULL DEFAULT 0, byteSize INTEGER NOT NULL DEFAULT 0, "
        "fingerprint TEXT NOT NULL DEFAULT '', fileModifiedAt REAL, "
        "enrolled INTEGER NOT NULL DEFAULT 1, remoteModifiedAt REAL, "
        "remoteDeviceID TEXT NOT NULL DEFAULT '', remoteDeviceName TEXT NOT NULL DEFAULT '');"
        "INSERT INTO documents (docID, name, relativePath, pendingMask) VALUES "
        "('0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D', 'Old', 'Old.txt', 3);");
    ASSERT_EQ(storeColumns(file).size(), 21u);
    {
        auto store = openStoreAt(file);
        ASSERT_TRUE(store);
        auto rows = store->allRows();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        const Row& old = rows->front();
        EXPECT_EQ(old.name, "Old");
        EXPECT_EQ(old.pendingMask, 3);
        // The new columns fill in for the old row: the two declared NOT NULL read as an empty
        // string through their default, and the three nullable ones read as nullopt.
        EXPECT_EQ(old.originDeviceID, "");
        EXPECT_EQ(old.remotePlatform, "");
        EXPECT_FALSE(old.referencedPath);
        EXPECT_FALSE(old.companionOf);
        EXPECT_FALSE(old.cloudPath);
    }
    const auto migrated = storeColumns(file);
    ASSERT_EQ(migrated.size(), 26u);
    // SQLite appends an added column at the end. As the schema of a new file also lists these five
    // last and in the same order, a migrated table ends up with the same positions, 21 to 25.
    EXPECT_EQ(migrated[21], (StoreColumn{"referencedPath", "TEXT", false, std::nullopt}));
    EXPECT_EQ(migrated[23], (StoreColumn{"originDeviceID", "TEXT", true, "''"}));
    EXPECT_EQ(migrated[25], (StoreColumn{"cloudPath", "TEXT", false, std::nullopt}));
    // A second open finds nothing to add.
    std::vector<std::string> names;
    for (const auto& column : migrated) names.push_back(column.name);
    // The present names go back into the function that plans the migration, and an empty plan
    // means that a later open alters nothing.
    EXPECT_TRUE(Store::migrationStatements(names).empty());
    EXPECT_TRUE(openStoreAt(file));
    EXPECT_EQ(storeColumns(file), migrated);
}

TEST(SuiteDocumentStore, MigrationStatementsAddOnlyWhatIsMissing) {
    // The list also lacks old columns such as relativePath, yet no statement is made for them: the
    // function deals with the five later columns, of which two are present here. The NOT NULL ones
    // carry a default because SQLite refuses to add such a column without one.
    EXPECT_EQ(Store::migrationStatements({"docID", "companionOf", "cloudPath"}),
              (std::vector<std::string>{
                  "ALTER TABLE documents ADD COLUMN referencedPath TEXT;",
                  "ALTER TABLE documents ADD COLUMN originDeviceID TEXT NOT NULL DEFAULT '';",
                  "ALTER TABLE documents ADD COLUMN remotePlatform TEXT NOT NULL DEFAULT '';"}));
}

TEST(SuiteDocumentStore, RowsRoundTripEveryField) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("rows") / "docs.sqlite");
    ASSERT_TRUE(store);
    const Row full = fullStoreRow();
    Row bare = storeRow("bare");
    bare.bookmark = platform::Data{};  // empty data stays data
    bare.systemFields = platform::Data{};
    bare.bytesSystemFields = platform::Data{};
    ASSERT_TRUE(store->upsert(full));
    ASSERT_TRUE(store->upsert(bare));
    EXPECT_EQ(store->row(full.docID).value(), full);
    EXPECT_EQ(store->row(bare.docID).value(), bare);
    // A document that does not exist is an answer without a value, not an error; the outer value()
    // would throw for an error.
    EXPECT_EQ(store->row(platform::UUID::random()).value(), std::nullopt);
    EXPECT_EQ(store->rowReferencedAt("/home/u/elsewhere/Full.pages").value(), full);
    EXPECT_EQ(store->rows("12-abc").value(), std::vector<Row>{full});

    // The row is replaced as a whole.
    Row changed = full;
    // Cleared optionals must end up as NULL. An update that skipped empty fields would keep the
    // old tag and bookmark and fail the comparison.
    changed.changeTag.reset();
    changed.bookmark.reset();
    changed.name = "Changed";
    ASSERT_TRUE(store->upsert(changed));
    EXPECT_EQ(store->row(full.docID).value(), changed);
    // Still two rows, since a row with a known docID is replaced and not added.
    EXPECT_EQ(store->allRows()->size(), 2u);
    ASSERT_TRUE(store->deleteRow(full.docID));
    ASSERT_TRUE(store->deleteRow(full.docID));  // no row: no failure
    EXPECT_EQ(store->allRows().value(), std::vector<Row>{bare});
}

TEST(SuiteDocumentStore, QueriesOrderFilterAndSkipUnreadableRows) {
    const auto file = platform::testing::makeScratchFolder("queries") / "docs.sqlite";
    auto store = openStoreAt(file);
    ASSERT_TRUE(store);
    // Three rows share one relative path: cloud-only, local and referenced. The lookups below show
    // which one answers and what happens as the better candidates are deleted.
    Row cloud = storeRow("b-cloud", "Same.txt");
    cloud.bytesState = Store::BytesState::cloudOnly;
    Row local = storeRow("C-local", "Same.txt");
    Row referenced = storeRow("a-referenced", "Same.txt");
    referenced.referencedPath = "/elsewhere/Same.txt";
    referenced.pendingMask = 1;
    Row pendingOut = storeRow("d-out");
    pendingOut.pendingMask = 2;
    pendingOut.enrolled = false;
    local.pendingMask = 4;
    for (const Row& row : {cloud, local, referenced, pendingOut}) ASSERT_TRUE(store->upsert(row));
    // The first row has an identifier that cannot be read, the second raw numbers outside the
    // known range. The first also takes the default enrolled value 1, so the count further down is
    // b-cloud, C-local, a-referenced and this one: 4.
    runStoreSQL(file,
                "INSERT INTO documents (docID, name, relativePath, pendingMask) VALUES "
                "('not-a-uuid', 'A-broken', 'Broken.txt', 1);"
                "INSERT INTO documents (docID, relativePath, bytesState, enrolled) VALUES "
                "('0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D', 'Odd.txt', 7, 9);");

    // The string_view picks the lookup by path and not the one by identifier. The local row wins
    // over the cloud-only one.
    EXPECT_EQ(store->row(std::string_view("Same.txt")).value(), local);
    // A matching row with an unreadable identifier is treated as no row, and does not make the
    // lookup fail.
    EXPECT_EQ(store->row(std::string_view("Broken.txt")).value(), std::nullopt);
    EXPECT_EQ(store->row(std::string_view("Nowhere.txt")).value(), std::nullopt);
    std::vector<std::string> names;
    const auto all = store->allRows().value();
    for (const auto& row : all) names.push_back(row.name);
    // Upper and lower case sort together: "C-local" stands between "b-cloud" and "d-out", where
    // plain byte order would put it before "a-referenced". The empty name belongs to the raw
    // Odd.txt row, and "A-broken" is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"", "a-referenced", "b-cloud", "C-local", "d-out"}));
    std::set<std::string> pending;
    const auto pendingRows = store->pendingRows().value();
    for (const auto& row : pendingRows) pending.insert(row.name);
    // A pending row must have a bit set and be enrolled. "d-out" has mask 2 but is outside the
    // sync, and the broken row has mask 1 but cannot be read.
    EXPECT_EQ(pending, (std::set<std::string>{"a-referenced", "C-local"}));
    // The unreadable row counts; the raw 9 reads as enrolled but is not 1.
    EXPECT_EQ(store->enrolledCount().value(), 4);

    // Non-zero raw values read as cloud-only and enrolled.
    auto odd = store->row(std::string_view("Odd.txt")).value();
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->bytesState, Store::BytesState::cloudOnly);
    EXPECT_TRUE(odd->enrolled);
    EXPECT_EQ(Store::bytesState(0), Store::BytesState::local);
    EXPECT_EQ(Store::bytesState(1), Store::BytesState::cloudOnly);
    // The conversion itself is strict and knows 0 and 1. Reading a row is more lenient, as the raw
    // 7 above came back as cloud-only.
    EXPECT_EQ(Store::bytesState(2), std::nullopt);

    // A referenced row with the path is found by its own path only.
    ASSERT_TRUE(store->deleteRow(local.docID));
    // With the local row gone the cloud-only one answers. Once that is deleted too, the referenced
    // row still has this relative path but must not be returned for it.
    EXPECT_EQ(store->row(std::string_view("Same.txt")).value(), cloud);
    ASSERT_TRUE(store->deleteRow(cloud.docID));
    EXPECT_EQ(store->row(std::string_view("Same.txt")).value(), std::nullopt);
}

// The rows the server is asked about come as allRows() gives them, by name
// whatever their identifiers' order.
TEST(SuiteDocumentStore, SyncedIdentitiesComeInTheRowsOrder) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("synced-order") / "docs.sqlite");
    ASSERT_TRUE(store);
    // The names, the identifiers and the order of insertion disagree on purpose. Sorting by
    // identifier would give c, b, A and insertion order b, c, A, so the expected A, b, c can come
    // from the names alone.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"b", "00000000-0000-4000-8000-000000000002"},
        {"c", "00000000-0000-4000-8000-000000000001"},
        {"A", "00000000-0000-4000-8000-000000000003"},
        {"never sent", "00000000-0000-4000-8000-000000000000"}};
    for (const auto& [name, id] : rows) {
        Row row = storeRow(name);
        row.docID = *platform::UUID::parse(id);
        // An empty synced hash on a local row means that the server has not had the document, so
        // the last row must stay out.
        if (name != "never sent") row.syncedHash = "h";
        ASSERT_TRUE(store->upsert(row));
    }
    std::vector<std::string> names;
    const auto ids = store->syncedDocumentIDs().value();
    for (const auto& id : ids) {
        const auto row = store->row(id).value();
        ASSERT_TRUE(row);
        names.push_back(row->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
}

// What the server is asked about follows each row as it changes, and a scan's
// facts and referenced rows match the rows.
TEST(SuiteDocumentStore, SyncedIdentitiesAndScanFactsFollowTheRows) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("synced") / "docs.sqlite");
    ASSERT_TRUE(store);
    Row synced = storeRow("synced");
    synced.syncedHash = "h";
    synced.byteSize = 12;
    synced.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'100.25);
    Row cloud = storeRow("cloud");
    cloud.bytesState = Store::BytesState::cloudOnly;
    Row neverSent = storeRow("never sent");
    Row pending = storeRow("pending");
    pending.syncedHash = "h";
    pending.pendingMask = 1;
    Row unenrolled = storeRow("unenrolled");
    unenrolled.syncedHash = "h";
    unenrolled.enrolled = false;
    Row referenced = storeRow("referenced");
    referenced.syncedHash = "h";
    referenced.referencedPath = "/elsewhere/referenced.txt";
    for (const Row& row : {synced, cloud, neverSent, pending, unenrolled, referenced})
        ASSERT_TRUE(store->upsert(row));
    // Compares as a set because the order has a test of its own.
    const auto syncedIDs = [&] {
        auto ids = store->syncedDocumentIDs().value();
        return std::set<platform::UUID>(ids.begin(), ids.end());
    };
    // The cloud-only row belongs here although its synced hash is empty: its bytes exist on the
    // server alone. The row never sent, the one with a pending bit and the one outside the sync
    // are left out.
    EXPECT_EQ(syncedIDs(), (std::set{synced.docID, cloud.docID, referenced.docID}));
    // One document gains a pending bit and another loses its only one, so they change places in
    // the answer. This shows that it follows updates of the mask and not just whole-row writes.
    ASSERT_TRUE(store->markPending(Store::Pending::metadata, synced.docID));
    ASSERT_TRUE(store->clearPending(1, pending.docID));
    EXPECT_EQ(syncedIDs(), (std::set{cloud.docID, referenced.docID, pending.docID}));

    const auto facts = store->scanFacts().value();
    // All six rows appear, with no filter on enrolment or pending bits.
    ASSERT_EQ(facts.size(), 6u);
    const auto factsOf = [&](const platform::UUID& id) {
        return *std::ranges::find(facts, id, &Store::ScanFacts::docID);
    };
    const auto syncedFacts = factsOf(synced.docID);
    EXPECT_EQ(syncedFacts.relativePath, "synced.txt");
    EXPECT_EQ(syncedFacts.byteSize, 12);
    EXPECT_EQ(syncedFacts.fileModifiedAt, synced.fileModifiedAt);
    EXPECT_FALSE(syncedFacts.referenced);
    EXPECT_EQ(factsOf(cloud.docID).bytesState, Store::BytesState::cloudOnly);
    // The cloud-only row was given no file date, and that must read as nullopt and not as a date
    // of zero.
    EXPECT_EQ(factsOf(cloud.docID).fileModifiedAt, std::nullopt);
    EXPECT_TRUE(factsOf(referenced.docID).referenced);
    EXPECT_EQ(store->referencedRows().value(), std::vector<Row>{referenced});
}

TEST(SuiteDocumentStore, PendingBitsAndSystemFields) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("bits") / "docs.sqlite");
    ASSERT_TRUE(store);
    Row row = storeRow("bits");
    row.pendingMask = Store::Pending::metadata | Store::Pending::bytes;
    ASSERT_TRUE(store->upsert(row));
    // Adds a bit to those already set: 3 | 4 gives 7, which is Pending::all.
    ASSERT_TRUE(store->markPending(Store::Pending::thumbnail, row.docID));
    EXPECT_EQ(store->row(row.docID).value()->pendingMask, Store::Pending::all);
    ASSERT_TRUE(store->clearPending(Store::Pending::bytes, row.docID));
    // Clearing takes away just the named bit: 7 without 2 leaves 5, metadata and thumbnail.
    EXPECT_EQ(store->row(row.docID).value()->pendingMask, 5);
    const auto stranger = platform::UUID::random();
    // Changing the bits of an unknown document succeeds and does nothing; the row count below
    // shows that no row was created for it.
    EXPECT_TRUE(store->markPending(4, stranger));
    EXPECT_TRUE(store->clearPending(2, stranger));
    EXPECT_EQ(store->allRows()->size(), 1u);

    // The flag chooses between the document's archive and the one of its bytes record. The tag
    // goes with the document alone, so the "ignored" of the next line must not replace "t1".
    ASSERT_TRUE(store->setSystemFields(platform::Data{1}, row.docID, false, "t1"));
    ASSERT_TRUE(store->setSystemFields(platform::Data{2}, row.docID, true, "ignored"));
    auto stored = store->row(row.docID).value();
    EXPECT_EQ(stored->systemFields, platform::Data{1});
    EXPECT_EQ(stored->bytesSystemFields, platform::Data{2});
    EXPECT_EQ(stored->changeTag, "t1");
    EXPECT_EQ(store->systemFields(row.docID, true).value(), platform::Data{2});
    ASSERT_TRUE(store->setChangeTag(std::nullopt, row.docID));
    EXPECT_EQ(store->row(row.docID).value()->changeTag, std::nullopt);
    // A missing value clears the archive, and reading it then gives nullopt, the same answer as
    // for an unknown document.
    ASSERT_TRUE(store->setSystemFields(std::nullopt, row.docID, false, std::nullopt));
    EXPECT_EQ(store->systemFields(row.docID, false).value(), std::nullopt);
    EXPECT_EQ(store->systemFields(stranger, false).value(), std::nullopt);
    EXPECT_TRUE(store->setSystemFields(platform::Data{3}, stranger, false, "t"));
}

TEST(SuiteDocumentStore, MetaValues) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("meta") / "docs.sqlite");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->meta("deviceID").value(), std::nullopt);
    EXPECT_EQ(store->metaString("deviceID"), std::nullopt);
    store->setMetaString("ABC", "deviceID");
    EXPECT_EQ(store->metaString("deviceID"), "ABC");
    store->setMetaString("", "deviceID");  // the key stays, empty
    EXPECT_EQ(store->metaString("deviceID"), "");
    EXPECT_EQ(store->meta("deviceID").value(), platform::Data{});
    store->setMetaString(std::nullopt, "deviceID");
    EXPECT_EQ(store->meta("deviceID").value(), std::nullopt);

    // These two bytes cannot occur in UTF-8. The raw read returns them unchanged, while the text
    // read answers nothing instead of damaged text.
    ASSERT_TRUE(store->setMeta(platform::Data{0xff, 0xfe}, "binary"));
    EXPECT_EQ(store->meta("binary").value(), (platform::Data{0xff, 0xfe}));
    EXPECT_EQ(store->metaString("binary"), std::nullopt);  // not UTF-8
    ASSERT_TRUE(store->setMeta(std::nullopt, "binary"));
    EXPECT_EQ(store->meta("binary").value(), std::nullopt);
    // A key is a bound value, never SQL.
    const std::string hostile = "x'); DROP TABLE documents; --";
    store->setMetaString("v", hostile);
    EXPECT_EQ(store->metaString(hostile), "v");
    // A successful read shows that the documents table is still there after the key above was
    // stored.
    EXPECT_TRUE(store->allRows());
}

TEST(SuiteDocumentStore, ErrorsAndTheirTexts) {
    EXPECT_EQ((Store::StoreError{Store::StoreError::Kind::open, "unable to open database file"}
                   .description()),
              "SuiteDocumentStore: open failed — unable to open database file");
    EXPECT_EQ(
        (Store::StoreError{Store::StoreError::Kind::sql, "no such table: documents"}.description()),
        "SuiteDocumentStore: no such table: documents");

    const auto folder = platform::testing::makeScratchFolder("errors");
    // The file's folder cannot be made: the file system's error.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "plain", "x"));
    // "plain" is a file, so no folder can be made at that path. The error then holds a FileError,
    // while failures of SQLite arrive as a StoreError.
    auto noFolder = Store::open(folder / "plain" / "docs.sqlite", "q");
    ASSERT_FALSE(noFolder);
    EXPECT_TRUE(std::holds_alternative<platform::FileError>(noFolder.error()));
    // A folder where the file should be: SQLite cannot open it.
    fs::create_directories(folder / "docs.sqlite");
    auto notAFile = Store::open(folder / "docs.sqlite", "q");
    ASSERT_FALSE(notAFile);
    ASSERT_TRUE(std::holds_alternative<Store::StoreError>(notAFile.error()));
    const auto& openError = std::get<Store::StoreError>(notAFile.error());
    EXPECT_EQ(openError.kind, Store::StoreError::Kind::open);
    EXPECT_TRUE(
        Store::description(notAFile.error()).starts_with("SuiteDocumentStore: open failed — "));
    // A file that is no database fails in the pragmas or the migration.
    ASSERT_TRUE(
        platform::FileSystem::writeAtomically(folder / "junk.sqlite", std::string(4096, 'j')));
    // SQLite opens a file without reading it and notices the wrong header at the first statement.
    // The failure is therefore of kind sql, and its text lacks the "open failed" part.
    auto junk = Store::open(folder / "junk.sqlite", "q");
    ASSERT_FALSE(junk);
    ASSERT_TRUE(std::holds_alternative<Store::StoreError>(junk.error()));
    EXPECT_EQ(std::get<Store::StoreError>(junk.error()).kind, Store::StoreError::Kind::sql);
    EXPECT_EQ(Store::description(junk.error()), "SuiteDocumentStore: file is not a database");

    // A statement that fails after the open reports SQLite's message.
    const auto file = folder / "ok.sqlite";
    auto store = openStoreAt(file);
    ASSERT_TRUE(store);
    // Takes the table away under the open store, so the next statement fails after a good open and
    // the error has to carry SQLite's own message.
    runStoreSQL(file, "DROP TABLE documents;");
    auto failed = store->allRows();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "SuiteDocumentStore: no such table: documents");
    EXPECT_FALSE(store->upsert(storeRow("x")));
}

// The engine knows records and not rows, so the store finds the row and the archive to use from
// the record name: the "doc-" or "bytes-" prefix followed by the document's identifier.
TEST(SuiteDocumentStore, StateStoreRoutesByRecordName) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("state") / "docs.sqlite");
    ASSERT_TRUE(store);
    Row row = storeRow("routed");
    ASSERT_TRUE(store->upsert(row));
    const auto zone = SuiteDocsSchema::zoneID("zelko");
    const RecordID docRecord{SuiteDocsSchema::documentRecordName(row.docID), zone};
    const RecordID bytesRecord{SuiteDocsSchema::bytesRecordName(row.docID),
                               SuiteDocsSchema::bytesZoneID("zelko")};

    Record saved("SDDocument", docRecord);
    saved.setSystemFields(storeTagFields("tag-9"));
    store->storeSystemFields(saved);
    Record savedBytes("SDDocumentBytes", bytesRecord);
    savedBytes.setSystemFields(storeTagFields("bytes-tag"));
    store->storeSystemFields(savedBytes);
    auto stored = store->row(row.docID).value();
    EXPECT_EQ(stored->changeTag, "tag-9");  // the bytes record's tag is not kept
    // The record is built again from the archived system fields, which hold the type, the identity
    // and the change tag. The document's own fields are not part of them, so the record comes back
    // without any.
    auto rebuilt = store->storedRecord(docRecord);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->recordType(), "SDDocument");
    EXPECT_EQ(rebuilt->recordID(), docRecord);
    EXPECT_EQ(rebuilt->recordChangeTag(), "tag-9");
    EXPECT_TRUE(rebuilt->fields().empty());
    EXPECT_EQ(store->storedRecord(bytesRecord)->recordChangeTag(), "bytes-tag");

    store->storeChangeTag("tag-10", docRecord);
    // Accepted without effect: the row has one change tag, and it belongs to the document record.
    store->storeChangeTag("never", bytesRecord);
    EXPECT_EQ(store->row(row.docID).value()->changeTag, "tag-10");

    // Foreign names and bad identifiers change nothing and answer nothing.
    const auto before = store->row(row.docID).value();
    // Four ways to miss: an unknown prefix with a good identifier, a known prefix with a bad one,
    // a prefix with nothing after it, and an identifier without a prefix.
    for (const std::string& name :
         {std::string("photo-") + SuiteDocsSchema::idText(row.docID), std::string("doc-not-a-uuid"),
          std::string("bytes-"), SuiteDocsSchema::idText(row.docID)}) {
        SCOPED_TRACE(name);
        const RecordID foreign{name, zone};
        Record other("SDDocument", foreign);
        other.setSystemFields(storeTagFields("x"));
        store->storeSystemFields(other);
        store->storeChangeTag("x", foreign);
        store->removeSystemFields(foreign);
        EXPECT_EQ(store->storedRecord(foreign), std::nullopt);
    }
    EXPECT_EQ(store->row(row.docID).value(), before);

    store->removeSystemFields(bytesRecord);
    stored = store->row(row.docID).value();
    EXPECT_FALSE(stored->bytesSystemFields);
    // Removing the bytes record's fields leaves the document's tag alone. Removing the document's
    // fields, below, takes the tag with them, since a tag without its archive would describe a
    // record that can no longer be rebuilt.
    EXPECT_EQ(stored->changeTag, "tag-10");
    store->removeSystemFields(docRecord);
    stored = store->row(row.docID).value();
    EXPECT_FALSE(stored->systemFields);
    EXPECT_FALSE(stored->changeTag);
    EXPECT_EQ(store->storedRecord(docRecord), std::nullopt);

    // Damaged archives answer nothing.
    ASSERT_TRUE(store->setSystemFields(platform::Data{'{'}, row.docID, false, std::nullopt));
    EXPECT_EQ(store->storedRecord(docRecord), std::nullopt);

    EXPECT_EQ(store->loadState("engineState"), std::nullopt);
    store->saveState(platform::Data{'s'}, "engineState");
    EXPECT_EQ(store->loadState("engineState"), platform::Data{'s'});
    // Saving no value removes the entry, after which loading answers nullopt as it did before the
    // first save.
    store->saveState(std::nullopt, "engineState");
    EXPECT_EQ(store->loadState("engineState"), std::nullopt);
}

}  // namespace
}  // namespace suitesyncdocuments

namespace suitesyncdocuments {
namespace {

// Compares the order from the database with a stable sort by isBeforeByName. The expected order is
// not written out, so the test fails when either side changes without the other.
TEST(SuiteDocumentStore, TheNameOrderOfRowsIsTheOneCallersSortBy) {
    auto store = openStoreAt(platform::testing::makeScratchFolder("order") / "docs.sqlite");
    // The names probe the places where two orders may part: mixed case, a prefix of another name,
    // a letter outside ASCII, and an underscore, which lies between "Z" and "a" and so moves
    // depending on whether case is folded up or down.
    std::vector<std::string> names{"beta", "Alpha", "alpha2", "Ärger", "_x", "Zeta", "a", "B"};
    for (const auto& name : names) {
        SuiteDocumentStore::DocumentRow row;
        row.docID = platform::UUID::random();
        row.name = name;
        row.relativePath = name + ".txt";
        ASSERT_TRUE(store->upsert(row));
    }
    std::vector<std::string> stored;
    const auto rows = store->allRows();
    ASSERT_TRUE(rows);
    for (const auto& row : *rows) stored.push_back(row.name);
    std::ranges::stable_sort(names, SuiteDocumentStore::isBeforeByName);
    EXPECT_EQ(stored, names);
}

}  // namespace
}  // namespace suitesyncdocuments
