#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using librarykit::BTAssetID;
using platform::cloud::RecordID;
using platform::cloud::RecordZoneID;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderEntry;
using quillmarsh::SharedFolderParticipantService;

const std::string removalZone = "shared-B1000000-0000-4000-8000-000000000001";
const std::string removalOtherZone = "shared-B2000000-0000-4000-8000-000000000001";

// A catalogue on disk whose folders exist, a service over it, and the change
// notices it posts.
class SharedFolderRemovalTest : public quillmarsh::sharedfolderstesting::SharedFolderCatalogFixture {
protected:
    static SharedFolderEntry member(const std::string& id, const std::string& path, const std::string& zone) {
        auto e = entry(id, path);
        e.zoneName = zone;
        e.displayName = fs::path(path).filename().string();
        e.directoryName = path;
        return e;
    }
    void install(const SharedFolderCatalogFile& file) {
        writeCatalog(file);
        for (const auto& folder : file.folders) {
            const fs::path root = folder.isDeviceFolder() ? data / "From My Devices" : shared;
            fs::create_directories(root / folder.deviceDirectory.value_or("") / folder.directoryName);
            for (const auto& [key, asset] : folder.assets)
                std::ofstream(root / folder.deviceDirectory.value_or("") / folder.directoryName / asset.localName)
                    << "picture";
        }
        service.emplace();
        load(*service);
        notices = 0;
        observer = center().observe<quillmarsh::SharedFoldersChanged>(
            [this](const quillmarsh::SharedFoldersChanged&) { ++notices; });
    }
    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }
    std::set<std::string> folderNames() const {
        std::set<std::string> names;
        for (const auto& e : service->snapshot()) names.insert(e.directoryName);
        return names;
    }

    platform::testing::TestTimeScope time;
    std::optional<SharedFolderParticipantService> service;
    platform::Subscription observer;
    int notices = 0;
};

TEST_F(SharedFolderRemovalTest, DeletionsTakeOnlyWhatTheZoneHoldingItSends) {
    SharedFolderCatalogFile file;
    auto trip = member("b1000000-0000-4000-8000-000000000001", "Trip", removalZone);
    auto day1 = member("b1000000-0000-4000-8000-000000000002", "Trip/Day 1", removalZone);
    auto morning = member("b1000000-0000-4000-8000-000000000003", "Trip/Day 1/Morning", removalZone);
    auto day10 = member("b1000000-0000-4000-8000-000000000004", "Trip/Day 10", removalZone);
    auto elsewhere = member("b2000000-0000-4000-8000-000000000002", "Other/Trip/Day 1", removalOtherZone);
    elsewhere.displayPath = "Trip/Day 1";
    const std::string sidecarPhoto = "C0000000-0000-4000-8000-000000000001";
    const std::string originalPhoto = "C0000000-0000-4000-8000-000000000002";
    const std::string previewPhoto = "C0000000-0000-4000-8000-000000000003";
    day10.assets[sidecarPhoto] = photo("a.cr3", "a.heic", true, "proxy");
    trip.assets[originalPhoto] = photo("b.jpg", "b.jpg", true, "original");
    trip.assets[previewPhoto] = photo("c.jpg", "c.jpg", true, "proxy");
    file.folders = {trip, day1, morning, day10, elsewhere};
    install(file);
    std::ofstream(shared / "Trip/Day 10/a.xmp") << "<x/>";
    std::ofstream(shared / "Trip/Day 10/other.txt") << "stays";
    const RecordZoneID zone{removalZone, "_owner"}, other{removalOtherZone, "_owner"};
    const auto id = [](const std::string& text) { return *platform::UUID::parse(text); };

    capture();
    service->applyDeletions({RecordID{BTAssetID::folderRecordName(day1.folderID), other},
                             RecordID{BTAssetID::assetRecordName(id(sidecarPhoto)), other}});
    time.runUntilIdle();
    std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: cancellazione di B1000000 da " + removalOtherZone +
                       " ignorata — quella cartella vive in " + removalZone),
              std::string::npos);
    EXPECT_NE(out.find("🤝 Condivise: cancellazione di C0000000 da " + removalOtherZone +
                       " ignorata — la sua cartella vive in " + removalZone),
              std::string::npos);
    EXPECT_EQ(folderNames().size(), 5u);
    EXPECT_EQ(notices, 0);

    capture();
    service->applyDeletions({RecordID{BTAssetID::folderRecordName(day1.folderID), zone},
                             RecordID{BTAssetID::assetRecordName(id(sidecarPhoto)), zone},
                             RecordID{BTAssetID::proxyRecordName(id(originalPhoto)), zone},
                             RecordID{BTAssetID::proxyRecordName(id(previewPhoto)), zone},
                             RecordID{"unrelated", zone}});
    time.runUntilIdle();
    EXPECT_EQ(logged().find("cancellazione"), std::string::npos);
    // The subtree by components: "Day 10" and the other tree's "Day 1" stay.
    EXPECT_EQ(folderNames(), (std::set<std::string>{"Trip", "Trip/Day 10", "Other/Trip/Day 1"}));
    EXPECT_FALSE(fs::exists(shared / "Trip/Day 1"));
    EXPECT_TRUE(fs::exists(shared / "Other/Trip/Day 1"));
    EXPECT_FALSE(fs::exists(shared / "Trip/Day 10/a.heic"));
    EXPECT_FALSE(fs::exists(shared / "Trip/Day 10/a.xmp"));
    EXPECT_TRUE(fs::exists(shared / "Trip/Day 10/other.txt"));
    EXPECT_TRUE(fs::exists(shared / "Trip/b.jpg"));
    EXPECT_FALSE(fs::exists(shared / "Trip/c.jpg"));
    const auto saved = SharedFolderCatalogFile::decode(*platform::FileSystem::readUTF8(shared / "index.json"));
    ASSERT_TRUE(saved);
    const auto& top = saved->folders.front().assets;
    EXPECT_TRUE(top.at(originalPhoto).proxyDownloaded);
    EXPECT_FALSE(top.at(previewPhoto).proxyDownloaded);
    EXPECT_TRUE(saved->folders[1].assets.empty());
    EXPECT_EQ(notices, 1);
}

TEST_F(SharedFolderRemovalTest, ALostZoneTakesItsWholeCopyAndItsPeoplesNames) {
    SharedFolderCatalogFile file;
    auto top = member("b1000000-0000-4000-8000-000000000001", "Trip", removalZone);
    auto sub = member("b1000000-0000-4000-8000-000000000002", "Trip/Day 1", removalZone);
    auto kept = member("b2000000-0000-4000-8000-000000000001", "Other", removalOtherZone);
    // The top listed last still names the loss.
    file.folders = {sub, kept, top};
    install(file);
    platform::cloud::ShareData share;
    platform::cloud::ShareParticipant ann;
    ann.userIdentity.userRecordID = RecordID{"_ann", {}};
    share.participants = {ann};
    service->setCloudPorts({nullptr, nullptr, [](const auto&) { return std::string("_ann"); },
                            [](const auto&) { return std::optional<std::string>("Ann"); }});
    service->people().learnNames(share, removalZone);
    ASSERT_EQ(service->people().cachedName("_ann", removalZone), "Ann");

    capture();
    service->zoneGone(RecordZoneID{"BrambletonLibrary", "_owner"});
    service->zoneGone(RecordZoneID{"shared-B3000000-0000-4000-8000-000000000001", "_owner"});
    time.runUntilIdle();
    EXPECT_EQ(notices, 0);
    service->zoneGone(RecordZoneID{removalZone, "_owner"});
    time.runUntilIdle();
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: “Trip” non e' piu' condivisa con noi — copia locale rimossa (2 cartelle)"),
              std::string::npos);
    EXPECT_EQ(folderNames(), std::set<std::string>{"Other"});
    EXPECT_FALSE(fs::exists(shared / "Trip"));
    EXPECT_TRUE(fs::exists(shared / "Other"));
    EXPECT_FALSE(service->people().cachedName("_ann", removalZone));
    EXPECT_EQ(notices, 1);
}

TEST_F(SharedFolderRemovalTest, AFolderNamedToClimbOutIsNeverRemovedOutsideItsRoot) {
    SharedFolderCatalogFile file;
    auto escape = member("b1000000-0000-4000-8000-000000000001", "..", removalZone);
    file.folders = {escape};
    writeCatalog(file);
    fs::create_directories(data / "sync");
    service.emplace();
    load(*service);
    capture();
    service->zoneGone(RecordZoneID{removalZone, "_owner"});
    time.runUntilIdle();
    EXPECT_EQ(logged().find("non rimossa"), std::string::npos)
        << "a removal not made is not logged";
    EXPECT_TRUE(fs::exists(data / "sync"));
    EXPECT_TRUE(service->snapshot().empty());
}

TEST_F(SharedFolderRemovalTest, HidingFlipsOnlyTheFlagAndReportsRealChanges) {
    SharedFolderCatalogFile file;
    auto top = member("b1000000-0000-4000-8000-000000000001", "Trip", removalZone);
    auto sub = member("b1000000-0000-4000-8000-000000000002", "Trip/Day 1", removalZone);
    sub.dismissed = false;
    // Not the top of its tree: it lends no name.
    auto other = member("b2000000-0000-4000-8000-000000000002", "Other", removalOtherZone);
    file.folders = {top, sub, other};
    install(file);
    struct Step {
        bool hidden;
        std::set<std::string> keys;
        std::string line;  // empty: nothing changes
    };
    const std::vector<Step> steps = {
        {true, {removalZone}, "📱 Sidebar: “Trip” tolta dalla sidebar (2 cartelle) — niente e' stato cancellato"},
        {true, {removalZone}, ""},
        {true, {"shared-unknown"}, ""},
        {false, {removalZone}, "📱 Sidebar: “Trip” rimessa nella sidebar (2 cartelle)"},
        {false, {removalZone}, ""},
    };
    int expectedNotices = 0;
    for (const auto& step : steps) {
        capture();
        service->setDismissed(step.hidden, step.keys);
        time.runUntilIdle();
        const std::string out = logged();
        if (step.line.empty()) {
            EXPECT_EQ(out.find("📱 Sidebar: "), std::string::npos) << step.hidden;
        } else {
            EXPECT_NE(out.find(step.line), std::string::npos) << out;
            ++expectedNotices;
        }
        EXPECT_EQ(notices, expectedNotices);
        const auto rows = service->sidebarFolders(false);
        EXPECT_EQ(rows.size(), step.hidden ? 1u : 2u);
    }
    // Shown again means absent, not false; the folders never moved.
    for (const auto& e : service->snapshot()) EXPECT_FALSE(e.dismissed) << e.directoryName;
    EXPECT_TRUE(fs::exists(shared / "Trip/Day 1"));
    // Only tree tops name the change; the count of keys does otherwise.
    capture();
    service->setDismissed(true, {removalOtherZone, "shared-unknown"});
    time.runUntilIdle();
    EXPECT_NE(logged().find("📱 Sidebar: 2 alberi tolta dalla sidebar (1 cartelle)"), std::string::npos);
}

TEST_F(SharedFolderRemovalTest, SidebarListsOneRowPerTreeWithDeviceGroupsAndLibraries) {
    SharedFolderCatalogFile file;
    auto sub = member("b1000000-0000-4000-8000-000000000002", "Beach/Day 1", removalZone);
    auto top = member("b1000000-0000-4000-8000-000000000001", "Beach", removalZone);
    auto alpha = member("b2000000-0000-4000-8000-000000000001", "alpha", removalOtherZone);
    const auto device = [](const std::string& id, const std::string& path, const std::string& devicePath) {
        auto e = entry(id, path, true);
        e.deviceID.reset();
        e.devicePath = devicePath;
        e.displayPath = path;
        e.displayName = fs::path(path).filename().string();
        e.deviceDirectory = "Laptop";
        return e;
    };
    const std::string rootA = "fennelcot://D1000000-0000-4000-8000-000000000001";
    const std::string rootB = "fennelcot://D2000000-0000-4000-8000-000000000001";
    auto photos = device("d1000000-0000-4000-8000-000000000001", "Photos", rootA);
    photos.isFavorite = true;
    auto photosSub = device("d1000000-0000-4000-8000-000000000002", "Photos/2024", rootA + "/2024");
    auto scans = device("d2000000-0000-4000-8000-000000000001", "Scans", rootB);
    scans.isFavorite = true;
    auto hidden = device("d3000000-0000-4000-8000-000000000001", "Hidden", "fennelcot://D3000000-0000-4000-8000-000000000001");
    hidden.dismissed = true;
    // Two library folders of one Zelko device, 3 of 4 previews in hand.
    const auto library = [&](const std::string& id, const std::string& path, std::optional<int> declared) {
        auto e = entry(id, path, true);
        e.deviceID = "ZELKO-DEVICE";
        e.libraryID = "lib";
        e.libraryName = "Family";
        e.deviceName = "Zelko — Studio";
        e.deviceDirectory = "Zelko — Family";
        e.declaredPhotoCount = declared;
        e.isFavorite = true;
        return e;
    };
    auto libA = library("e1000000-0000-4000-8000-000000000001", "L/A", 10);
    auto libB = library("e1000000-0000-4000-8000-000000000002", "L/B", std::nullopt);
    libA.assets["F0000000-0000-4000-8000-000000000001"] = photo("1.jpg", "1.jpg", true);
    libA.assets["F0000000-0000-4000-8000-000000000002"] = photo("2.jpg", "2.jpg", true);
    libB.assets["F0000000-0000-4000-8000-000000000003"] = photo("3.jpg", "3.jpg", true);
    libB.assets["F0000000-0000-4000-8000-000000000004"] = photo("4.jpg", "4.jpg", false);
    file.folders = {sub, top, alpha, photosSub, photos, scans, hidden, libA, libB};
    install(file);

    std::vector<std::string> shared, devices;
    for (const auto& e : service->sidebarFolders(false)) shared.push_back(e.displayName);
    for (const auto& e : service->sidebarFolders(true)) devices.push_back(e.displayName);
    EXPECT_EQ(shared, (std::vector<std::string>{"alpha", "Beach"}));
    // One row per tree: the library's device is one tree, its first path wins.
    EXPECT_EQ(devices, (std::vector<std::string>{"L/A", "Photos", "Scans"}));

    const auto libraries = service->zelkoLibraries();
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].name, "Family");
    EXPECT_EQ(libraries[0].machineName, "Studio");
    EXPECT_EQ(libraries[0].folders.size(), 2u);
    EXPECT_EQ(libraries[0].readyCount, 3);
    EXPECT_EQ(libraries[0].totalCount, 4);
    EXPECT_EQ(libraries[0].declaredPhotoCount, 10);
    EXPECT_FALSE(libraries[0].declaredBytes);
    EXPECT_EQ(libraries[0].directoryURL.path(), (data / "From My Devices/Zelko — Family/L").string());

    // Favourites group by device, without the Zelko device's; the hidden
    // folder of another device is in no group.
    const auto favourites = service->deviceFavorites();
    ASSERT_EQ(favourites.size(), 2u);
    for (const auto& group : favourites) ASSERT_EQ(group.folders.size(), 1u);
    EXPECT_EQ(favourites[0].name, "Photos");
    EXPECT_EQ(favourites[1].name, "Scans");
}

TEST(SharedFolderZelkoDirectory, TakesTheFoldersCommonFirstComponent) {
    struct Case {
        std::vector<std::string> directories;
        std::string expected;  // below "From My Devices"
    };
    const std::vector<Case> cases = {
        {{"L/A", "L/B"}, "Device/L"},
        {{"X/A", "Y/B"}, "Device"},
        {{"X"}, "Device/X"},
        {{""}, "Device"},
    };
    for (const auto& c : cases) {
        std::vector<SharedFolderEntry> folders;
        for (const auto& directory : c.directories) {
            SharedFolderEntry e;
            e.deviceID = "DEV";
            e.deviceDirectory = "Device";
            e.directoryName = directory;
            folders.push_back(e);
        }
        const auto url = SharedFolderParticipantService::zelkoLibraryDirectory(folders);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), SharedFolderParticipantService::devicesFolderURL()
                                   .appendingPathComponent(c.expected, true)
                                   .path())
            << c.directories.front();
    }
    EXPECT_FALSE(SharedFolderParticipantService::zelkoLibraryDirectory({SharedFolderEntry{}}));
}

// Trees shown for the first time open in the browser only when nothing is
// open, and then only the first of them; the rest are logged as ready.
TEST(SharedFolderSurfacedTrees, OpenTheFirstTreeOnlyWhenNothingIsOpen) {
    platform::testing::TestTimeScope time;
    std::optional<platform::URL> current;
    std::vector<std::string> calls;
    SharedFolderParticipantService::SurfacedTreeBrowser browser;
    browser.currentDirectory = [&] { return current; };
    browser.clearSearch = [&] { calls.push_back("clearSearch"); };
    browser.clearCatalogTypeSelection = [&] { calls.push_back("clearTypes"); };
    browser.navigateTo = [&](const platform::URL& url) {
        calls.push_back("open " + url.path());
        current = url;
    };
    const auto trip = platform::URL::fileURL("/d/Shared/Trip", true);
    const auto camera = platform::URL::fileURL("/d/From My Devices/Phone/Camera", true);
    const std::vector<quillmarsh::TreeToSurface> trees = {{trip, trip, "Trip", false},
                                                          {camera, camera, "Camera", true}};
    ::testing::internal::CaptureStdout();
    SharedFolderParticipantService::openSurfacedTrees(trees, browser);
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, (std::vector<std::string>{"clearSearch", "clearTypes", "open /d/Shared/Trip"}));
    EXPECT_NE(out.find("🤝 Condivise: apro “Trip” → /d/Shared/Trip (non c'era niente aperto)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("📱 Dal dispositivo: “Camera” pronta → /d/From My Devices/Phone/Camera — NON la apro: "
                       "l'utente sta in “Trip”"),
              std::string::npos)
        << out;

    // With a folder open nothing is opened.
    calls.clear();
    current = platform::URL::fileURL("/home/ann/Pictures", true);
    ::testing::internal::CaptureStdout();
    SharedFolderParticipantService::openSurfacedTrees({trees[0]}, browser);
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(out.find("— NON la apro: l'utente sta in “Pictures”"), std::string::npos) << out;
}

}  // namespace
