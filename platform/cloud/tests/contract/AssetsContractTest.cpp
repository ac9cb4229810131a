/*
 * Follows the bytes of an asset from a local file into a blob of the store, and from there into
 * the cache of another device, against the backends the contract fixture offers. A blob is found
 * by environment, owner and SHA-256, and stays only while a record holds it or for an hour after
 * it was last sent. The simpler tests go through the databases of alice and bob. The race tests
 * build a server::Model over StoreWithAHook, which lets them act between a save's import of bytes
 * and its write. They pass only if a saved record can still deliver its bytes.
 */
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/SHA256.hpp"
#include "platform/cloud/server/Admin.hpp"
#include "platform/cloud/server/Model.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Assets = Contract;
QM_CONTRACT_SUITE(Assets);

// Counts the direct entries of a folder. A folder that does not exist counts as empty, so a cache
// can be asked about before anything was downloaded into it.
std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return 0;
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST_P(Assets, UploadedOnSaveDownloadedOnFirstUse) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    const std::string bytes(300'000, 'q');
    auto file = writeFile(fixture->folder() / "in" / "photo.jpg", bytes);
    Record photo = record("p", "Library", "BTAsset");
    photo.set("thumb", Asset(file));
    std::vector<double> progress;
    ModifyRecordsRequest save;
    save.recordsToSave = {photo};
    // The callback writes to a local vector by reference, so the request must not outlive it;
    // modifyRecords returns only with its result, which is when the vector is read.
    save.perRecordProgress = [&](const RecordID&, double f) { progress.push_back(f); };
    ASSERT_TRUE(db.modifyRecords(save));
    // Must stop the test when it fails, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);

    // Another device of the same user: the handle knows the content, the bytes wait.
    auto device = fixture->container("alice");
    auto fetched = device->privateCloudDatabase().fetchRecord(photo.recordID());
    ASSERT_TRUE(fetched);
    const Asset* asset = fetched->get<Asset>("thumb");
    ASSERT_NE(asset, nullptr);
    ASSERT_TRUE(asset->content());
    EXPECT_EQ(asset->content()->size, bytes.size());
    EXPECT_EQ(asset->content()->sha256, SHA256::hexDigest(bytes));
    EXPECT_FALSE(asset->isLocal());
    auto cache = fixture->folder() / "device-3" / "CloudAssets";
    // A mistyped path would also count 0 here. The count of 1 after the download is what proves
    // that this folder is the cache of the new device.
    EXPECT_EQ(filesIn(cache), 0u);
    // Asking for the URL is what fetches the bytes; content() and isLocal() above answered from
    // the handle alone.
    auto url = asset->fileURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(readFile(url->path()), bytes);
    EXPECT_EQ(filesIn(cache), 1u);
    // Handles of one blob are equal on every device.
    EXPECT_EQ(*asset,
              *alice->privateCloudDatabase().fetchRecord(photo.recordID())->get<Asset>("thumb"));

    // Once no readable record holds the blob, it cannot be downloaded, cached or not.
    ASSERT_TRUE(db.deleteRecord(photo.recordID()));
    EXPECT_EQ(asset->materialize().error().code, CloudErrorCode::assetFileNotFound);
    EXPECT_FALSE(asset->fileURL());
    // A stop already requested wins over the missing blob, which the same call without a token has
    // just reported.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(asset->materialize(stop.get_token()).error().code,
              CloudErrorCode::operationCancelled);
}

TEST_P(Assets, ByReferenceCopiesMoveNoBytesAndForeignClaimsAreRefused) {
    makeZone(*alice, "Library");
    makeZone(*alice, "Other");
    makeZone(*bob, "Library");
    auto& db = alice->privateCloudDatabase();
    auto file = writeFile(fixture->folder() / "in" / "a.jpg", "alice's photo");
    Record photo = record("p", "Library", "BTAsset");
    photo.set("image", Asset(file));
    ASSERT_TRUE(db.saveRecord(photo));
    auto fetched = db.fetchRecord(photo.recordID());
    ASSERT_TRUE(fetched);
    // Copied out of the record, so the handle can be put into other records below and compared
    // with what comes back.
    const Asset handle = *fetched->get<Asset>("image");

    // Into another zone of the owner: by reference, nothing downloads.
    Record copy = record("copy", "Other", "BTAsset");
    copy.set("image", handle);
    ASSERT_TRUE(db.saveRecord(copy));
    EXPECT_EQ(filesIn(fixture->folder() / "device-1" / "CloudAssets"), 0u);
    EXPECT_EQ(*db.fetchRecord(copy.recordID())->get<Asset>("image"), handle);

    // Bob claims alice's blob for his zone: he cannot read it, so he gets 16.
    Record claim = record("claim", "Library", "BTAsset");
    // The claim carries the true hash and size and names Bob himself as the owner. Knowing what a
    // blob contains must not be enough to get it: it has to be readable to him.
    claim.set("image", Asset::server(Environment::development, fixture->recordName("bob"),
                                     *handle.content(), nullptr));
    EXPECT_EQ(bob->privateCloudDatabase().saveRecord(claim).error().code,
              CloudErrorCode::assetFileNotFound);
    // A handle of alice's that bob holds cannot be materialised into his zone either.
    Record carried = record("carried", "Library", "BTAsset");
    carried.set("image", handle);
    auto refused = bob->privateCloudDatabase().saveRecord(carried);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudErrorCode::assetFileNotFound);
}

// A store that runs `beforeWrite` once, when the next write transaction is
// asked for: what another device does between a save's checks and its write.
class StoreWithAHook final : public server::Store {
public:
    explicit StoreWithAHook(std::shared_ptr<Store> inner) : inner_(std::move(inner)) {}
    // Set it before the save starts, or on the thread that saves, because nothing guards it. It is
    // empty again once it has run, which the tests use to check that the moment they aim at was
    // reached.
    std::function<void()> beforeWrite;

    Result<std::unique_ptr<server::Transaction>> begin(bool write) override {
        // The exchange empties the member before the call, so a write begun on this same store
        // from inside the hook does not run it again. Read transactions pass without touching it.
        if (write && beforeWrite) std::exchange(beforeWrite, nullptr)();
        return inner_->begin(write);
    }
    // Imports go straight to the inner store, so a write made inside one does not set off the
    // hook. That places the hook after the bytes were imported and before the records are written.
    Result<AssetContent> importBlobFile(Environment environment, std::int64_t ownerID,
                                        const std::filesystem::path& source,
                                        std::int64_t uploaderID, double now) override {
        return inner_->importBlobFile(environment, ownerID, source, uploaderID, now);
    }
    Result<void> readBlob(Environment environment, std::int64_t ownerID, const std::string& sha256,
                          const BlobSink& sink, BlobRange range) override {
        return inner_->readBlob(environment, ownerID, sha256, sink, range);
    }
    Result<void> takeBackBlob(Environment environment, std::int64_t ownerID,
                              const std::string& sha256, std::int64_t uploaderID,
                              double at) override {
        return inner_->takeBackBlob(environment, ownerID, sha256, uploaderID, at);
    }

private:
    // Shared, so the inner store lives as long as a model that holds this wrapper.
    std::shared_ptr<Store> inner_;
};

// A save names a blob by reference while another device deletes the blob's
// only other holder and collects: the save holds the blob or fails, never
// keeps a record whose bytes are gone.
TEST_P(Assets, ABlobNamedByReferenceIsNeverCollectedUnderTheSave) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    Record holder = record("holder", "Library", "BTAsset");
    holder.set("image", Asset(writeFile(fixture->folder() / "in" / "h.jpg", "the only holder")));
    ASSERT_TRUE(db.saveRecord(holder));
    const Asset handle = *db.fetchRecord(holder.recordID())->get<Asset>("image");

    // Alice's own role on PostgreSQL, the container file on SQLite.
    std::shared_ptr<server::Store> store = fixture->storePointer();
    if (auto conninfo = fixture->conninfo("alice")) {
        auto opened = server::PgStore::open(*conninfo);
        ASSERT_TRUE(opened);
        store = *opened;
    }
    auto hooked = std::make_shared<StoreWithAHook>(store);
    auto model =
        server::Model::make(hooked, BackendFixture::containerIdentifier, Environment::development,
                            fixture->recordName("alice"), fixture->clock());
    ASSERT_TRUE(model);
    // The hook works through Alice's ordinary container and the fixture's store, not through the
    // hooked one. It collects as of 7200 s from now, because a blob sent less than 3600 s ago
    // would be left alone and the race would not take place.
    hooked->beforeWrite = [&] {
        ASSERT_TRUE(db.deleteRecord(holder.recordID()));
        ASSERT_TRUE(server::admin::collectGarbage(fixture->store(),
                                                  fixture->clock().now().addingSeconds(7200)));
    };
    Record copy = record("copy", "Library", "BTAsset");
    copy.set("image", handle);
    ModifyRecordsRequest save;
    save.recordsToSave = {copy};
    auto saved = (*model)->modifyRecords(DatabaseScope::privateDatabase, save, {});
    // A hook still set would mean that the save never asked for a write, and the checks below
    // would prove nothing.
    EXPECT_FALSE(hooked->beforeWrite);
    // Both outcomes are allowed, since a store may hold the blob or refuse the save. Only the
    // mixture is wrong: a record that is there while its bytes cannot be fetched, or a refused
    // save that left a record behind.
    if (saved) {
        auto kept = db.fetchRecord(copy.recordID());
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->get<Asset>("image")->materialize())
            << "a live record whose blob was collected";
    } else {
        ASSERT_EQ(saved.error().partialErrors.size(), 1u);
        EXPECT_EQ(saved.error().partialErrors[0].error.code, CloudErrorCode::assetFileNotFound);
        EXPECT_EQ(db.fetchRecord(copy.recordID()).error().code, CloudErrorCode::unknownItem);
    }
}

TEST_P(Assets, MissingFilesFailTheirRecordOnly) {
    makeZone(*alice, "Library");
    auto& db = alice->privateCloudDatabase();
    auto kept = writeFile(fixture->folder() / "in" / "kept.jpg", "kept");
    Record good = record("good", "Library", "BTAsset");
    good.set("image", Asset(kept));
    Record missing = record("missing", "Library", "BTAsset");
    missing.set("image", Asset(fixture->folder() / "in" / "deleted.jpg"));
    ModifyRecordsRequest request;
    request.recordsToSave = {good, missing};
    // Without this the failure of one record could hold back the other, and the check that "good"
    // was saved would no longer fit.
    request.atomic = false;
    auto result = db.modifyRecords(request);
    // A partly done request still comes back as an error. The caller has to read partialErrors to
    // learn which records failed; the ones not listed were saved.
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().partialErrors.size(), 1u);
    EXPECT_EQ(result.error().partialErrors[0].error.code, CloudErrorCode::assetFileNotFound);
    EXPECT_TRUE(db.fetchRecord(good.recordID()));
    EXPECT_FALSE(db.fetchRecord(missing.recordID()));
}

TEST_P(Assets, AStoreReadsAByteRangeOfABlobAcrossItsChunks) {
    constexpr std::size_t mebibyte = 1u << 20;
    std::string bytes(mebibyte + 100, '\0');
    // 26 does not divide a mebibyte: 1,048,576 leaves 22, so the byte at that offset is 'w'. A
    // read that began its count anew there would give 'a' and be caught.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const auto file = fixture->folder() / "range-blob.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // import reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    // Owner 0 stands for the public database, as in the last test of this suite.
    auto content = fixture->store().importBlobFile(Environment::development, 0, file, 1, 0);
    ASSERT_TRUE(content) << content.error().description;
    struct Case {
        std::uint64_t offset;
        std::optional<std::uint64_t> length;
    };
    // The second case takes three bytes on each side of the mebibyte mark. The fifth asks for 50
    // bytes where 2 are left and must get just those 2. The last begins exactly at the end, which
    // is an empty read and not an error.
    const Case cases[] = {{0, std::nullopt}, {mebibyte - 3, 6},      {mebibyte + 1, std::nullopt},
                          {5, 10},           {bytes.size() - 2, 50}, {bytes.size(), std::nullopt}};
    for (const auto& c : cases) {
        std::string got;
        auto read = fixture->store().readBlob(
            Environment::development, 0, content->sha256,
            [&](std::span<const std::uint8_t> piece) -> Result<void> {
                // The sink may be called several times for one read, so the pieces are appended in
                // the order they come.
                got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                return {};
            },
            {c.offset, c.length});
        ASSERT_TRUE(read) << c.offset;
        // No length means up to the end, as npos does for substr. An offset beyond size() would
        // make substr throw, so a case like that cannot be added to this table as it stands.
        const auto want = bytes.substr(c.offset, c.length.value_or(std::string::npos));
        EXPECT_EQ(got.size(), want.size()) << c.offset;
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print up to a mebibyte
        // of text on a mismatch.
        EXPECT_TRUE(got == want) << c.offset;
    }
}

// Two requests of one user send the same bytes at the same clock value (a
// clock held still, or behind): one of them is refused for its quota, and
// what it takes back leaves the bytes the other sent, whichever sent them
// first; the other's save keeps them.
TEST_P(Assets, ARefusedSaveLeavesTheBytesAnotherRequestSentAgain) {
    // A signal that stays given: wait() returns at once if give() came first, and giving it again
    // changes nothing. The flag is set under the mutex and checked again on waking, so neither an
    // early give nor a spurious wake-up can upset the order.
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
        bool given = false;
        void give() {
            std::lock_guard lock(mutex);
            given = true;
            changed.notify_all();
        }
        void wait() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return given; });
        }
    };
    for (const bool refusedFirst : {true, false}) {
        auto dora = userWithQuota(3000);
        ASSERT_TRUE(dora);
        makeZone(*dora->container, "Library");
        // Dora's own role on PostgreSQL, the container file on SQLite.
        auto device = [&]() -> std::shared_ptr<StoreWithAHook> {
            std::shared_ptr<server::Store> store = fixture->storePointer();
            if (auto conninfo = fixture->conninfo(dora->recordName)) {
                auto opened = server::PgStore::open(*conninfo);
                if (!opened) return nullptr;
                store = *opened;
            }
            return std::make_shared<StoreWithAHook>(store);
        };
        // Each request gets its own wrapper, since the two need different hooks, even where both
        // wrap the same store.
        auto refusedStore = device(), keptStore = device();
        ASSERT_TRUE(refusedStore && keptStore);
        auto model = [&](std::shared_ptr<StoreWithAHook> store) {
            return server::Model::make(store, BackendFixture::containerIdentifier,
                                       Environment::development, dora->recordName,
                                       fixture->clock());
        };
        auto refusedModel = model(refusedStore), keptModel = model(keptStore);
        ASSERT_TRUE(refusedModel && keptModel);
        const auto folder = fixture->folder() / (refusedFirst ? "first" : "second");
        const auto shared = writeFile(folder / "shared", std::string(1000, 's'));
        // Its file fits, its fields do not.
        Record tooMuch = record("too-much", "Library", "BTAsset");
        tooMuch.set("thumb", Asset(shared));
        // The file's 1000 bytes fit into the quota of 3000, but with 2500 more in this field the
        // record comes to at least 3500. The refusal therefore falls after the import, when there
        // are bytes to take back.
        tooMuch.set("label", std::string(2500, 'l'));
        Record fits = record("fits", "Library", "BTAsset");
        fits.set("thumb", Asset(shared));

        // Each request's save waits until the other's import ran; the one
        // that imports second saves after the refused one took back.
        Signal refusedImported, keptImported, refusedDone;
        auto save = [](server::Model& m, const Record& r) {
            ModifyRecordsRequest request;
            request.recordsToSave = {r};
            return m.modifyRecords(DatabaseScope::privateDatabase, request, {});
        };
        if (refusedFirst) {
            // The refused request imports first and stops here until the other has sent the same
            // bytes. It then goes on, is refused and takes back, while the other still waits to
            // write.
            refusedStore->beforeWrite = [&] {
                refusedImported.give();
                keptImported.wait();
            };
        } else {
            // The kept request imports first and stops here. The refused one then runs from its
            // import to its taking back before this write goes on.
            keptStore->beforeWrite = [&] {
                keptImported.give();
                refusedDone.wait();
            };
        }
        // Each is written by one thread and read only after both joins, so neither needs a lock.
        std::optional<Result<ModifyRecordsResult>> refused, kept;
        std::thread refusing([&] {
            if (!refusedFirst) keptImported.wait();
            refused = save(**refusedModel, tooMuch);
            // Given again after the save, in case it returned before it reached its hook.
            // Otherwise the other thread would wait forever and the test would hang instead of
            // failing.
            refusedImported.give();
            refusedDone.give();
        });
        std::thread keeping([&] {
            if (refusedFirst) {
                refusedImported.wait();
                // Set on the thread that will run it and before its save starts, so the hook is
                // not touched by two threads at once.
                keptStore->beforeWrite = [&] {
                    keptImported.give();
                    refusedDone.wait();
                };
            }
            kept = save(**keptModel, fits);
            // Releases a refused request that still waits, should this save have ended without
            // asking for a write.
            keptImported.give();
        });
        refusing.join();
        keeping.join();
        ASSERT_TRUE(refused && kept);
        // Both hooks must have run, or the two requests did not meet in the order this pass is
        // about.
        EXPECT_FALSE(refusedStore->beforeWrite || keptStore->beforeWrite) << refusedFirst;
        ASSERT_FALSE(*refused) << refusedFirst;
        ASSERT_EQ(refused->error().partialErrors.size(), 1u) << refusedFirst;
        EXPECT_EQ(refused->error().partialErrors[0].error.code, CloudErrorCode::quotaExceeded)
            << refusedFirst;
        // The message is built only when the check fails, so error() is not asked of a save that
        // succeeded.
        EXPECT_TRUE(*kept) << refusedFirst << ": " << kept->error().description;
        if (!*kept) continue;
        auto fetched = dora->container->privateCloudDatabase().fetchRecord(fits.recordID());
        ASSERT_TRUE(fetched) << refusedFirst;
        // The record alone proves little: the bytes must still be there after the other request
        // took back its own.
        EXPECT_TRUE(fetched->get<Asset>("thumb")->materialize()) << refusedFirst;
    }
}

// On PostgreSQL two imports of the same bytes race: the one that names
// them second finds them named and sends them again, so the first one's
// request, taking back what it made, leaves them to the second's save.
TEST_P(Assets, BytesAnotherImportNamedFirstAreSentAgain) {
    auto conninfo = fixture->conninfo("alice");
    auto admin = fixture->adminConninfo();
    // Only the server backend has connection strings, and the steps below speak SQL to it
    // directly.
    if (!conninfo || !admin) GTEST_SKIP() << "the embedded store's imports take turns whole";
    makeZone(*alice, "Library");
    const std::string bytes = "raced bytes";
    const std::string hash = SHA256::hexDigest(std::string_view(bytes));
    // One connection plays the first import under Alice's own role. The other only watches for
    // waiting sessions, and does so as the administrator.
    PGconn* first = PQconnectdb(conninfo->c_str());
    PGconn* watcher = PQconnectdb(admin->c_str());
    ASSERT_EQ(PQstatus(first), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher), CONNECTION_OK);
    const auto run = runSql;
    // The first import has named the bytes and made their row, not yet committed.
    run(first, "BEGIN");
    // The chunk is stored under a provisional name and gets its hash in the next statement. The
    // text is pasted into the SQL as it is, so these bytes must not contain a quote.
    run(first,
        "INSERT INTO ck.blob_chunks (env, owner_id, sha256, chunk_no, data) VALUES "
        "('development', ck.me(), 'incoming-first', 0, convert_to('" +
            bytes + "', 'UTF8'))");
    run(first,
        "SELECT ck.name_incoming_blob('development', ck.me(), 'incoming-first', '" + hash + "')");
    run(first,
        "INSERT INTO ck.blobs (env, owner_id, sha256, size, uploader_id, created_at, made_at) "
        "VALUES ('development', ck.me(), '" +
            hash + "', " + std::to_string(bytes.size()) + ", ck.me(), 0, 0)");

    auto opened = server::PgStore::open(*conninfo);
    ASSERT_TRUE(opened);
    auto hooked = std::make_shared<StoreWithAHook>(*opened);
    auto model =
        server::Model::make(hooked, BackendFixture::containerIdentifier, Environment::development,
                            fixture->recordName("alice"), fixture->clock());
    ASSERT_TRUE(model);
    // Before the second's save, the first's request keeps nothing and takes back.
    hooked->beforeWrite = [&] {
        // Runs on the second thread, after its import and before its write. The final 0 is the
        // made_at given to the row above, so the call speaks of that import and not of a later
        // one.
        run(first, "SELECT ck.take_back_blob('development', ck.me(), '" + hash + "', 0)");
    };
    Record photo = record("raced", "Library", "BTAsset");
    photo.set("thumb", Asset(writeFile(fixture->folder() / "in" / "raced", bytes)));
    std::optional<Result<ModifyRecordsResult>> saved;
    std::thread second([&] {
        ModifyRecordsRequest request;
        request.recordsToSave = {photo};
        saved = (*model)->modifyRecords(DatabaseScope::privateDatabase, request, {});
    });
    // Each turn asks the server how many sessions wait for a lock; "1" means that the second
    // import has run into the open transaction. Committing earlier could let it find finished
    // rows, and the race would be missed. The bound keeps the test from hanging if nobody ever
    // waits.
    for (int i = 0; i < 100'000 && sessionsWaitingForALock(watcher) != "1"; ++i) {
    }
    run(first, "COMMIT");
    // Must come before the connections are closed, because the hook on that thread uses the first
    // one.
    second.join();
    EXPECT_FALSE(hooked->beforeWrite);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(*saved) << saved->error().description;
    auto fetched = alice->privateCloudDatabase().fetchRecord(photo.recordID());
    ASSERT_TRUE(fetched);
    // Succeeds only if the second import sent the bytes itself, as the first one's were taken back
    // before the record was written.
    EXPECT_TRUE(fetched->get<Asset>("thumb")->materialize());
    PQfinish(first);
    PQfinish(watcher);
}

// Bytes sent again count as stored at that moment, whoever sends them into
// whose zone: a collection within the hour after leaves them, later ones take
// them once no record holds them. Alice republishes a withdrawn photo's bytes;
// Bob, writing into Alice's shared zone, sends bytes she held before.
TEST_P(Assets, BytesSentAgainCountAsStoredThen) {
    makeZone(*alice, "Library");
    Record share = Record::makeZoneWideShare(zone("Library"));
    auto person = alice->shareParticipant(LookupInfo{"bob@example.org", std::nullopt});
    ASSERT_TRUE(person);
    // Bob needs write permission, since in the second case he saves a record into Alice's zone.
    person->permission = ParticipantPermission::readWrite;
    share.share()->addParticipant(*person);
    auto shared = alice->privateCloudDatabase().saveRecord(share);
    ASSERT_TRUE(shared);
    // The URL is known only from the saved share that came back, not from the local one. Bob looks
    // the share up by it and must accept before his shared database reaches the zone.
    auto metadata = bob->shareMetadata(*shared->share()->url);
    ASSERT_TRUE(metadata);
    ASSERT_TRUE(bob->acceptShares(std::span(&*metadata, 1)));
    const RecordID gallery{"alices", RecordZoneID{}};
    ASSERT_TRUE(alice->publicCloudDatabase().saveRecord(Record("Gallery", gallery)));

    // The store knows owners by number, so Alice's is looked up once. The block ends the read
    // transaction before the cases begin to write.
    std::int64_t alicesID = 0;
    {
        auto t = fixture->store().begin(false);
        ASSERT_TRUE(t);
        auto row = (*t)->userByRecordName(fixture->recordName("alice"));
        ASSERT_TRUE(row && *row);
        alicesID = (*row)->userID;
    }
    struct Case {
        std::string what;
        Database* first;    // where Alice sends the bytes first
        Database* again;    // who sends them again
        RecordZoneID zone;  // as the second sender names it
        std::int64_t owner;
    };
    const Case cases[] = {
        {"republished", &alice->publicCloudDatabase(), &alice->publicCloudDatabase(),
         RecordZoneID{}, 0},
        {"sent by a participant", &alice->privateCloudDatabase(), &bob->sharedCloudDatabase(),
         RecordZoneID{"Library", fixture->recordName("alice")}, alicesID},
    };
    auto& clock = fixture->clock();
    for (const auto& c : cases) {
        // The text includes the name of the case, so the two cases have different hashes and
        // neither finds a blob the other left.
        const std::string bytes = "sent twice: " + c.what;
        const auto file = writeFile(fixture->folder() / "in" / c.what, bytes);
        auto withFile = [&](const std::string& name, const RecordZoneID& in) {
            const bool inPublic = c.owner == 0;
            Record r(inPublic ? "Photo" : "BTAsset", RecordID{name, in});
            // Photos in the public database are tied to the gallery saved above, which is why that
            // one has to exist first.
            if (inPublic) r.set("gallery", Reference{gallery, Reference::Action::deleteSelf});
            r.set(inPublic ? "image" : "thumb", Asset(file));
            return r;
        };
        const RecordZoneID firstZone = c.owner == 0 ? RecordZoneID{} : zone("Library");
        ASSERT_TRUE(c.first->saveRecord(withFile("first", firstZone))) << c.what;
        // From here on no record holds the bytes, and only the time they were sent protects them.
        ASSERT_TRUE(c.first->deleteRecord(RecordID{"first", firstZone})) << c.what;
        // Makes the first sending 7200 s old, well past the hour. If the second one did not renew
        // the time, the first collection below would already take the blob.
        clock.advance(2 * 3600);
        const auto sentAgain = clock.now();
        auto again = c.again->saveRecord(withFile("again", c.zone));
        ASSERT_TRUE(again) << c.what << ": " << again.error().description;
        // Deleted at once, so that what keeps the blob in the first collection is the time it was
        // sent again and not a record.
        ASSERT_TRUE(c.again->deleteRecord(RecordID{"again", c.zone})) << c.what;

        const auto sha = SHA256::hexDigest(std::string_view(bytes));
        // Without the bytes nobody keeps them: Carol's own SQL, far in the future.
        if (auto carol = fixture->conninfo("carol")) {
            // Had this call any effect, the blob would count as sent at 1e15 and the second
            // collection below would leave it in place.
            const SqlCase touch{"SELECT ck.blob_sent_again('development', " +
                                    std::to_string(c.owner) + ", 'incoming-none', '" + sha +
                                    "', 1e15)",
                                "SELECT 1", ""};
            expectSqlCases(*carol, std::span(&touch, 1));
        }
        // The early collection, 3540 s after the second sending, must come first, because what a
        // collection takes does not come back. The one at 3660 s then removes the blob. Only the
        // time handed to the collector changes; the fixture's clock stands still.
        for (const auto& [after, stays] : {std::pair{3600.0 - 60, true}, {3600.0 + 60, false}}) {
            ASSERT_TRUE(
                server::admin::collectGarbage(fixture->store(), sentAgain.addingSeconds(after)));
            // A new transaction for each pass, so the look-up sees what the collection just before
            // it left.
            auto t = fixture->store().begin(false);
            ASSERT_TRUE(t);
            auto row = (*t)->blob(Environment::development, c.owner, sha);
            // A blob that is gone is still a successful look-up with an empty answer, so this
            // checks the query and the next line whether the row exists.
            ASSERT_TRUE(row);
            EXPECT_EQ(row->has_value(), stays) << c.what << ", collected " << after << " s after";
        }
    }
}

}  // namespace
}  // namespace platform::cloud::testing
