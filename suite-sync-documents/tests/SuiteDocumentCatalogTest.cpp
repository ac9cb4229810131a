/*
 * Runs a SuiteDocumentCatalog against a test backend and checks its lists, its files on disk and
 * the changes it reports. One container of the user "alice" plays another device and writes
 * records; a second one, whose transport can inject faults, serves the catalogue. Records travel
 * from the writer through the backend and a fetch into the lists, the catalog-<key>.json files and
 * the thumbs folder. Work is driven by the test's main loop, so a test must run it until idle
 * after a start or fetch before checking results. Callbacks collect in a transcript guarded by a
 * mutex.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"
#include "suite-sync-documents/tests/SuiteTestFiles.hpp"

namespace suitesyncdocuments {
namespace {

namespace cloud = platform::cloud;
namespace catalogfs = std::filesystem;
using cloud::testing::Backend;
using cloud::testing::BackendFixture;
using cloud::testing::FaultInjectingTransport;

const std::set<std::string> catalogFiveKeys{"ka", "kb", "kc", "kd", "ke"};

std::vector<std::string> catalogFolderNames(const catalogfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : catalogfs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // directory_iterator gives no particular order, so sorting makes the result comparable.
    std::ranges::sort(names);
    return names;
}

// Keeps the order of the entries, unlike catalogFolderNames, so comparisons with it also check how
// the catalogue sorts.
std::vector<std::string> catalogNames(const std::vector<SuiteCatalogEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
}

// Lines of the catalogue's engine and the applications told of a change.
struct CatalogTranscript {
    // Guards both vectors below. The log and change callbacks append under it, so a test must hold
    // it too when it reads them directly.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> changed;
    // The applications told, each once however many batches touched it.
    std::vector<std::string> takeChanged() {
        std::lock_guard guard(mutex);
        // Emptying the list here means that the next call reports only what changed in between.
        // Tests use this to throw away the changes of their setup.
        auto out = std::exchange(changed, {});
        std::ranges::sort(out);
        // unique drops only neighbouring repeats, hence the sort before it. For example ka, kb, ka
        // becomes ka, ka, kb and then ka, kb.
        out.erase(std::ranges::unique(out).begin(), out.end());
        return out;
    }
    // Counts repeats as well, so it must be read before takeChanged empties the list.
    std::size_t changeCount() {
        std::lock_guard guard(mutex);
        return changed.size();
    }
};

class SuiteDocumentCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast gives null unless the shared clock is a TestClock at this point.
        auto clock =
            std::dynamic_pointer_cast<platform::TestClock>(platform::Clock::sharedPointer());
        auto made = BackendFixture::make(Backend::sqlite, clock);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        // The lambda wraps the transport of this container alone and keeps the wrapper in
        // injector. Rules added there later disturb the catalogue's calls but not those of writer.
        container =
            fixture->container("alice", cloud::Environment::development, [this](auto inner) {
                injector = std::make_shared<FaultInjectingTransport>(inner, &fixture->clock());
                return injector;
            });
        writer = fixture->container("alice");
        folder = platform::testing::makeScratchFolder("catalog") / "SuiteCatalog";
    }
    // A test may have released the catalogue already, hence the null check. Time advances while
    // the fixture's members still exist, because the callbacks given to the catalogue capture this
    // and may be run by work that is still pending.
    void TearDown() override {
        if (catalog) catalog->stop();
        catalog.reset();
        time.advanceAndRun(1.0);
    }

    std::shared_ptr<SuiteDocumentCatalog> makeCatalog(
        std::set<std::string> keys = catalogFiveKeys) {
        suitesynccore::SuiteSyncServices services;
        // Answers the shared container whatever identifier is asked for, so a catalogue made again
        // within a test meets the same account and server data.
        services.openContainer =
            [this](const std::string&) -> cloud::Result<std::shared_ptr<cloud::Container>> {
            return container;
        };
        // Passed as a pointer to the member, which therefore has to outlive the catalogue.
        services.entitlements = &entitlements;
        auto made = SuiteDocumentCatalog::make(
            std::move(keys), folder, BackendFixture::containerIdentifier,
            suitesynccore::SyncEntitlementCheck::automatic,
            [this](const std::string& line) {
                std::lock_guard guard(transcript.mutex);
                transcript.lines.push_back(line);
            },
            services);
        EXPECT_TRUE(made);
        auto made_catalog = *made;
        // The handler is installed once make has returned, so loading the files at creation adds
        // nothing to the transcript.
        made_catalog->setOnChange([this](const std::string& key) {
            std::lock_guard guard(transcript.mutex);
            transcript.changed.push_back(key);
        });
        return made_catalog;
    }

    // Another device of the same user writes a document record of an application.
    platform::UUID writeDocument(const std::string& zoneName, const std::string& name,
                                 double modifiedAt, const std::string& thumbText = {},
                                 std::optional<std::string> companionOf = std::nullopt,
                                 const std::string& deviceID = "DEV-1") {
        // The zone is saved on every call, even when an earlier call has made it, so that callers
        // can write to any zone without preparing it.
        cloud::ModifyRecordZonesRequest zones;
        zones.recordZonesToSave = {cloud::RecordZone{
            cloud::RecordZoneID{zoneName, std::string(cloud::currentUserDefaultName)},
            std::nullopt}};
        EXPECT_TRUE(writer->privateCloudDatabase().modifyRecordZones(zones));
        SDDocumentRecord document;
        // A fresh identifier per call: writing the same name twice makes two documents, not a new
        // version of one.
        document.id = platform::UUID::random();
        document.name = name;
        document.relativePath = "Folder/" + name;
        document.contentType = "public.plain-text";
        // Derived from the name so that a test can predict it: "ka-old.txt" has 10 characters and
        // gives 1000.
        document.byteSize = static_cast<std::int64_t>(name.size()) * 100;
        document.contentHash = std::string(64, 'a');
        document.modifiedAt = platform::Date::fromReference(modifiedAt);
        document.deviceID = deviceID;
        document.deviceName = "Writer's desk";
        document.appBuild = "42";
        document.platform = "macos";
        // Differs from every key in use. Entries are later expected to carry "ka", which shows
        // that their key does not come from this value.
        document.appKey = "ignored";
        document.originDeviceID = "ORIGIN";
        document.companionOf = std::move(companionOf);
        // An empty text leaves the record without a thumbnail. The file name contains the
        // document's name, so two calls with one name in a test would write to the same file.
        if (!thumbText.empty()) {
            auto file = fixture->folder() / ("thumb-" + name + ".png");
            testfiles::write(file, thumbText);
            document.thumb = cloud::Asset(file);
        }
        // The record name must be built from document.id, since that is how tests find the record
        // again to fetch or delete it.
        cloud::Record record(std::string(SuiteDocsSchema::RecordType::document),
                             cloud::RecordID{SuiteDocsSchema::documentRecordName(document.id),
                                             zones.recordZonesToSave[0].zoneID});
        document.write(record);
        EXPECT_TRUE(writer->privateCloudDatabase().saveRecord(record));
        return document.id;
    }
    // Needs a catalogue from makeCatalog. Running the loop until idle lets the first fetch finish,
    // so callers can check the lists at once.
    void startCatalog() {
        catalog->start();
        time.runUntilIdle();
    }
    void fetch() {
        catalog->fetchChanges();
        time.runUntilIdle();
    }

    // Declaration order matters here: members are built from the top down and destroyed from the
    // bottom up. The time scope thus exists before the rest and goes last, while the catalogue
    // goes before the transcript, entitlements and containers it uses.
    platform::testing::TestTimeScope time;
    std::unique_ptr<BackendFixture> fixture;
    std::shared_ptr<FaultInjectingTransport> injector;
    std::shared_ptr<cloud::Container> container, writer;
    platform::Entitlements entitlements{platform::Entitlements::Table{
        {std::string(platform::Entitlements::containerIdentifiersKey),
         std::vector<std::string>{BackendFixture::containerIdentifier}},
        {std::string(platform::Entitlements::getTaskAllowKey), true}}};
    catalogfs::path folder;
    CatalogTranscript transcript;
    std::shared_ptr<SuiteDocumentCatalog> catalog;
};

TEST_F(SuiteDocumentCatalogTest, ListsFiveApplicationsFromFetchesAndFromItsFilesAtTheNextLaunch) {
    std::map<std::string, platform::UUID> ids;
    // Each application gets an older document with a thumbnail and a newer one without. The last
    // argument of the newer one is an empty device ID, which must read back as no device at all.
    for (const auto& key : catalogFiveKeys) {
        ids[key + "-old"] = writeDocument("SuiteDocs-" + key, key + "-old.txt", 100, "png " + key);
        ids[key + "-new"] = writeDocument("SuiteDocs-" + key, key + "-new.txt", 200, {}, {}, "");
    }
    // Modified at 150, between the other two of "ka" at 100 and 200, so it must land in the middle
    // of the list.
    const auto companion = writeDocument("SuiteDocs-ka", "ka-side.txt", 150, {},
                                         SuiteDocsSchema::idText(ids["ka-old"]));
    // The companion reference is not a UUID. The document must still be listed, just not as a
    // companion.
    const auto notUUID = writeDocument("SuiteDocs-kb", "kb-odd.txt", 50, {}, "not a uuid");
    // Content zones, unknown keys and other records are not catalogued.
    writeDocument("SuiteDocs-ka-bytes", "bytes.txt", 300);
    writeDocument("SuiteDocs-other", "other.txt", 300);
    {
        // The record name is well formed and the zone is a catalogued one, but the type is
        // another. The two-entry lists expected for "kc" below show that it is left out.
        cloud::Record stray(
            "Note", cloud::RecordID{"doc-" + SuiteDocsSchema::idText(platform::UUID::random()),
                                    SuiteDocsSchema::zoneID("kc")});
        ASSERT_TRUE(writer->privateCloudDatabase().saveRecord(stray));
    }

    catalog = makeCatalog();
    // The records are already on the server, so empty lists here show that creation alone does not
    // fetch.
    for (const auto& key : catalogFiveKeys) EXPECT_TRUE(catalog->entries(key).empty());
    // start() answers the activity its engine reported.
    EXPECT_EQ(catalog->start(), suitesynccore::SyncActivity(suitesynccore::activity::Idle{}));
    time.runUntilIdle();
    ASSERT_TRUE(catalog->engine()->isRunning());

    // Newest first, by modification dates 200, 150 and 100. Sorting by name would put ka-old.txt
    // before ka-side.txt.
    EXPECT_EQ(catalogNames(catalog->entries("ka")),
              (std::vector<std::string>{"ka-new.txt", "ka-side.txt", "ka-old.txt"}));
    for (const auto& key : {"kc", "kd", "ke"})
        EXPECT_EQ(catalogNames(catalog->entries(key)),
                  (std::vector<std::string>{std::string(key) + "-new.txt",
                                            std::string(key) + "-old.txt"}));
    // Old, new and the one with the unreadable companion reference.
    EXPECT_EQ(catalog->entries("kb").size(), 3u);
    EXPECT_TRUE(catalog->entries("other").empty());
    EXPECT_EQ(catalog->appKeysWithDocuments(),
              (std::vector<std::string>(catalogFiveKeys.begin(), catalogFiveKeys.end())));

    const auto kaEntries = catalog->entries("ka");
    const auto& oldEntry = kaEntries[2];
    EXPECT_EQ(oldEntry.id, ids["ka-old"]);
    EXPECT_EQ(oldEntry.appKey, "ka");
    EXPECT_EQ(oldEntry.relativePath, "Folder/ka-old.txt");
    EXPECT_EQ(oldEntry.byteSize, 1000);
    EXPECT_EQ(oldEntry.deviceID, std::optional<std::string>("DEV-1"));
    EXPECT_EQ(oldEntry.originDeviceID, std::optional<std::string>("ORIGIN"));
    EXPECT_EQ(oldEntry.suitePlatform(), SuitePlatform::macOS);
    // A thumbnail's file is named after the application key and the document's identifier, so the
    // same identifier under two keys does not collide.
    const auto thumb =
        folder / "thumbs" / ("ka-" + SuiteDocsSchema::idText(ids["ka-old"]) + ".png");
    ASSERT_TRUE(oldEntry.thumbnailURL);
    EXPECT_EQ(oldEntry.thumbnailURL->path(), thumb.string());
    EXPECT_EQ(testfiles::read(thumb), "png ka");
    EXPECT_EQ(kaEntries[0].deviceID, std::nullopt);  // written with an empty device ID
    EXPECT_EQ(kaEntries[0].thumbnailURL, std::nullopt);
    EXPECT_TRUE(kaEntries[1].isCompanion());
    EXPECT_EQ(kaEntries[1].id, companion);
    for (const auto& entry : catalog->entries("kb"))
        if (entry.id == notUUID) {
            EXPECT_FALSE(entry.isCompanion());
        }
    // One save per application and batch (the system engine's fetch and the
    // catalogue's own may each bring the records).
    EXPECT_LE(transcript.changeCount(), 2 * catalogFiveKeys.size());
    EXPECT_EQ(transcript.takeChanged(),
              (std::vector<std::string>(catalogFiveKeys.begin(), catalogFiveKeys.end())));

    // The next launch lists the same documents before any fetch.
    const auto before = catalog->entries("ka");
    catalog->stop();
    catalog.reset();
    time.runUntilIdle();
    catalog = makeCatalog();
    // Checked before start, so the entries can only come from the folder. The comparison covers
    // whole entries and their order, not just names.
    EXPECT_EQ(catalog->entries("ka"), before);
    EXPECT_EQ(catalog->entries("ke").size(), 2u);

    // A deletion elsewhere reaches the list, its file and its thumbnail; a
    // record fetched again without a thumbnail keeps the earlier one.
    startCatalog();
    // Drops whatever the restart reported, so that the check further down sees the deletion alone.
    transcript.takeChanged();
    ASSERT_TRUE(writer->privateCloudDatabase().deleteRecord(cloud::RecordID{
        SuiteDocsSchema::documentRecordName(ids["kd-old"]), SuiteDocsSchema::zoneID("kd")}));
    fetch();
    EXPECT_EQ(catalogNames(catalog->entries("kd")), std::vector<std::string>{"kd-new.txt"});
    EXPECT_FALSE(catalogfs::exists(folder / "thumbs" /
                                   ("kd-" + SuiteDocsSchema::idText(ids["kd-old"]) + ".png")));
    EXPECT_EQ(transcript.takeChanged(), std::vector<std::string>{"kd"});
    // Searches the raw text, so neither the name nor the relative path of the deleted document may
    // remain in the file.
    EXPECT_EQ(testfiles::read(folder / "catalog-kd.json").find("kd-old"), std::string::npos);
}

TEST_F(SuiteDocumentCatalogTest, AVersionFetchedAgainIsAppliedAgainAndANewVersionReplacesIt) {
    const auto id = writeDocument("SuiteDocs-ka", "a.txt", 100, "first png");
    catalog = makeCatalog();
    startCatalog();
    fetch();  // the same version once more
    const auto entries = catalog->entries("ka");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].thumbnailURL);
    // Kept for the rest of the test. The path depends on key and identifier and not on the
    // version, so the second picture is expected at this same place.
    const catalogfs::path thumb = entries[0].thumbnailURL->path();
    EXPECT_EQ(testfiles::read(thumb), "first png");
    const auto fetched = writer->privateCloudDatabase().fetchRecord(
        cloud::RecordID{SuiteDocsSchema::documentRecordName(id), SuiteDocsSchema::zoneID("ka")});
    ASSERT_TRUE(fetched);

    // The same version fetched again is applied again: its thumbnail is
    // installed afresh (a new file in place) and its list saved and told.
    const auto inode = [&] {
        // The inode number tells a newly installed file from one left untouched, which equal
        // contents could not. A missing file gives 0 and would also count as different, so the
        // contents are read as well.
        struct stat st {};
        return ::stat(thumb.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode();
    time.runUntilIdle();
    transcript.takeChanged();
    // Hands the record over directly, without a fetch, so the server's change tokens play no part
    // in whether it is applied.
    catalog->applyFetchedRecords({*fetched}, cloud::DatabaseScope::privateDatabase);
    time.runUntilIdle();
    EXPECT_NE(inode(), before);
    EXPECT_EQ(testfiles::read(thumb), "first png");
    EXPECT_EQ(transcript.takeChanged(), std::vector<std::string>{"ka"});
    catalogfs::remove(thumb);
    catalog->applyFetchedRecords({*fetched}, cloud::DatabaseScope::privateDatabase);
    // Read without running the loop first: the thumbnail must be back in place by the time
    // applyFetchedRecords returns.
    EXPECT_EQ(testfiles::read(thumb), "first png");

    // A new version with other bytes replaces entry and thumbnail.
    cloud::Record changed = *fetched;
    // Starts from a copy of the fetched record, so identifier and record name stay the same and
    // the save is a new version rather than a second document.
    auto document = SDDocumentRecord::read(changed);
    ASSERT_TRUE(document);
    document->name = "renamed.txt";
    const auto file = fixture->folder() / "thumb-second.png";
    testfiles::write(file, "second png");
    document->thumb = cloud::Asset(file);
    document->write(changed);
    ASSERT_TRUE(writer->privateCloudDatabase().saveRecord(changed));
    fetch();
    EXPECT_EQ(catalogNames(catalog->entries("ka")), std::vector<std::string>{"renamed.txt"});
    EXPECT_EQ(testfiles::read(thumb), "second png");
}

TEST_F(SuiteDocumentCatalogTest, SigningOutEmptiesEveryListThumbnailAndStateFile) {
    writeDocument("SuiteDocs-ka", "a.txt", 10, "png a");
    writeDocument("SuiteDocs-kb", "b.txt", 10, "png b");
    catalog = makeCatalog();
    startCatalog();
    ASSERT_EQ(catalog->entries("ka").size(), 1u);
    // Both state files must exist at this point, or their absence at the end would prove nothing.
    ASSERT_TRUE(catalogfs::exists(folder / "engineState.ckstate"));
    ASSERT_TRUE(catalogfs::exists(folder / "engineState.explicitFetch.ckstate"));
    transcript.takeChanged();

    container->accountEnded();
    // The next call to the server learns of it.
    catalog->engine()->enqueueSave(cloud::RecordID{
        "doc-" + SuiteDocsSchema::idText(platform::UUID::random()), SuiteDocsSchema::zoneID("ka")});
    catalog->engine()->sendNow();
    time.runUntilIdle();
    EXPECT_FALSE(catalog->engine()->isRunning());
    for (const auto& key : catalogFiveKeys) EXPECT_TRUE(catalog->entries(key).empty()) << key;
    EXPECT_TRUE(catalogFolderNames(folder / "thumbs").empty());
    // The list files stay and hold an empty array, whereas the state files are removed.
    EXPECT_EQ(testfiles::read(folder / "catalog-ka.json"), "[]");
    EXPECT_EQ(testfiles::read(folder / "catalog-kb.json"), "[]");
    // All five applications are told, including the three that had no documents.
    EXPECT_EQ(transcript.takeChanged(),
              (std::vector<std::string>(catalogFiveKeys.begin(), catalogFiveKeys.end())));
    EXPECT_FALSE(catalogfs::exists(folder / "engineState.ckstate"));
    EXPECT_FALSE(catalogfs::exists(folder / "engineState.explicitFetch.ckstate"));
}

TEST_F(SuiteDocumentCatalogTest, ARemovedZoneLeavesItsApplicationEmptyAndTheOthersAlone) {
    const auto a = writeDocument("SuiteDocs-ka", "a.txt", 10, "png a");
    writeDocument("SuiteDocs-kb", "b.txt", 10, "png b");
    catalog = makeCatalog();
    startCatalog();
    transcript.takeChanged();
    // A stray thumbnail of the application that its list does not name stays.
    testfiles::write(folder / "thumbs" / "ka-stray.png", "x");

    // The order of the two rounds matters. Losing the content zone comes first, while "ka" still
    // has its entry, and must change nothing; only then does the loss of the metadata zone empty
    // the list.
    for (const auto& [zone, reason] :
         std::vector<std::pair<std::string, cloud::ZoneDeletionReason>>{
             {"SuiteDocs-ka-bytes", cloud::ZoneDeletionReason::deleted},
             {"SuiteDocs-ka", cloud::ZoneDeletionReason::purged}}) {
        cloud::testing::FaultRule rule;
        // Adds the deletion to the answer of a database fetch. The zone itself remains on the
        // server, so nothing has to be deleted there.
        rule.kind = cloud::testing::CallKind::fetchDatabaseChanges;
        rule.action =
            cloud::testing::FaultAction(cloud::testing::FaultAction::Kind::addZoneDeletion);
        rule.action.zone = cloud::RecordZoneID{zone, std::string(cloud::currentUserDefaultName)};
        rule.action.reason = reason;
        // Without this the rule of the first round would still be in place during the second.
        injector->clear();
        injector->add(rule);
        fetch();
        if (zone.ends_with("-bytes")) {
            EXPECT_EQ(catalog->entries("ka").size(), 1u);
            EXPECT_TRUE(transcript.takeChanged().empty());
        }
    }
    injector->clear();
    EXPECT_TRUE(catalog->entries("ka").empty());
    EXPECT_EQ(catalog->entries("kb").size(), 1u);
    EXPECT_EQ(testfiles::read(folder / "catalog-ka.json"), "[]");
    EXPECT_EQ(transcript.takeChanged(), std::vector<std::string>{"ka"});
    const auto thumbs = catalogFolderNames(folder / "thumbs");
    EXPECT_EQ(std::ranges::count(thumbs, "ka-" + SuiteDocsSchema::idText(a) + ".png"), 0);
    EXPECT_EQ(std::ranges::count(thumbs, "ka-stray.png"), 1);
    // What remains is the thumbnail of "kb" and the stray file.
    EXPECT_EQ(thumbs.size(), 2u);
}

TEST_F(SuiteDocumentCatalogTest, TheKeySetAndTheCatalogueFilesAreReadAtCreation) {
    // A first creation in an empty folder.
    catalog = makeCatalog({"kb", "ka"});
    EXPECT_EQ(catalog->appKeys(), (std::set<std::string>{"ka", "kb"}));
    // The keys were passed as "kb", "ka" but are stored sorted, which the array comparison would
    // notice.
    EXPECT_EQ(nlohmann::json::parse(testfiles::read(folder / "appKeys.json")),
              nlohmann::json({"ka", "kb"}));
    EXPECT_TRUE(catalogfs::is_directory(folder / "thumbs"));
    {
        // The catalogue itself writes no line.
        std::lock_guard guard(transcript.mutex);
        // The lambda looks for one particular line, so lines of other kinds in the transcript do
        // not matter.
        EXPECT_EQ(
            std::ranges::count_if(transcript.lines,
                                  [](const auto& l) {
                                      return l.starts_with("☁️ SuiteCatalog: application key");
                                  }),
            0);
    }
    // Released before the files are changed, so that no live catalogue works on the folder while
    // the test prepares it.
    catalog.reset();

    // The same keys keep the engine state; another set drops it (only it).
    testfiles::write(folder / "engineState.ckstate", "state");
    testfiles::write(folder / "engineState.explicitFetch.ckstate", "tokens");
    catalog = makeCatalog({"ka", "kb"});
    // The name is given without its extension, and the bytes come back exactly as written.
    EXPECT_EQ(catalog->loadState("engineState"), (platform::Data{'s', 't', 'a', 't', 'e'}));
    catalog.reset();
    // "kc" is new compared with the stored keys, which is enough to drop engineState. The explicit
    // fetch state survives, and appKeys.json now holds the three keys.
    catalog = makeCatalog({"ka", "kb", "kc"});
    EXPECT_FALSE(catalog->loadState("engineState"));
    EXPECT_TRUE(catalog->loadState("engineState.explicitFetch"));
    EXPECT_EQ(nlohmann::json::parse(testfiles::read(folder / "appKeys.json")),
              nlohmann::json({"ka", "kb", "kc"}));
    // Saving nullopt removes the file instead of leaving an empty one.
    catalog->saveState(std::nullopt, "engineState.explicitFetch");
    EXPECT_FALSE(catalogfs::exists(folder / "engineState.explicitFetch.ckstate"));
    catalog.reset();

    // Catalogue files: duplicates give the later entry, a missing required key
    // or a wrong form empties the application, member order does not matter.
    const std::string id = "0E6F2A8C-3B5D-4C1E-9F7A-2D4B6C8E0A1F";
    // Builds one entry with the required members. The optional ones are absent unless passed in
    // extra, which must begin with a comma because it is appended after the last member. The
    // identifier is the same on each call, so two entries in one file are duplicates.
    auto entryJSON = [&](const std::string& name, const std::string& extra = {}) {
        return R"({"name":")" + name + R"(","id":")" + id +
               R"(","appKey":"ka","relativePath":"p","contentType":"t","byteSize":3,)"
               R"("contentHash":"h","modifiedAt":12.5,"deviceName":"d","platform":"ios","appBuild":"1")" +
               extra + "}";
    };
    struct CatalogFileCase {
        std::string key, text;
        std::vector<std::string> names;
    };
    // One bad entry costs the whole list: in "kb" the valid "one" is lost because its neighbour
    // has nothing but an id. The "kd" entry holds byteSize twice, first the number 3 and then the
    // text "3", and is refused. A companionOf that is no UUID is an error here, while in a fetched
    // record it is tolerated.
    const std::vector<CatalogFileCase> cases{
        {"ka",
         "[" + entryJSON("first") + "," +
             entryJSON("second", R"(,"deviceID":"D1","thumbnailURL":"https://example.com/t.png")") +
             "]",
         {"second"}},
        {"kb", "[" + entryJSON("one") + R"(,{"id":")" + id + R"("}])", {}},
        {"kc", "[" + entryJSON("bad", R"(,"companionOf":"nope")") + "]", {}},
        {"kd", "[" + entryJSON("num", R"(,"byteSize":"3")") + "]", {}},
        {"ke", "not json", {}},
    };
    // Written while no catalogue exists. The files are read at creation, so a later write would
    // not reach the lists.
    for (const auto& c : cases) testfiles::write(folder / ("catalog-" + c.key + ".json"), c.text);
    catalog = makeCatalog();
    // Nothing is started or fetched, so the names come from the files alone.
    for (const auto& c : cases) EXPECT_EQ(catalogNames(catalog->entries(c.key)), c.names) << c.key;
    auto loaded = catalog->entries("ka");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].deviceID, std::optional<std::string>("D1"));
    // Any URL is a URL's form, a file's or not.
    EXPECT_EQ(loaded[0].thumbnailURL, platform::URL::fromString("https://example.com/t.png"));
    EXPECT_EQ(loaded[0].modifiedAt, platform::Date::fromReference(12.5));
    // Writing an entry as JSON and reading it back must lose nothing, including the optional
    // members set here.
    EXPECT_EQ(SuiteCatalogEntry::fromJSON(loaded[0].json()), loaded[0]);
    // A key outside the set answers an empty list rather than failing.
    EXPECT_TRUE(catalog->entries("unknown").empty());
}

}  // namespace
}  // namespace suitesyncdocuments
