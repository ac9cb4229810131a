/*
 * Feeds batches of cloud records to a participant service and checks the files, the catalogue, the
 * log lines and the calls that result. The fixture points the data home at a private folder and
 * swaps the service's collaborators for ports that note each call as a short text in one locked
 * list. Tests build records with the helpers and hand them to deliver, which waits for the
 * service's queue. Effects posted to the main loop appear after time.runUntilIdle(), so checks on
 * them have to follow it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/sharedfolders/FolderThumbMirror.hpp"
#include "app/sharedfolders/SharedFolderActivity.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SHA256.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using librarykit::BTAssetHistoryRecord;
using librarykit::BTAssetProxyRecord;
using librarykit::BTAssetRecord;
using librarykit::BTFolderRecord;
using platform::UUID;
using platform::cloud::Asset;
using platform::cloud::Record;
using platform::cloud::RecordZoneID;
using quillmarsh::IncomingBatch;
using quillmarsh::SharedFolderIntake;
using quillmarsh::SharedFolderParticipantService;

// The zone name repeats the top folder's id, and its owner is another user. Records in
// intakeLibrary belong to the user's own library, which is what lets their folders count as device
// folders.
const UUID intakeTop = *UUID::parse("AA000000-0000-4000-8000-000000000001");
const RecordZoneID intakeZone{"shared-AA000000-0000-4000-8000-000000000001", "_ann"};
const RecordZoneID intakeLibrary{"library", "__defaultOwner__"};

// A private data folder, a service with recording ports and a folder of
// received files for the records' assets.
class SharedFolderIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folder; what an earlier run with the same name left is removed before use.
        base = fs::temp_directory_path() /
               ("qm-intake-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        fs::create_directories(base / "received");
        // Remembers whether the variable was set at all, so that TearDown can tell restoring a
        // value from removing it.
        oldDataHome = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                                    : std::nullopt;
        ::setenv("XDG_DATA_HOME", base.c_str(), 1);
        data = base / "Mossgardener";
        shared = data / "Shared";
        // The write guard's state is shared by the whole process, so it is cleared before and
        // after each test; otherwise one test's read-only folders would reach the next.
        quillmarsh::XMPWriteGuard::resetForTesting();
        // Built after XDG_DATA_HOME has been changed, so that the service finds the private folder
        // whenever it looks the path up.
        service.emplace();
        SharedFolderIntake::Ports ports;
        ports.deviceUUID = [] { return std::optional<std::string>("THIS-DEVICE"); };
        // One folder id counts as this device's own. The selection test relies on it for a record
        // that names no device.
        ports.ownFolderIDs = [] {
            return std::optional<std::set<UUID>>({*UUID::parse("0E000000-0000-4000-8000-000000000001")});
        };
        ports.invalidateCache = [this](const platform::URL& url) { record("invalidate " + url.lastPathComponent()); };
        ports.adoptPreviewIntoCache = [this](const platform::URL& url) { record("adopt " + url.lastPathComponent()); };
        // Answers true when the list holds a version, standing for "something new was merged". An
        // empty list gives false, and the history test expects no thumbnails to be scheduled then.
        ports.mergeHistory = [this](const std::vector<librarykit::BTHistoryVersion>& versions, const UUID&) {
            record("merge " + std::to_string(versions.size()));
            return !versions.empty();
        };
        ports.scheduleHistoryThumbnails = [this](const platform::URL& url) { record("thumbs " + url.lastPathComponent()); };
        ports.discoverSharedZones = [this] { record("discover"); };
        service->setIntakePorts(std::move(ports));
        quillmarsh::SharedFolderInstalls::Ports installs;
        // The flag is turned into the first word of the event, so a test can tell a develop change
        // ("develop p.jpg") from a plain refresh ("refresh p.jpg").
        installs.invalidateCache = [this](const platform::URL& url, bool develop) {
            record(std::string(develop ? "develop " : "refresh ") + url.lastPathComponent());
        };
        // Texts whose "crs" marker differs develop differently.
        installs.developDiffers = [](const std::string& a, const std::string& b) {
            // True when exactly one of the two texts holds "crs". Two texts that both have it, or
            // both lack it, count as developing alike, even if their ratings differ.
            return (a.find("crs") == std::string::npos) != (b.find("crs") == std::string::npos);
        };
        installs.keepInHistory = [this](const platform::URL& url, const std::string&) {
            record("history " + url.lastPathComponent());
        };
        installs.carryOverHistory = [this](const platform::URL& from, const platform::URL& to) {
            record("carry " + from.lastPathComponent() + " " + to.lastPathComponent());
        };
        installs.stopMonitoring = [this](const platform::URL& url) { record("unwatch " + url.lastPathComponent()); };
        service->setInstallPorts(std::move(installs));
    }
    void TearDown() override {
        // The service goes first, while its folder and the environment variable are still in
        // place; removing the folder is the last step.
        service.reset();
        quillmarsh::XMPWriteGuard::resetForTesting();
        if (oldDataHome) ::setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(base);
    }

    // Ports can be called on the service's queue while the test thread reads the list, so adding
    // and copying both take the lock.
    void record(const std::string& event) {
        std::lock_guard guard(eventsLock);
        events.push_back(event);
    }
    std::vector<std::string> recorded() {
        // Gives back a copy, which a test can search without holding the lock. It is a picture of
        // that moment: later events need a new call.
        std::lock_guard guard(eventsLock);
        return events;
    }

    Asset file(const std::string& name, const std::string& bytes) {
        const fs::path path = base / "received" / name;
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before an Asset points to the file. A second call with the same name overwrites the
        // first file.
        std::ofstream(path, std::ios::binary) << bytes;
        return Asset(path);
    }
    static Record folderRecord(const UUID& id, const std::string& name, const std::string& path,
                               const RecordZoneID& zone = intakeZone) {
        BTFolderRecord folder;
        folder.id = id;
        folder.displayName = name;
        folder.displayPath = path;
        // The root name is "Photos" whatever name and path are passed, so tests that need another
        // root build their record by hand.
        folder.rootName = "Photos";
        return folder.makeRecord(zone);
    }
    Record photoRecord(const UUID& id, const UUID& folder, const std::string& fileName,
                       std::optional<std::string> thumb = std::nullopt,
                       const RecordZoneID& zone = intakeZone) {
        BTAssetRecord photo;
        photo.id = id;
        photo.folderID = folder;
        photo.fileName = fileName;
        photo.byteSize = 1000;
        // Without a thumbnail the record describes a photo that has no bytes yet; tests use this
        // to see one wait for its preview.
        if (thumb) photo.thumb = file(id.string() + ".thumb", *thumb);
        return photo.newRecord(zone);
    }
    // Makes a photo record that carries its XMP text inline. Folder and zone are fixed, so
    // intakeTop has to be delivered before it or in the same batch for the sidecar to have a
    // place.
    Record sidecarRecord(const UUID& id, const std::string& xml, const std::string& fileName = "p.jpg") {
        BTAssetRecord photo;
        photo.id = id;
        photo.folderID = intakeTop;
        photo.fileName = fileName;
        photo.xmpContent = xml;
        return photo.newRecord(intakeZone);
    }
    Record proxyRecord(const UUID& id, const std::string& bytes, const RecordZoneID& zone = intakeZone) {
        BTAssetProxyRecord proxy;
        proxy.assetID = id;
        proxy.proxy = file(id.string() + ".proxy", bytes);
        return proxy.newRecord(zone);
    }
    // Builds the batch, applies it and waits for the service's queue.
    void deliver(const std::vector<Record>& records, const std::set<UUID>& known = {}) {
        service->applyIncomingBatch(service->makeIncomingBatch(records, known));
        // An empty block run synchronously returns once the blocks queued before it are done. It
        // does not wait for the main loop.
        service->work().sync([] {});
    }
    std::string logged() { return logCapture.text(); }
    quillmarsh::testing::LogCapture logCapture;
    static std::string read(const fs::path& path) {
        const auto text = platform::FileSystem::readUTF8(path);
        return text ? *text : std::string("<none>");
    }
    // Asks the service for the folder entry that holds the photo, then looks the photo up under
    // its id in upper case, the form of the catalogue's keys. An unknown photo fails the test and
    // gives an empty entry.
    quillmarsh::SharedFolderAssetEntry assetEntry(const UUID& id) {
        const auto entry = service->entry(id);
        EXPECT_TRUE(entry);
        return entry ? entry->assets.at(platform::Text::uppercased(id.string()))
                     : quillmarsh::SharedFolderAssetEntry{};
    }

    // Declared ahead of the service, so the test's main loop exists before the service is built
    // and outlives it.
    platform::testing::TestTimeScope time;
    fs::path base, data, shared;
    std::optional<std::string> oldDataHome;
    // Optional, because the service must not be built before SetUp has changed the environment,
    // and must be gone before TearDown removes the folder.
    std::optional<SharedFolderParticipantService> service;
    std::mutex eventsLock;
    std::vector<std::string> events;
};

TEST_F(SharedFolderIntakeTest, SelectsOtherDevicesRecordsAndTheirProxies) {
    const auto ownFolder = *UUID::parse("0E000000-0000-4000-8000-000000000001");
    // Makes a folder record in the user's own library, where the path and the device id are the
    // two values that decide the selection.
    const auto other = [](const char* id, std::string macPath, std::string deviceID) {
        BTFolderRecord folder;
        folder.id = *UUID::parse(id);
        folder.macPath = std::move(macPath);
        folder.deviceID = std::move(deviceID);
        return folder.makeRecord(intakeLibrary);
    };
    const std::string root = "fennelcot://" + intakeTop.string();
    // The first is chosen for its path although it names this device, the second for its other
    // device, and the fourth because it names no device and its id is not in ownFolderIDs. The
    // third names this device, the fifth is an own folder, and the sixth lies in a shared zone, so
    // these three stay out.
    const std::vector<Record> folders = {
        other("F0000000-0000-4000-8000-000000000001", root, "THIS-DEVICE"),  // device path wins
        other("F0000000-0000-4000-8000-000000000002", "/Users/x", "OTHER"),
        other("F0000000-0000-4000-8000-000000000003", "/Users/x", "THIS-DEVICE"),
        other("F0000000-0000-4000-8000-000000000004", "/Users/x", ""),  // not one of ours
        other(ownFolder.string().c_str(), "/Users/x", ""),
        folderRecord(*UUID::parse("F0000000-0000-4000-8000-000000000006"), "S", "S"),  // shared zone
    };
    const UUID selectedPhoto = *UUID::parse("A0000000-0000-4000-8000-000000000001");
    const UUID ownPhoto = *UUID::parse("A0000000-0000-4000-8000-000000000002");
    const UUID knownPhoto = *UUID::parse("A0000000-0000-4000-8000-000000000003");
    std::vector<Record> records = folders;
    BTAssetRecord photo;
    photo.id = selectedPhoto;
    photo.folderID = *UUID::parse("F0000000-0000-4000-8000-000000000002");
    photo.deviceID = "OTHER";
    records.push_back(photo.newRecord(intakeLibrary));
    // The folder id is still that of the selected folder F0000000-…-02. The photo is left out for
    // its own device id, not for its folder.
    photo.id = ownPhoto;
    photo.deviceID = "THIS-DEVICE";
    records.push_back(photo.newRecord(intakeLibrary));
    for (const auto& id : {selectedPhoto, ownPhoto, knownPhoto})
        records.push_back(proxyRecord(id, "p", intakeLibrary));
    // knownPhoto has no photo record in this batch; its proxy is chosen because the id is passed
    // as already known. The proxy of ownPhoto is dropped along with its photo. Of eleven records,
    // six are selected.
    const auto selected = service->recordIDsForDeviceFolders(records, {knownPhoto});
    std::set<std::string> names;
    for (const auto& id : selected) names.insert(id.recordName);
    const auto up = [](const std::string& id) { return platform::Text::uppercased(id); };
    EXPECT_EQ(names, (std::set<std::string>{
                         "folder-" + up("f0000000-0000-4000-8000-000000000001"),
                         "folder-" + up("f0000000-0000-4000-8000-000000000002"),
                         "folder-" + up("f0000000-0000-4000-8000-000000000004"),
                         "asset-" + up(selectedPhoto.string()), "proxy-" + up(selectedPhoto.string()),
                         "proxy-" + up(knownPhoto.string())}))
        << "selected " << names.size();
}

TEST_F(SharedFolderIntakeTest, AppliesFoldersByDepthThenPhotosAndPreviews) {
    const UUID day = *UUID::parse("AA000000-0000-4000-8000-000000000002");
    const UUID beach = *UUID::parse("AA000000-0000-4000-8000-000000000003");
    const UUID raw = *UUID::parse("B1000000-0000-4000-8000-000000000001");
    // Its first eight digits differ from those of the other photos, so the suffix in the local
    // name shows whose id was used.
    const UUID jpeg = *UUID::parse("1A2B3C4D-0000-4000-8000-000000000002");
    const UUID waiting = *UUID::parse("B1000000-0000-4000-8000-000000000003");
    const UUID cafe = *UUID::parse("C0000000-0000-4000-8000-000000000001");
    const UUID upperCafe = *UUID::parse("C0000000-0000-4000-8000-000000000002");
    logCapture.start();
    // The deepest folder is listed first on purpose: the intake has to sort by depth, or "Beach"
    // would be placed before the folders above it exist. The two files written are the raw photo's
    // thumbnail and the JPEG's proxy; the third photo has no bytes and is the one reported as
    // waiting.
    deliver({folderRecord(beach, "Beach", "Photos/Trip/Beach"), folderRecord(intakeTop, "Photos", "Photos"),
             folderRecord(day, "Trip", "Photos/Trip"),
             photoRecord(raw, intakeTop, "IMG_0001.CR3", "thumb-raw"),
             photoRecord(jpeg, intakeTop, "IMG_0001.JPG"), photoRecord(waiting, intakeTop, "a:b.jpg"),
             proxyRecord(jpeg, "proxy-jpeg")});
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: lotto applicato — 3 cartelle, 3 foto, 1 proxy → 2 file scritti, "
                       "1 senza byte (aspettano il record)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("🤝 Condivise: nuova cartella “Photos” da _ann (nome ancora sconosciuto) → "),
              std::string::npos);
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].folderID, intakeTop);  // parents first
    EXPECT_EQ(entries[1].directoryName, "Photos/Trip");
    EXPECT_EQ(entries[2].directoryName, "Photos/Trip/Beach");
    EXPECT_FALSE(entries[0].canEdit);
    EXPECT_FALSE(entries[0].permissionKnown);
    EXPECT_EQ(read(shared / "Photos/IMG_0001.heic"), "thumb-raw");
    // The raw photo is stored as IMG_0001.heic, so the full names differ, but both would share the
    // sidecar IMG_0001.xmp. The stem is what must be unique, and the later photo gets the first
    // eight digits of its id.
    EXPECT_EQ(read(shared / "Photos/IMG_0001-1A2B3C4D.JPG"), "proxy-jpeg");
    // A colon in the owner's name becomes a dash in the local one, and the name is fixed before
    // the photo has bytes.
    EXPECT_EQ(assetEntry(waiting).localName, "a-b.jpg");
    EXPECT_FALSE(assetEntry(waiting).proxyDownloaded);
    EXPECT_EQ(assetEntry(raw).localSource, "thumb");
    EXPECT_TRUE(fs::exists(shared / "Photos/.bt-shared-folder.json"));
    // Bytes are first set aside in .incoming and then moved into place; an empty folder shows that
    // nothing was left behind.
    EXPECT_TRUE(fs::is_empty(shared / ".incoming"));
    // The zone was unknown before the batch: one listing of the shared zones.
    time.runUntilIdle();
    const auto seen = recorded();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "discover"), 1);
    // The thumbnail is adopted into the cache as a preview, while the arrival of the proxy
    // invalidates the photo's entry.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "adopt IMG_0001.heic"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "invalidate IMG_0001-1A2B3C4D.JPG"), seen.end());
    // The saved catalogue holds what the snapshot shows.
    const auto saved = quillmarsh::SharedFolderCatalogFile::decode(read(shared / "index.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->folders.size(), 3u);
    // Read-only until the permission is known.
    EXPECT_TRUE(quillmarsh::XMPWriteGuard::isReadOnly(
        platform::URL::fileURL((shared / "Photos/IMG_0001.xmp").string())));
    // Names that differ only in case, beyond ASCII, clash too.
    deliver({photoRecord(cafe, day, "Café.jpg"), photoRecord(upperCafe, day, "CAFÉ.png")});
    EXPECT_EQ(assetEntry(cafe).localName, "Café.jpg");
    // The stems "Café" and "CAFÉ" are equal once case is ignored, so the second one is renamed
    // although the extensions differ. A comparison that folds ASCII letters alone would miss this.
    EXPECT_EQ(assetEntry(upperCafe).localName, "CAFÉ-C0000000.png");
    // A name keeps its own letters, is cut only to stay one component with
    // its suffix and extension, and its preview lands.
    const UUID decomposed = *UUID::parse("D0000000-0000-4000-8000-000000000001");
    const UUID longOne = *UUID::parse("D0000000-0000-4000-8000-000000000002");
    const UUID longTwin = *UUID::parse("D1000000-0000-4000-8000-000000000003");
    // With ".nef" the owner's name is 255 bytes, the usual limit for one path component. The local
    // ".heic" is a byte longer, so the stem has to shrink.
    const std::string a251(251, 'a');
    deliver({photoRecord(decomposed, day, "Cafe\u0301 .jpg"),
             photoRecord(longOne, day, a251 + ".nef"), photoRecord(longTwin, day, a251 + ".NEF"),
             proxyRecord(longOne, "proxy-long"), proxyRecord(longTwin, "proxy-twin")});
    // The space before the extension goes, but the combining accent stays as sent. The composed
    // "Café.jpg" is already in this folder and yet no suffix is added: the two spellings count as
    // different names.
    EXPECT_EQ(assetEntry(decomposed).localName, "Cafe\u0301.jpg");
    // 250 letters and ".heic" make 255 bytes. The twin below also needs "-D1000000", nine bytes,
    // so 241 + 9 + 5 again makes 255. Cutting the name after adding the suffix would lose the part
    // that keeps the two apart.
    EXPECT_EQ(assetEntry(longOne).localName, std::string(250, 'a') + ".heic");
    EXPECT_EQ(assetEntry(longTwin).localName, std::string(241, 'a') + "-D1000000.heic");
    EXPECT_EQ(read(shared / "Photos/Trip" / assetEntry(longOne).localName), "proxy-long");
    EXPECT_EQ(read(shared / "Photos/Trip" / assetEntry(longTwin).localName), "proxy-twin");
}

// The owner's folder records name the owner's computer; a folder someone
// else shares is still theirs to show under Shared, never a device folder.
// A name another person's record gives keeps to its log line.
TEST_F(SharedFolderIntakeTest, ARecordsFileNameKeepsToItsLogLine) {
    logCapture.start();
    // The folder id is random and so unknown, which makes the intake log that the photo came
    // before its folder, with the peer's file name in the line.
    deliver(
        {photoRecord(UUID::random(), UUID::random(), "late\n🤝 Condivise: forged.jpg", "thumb")});
    const std::string out = logged();
    // The line break in the name has to appear as a backslash and an n. Written as it is, the rest
    // of the name would start a line that looks like one of the service's own.
    EXPECT_NE(
        out.find(
            "🤝 Condivise: late\\n🤝 Condivise: forged.jpg arriva prima della sua cartella"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("\n🤝 Condivise: forged.jpg"), std::string::npos) << out;
}

TEST_F(SharedFolderIntakeTest, AFolderSharedByAnotherUserIsNoDeviceFolderWhateverItsDevice) {
    BTFolderRecord folder;
    folder.id = intakeTop;
    folder.displayName = "Harbour";
    folder.displayPath = "Harbour";
    folder.rootName = "Harbour";
    // The record names a device other than this one, which in the user's own library would make it
    // a device folder. Here it comes from another user's zone, and the zone decides.
    folder.deviceID = "ANNS-MAC";
    folder.deviceName = "Ann's Mac";
    logCapture.start();
    deliver({folder.makeRecord(intakeZone), photoRecord(*UUID::parse("B2000000-0000-4000-8000-000000000001"),
                                                       intakeTop, "pier.jpg", "thumb-pier")});
    const std::string out = logged();
    EXPECT_EQ(out.find("📱 Dal dispositivo"), std::string::npos) << out;
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].isDeviceFolder());
    EXPECT_EQ(read(shared / "Harbour/pier.jpg"), "thumb-pier");

    // A second person's share of the same name, its record naming a computer
    // too, gets a folder of its own beside the first.
    const UUID bobsTop = *UUID::parse("B3000000-0000-4000-8000-000000000001");
    // The same record is used again with a new id and another owner's zone, while the display name
    // stays "Harbour". The second directory has to take a suffix from its id, or two people's
    // photos would mix in one place.
    folder.id = bobsTop;
    folder.deviceID = "BOBS-PC";
    folder.deviceName = "Bob's PC";
    deliver({folder.makeRecord({"shared-B3000000-0000-4000-8000-000000000001", "_bob"})});
    const auto both = service->snapshot();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].directoryName, "Harbour-B3000000");
    EXPECT_NE(both[0].localURL.path(), both[1].localURL.path());
}

TEST_F(SharedFolderIntakeTest, PreviewsFollowTheReplacementRules) {
    const UUID photo = *UUID::parse("C1000000-0000-4000-8000-000000000001");
    deliver({folderRecord(intakeTop, "Photos", "Photos"), photoRecord(photo, intakeTop, "p.jpg")});
    const fs::path local = shared / "Photos/p.jpg";
    auto& intake = service->intake();
    // Sets bytes aside the way a batch does and gives the staged file. The dereference means that
    // setting aside must succeed here.
    const auto stage = [&](const std::string& bytes, quillmarsh::IncomingBytesKind kind) {
        return *intake.setAsideBytes(file("staged", bytes), photo, kind);
    };
    using Kind = quillmarsh::IncomingBytesKind;
    // Stages and installs in one step and returns whether the bytes count as newly written. The
    // install runs on the service's queue, where the catalogue is changed, and a zone is passed
    // for proxies alone. Whatever the outcome, the staged file has to be gone, since a refused one
    // would otherwise pile up in .incoming.
    const auto install = [&](const std::string& bytes, Kind kind) {
        const auto staged = stage(bytes, kind);
        bool first = false;
        service->work().sync([&] {
            first = intake.installReceivedBytes(
                photo, staged, kind,
                kind == Kind::proxy ? std::optional(intakeZone) : std::nullopt);
        });
        EXPECT_FALSE(fs::exists(staged.path())) << bytes;  // never left waiting
        return first;
    };
    EXPECT_TRUE(install("proxy-1", Kind::proxy));
    EXPECT_FALSE(install("proxy-2", Kind::proxy));  // replaces, counts nothing
    EXPECT_EQ(read(local), "proxy-2");
    // Size of preview outranks order of arrival: a thumbnail that comes after a proxy is dropped,
    // and the larger picture stays.
    EXPECT_FALSE(install("thumb", Kind::thumb));  // never over a large preview
    EXPECT_EQ(read(local), "proxy-2");
    // A proxy from another zone is discarded.
    const auto foreign = stage("foreign", Kind::proxy);
    service->work().sync([&] {
        // The photo belongs to intakeZone, so a proxy that names its id from another person's zone
        // must not replace its picture.
        EXPECT_FALSE(intake.installReceivedBytes(photo, foreign, Kind::proxy,
                                                 RecordZoneID{"shared-other", "_bob"}));
    });
    EXPECT_EQ(read(local), "proxy-2");
    // An original is never replaced, but its missing place is filled again.
    service->work().sync([&] {
        // Marks the photo as an original directly in the catalogue, on the queue that owns it. The
        // result of locateAsset gives the folder's index and the photo's key.
        const auto located = service->locateAsset(photo);
        service->catalog().folders[located->first].assets[located->second].localSource = "original";
    });
    std::ofstream(local) << "original";
    EXPECT_FALSE(install("proxy-3", Kind::proxy));
    EXPECT_EQ(read(local), "original");
    // The catalogue still says "original", but there is no file left to protect, so the next proxy
    // may fill the gap.
    fs::remove(local);
    install("proxy-4", Kind::proxy);
    EXPECT_EQ(read(local), "proxy-4");
}

TEST_F(SharedFolderIntakeTest, APhotoBeforeItsFolderWaitsAndItsProxyIsInstalledLater) {
    const UUID photo = *UUID::parse("D1000000-0000-4000-8000-000000000001");
    logCapture.start();
    // Neither record can be placed, as no folder is known. The proxy stays in .incoming under the
    // photo's upper-case id, which is how a later batch finds it again.
    deliver({photoRecord(photo, intakeTop, "early.jpg"), proxyRecord(photo, "early-proxy")});
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: early.jpg arriva prima della sua cartella — la aspetto"),
              std::string::npos);
    EXPECT_NE(out.find("0 cartelle, 1 foto, 1 proxy → 0 file scritti"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(shared / ".incoming" / (platform::Text::uppercased(photo.string()) + ".heic")));
    // Log lines are buffered, so those of the first batch are written out before a new capture
    // starts; otherwise they could turn up in the second one.
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    logCapture.start();
    // No proxy is in this batch, so the log counts 0 of them, yet one file is written: the proxy
    // that waited is installed once its folder and photo are known.
    deliver({folderRecord(intakeTop, "Photos", "Photos"), photoRecord(photo, intakeTop, "early.jpg")});
    EXPECT_NE(logged().find("1 cartelle, 1 foto, 0 proxy → 1 file scritti"), std::string::npos);
    EXPECT_EQ(read(shared / "Photos/early.jpg"), "early-proxy");
}

TEST_F(SharedFolderIntakeTest, OversizedThumbnailsAndMasksAreNotFetched) {
    const UUID photo = *UUID::parse("E1000000-0000-4000-8000-000000000001");
    const fs::path big = base / "received/big";
    std::ofstream(big).close();
    // Grows the empty file to one byte over the limit without writing the data, which keeps the
    // test quick while the size check sees the full length.
    fs::resize_file(big, SharedFolderIntake::maxThumbnailBytes + 1);  // sparse
    BTAssetRecord record;
    record.id = photo;
    record.folderID = intakeTop;
    record.fileName = "big.jpg";
    record.thumb = Asset(big);
    record.maskAsset = Asset(big);
    const fs::path packet = base / "received/packet";
    std::ofstream(packet).close();
    fs::resize_file(packet, SharedFolderIntake::maxPacketBytes + 1);
    record.xmpAsset = Asset(packet);
    logCapture.start();
    // Calls the step that reads a photo record directly, without a batch or a known folder,
    // because the limits are applied while the bytes are set aside and not at installation.
    const auto incoming = service->intake().makeIncomingAsset(record, record.newRecord(intakeZone));
    EXPECT_FALSE(incoming.thumb);
    EXPECT_TRUE(incoming.mask);  // masks may be twice as large
    EXPECT_EQ(incoming.xml, "");
    // A file over its bound is a file not set aside; a packet over its bound
    // one that cannot be read, without a line.
    EXPECT_EQ(logged(), "🤝 Condivise: byte (thumb) non messi da parte — troppo grandi (" +
                            std::to_string(SharedFolderIntake::maxThumbnailBytes + 1) + " byte)\n");
    // The same file, now one byte over the mask's own limit, is refused as a mask too.
    fs::resize_file(big, SharedFolderIntake::maxMaskBytes + 1);
    EXPECT_FALSE(service->intake().setAsideBytes(Asset(big), photo, quillmarsh::IncomingBytesKind::mask));
}

TEST_F(SharedFolderIntakeTest, HistoriesMergeFirstAndAloneNeitherSaveNorLog) {
    const UUID photo = *UUID::parse("F1000000-0000-4000-8000-000000000001");
    deliver({folderRecord(intakeTop, "Photos", "Photos"), photoRecord(photo, intakeTop, "h.jpg")});
    // With the saved catalogue removed, any save by the next batch would show as a new file.
    fs::remove(shared / "index.json");
    librarykit::BTHistoryVersion version;
    version.savedAt = platform::Date::fromReference(100);
    version.payload = "{}";
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    logCapture.start();
    // Two histories for one photo, one with a version and one empty. The merge port answers false
    // for the empty one, so thumbnails are scheduled once, and as the batch holds nothing but
    // histories there is no summary line and no save.
    deliver({BTAssetHistoryRecord::make(photo, {version}).makeRecord(intakeZone),
             BTAssetHistoryRecord::make(photo, {}).makeRecord(intakeZone)});
    EXPECT_EQ(logged().find("lotto applicato"), std::string::npos);
    EXPECT_FALSE(fs::exists(shared / "index.json"));
    const auto seen = recorded();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "merge 1"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "thumbs h.jpg"), 1);  // only for the new version
}

TEST_F(SharedFolderIntakeTest, APeersDotDotFolderStaysInsideTheTree) {
    const UUID dots = *UUID::parse("AB000000-0000-4000-8000-000000000001");
    const RecordZoneID zone{"shared-AB000000-0000-4000-8000-000000000001", "_eve"};
    const UUID photo = *UUID::parse("AB000000-0000-4000-8000-0000000000F1");
    // Both names come from the peer and both try to climb out: the folder with "..", the photo
    // with "../../". The folder falls back to the name "Condivisa" and the photo keeps its last
    // component alone.
    deliver({folderRecord(dots, "..", "..", zone),
             photoRecord(photo, dots, "../../escape.jpg", "thumb", zone)});
    const auto entries = service->snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].directoryName, "Condivisa");
    EXPECT_EQ(assetEntry(photo).localName, "escape.jpg");
    EXPECT_EQ(read(shared / "Condivisa/escape.jpg"), "thumb");
    // Joined as it stands, a folder named ".." under Shared would lead to the data folder, so a
    // photo or a marker file there would betray an escape.
    EXPECT_FALSE(fs::exists(data / "escape.jpg"));
    EXPECT_FALSE(fs::exists(data / ".bt-shared-folder.json"));
}


// Builds a small XMP packet. A null date leaves xmp:ModifyDate out, which makes the packet
// undated. The extra text goes into the open tag as it is, so it must start with a space and be
// written as attributes.
std::string intakePacket(const char* modifyDate, const char* extra = "") {
    std::string date = modifyDate ? std::string(" xmp:ModifyDate=\"") + modifyDate + "\"" : "";
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                       "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"") +
           date + extra + "/></rdf:RDF></x:xmpmeta>";
}

TEST_F(SharedFolderIntakeTest, ReceivedSidecarsNeverOverwriteAnUnsentEditUnlessNewer) {
    const UUID photo = *UUID::parse("5C000000-0000-4000-8000-000000000001");
    const fs::path sidecar = shared / "Photos/p.xmp";
    // Lists the conflict copies beside the photo. The names are sorted, since a directory is read
    // in no fixed order.
    const auto conflictCopies = [&] {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(shared / "Photos"))
            if (item.path().filename().string().starts_with("p.xmp.conflict-"))
                names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto& activity = quillmarsh::SharedFolderActivity::shared();
    // The activity log is shared by the whole process, so the test compares against the count it
    // found and does not assume zero.
    const auto unseenBefore = activity.unseen.get();
    // A leftover sidecar before the first arrival is kept as a conflict copy.
    fs::create_directories(shared / "Photos");
    const std::string leftover = intakePacket("2020-01-01T00:00:00Z", " xmp:Rating=\"5\"");
    // Nothing has been received for this photo yet, so there is no digest to tell whether the file
    // is an edit. It is kept as a copy, even though its date is older than that of the arriving
    // text.
    std::ofstream(sidecar) << leftover;
    const std::string first = intakePacket("2026-01-01T10:00:00Z");
    deliver({folderRecord(intakeTop, "Photos", "Photos"), sidecarRecord(photo, first)});
    EXPECT_EQ(read(sidecar), first);
    ASSERT_EQ(conflictCopies().size(), 1u);
    EXPECT_EQ(read(shared / "Photos" / conflictCopies()[0]), leftover);

    // The user edits; the same text arrives again: nothing happens.
    const std::string edited = intakePacket("2026-01-02T10:00:00Z", " crs:Exposure2012=\"+1\"");
    // Writing the file directly plays the part of the user's edit, which the catalogue does not
    // know about yet.
    std::ofstream(sidecar) << edited;
    deliver({sidecarRecord(photo, first)});
    EXPECT_EQ(read(sidecar), edited);

    // An older or undated owner text loses; the local edit stays.
    logCapture.start();
    // This text carries the very date of the local edit, so a tie goes to the local version: to
    // win, the owner's text has to be strictly newer. The next one has no date and loses as well.
    // Neither leaves a conflict copy.
    deliver({sidecarRecord(photo, intakePacket("2026-01-02T10:00:00Z", " xmp:Rating=\"1\""))});
    deliver({sidecarRecord(photo, intakePacket(nullptr, " xmp:Rating=\"2\""))});
    EXPECT_NE(logged().find("🤝 Condivise: p.jpg — la mia versione e' piu' recente della copia arrivata: "
                            "tengo la mia"),
              std::string::npos);
    EXPECT_EQ(read(sidecar), edited);
    EXPECT_EQ(conflictCopies().size(), 1u);

    // A newer owner text wins; the edit is kept beside the photo and in the history.
    const std::string newer = intakePacket("2026-01-03T10:00:00Z");
    // One day newer than the edit, so it is installed. The edit has "crs" and this text has not,
    // so the two develop differently and the edit is kept in the history too.
    deliver({sidecarRecord(photo, newer)});
    EXPECT_EQ(read(sidecar), newer);
    const auto copies = conflictCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const std::string& name) {
        return read(shared / "Photos" / name) == edited;
    }));
    time.runUntilIdle();
    // The main loop runs here for the first time in this test, so the count covers everything so
    // far: the leftover file and the two losing texts raised no event, and the replaced edit
    // raised one.
    EXPECT_EQ(activity.unseen.get(), unseenBefore + 1);
    const auto event = activity.events.get().front();
    EXPECT_EQ(event.kind, quillmarsh::SharedFolderActivity::Kind::superseded);
    EXPECT_EQ(event.fileName, "p.jpg");
    EXPECT_TRUE(event.inHistory);
    EXPECT_EQ(event.revealURL->lastPathComponent(), "p.jpg");
    const auto seen = recorded();
    // The leftover and the first text both lack "crs", so replacing the leftover added nothing to
    // the history; the one entry is the replaced edit.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "history p.jpg"), 1);

    // A local edit that equals the owner's next text is only adopted.
    const std::string same = intakePacket("2026-01-04T10:00:00Z", " xmp:Rating=\"4\"");
    // The user's file and the owner's next text are byte for byte the same, so there is no
    // conflict. The digest still has to move on to the new text, or the file would go on looking
    // like an unsent edit.
    std::ofstream(sidecar) << same;
    deliver({sidecarRecord(photo, same)});
    service->work().sync([] {});
    EXPECT_EQ(assetEntry(photo).xmpDigest, librarykit::BTXMPDocument::digest(same));
    EXPECT_EQ(conflictCopies().size(), 2u);
}

// An installed sidecar refreshes the photo's cache entry as a develop change
// and posts no rating notice of its own.
TEST_F(SharedFolderIntakeTest, AnInstalledSidecarRefreshesTheCacheWithoutARatingNotice) {
    const UUID photo = *UUID::parse("5C000000-0000-4000-8000-000000000003");
    std::vector<std::pair<std::string, std::int64_t>> announced;
    auto observer = platform::NotificationCenter::defaultCenter().observe<quillmarsh::XMPRatingChanged>(
        [&](const quillmarsh::XMPRatingChanged& e) { announced.emplace_back(e.imageURL.path(), e.rating); });
    deliver({folderRecord(intakeTop, "Photos", "Photos"),
             sidecarRecord(photo, intakePacket("2026-01-01T10:00:00Z", " xmp:Rating=\"3\""))});
    // A rating notice posted to the main loop would be delivered here, so the empty list below
    // means that none was sent, not that it was still waiting.
    time.runUntilIdle();
    EXPECT_TRUE(announced.empty());
    const auto events = recorded();
    EXPECT_NE(std::find(events.begin(), events.end(), "develop p.jpg"), events.end());
    EXPECT_NE(platform::FileSystem::readUTF8(shared / "Photos" / "p.xmp")->find("xmp:Rating=\"3\""),
              std::string::npos);
}

TEST_F(SharedFolderIntakeTest, ConflictCopiesInOneSecondGetTheirOwnNames) {
    const UUID photo = *UUID::parse("5C000000-0000-4000-8000-000000000002");
    deliver({folderRecord(intakeTop, "Photos", "Photos"), sidecarRecord(photo, intakePacket(nullptr))});
    std::vector<platform::URL> copies;
    // The three copies are made in one block, close enough in time for their names to ask for the
    // same second. From the second copy on, a counter is added at the end of the name, and no text
    // overwrites another.
    service->work().sync([&] {
        for (const char* text : {"one", "two", "three"})
            copies.push_back(*service->installs().setAsideConflictCopy(text, photo));
    });
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[1].path(), copies[0].path() + "-2");
    EXPECT_EQ(copies[2].path(), copies[0].path() + "-3");
    EXPECT_EQ(read(copies[0].path()), "one");
    EXPECT_EQ(read(copies[2].path()), "three");
    // No temporary file may remain beside the copies.
    for (const auto& item : fs::directory_iterator(shared / "Photos"))
        EXPECT_EQ(item.path().filename().string().find(".tmp-"), std::string::npos) << item.path();
}

TEST_F(SharedFolderIntakeTest, MasksAreInstalledByFingerprint) {
    const UUID photo = *UUID::parse("5C000000-0000-4000-8000-000000000003");
    BTAssetRecord record;
    record.id = photo;
    record.folderID = intakeTop;
    record.fileName = "m.jpg";
    record.maskAsset = file("mask", "mask-bytes");
    logCapture.start();
    deliver({folderRecord(intakeTop, "Photos", "Photos"), record.newRecord(intakeZone)});
    EXPECT_NE(logged().find("🤝 Condivise: maschera di m.jpg installata"), std::string::npos);
    EXPECT_EQ(read(shared / "Photos/m.mask.png"), "mask-bytes");
    // The fingerprint is the length in bytes, a dash and the SHA-256 in hex; "mask-bytes" has 10
    // bytes, hence "10-".
    EXPECT_EQ(assetEntry(photo).maskDigest, "10-" + platform::SHA256::hexDigest(platform::SHA256::hash(std::string_view("mask-bytes"))));
    // The same mask with its file gone is installed again.
    fs::remove(shared / "Photos/m.mask.png");
    // The fingerprint has not changed, so a check of the catalogue alone would skip the mask. The
    // file's presence counts as well.
    deliver({record.newRecord(intakeZone)});
    EXPECT_EQ(read(shared / "Photos/m.mask.png"), "mask-bytes");
    EXPECT_TRUE(fs::is_empty(shared / ".incoming"));
}

TEST_F(SharedFolderIntakeTest, AnOriginalTakesThePreviewsPlace) {
    const UUID raw = *UUID::parse("5C000000-0000-4000-8000-000000000004");
    const UUID jpeg = *UUID::parse("5C000000-0000-4000-8000-000000000005");
    // The owner's name without an extension, or ending in a bare dot, names
    // the original without one.
    const struct {
        UUID id;
        std::string fileName, expected;
    } unnamedCases[] = {
        {*UUID::parse("5C000000-0000-4000-8000-000000000006"), "SCAN", "SCAN"},
        {*UUID::parse("5C000000-0000-4000-8000-000000000007"), "PAGE.", "PAGE"},
    };
    std::vector<Record> records = {folderRecord(intakeTop, "Photos", "Photos"),
                                   photoRecord(raw, intakeTop, "IMG_7.CR3", "preview"),
                                   photoRecord(jpeg, intakeTop, "J.jpg", "preview")};
    for (const auto& unnamedCase : unnamedCases)
        records.push_back(photoRecord(unnamedCase.id, intakeTop, unnamedCase.fileName, "preview"));
    deliver(records);
    std::ofstream(base / "original.cr3") << "raw-original";
    std::optional<platform::URL> installed, again, inPlace;
    logCapture.start();
    service->work().sync([&] {
        // The original is a .CR3 while the preview is a .heic, so the local name changes: the new
        // file is put in place and the preview removed. The second call finds the work done and
        // returns the same place.
        installed = service->installOriginal(raw, platform::URL::fileURL((base / "original.cr3").string()));
        again = service->installOriginal(raw, platform::URL::fileURL((base / "original.cr3").string()));
        // The local name J.jpg stays the same, so the original takes the preview's very path, and
        // there is no old name to stop watching.
        inPlace = service->installOriginal(
            jpeg, platform::URL::fileURL((base / "original.cr3").string()));
    });
    for (const auto& unnamedCase : unnamedCases) {
        SCOPED_TRACE(unnamedCase.fileName);
        std::optional<platform::URL> unnamed;
        service->work().sync([&] {
            unnamed = service->installOriginal(
                unnamedCase.id, platform::URL::fileURL((base / "original.cr3").string()));
        });
        ASSERT_TRUE(unnamed);
        // The owner's name gives no extension, so the source's .cr3 must not be added; a bare
        // final dot is dropped as well.
        EXPECT_EQ(unnamed->lastPathComponent(), unnamedCase.expected);
        EXPECT_FALSE(fs::exists(shared / ("Photos/" + unnamedCase.expected + ".heic")));
        EXPECT_EQ(assetEntry(unnamedCase.id).localName, unnamedCase.expected);
    }
    EXPECT_NE(logged().find("📥 originale: IMG_7.CR3 al posto dell'anteprima in “Photos” (IMG_7.heic → "
                            "IMG_7.CR3)"),
              std::string::npos);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->lastPathComponent(), "IMG_7.CR3");
    EXPECT_EQ(again, installed);
    EXPECT_EQ(read(shared / "Photos/IMG_7.CR3"), "raw-original");
    EXPECT_FALSE(fs::exists(shared / "Photos/IMG_7.heic"));
    EXPECT_TRUE(fs::exists(base / "original.cr3"));  // the source stays
    EXPECT_EQ(assetEntry(raw).localSource, "original");
    EXPECT_EQ(read(shared / "Photos/J.jpg"), "raw-original");
    const auto seen = recorded();
    // The photo's history follows it from the preview's name to the original's, and the old name
    // is no longer watched.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "carry IMG_7.heic IMG_7.CR3"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "unwatch IMG_7.heic"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "unwatch J.jpg"), 0);
}

TEST(SharedFolderActivityLog, KeepsTheFortyNewestAndCountsEveryEvent) {
    platform::testing::TestTimeScope time;
    quillmarsh::SharedFolderActivity activity;
    // Events f0 to f40 are 41 in number. The list keeps 40 with the newest in front, so f0 drops
    // out, while the unseen count still rises to 41.
    for (int i = 0; i < 41; ++i)
        activity.record({UUID::random(), platform::Date::now(),
                         quillmarsh::SharedFolderActivity::Kind::refused, "f" + std::to_string(i),
                         std::nullopt, "Folder", platform::URL::fileURL("/x"), false});
    const auto events = activity.events.get();
    ASSERT_EQ(events.size(), 40u);
    EXPECT_EQ(events.front().fileName, "f40");
    EXPECT_EQ(events.back().fileName, "f1");
    EXPECT_EQ(activity.unseen.get(), 41);
}


TEST_F(SharedFolderIntakeTest, FolderMosaicsAreKeptPerFolderAndAnnounced) {
    // A 1×1 PNG.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
        0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
        0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    quillmarsh::FolderThumbMirror mirror;
    const UUID folder = *UUID::parse("3D000000-0000-4000-8000-000000000001");
    EXPECT_FALSE(mirror.image(folder));
    std::ofstream(base / "mosaic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
    // The file is installed at once, but the note that this folder has no picture is cleared on
    // the main queue, together with the version's step up. Until that runs, the mirror repeats its
    // earlier answer.
    mirror.install(folder, Asset(base / "mosaic.png"));
    EXPECT_FALSE(mirror.image(folder));  // remembered as missing until the main queue runs
    time.runUntilIdle();
    EXPECT_EQ(mirror.version.get(), 1);
    // Decoded at the ask.
    const auto image = mirror.image(folder);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1);
    // A second ask returns the very same picture, so it comes from the cache and not from another
    // decode.
    EXPECT_EQ(mirror.image(folder), image);
    EXPECT_TRUE(fs::exists(quillmarsh::FolderThumbMirror::fileURL(folder).path()));
    // A second mosaic replaces the cached one.
    platform::ImageThumbnail two{2, 1, std::vector<std::uint8_t>(2 * 1 * 4, 200)};
    ASSERT_TRUE(platform::ImageDestination::writePNG(two, base / "two.png"));
    mirror.install(folder, Asset(base / "two.png"));
    time.runUntilIdle();
    EXPECT_EQ(mirror.version.get(), 2);
    ASSERT_TRUE(mirror.image(folder));
    EXPECT_EQ(mirror.image(folder)->width(), 2);
    std::ofstream(base / "mosaic.png", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(png), sizeof png);
    // An oversized mosaic is not taken; the old one stays.
    fs::resize_file(base / "mosaic.png", quillmarsh::FolderThumbMirror::maxMosaicBytes + 1);
    logCapture.start();
    mirror.install(folder, Asset(base / "mosaic.png"));
    time.runUntilIdle();
    EXPECT_EQ(logged(),
              "🤝 Condivise: mosaico di 3D000000-0000-4000-8000-000000000001 non "
              "posato — troppo grande (" +
                  std::to_string(quillmarsh::FolderThumbMirror::maxMosaicBytes + 1) + " byte)\n");
    EXPECT_EQ(mirror.version.get(), 2);
    // The kept mosaic is still as long as two.png, the last one accepted.
    EXPECT_EQ(fs::file_size(quillmarsh::FolderThumbMirror::fileURL(folder).path()),
              fs::file_size(base / "two.png"));
}

// A peer's mosaic is decoded whole, and one whose header claims too many
// pixels is never decoded: like one that does not decode, without a line.
TEST_F(SharedFolderIntakeTest, FolderMosaicsDecodeWholeAndBounded) {
    quillmarsh::FolderThumbMirror mirror;
    const UUID wide = *UUID::parse("3D000000-0000-4000-8000-000000000002");
    platform::ImageThumbnail pixels{1200, 600, std::vector<std::uint8_t>(1200 * 600 * 4, 90)};
    ASSERT_TRUE(platform::ImageDestination::writePNG(pixels, base / "wide.png"));
    mirror.install(wide, Asset(base / "wide.png"));
    time.runUntilIdle();
    // Noted before the first ask: decoding happens while the picture is asked for, and must not
    // announce a new version, since nothing new has arrived.
    const auto before = mirror.version.get();
    const auto image = mirror.image(wide);
    EXPECT_EQ(mirror.version.get(), before);
    ASSERT_TRUE(image);
    // The picture as it came, not shrunk.
    EXPECT_EQ(image->width(), 1200);
    EXPECT_EQ(image->height(), 600);

    // A PNG whose header claims 16384 × 16384 pixels, with one byte of data.
    const UUID huge = *UUID::parse("3D000000-0000-4000-8000-000000000003");
    std::vector<unsigned char> header = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    // Appends one PNG chunk: the length as four bytes with the highest first, then type, data and
    // checksum. The length is written before the type is put in front of the data, because it must
    // not count those four bytes, whereas the checksum covers type and data together.
    const auto chunk = [&header](std::string_view type, std::vector<unsigned char> data) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<unsigned char>(data.size() >> shift));
        data.insert(data.begin(), type.begin(), type.end());
        std::uint32_t crc = 0xffffffffu;
        for (const unsigned char byte : data) {
            crc ^= byte;
            // The CRC-32 that PNG asks for, bit by bit. The bracket gives all ones when the lowest
            // bit is set and zero otherwise, so the constant is applied in the first case alone.
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
        header.insert(header.end(), data.begin(), data.end());
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<unsigned char>(crc >> shift));
    };
    // The bytes 0, 0, 0x40, 0 make 0x4000, that is 16384, for width and height. At four bytes a
    // pixel a full decode would take 1 GiB. The checksums are right, so the claimed size is what
    // the refusal rests on.
    chunk("IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0});
    chunk("IDAT", {0x78, 0x01, 0x01, 0x01, 0x00, 0xfe, 0xff, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    std::ofstream(base / "huge.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    mirror.install(huge, Asset(base / "huge.png"));
    time.runUntilIdle();
    logCapture.start();
    EXPECT_FALSE(mirror.image(huge));
    // The failure is remembered, so a bad mosaic is not read afresh each time its folder is drawn.
    EXPECT_FALSE(mirror.image(huge));  // not read again
    EXPECT_EQ(logged(), "");
}

TEST_F(SharedFolderIntakeTest, ChildrenMoveBelowTheirParentWhenItArrivesAndTreesSurfaceOnce) {
    std::vector<std::string> moves, surfaced;
    SharedFolderParticipantService::Hooks hooks;
    // Takes note of each folder that moves, by its old last name and its new path, so the end of
    // the test can check that a settled tree moves no more.
    hooks.followMovedFolder = [&](const platform::URL& from, const platform::URL& to) {
        moves.push_back(fs::path(from.path()).filename().string() + " → " + to.path());
    };
    hooks.handOverSurfacedTrees = [&](const std::vector<quillmarsh::TreeToSurface>& trees) {
        for (const auto& tree : trees) surfaced.push_back(tree.name);
    };
    service->setHooks(hooks);
    const UUID trip = *UUID::parse("7E000000-0000-4000-8000-000000000002");
    const UUID day = *UUID::parse("7E000000-0000-4000-8000-000000000003");
    const UUID photo = *UUID::parse("7E000000-0000-4000-8000-0000000000F1");
    // Neither record's top folder "Photos" is known. Trip becomes the root for now, and Day 1,
    // though listed first, goes below it.
    deliver({folderRecord(day, "Day 1", "Photos/Trip/Day 1"), folderRecord(trip, "Trip", "Photos/Trip"),
             photoRecord(photo, day, "d.jpg", "thumb")});
    time.runUntilIdle();
    // The deeper folder nests below the shallower one until the top arrives.
    EXPECT_EQ(service->snapshot()[0].directoryName, "Trip");
    EXPECT_EQ(service->snapshot()[1].directoryName, "Trip/Day 1");
    EXPECT_EQ(read(shared / "Trip/Day 1/d.jpg"), "thumb");
    // One name for two folders: a tree is handed over by its root, not folder by folder.
    EXPECT_EQ(surfaced, std::vector<std::string>{"Trip"});
    // A file the user left in the parent's future place keeps it there.
    fs::create_directories(shared / "Photos/Trip");
    // The file occupies the place Trip should move to. Moving over it could destroy the user's
    // data, so the move is refused with a warning and the whole tree stays where it works.
    std::ofstream(shared / "Photos/Trip/mine.txt") << "mine";
    logCapture.start();
    deliver({folderRecord(intakeTop, "Photos", "Photos")});
    const std::string out = logged();
    EXPECT_NE(out.find("⚠️ Condivise: “Trip” non spostata sotto Photos — "), std::string::npos) << out;
    EXPECT_EQ(read(shared / "Photos/Trip/mine.txt"), "mine");
    EXPECT_EQ(read(shared / "Trip/Day 1/d.jpg"), "thumb");  // waits with its parent
    EXPECT_FALSE(fs::exists(shared / "Photos/Trip/Day 1"));
    // Once the place is free the tree moves, parents before children.
    fs::remove_all(shared / "Photos/Trip");
    logCapture.start();
    // The top folder has not changed, but its arrival makes the service try the waiting move
    // again.
    deliver({folderRecord(intakeTop, "Photos", "Photos")});
    time.runUntilIdle();
    EXPECT_NE(logged().find("🤝 Condivise: “Trip” messa nell'albero → "), std::string::npos);
    const auto entries = service->snapshot();
    // The indexes are the same as before the move: the top folder, though it is the parent, was
    // applied later and does not come first.
    EXPECT_EQ(entries[0].directoryName, "Photos/Trip");
    EXPECT_EQ(entries[1].directoryName, "Photos/Trip/Day 1");
    EXPECT_EQ(read(shared / "Photos/Trip/Day 1/d.jpg"), "thumb");
    EXPECT_FALSE(fs::exists(shared / "Trip"));
    EXPECT_FALSE(moves.empty());
    // Nothing moves twice; the tree is not surfaced again.
    const auto movesBefore = moves.size();
    deliver({folderRecord(intakeTop, "Photos", "Photos")});
    time.runUntilIdle();
    EXPECT_EQ(moves.size(), movesBefore);
    EXPECT_EQ(surfaced.size(), 1u);
    const auto saved = quillmarsh::SharedFolderCatalogFile::decode(read(shared / "index.json"));
    ASSERT_TRUE(saved);
    // For a shared tree the saved mark is the name of its zone. It is kept in the catalogue, and
    // this is what stops a second surfacing.
    EXPECT_EQ(saved->surfacedTrees, std::vector<std::string>{intakeZone.zoneName});
}


TEST_F(SharedFolderIntakeTest, DeviceFoldersLiveInTheirDevicesDirectoryAndFollowItsName) {
    const UUID camera = *UUID::parse("8D000000-0000-4000-8000-000000000001");
    const UUID photo = *UUID::parse("8D000000-0000-4000-8000-0000000000F1");
    // The same folder id each time with a different device name, which is how a renamed device
    // shows itself.
    const auto deviceFolder = [&](const std::string& deviceName) {
        BTFolderRecord folder;
        folder.id = camera;
        folder.displayName = "Camera";
        folder.displayPath = "Camera";
        folder.rootName = "Camera";
        folder.macPath = "/Users/ann/Camera";
        folder.deviceID = "PHONE-1234-5678";
        folder.deviceName = deviceName;
        return folder.makeRecord(intakeLibrary);
    };
    BTAssetRecord picture;
    picture.id = photo;
    picture.folderID = camera;
    picture.fileName = "c.jpg";
    picture.deviceID = "PHONE-1234-5678";
    picture.thumb = file("c.thumb", "thumb");
    const fs::path devices = data / "From My Devices";
    logCapture.start();
    deliver({deviceFolder("Ann's Phone"), picture.newRecord(intakeLibrary)});
    std::string out = logged();
    EXPECT_NE(out.find("📱 Dal dispositivo: “Ann's Phone” pronto in From my devices → " +
                       (devices / "Ann's Phone").string()),
              std::string::npos)
        << out;
    EXPECT_EQ(read(devices / "Ann's Phone/Camera/c.jpg"), "thumb");
    // A folder from the user's own library can be edited at once, unlike one from another user,
    // which is read-only until its permission is known.
    EXPECT_TRUE(service->snapshot()[0].canEdit);
    logCapture.start();
    // A slash cannot be part of one directory name, so it becomes a dash. The folder moves below
    // the new name and the old directory, now empty, is removed.
    deliver({deviceFolder("Phone / Work")});
    out = logged();
    EXPECT_NE(out.find("📱 Dal dispositivo: “Camera” sotto “Phone - Work” → "), std::string::npos);
    // The device's directory moved with it; a device is shown once.
    EXPECT_NE(out.find("📱 Dal dispositivo: “Ann's Phone” → “Phone - Work”"), std::string::npos) << out;
    EXPECT_EQ(out.find("pronto in From my devices"), std::string::npos) << out;
    EXPECT_EQ(read(devices / "Phone - Work/Camera/c.jpg"), "thumb");
    EXPECT_FALSE(fs::exists(devices / "Ann's Phone"));  // left empty, removed
    EXPECT_FALSE(quillmarsh::XMPWriteGuard::isReadOnly(
        platform::URL::fileURL((devices / "Phone - Work/Camera/c.xmp").string())));
}


TEST_F(SharedFolderIntakeTest, ZelkoLibraryFoldersTakeTheLibrarysLayoutMergingWhatIsThere) {
    quillmarsh::SharedFolderCatalogFile file;
    quillmarsh::SharedFolderEntry day;
    day.folderID = *UUID::parse("9A000000-0000-4000-8000-000000000001");
    day.zoneName = "zelkolib-lib";
    day.ownerName = "__defaultOwner__";
    // The stored directory disagrees with the display path "Archive/2024/Day" on purpose; that
    // difference is what the start of the service has to settle.
    day.directoryName = "Day";
    day.displayName = "Day";
    day.displayPath = "Archive/2024/Day";
    day.rootName = "Archive";
    day.deviceID = "ZDEV";
    day.libraryID = "lib";
    day.libraryName = "Arch";
    day.deviceDirectory = "Zelko — Arch";
    day.canEdit = day.permissionKnown = true;
    file.folders = {day};
    const fs::path library = data / "From My Devices/Zelko — Arch";
    // The old and the new place both exist, and b.jpg is in both. Only a.jpg is free to move; the
    // b.jpg already in the new place must not be overwritten.
    fs::create_directories(library / "Day");
    fs::create_directories(library / "Archive/2024/Day");
    std::ofstream(library / "Day/a.jpg") << "moved";
    std::ofstream(library / "Day/b.jpg") << "old b";
    std::ofstream(library / "Archive/2024/Day/b.jpg") << "kept b";
    fs::create_directories(shared);
    // The catalogue has to be on disk before startOnQueue, which takes the folders from it; no
    // record is delivered in this test.
    std::ofstream(shared / "index.json") << file.encoded();
    logCapture.start();
    service->work().sync([&] { service->startOnQueue(); });
    EXPECT_NE(logged().find("🔷 Zelko: “Day” → "), std::string::npos);
    EXPECT_EQ(service->snapshot()[0].directoryName, "Archive/2024/Day");
    EXPECT_EQ(read(library / "Archive/2024/Day/a.jpg"), "moved");
    EXPECT_EQ(read(library / "Archive/2024/Day/b.jpg"), "kept b");
    EXPECT_EQ(read(library / "Day/b.jpg"), "old b");  // a taken name stays behind
    // The new directory must be saved as well, or the next start would look for the photos in the
    // old place.
    const auto saved = quillmarsh::SharedFolderCatalogFile::decode(read(shared / "index.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->folders[0].directoryName, "Archive/2024/Day");
}

// A received thumbnail shows the photo as the owner sees it, turn included,
// while the received sidecar names the turn too: the levels the image cache
// draws from such a copy keep the picture as it came and never turn it again.
TEST_F(SharedFolderIntakeTest, LevelsOfAReceivedThumbnailKeepTheOwnersTurn) {
    const UUID photo = *UUID::parse("C7000000-0000-4000-8000-000000000001");
    // Taller than wide, so a wrong turn can be told from the shape alone, whatever size a level is
    // scaled to.
    platform::ImageThumbnail upright{600, 800, std::vector<std::uint8_t>(600 * 800 * 4, 120)};
    ASSERT_TRUE(
        platform::ImageDestination::writeJPEG(upright, base / "received" / "turned.jpg", 0.9));
    BTAssetRecord record;
    record.id = photo;
    record.folderID = intakeTop;
    record.fileName = "horse.jpg";
    record.byteSize = 1000;
    // Orientation 6 asks for a quarter turn. Applied to this picture, which is already upright, it
    // would make 800 × 600 out of 600 × 800.
    record.xmpContent =
        intakePacket("2027-01-01T10:00:00Z",
                     " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"");
    record.thumb1024 = Asset(base / "received" / "turned.jpg");
    deliver({folderRecord(intakeTop, "Photos", "Photos"), record.newRecord(intakeZone)});
    const platform::URL local = platform::URL::fileURL((shared / "Photos/horse.jpg").string());
    ASSERT_TRUE(fs::exists(local.path()));
    EXPECT_EQ(assetEntry(photo).localSource, std::optional<std::string>("thumb"));

    quillmarsh::MultiResolutionCache::Collaborators collaborators;
    collaborators.cacheDirectory = base / "cache";
    // An empty pause keeps the cache from really waiting during the test.
    collaborators.pause = [](double) {};
    quillmarsh::MultiResolutionCache cache(std::move(collaborators));
    // Connects the two sides: the cache asks the service for the rendered preview of a URL.
    // Without this link the cache would have no word from the service about this copy.
    cache.setDevelopedSourceProvider([this](const platform::URL& url, int pixels) {
        return service->renderedPreview(url, pixels);
    });
    using Level = quillmarsh::MultiResolutionCache::Resolution;
    for (const Level level : {Level::small, Level::large}) {
        SCOPED_TRACE(quillmarsh::pixelSize(level));
        // The transform read for the photo is passed in just as it is, so the turn named in the
        // sidecar is on offer and has to be left unused.
        const auto made = cache.generateLevel(local, level, cache.xmpTransform(local));
        ASSERT_TRUE(made) << made.error().description();
        const auto size = platform::ImageSource::pixelSize(made->first.path());
        ASSERT_TRUE(size);
        // Width below height means the picture kept its shape; one more quarter turn would reverse
        // this at both levels.
        EXPECT_LT(size->width, size->height);
    }
}

}  // namespace
