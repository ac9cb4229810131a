// Folder and photo rows with their upload state per environment.
#include <gtest/gtest.h>

#include "library-kit/tests/SyncStoreFixture.hpp"

namespace librarykit::testing {
namespace {

using Row = BTSyncStoreLite::AssetRow;
using Folder = BTSyncStoreLite::FolderRow;
using Pending = BTSyncStoreLite::Pending;

std::vector<std::string> displayPaths(const BTSyncStoreLite::Result<std::vector<Folder>>& rows) {
    std::vector<std::string> out;
    if (rows)
        for (const auto& row : *rows) out.push_back(row.displayPath);
    return out;
}

TEST(BTSyncStoreLiteRows, FolderZonesReadTheLibraryZoneForEmptyAndKeepTheirStoredZone) {
    StoreFile file;
    auto store = file.mustOpen();
    const std::string shared = "shared-" + uuidText(9);
    ASSERT_TRUE(store->upsertFolder({uuid(1), "/p/A", "P/A", "P", ""}));
    ASSERT_TRUE(store->upsertFolder({uuid(2), "/p/B", "P/B", "P", "BrambletonLibrary"}));
    ASSERT_TRUE(store->upsertFolder({uuid(3), "/p/C", "P/C", "P", shared}));
    EXPECT_EQ((*store->folder(uuid(1)))->zoneName, "BrambletonLibrary");
    EXPECT_EQ(displayPaths(store->folders("BrambletonLibrary")),
              (std::vector<std::string>{"P/A", "P/B"}));
    EXPECT_EQ(displayPaths(store->folders(shared)), (std::vector<std::string>{"P/C"}));

    // A rescan's upsert moves the folder but keeps the zone it was given.
    ASSERT_TRUE(store->upsertFolder({uuid(3), "/p/C2", "P/C2", "P", ""}));
    EXPECT_EQ(*store->folder(uuid(3)), (Folder{uuid(3), "/p/C2", "P/C2", "P", shared}));
    ASSERT_TRUE(store->setZone("BrambletonLibrary", uuid(1)));
    EXPECT_EQ(file.one("SELECT zoneName FROM folders WHERE folderID = '" + uuidText(1) + "';"),
              "BrambletonLibrary");
    EXPECT_EQ((*store->folder("/p/C2"))->folderID, uuid(3));
    EXPECT_EQ(displayPaths(store->allFolders()), (std::vector<std::string>{"P/A", "P/B", "P/C2"}));

    // A row whose identifier is no UUID is skipped, never an error.
    file.sql("INSERT INTO folders (folderID, displayPath, rootName) VALUES ('junk', 'P/0', 'P');");
    EXPECT_EQ(displayPaths(store->allFolders()), (std::vector<std::string>{"P/A", "P/B", "P/C2"}));
}

TEST(BTSyncStoreLiteRows, FoldersBelowAndSharedAncestorsCompareWholeComponents) {
    StoreFile file;
    auto store = file.mustOpen();
    const std::string shared1 = "shared-" + uuidText(91), shared2 = "shared-" + uuidText(92);
    const Folder root{uuid(1), "/r", "Root", "Root", ""};
    const Folder a{uuid(2), "/r/A", "Root/A", "Root", shared1};
    const Folder ab{uuid(3), "/r/A/B", "Root/A/B", "Root", shared2};
    const Folder abc{uuid(4), "/r/A/B/C", "Root//A/B/C/", "Root", ""};
    const Folder sibling{uuid(5), "/r/AB", "Root/AB", "Root", ""};
    const Folder otherRoot{uuid(6), "/o/A", "Root/A/X", "Other", ""};
    // Components are compared as texts, whatever they hold.
    const Folder dots{uuid(7), "/r/A/B/..", "Root/A/B/..", "Root", ""};
    const Folder nul{uuid(8), std::string("/r/A/x\0y", 8), std::string("Root/A/x\0y", 10), "Root",
                     ""};
    // A folder without components has no descendants; it is its own self.
    const Folder bare{uuid(10), "/r/bare", "/", "Root", ""};
    for (const auto& f : {root, a, ab, abc, sibling, otherRoot, dots, nul, bare})
        ASSERT_TRUE(store->upsertFolder(f));

    const std::string nulPath = nul.displayPath;
    EXPECT_EQ(displayPaths(store->folders(a, false)),
              (std::vector<std::string>{"Root/A/B", nulPath, "Root//A/B/C/", "Root/A/B/.."}));
    EXPECT_EQ(displayPaths(store->folders(ab, true)),
              (std::vector<std::string>{"Root/A/B", "Root//A/B/C/", "Root/A/B/.."}));
    EXPECT_EQ(displayPaths(store->folders(bare, false)), (std::vector<std::string>{}));
    EXPECT_EQ(displayPaths(store->folders(bare, true)), (std::vector<std::string>{"/"}));
    EXPECT_EQ(displayPaths(store->folders(dots, true)), (std::vector<std::string>{"Root/A/B/.."}));
    EXPECT_EQ((*store->folder(uuid(8)))->macPath, nul.macPath) << "NUL kept in stored text";

    struct Case {
        Folder of;
        std::optional<platform::UUID> ancestor;
    };
    for (const auto& c :
         {Case{abc, uuid(3)}, Case{ab, uuid(2)}, Case{a, std::nullopt}, Case{root, std::nullopt},
          Case{sibling, std::nullopt}, Case{dots, uuid(3)}, Case{nul, uuid(2)}}) {
        SCOPED_TRACE(c.of.displayPath);
        auto found = store->sharedAncestor(c.of);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->has_value() ? std::optional((*found)->folderID) : std::nullopt,
                  c.ancestor);
    }
}

// What an upsert in Production carries into Development, from the state the
// photo had before.
TEST(BTSyncStoreLiteRows, TheMirrorStepCarriesPendingWorkByWhatChanged) {
    struct Case {
        const char* name;
        bool existing;                   // a row for the photo was stored before
        std::function<void(Row&)> edit;  // what differs from the stored row
        int pendingMask, tiers;          // of the upserted row
        std::string development;         // tiers|mask|thumbDate|tag|verified, or "(none)"
        bool developmentRow = true;      // Development had a state row before
    };
    const auto same = [](Row&) {};
    const Case cases[] = {
        {"new photo, nothing uploaded", false, same, 7, 0, "0|7|∅|∅|1"},
        {"new photo, already complete", false, same, 0, 15, "(none)"},
        {"new photo, tiers up but bits owed", false, same, 16, 15, "0|16|∅|∅|1"},
        {"unchanged identity carries nothing", true, same, 7, 0, "15|1|9.0|devtag|0"},
        {"rename: bits carried, tiers kept", true, [](Row& r) { r.relativePath = "new.JPG"; }, 2, 0,
         "15|3|9.0|devtag|0"},
        {"rename without bits", true, [](Row& r) { r.relativePath = "new.JPG"; }, 0, 0,
         "15|1|9.0|devtag|0"},
        {"rename without bits makes no state row", true, [](Row& r) { r.relativePath = "new.JPG"; },
         0, 0, "(none)", false},
        {"unchanged with bits makes no state row", true, same, 7, 0, "(none)", false},
        {"mask only changed: as a rename", true, [](Row& r) { r.maskDigest = "m2"; }, 32, 0,
         "15|33|9.0|devtag|0"},
        {"new sidecar, tiers 0: reset and carry", true, [](Row& r) { r.xmpDigest = "x2"; }, 11, 0,
         "0|11|9.0|devtag|0"},
        {"new content, tiers up, no bits", true, [](Row& r) { r.fingerprint = "fp2"; }, 0, 15,
         "15|1|9.0|devtag|0"},
        {"new content, tiers up, bits", true, [](Row& r) { r.fingerprint = "fp2"; }, 4, 15,
         "15|5|9.0|devtag|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFile file;
        auto store = file.mustOpen(Env::production);
        Row row = assetRow(1);
        if (c.existing) {
            ASSERT_TRUE(store->upsertAsset(row));
            // Development's own state: tiers 15, bit 1, a date and a tag, unverified.
            file.sql(
                "UPDATE uploadState SET thumbTiersUploaded = 15, pendingMask = 1, "
                "thumbUploadedForMtime = 9.0, recordChangeTag = 'devtag', verified = 0 "
                "WHERE env = 'Development';");
            if (!c.developmentRow) file.sql("DELETE FROM uploadState WHERE env = 'Development';");
        }
        c.edit(row);
        row.pendingMask = c.pendingMask;
        row.thumbTiersUploaded = c.tiers;
        row.recordChangeTag = "prodtag";
        ASSERT_TRUE(store->upsertAsset(row));
        EXPECT_EQ(file.one("SELECT thumbTiersUploaded, pendingMask, thumbUploadedForMtime, "
                           "recordChangeTag, verified FROM uploadState WHERE env = 'Development';"),
                  c.development);
        auto read = store->asset(row.assetID);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, row) << "the store's own environment reads back what was written";
    }
}

TEST(BTSyncStoreLiteRows, AFailedUpsertLeavesNeitherThePhotoNorEitherEnvironmentsState) {
    StoreFile file;
    auto store = file.mustOpen();
    file.sql(
        "CREATE TRIGGER refuse BEFORE INSERT ON uploadState WHEN NEW.env = 'Development' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Row row = assetRow(1);
    row.pendingMask = 7;
    EXPECT_FALSE(store->upsertAsset(row));
    EXPECT_EQ(file.one("SELECT (SELECT COUNT(*) FROM assets) || '/' || (SELECT COUNT(*) FROM "
                       "uploadState);"),
              "0/0");
}

TEST(BTSyncStoreLiteRows, LookupsPendingBitsTagsAndDeletionsKeepToTheirEnvironment) {
    StoreFile file;
    auto production = file.mustOpen(Env::production);
    auto development = file.mustOpen(Env::development);
    Row a = assetRow(1), b = assetRow(2), c = assetRow(3);
    b.fileModifiedAt = platform::Date::fromUnixTime(10);  // oldest
    c.fingerprint = a.fingerprint;
    for (auto* r : {&a, &b, &c}) r->thumbTiersUploaded = 15;
    for (const auto& r : {a, b, c}) ASSERT_TRUE(production->upsertAsset(r));

    ASSERT_TRUE(production->addPending(Pending::record, a.assetID, false));
    ASSERT_TRUE(production->addPending(Pending::sidecar, b.assetID, true));
    ASSERT_TRUE(development->addPending(Pending::proxy, c.assetID, false));
    auto ids = [](const BTSyncStoreLite::Result<std::vector<Row>>& rows) {
        std::vector<platform::UUID> out;
        if (rows)
            for (const auto& r : *rows) out.push_back(r.assetID);
        return out;
    };
    EXPECT_EQ(ids(production->pendingAssets(10)), (std::vector{b.assetID, a.assetID}));
    EXPECT_EQ(ids(production->pendingAssets(1)), (std::vector{b.assetID}));
    EXPECT_EQ(ids(development->pendingAssets(10)), (std::vector{b.assetID, c.assetID}));

    ASSERT_TRUE(production->clearPending(Pending::record | Pending::thumbnails, a.assetID));
    EXPECT_EQ((*production->asset(a.assetID))->pendingMask, 0);
    ASSERT_TRUE(development->clearPending(Pending::record, a.assetID));
    EXPECT_EQ(
        file.one("SELECT COUNT(*) FROM uploadState WHERE env = 'Development' AND assetID = '" +
                 uuidText(1) + "';"),
        "0")
        << "clearing makes no state row";

    ASSERT_TRUE(development->setRecordChangeTag("t1", a.assetID));
    ASSERT_TRUE(production->setRecordChangeTag(std::nullopt, b.assetID));
    EXPECT_EQ((*development->asset(a.assetID))->recordChangeTag, "t1");
    EXPECT_EQ(*(*production->asset(b.assetID)), [&] {
        Row r = b;
        r.pendingMask = Pending::sidecar;
        return r;
    }()) << "a tag keeps pending bits, tiers and dates";

    ASSERT_TRUE(production->setXMPDigest("x9", platform::Date::fromUnixTime(5), a.assetID));
    ASSERT_TRUE(production->setMaskDigest("m9", std::nullopt, a.assetID));
    auto readA = *production->asset(a.assetID);
    EXPECT_EQ(readA->xmpDigest, "x9");
    EXPECT_EQ(readA->xmpModifiedAt, platform::Date::fromUnixTime(5));
    EXPECT_EQ(readA->maskModifiedAt, std::nullopt);
    EXPECT_EQ((*development->asset(a.assetID))->xmpDigest, "x9") << "one photo row for both";

    EXPECT_EQ(production->assets(a.fingerprint)->size(), 2u);
    EXPECT_EQ((*production->asset(b.rootPath, b.relativePath))->assetID, b.assetID);
    EXPECT_EQ(ids(production->assets(a.folderID)), (std::vector{a.assetID, b.assetID, c.assetID}));

    ASSERT_TRUE(production->deleteAsset(b.assetID));
    EXPECT_EQ(file.one("SELECT COUNT(*) FROM uploadState WHERE assetID = '" + uuidText(2) + "';"),
              "0");
    EXPECT_EQ(*development->asset(b.assetID), std::nullopt);
}

// Paths are stored and matched byte for byte: NULs, dots and SQL in names are
// only values.
TEST(BTSyncStoreLiteRows, NamesWithNulDotsOrSQLAreStoredAndFoundExactly) {
    StoreFile file;
    auto store = file.mustOpen();
    const std::string names[] = {std::string("a\0b.jpg", 7),
                                 "a",
                                 ".",
                                 "..",
                                 "../../etc/passwd",
                                 "x'); DROP TABLE assets; --",
                                 "caf\xc3\xa9.jpg"};
    int n = 1;
    for (const auto& name : names) {
        Row row = assetRow(n++);
        row.relativePath = name;
        row.fingerprint = name;
        ASSERT_TRUE(store->upsertAsset(row));
    }
    n = 1;
    for (const auto& name : names) {
        SCOPED_TRACE(n);
        auto found = store->asset("/home/u/Pictures", name);
        ASSERT_TRUE(found && *found);
        EXPECT_EQ((*found)->assetID, uuid(n));
        EXPECT_EQ((*found)->relativePath, name);
        EXPECT_EQ(store->assets(name)->size(), 1u);
        ++n;
    }
    EXPECT_EQ(file.one("SELECT COUNT(*) FROM assets;"), "7");
}

}  // namespace
}  // namespace librarykit::testing
