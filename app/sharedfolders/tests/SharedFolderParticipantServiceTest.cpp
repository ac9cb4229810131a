#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::SharedFolderInstalls;
using quillmarsh::SharedFolderParticipantService;
using platform::URL;

using quillmarsh::sharedfolderstesting::ScopedVariable;

TEST(SharedFolderMirroredURL, AnswersForTheTreesWhereverTheDataFolderIsNow) {
    SharedFolderParticipantService service;
    ScopedVariable dataHome("XDG_DATA_HOME", "/tmp/qm-data-a");
    ScopedVariable home("HOME", "/tmp/qm-home");
    struct Case {
        std::string path;
        bool mirrored;
    };
    const std::string base = "/tmp/qm-data-a/Mossgardener/";
    const std::vector<Case> cases = {
        {base + "Shared", true},
        {base + "Shared/", true},
        {base + "Shared/Trip/IMG_0001.jpg", true},
        {base + "From My Devices", true},
        {base + "From My Devices/Phone/a.heic", true},
        {base + "Shared/../sync/a.jpg", false},
        {base + "sync/../Shared/a.jpg", true},
        {base + "./Shared//Trip/a.jpg", true},
        {base + "SharedX/a.jpg", false},
        {base + "Share", false},
        {base + "From My Devices2/a.jpg", false},
        {base + "sync/Shared/a.jpg", false},
        {base + "SharedWithMe/Trip/a.jpg", true},
        {base + "FromMyDevices", true},
        {base + "shared/a.jpg", false},
        {base + "sync", false},
        {"/tmp/qm-data-b/Mossgardener/Shared/a.jpg", false},
        {"/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service.isMirroredURL(URL::fileURL(c.path)), c.mirrored) << c.path;
    }
    // The trees follow the data folder when its variable changes.
    dataHome.set("/tmp/qm-data-b");
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL("/tmp/qm-data-b/Mossgardener/Shared/a.jpg")));
    EXPECT_FALSE(service.isMirroredURL(URL::fileURL(base + "Shared/a.jpg")));
    // Without it, below the home folder's ".local/share".
    dataHome.set(nullptr);
    const std::string local = quillmarsh::SharedFolderParticipantService::sharedFolderURL().path();
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL(local + "/a.jpg"))) << local;
    EXPECT_FALSE(service.isMirroredURL(URL::fileURL("/tmp/qm-data-b/Mossgardener/Shared/a.jpg")));
    dataHome.set("relative/ignored");
    EXPECT_TRUE(service.isMirroredURL(URL::fileURL(local + "/a.jpg")));
}



// The one-pass scan against the URL's own standardising: every piece that
// standardising removes, at each offset across the scan's 8-byte steps.
TEST(SharedFolderPathScan, FindsWhatStandardizingWouldChangeAtEveryOffset) {
    using quillmarsh::SharedFolderPaths;
    const std::vector<std::string> pieces = {
        "/./", "/../", "//", "/.", "/..", "/.hidden/", "/..x/", "/.../", "/x./", "/a.b/", "/\xC3\xA9/", "/",
    };
    for (const auto& piece : pieces) {
        for (std::size_t offset = 0; offset < 20; ++offset) {
            for (const std::string tail : {"", "IMG_0001.jpg", "a/b/c.heic"}) {
                const std::string path = "/" + std::string(offset, 'a') + piece + tail;
                const URL url = URL::fileURL(path);
                const std::string slow = url.standardized().path();
                const std::string trimmed = slow.size() > 1 && slow.back() == '/' ? slow.substr(0, slow.size() - 1) : slow;
                const std::string_view raw = url.filePath();
                const auto scanned = SharedFolderPaths::scan(raw);
                EXPECT_EQ(scanned.standardized, trimmed == raw) << path << " → " << slow;
                EXPECT_EQ(scanned.nonASCII, piece.find('\xC3') != std::string::npos) << path;
            }
        }
    }
    EXPECT_FALSE(SharedFolderPaths::scan("").standardized);
    EXPECT_FALSE(SharedFolderPaths::scan("relative/a.jpg").standardized);
    EXPECT_TRUE(SharedFolderPaths::scan("/").standardized);
}


namespace fs = std::filesystem;
using quillmarsh::SharedFolderAssetEntry;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderEntry;

class SharedFolderServiceTest : public quillmarsh::sharedfolderstesting::SharedFolderCatalogFixture {};

TEST_F(SharedFolderServiceTest, LoadsTheCatalogueOnceAndSavesWhatItHolds) {
    SharedFolderCatalogFile file;
    file.version = 2;
    file.folders = {entry("a0000000-0000-4000-8000-000000000001", "Trip")};
    writeCatalog(file);
    SharedFolderParticipantService service;
    capture();
    load(service);
    EXPECT_NE(logged().find("🤝 Condivise: 1 cartelle nel catalogo locale"), std::string::npos);
    ASSERT_EQ(service.snapshot().size(), 1u);
    EXPECT_EQ(service.snapshot()[0].localURL.path(), (shared / "Trip").string());
    const auto generation = service.snapshotGeneration();
    // A second load reads nothing: a changed file is not seen.
    fs::remove(shared / "index.json");
    load(service);
    EXPECT_EQ(service.snapshot().size(), 1u);
    service.work().sync([&] { service.saveCatalog(); });
    EXPECT_GT(service.snapshotGeneration(), generation);
    const auto saved = SharedFolderCatalogFile::decode(*platform::FileSystem::readUTF8(shared / "index.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->version, 2);
    EXPECT_EQ(saved->folders.size(), 1u);
}

TEST_F(SharedFolderServiceTest, AnUndecodableCatalogueStaysInPlaceUntilTheNextSaveReplacesIt) {
    fs::create_directories(shared);
    const std::string damaged = R"({"version": 1, "folders": [{"folderID": "x"}]})";
    std::ofstream(shared / "index.json") << damaged;
    SharedFolderParticipantService service;
    capture();
    load(service);
    const std::string out = logged();
    const std::string line = "🤝 Condivise: catalogo illeggibile — riparto da zero (";
    ASSERT_NE(out.find(line), std::string::npos);
    const auto close = out.find(')', out.find(line) + line.size());
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(out.substr(close, 2), ")\n");  // nothing follows the reason
    EXPECT_TRUE(service.snapshot().empty());
    EXPECT_EQ(*platform::FileSystem::readUTF8(shared / "index.json"), damaged);
    EXPECT_FALSE(fs::exists(shared / "index.json.bad"));
    service.work().sync([&] { service.saveCatalog(); });
    EXPECT_FALSE(fs::exists(shared / "index.json.bad"));
    EXPECT_TRUE(SharedFolderCatalogFile::decode(*platform::FileSystem::readUTF8(shared / "index.json")));
}

TEST_F(SharedFolderServiceTest, ACatalogueThatCannotBeReadAsAFileStopsTheLoadSilently) {
    fs::create_directories(shared / "index.json");  // a folder: no file to read
    SharedFolderParticipantService service;
    capture();
    load(service);
    EXPECT_EQ(logged().find("catalogo"), std::string::npos);
    EXPECT_TRUE(service.snapshot().empty());
}

TEST_F(SharedFolderServiceTest, RenamesLegacyRootsOnlyWhenTheNewOneIsAbsent) {
    fs::create_directories(data / "SharedWithMe/Trip");
    fs::create_directories(data / "FromMyDevices/Phone");
    fs::create_directories(data / "From My Devices");
    SharedFolderParticipantService service;
    capture();
    load(service);
    EXPECT_NE(logged().find("🤝 Condivise: “SharedWithMe” rinominata in “Shared”"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(shared / "Trip"));
    EXPECT_FALSE(fs::exists(data / "SharedWithMe"));
    EXPECT_TRUE(fs::is_directory(data / "FromMyDevices/Phone"));  // both exist: neither moves
    EXPECT_TRUE(service.isMirroredURL(at("FromMyDevices/Phone/a.jpg")));
}

TEST_F(SharedFolderServiceTest, PrunesStagedFilesOlderThanAWeek) {
    platform::testing::TestTimeScope time;
    fs::create_directories(shared / ".incoming");
    const auto stamp = [&](const char* name, double daysAgo) {
        const fs::path path = shared / ".incoming" / name;
        std::ofstream(path) << "x";
        const double t = platform::Date::now().unixTime() - daysAgo * 86400.0;
        const timespec times[2] = {{time_t(t), 0}, {time_t(t), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    stamp("old", 8);
    stamp("recent", 6);
    SharedFolderParticipantService service;
    load(service);
    EXPECT_FALSE(fs::exists(shared / ".incoming/old"));
    EXPECT_TRUE(fs::exists(shared / ".incoming/recent"));
}

TEST_F(SharedFolderServiceTest, LookupsFollowTheCatalogueRules) {
    SharedFolderCatalogFile file;
    auto outer = entry("b0000000-0000-4000-8000-000000000001", "Trip");
    outer.assets["B0000000-0000-4000-8000-0000000000A1"] = photo("IMG_1.CR3", "IMG_1.heic", true);
    outer.assets["B0000000-0000-4000-8000-0000000000A2"] = photo("IMG_2.JPG", "IMG_2.JPG", false);
    outer.assets["B0000000-0000-4000-8000-0000000000A3"] = photo("x.jpg", "", false);
    auto nested = entry("b0000000-0000-4000-8000-000000000002", "Trip/Day 1");
    nested.assets["B0000000-0000-4000-8000-0000000000B1"] =
        photo("orig.tif", "orig.tif", true, "original");
    auto twin = entry("b0000000-0000-4000-8000-000000000003", "Trip");  // same folder, later
    twin.assets["B0000000-0000-4000-8000-0000000000A1"] = photo("IMG_1.CR3", "Later.heic", true);
    twin.zoneName = outer.zoneName;
    twin.displayName = "Second";
    // Two device folders, one inside the other by their device directories:
    // the longer directory name in characters wins, "abc" over "éé" (four bytes).
    auto accented = entry("b0000000-0000-4000-8000-000000000004", "\u00E9\u00E9", true);
    accented.deviceDirectory = "Mac";
    auto inner = entry("b0000000-0000-4000-8000-000000000005", "abc", true);
    inner.deviceDirectory = "Mac/\u00E9\u00E9";
    file.folders = {outer, nested, twin, accented, inner};
    writeCatalog(file);
    SharedFolderParticipantService service;
    load(service);

    EXPECT_EQ(service.entry(at("Shared/Trip/Day 1/a.jpg"))->folderID, nested.folderID);
    EXPECT_EQ(service.entry(at("Shared/Trip/a.jpg"))->folderID, outer.folderID);
    EXPECT_FALSE(service.entry(at("Shared")));
    EXPECT_FALSE(service.entry(at("Shared/Tripod/a.jpg")));
    EXPECT_FALSE(service.entry(at("SharedWithMe/Trip/a.jpg")));
    EXPECT_EQ(service.entry(at("From My Devices/Mac/\u00E9\u00E9/abc/a.jpg"))->folderID,
              inner.folderID);
    EXPECT_EQ(service.entry(at("From My Devices/Mac/\u00E9\u00E9/a.jpg"))->folderID,
              accented.folderID);

    EXPECT_EQ(service.assetEntry(at("Shared/Trip/IMG_1.heic")),
              platform::UUID::parse("B0000000-0000-4000-8000-0000000000A1"));
    EXPECT_FALSE(service.assetEntry(at("Shared/Trip/img_1.heic")));  // case counts
    EXPECT_FALSE(service.assetEntry(URL::fileURL("/elsewhere/Trip/IMG_1.heic")));

    const auto pending = service.pendingFiles(at("Shared/Trip"));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].fileName, "IMG_2.JPG");
    EXPECT_TRUE(service.pendingFiles(at("Shared/Trip/Other")).empty());

    const auto shown = service.presentations(at("Shared/Trip"));
    EXPECT_TRUE(shown.contains("img_1.heic"));
    EXPECT_TRUE(shown.at("img_2.jpg").isPlaceholder);
    EXPECT_TRUE(shown.at("img_1.heic").isPreviewOnly);
    EXPECT_FALSE(service.presentations(at("Shared/Trip/Day 1")).at("orig.tif").isPreviewOnly);

    const auto urls = service.mirroredFileURLs(
        {*platform::UUID::parse("B0000000-0000-4000-8000-0000000000A2"),
         *platform::UUID::parse("b0000000-0000-4000-8000-0000000000a1"), platform::UUID::random()});
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_FALSE(urls[0]);
    EXPECT_EQ(urls[1]->path(), (shared / "Trip/Later.heic").string());  // the later entry wins
    EXPECT_FALSE(urls[2]);

    const auto holder = *platform::UUID::parse("B0000000-0000-4000-8000-0000000000A1");
    EXPECT_EQ(service.entry(holder)->folderID, outer.folderID);  // the first entry
    EXPECT_TRUE(service.knowsAsset(holder));
    EXPECT_EQ(service.displayName(outer.zoneName), "Trip");
    EXPECT_FALSE(service.displayName("nobody"));
    service.work().sync([&] {
        const auto located = service.locateAsset(holder);
        ASSERT_TRUE(located);
        EXPECT_EQ(located->first, 0u);
    });
    EXPECT_EQ(service.snapshot()[0].assetCount, 3u);
    EXPECT_EQ(service.snapshot()[0].downloadedPreviewCount, 1u);
}

TEST_F(SharedFolderServiceTest, StartRegistersReadOnlyCopiesAndAnnouncesOnTheMainQueue) {
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    file.folders = {entry("c0000000-0000-4000-8000-000000000001", "ReadOnly"),
                    entry("c0000000-0000-4000-8000-000000000002", "Phone", true)};
    writeCatalog(file);
    SharedFolderParticipantService service;
    int changes = 0;
    auto observer = platform::NotificationCenter::defaultCenter().observe<quillmarsh::SharedFoldersChanged>(
        [&](const quillmarsh::SharedFoldersChanged&) { ++changes; });
    service.start();
    service.work().sync([] {});
    EXPECT_EQ(changes, 0);  // not before the main queue runs
    time.runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(quillmarsh::XMPWriteGuard::isReadOnly(at("Shared/ReadOnly/a.xmp")));
    EXPECT_FALSE(quillmarsh::XMPWriteGuard::isReadOnly(at("From My Devices/Phone/a.xmp")));
}

// The first start over a catalogue names placeholders after the owner's
// files and adopts originals already in place, once.
TEST_F(SharedFolderServiceTest, TheFirstStartAlignsLocalNamesWithTheOriginalsOnce) {
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto trip = entry("c1000000-0000-4000-8000-000000000001", "Trip");
    trip.assets = {{"A1", photo("DSC_7.JPG", "DSC_7.heic", true, "proxy")},
                   {"A2", photo("IMG_0001.CR2", "IMG_0001.heic", true, "proxy")},
                   {"A3", photo("A.tif", "A.heic", true, "thumb")},
                   {"A4", photo("B.jpg", "B-1.jpg", true, "original")},
                   {"A5", photo("DSC_8.JPG", "dsc_8.jpg", true, "proxy")},
                   {"A6", photo("E.png", "E.heic", false)}};
    file.folders = {trip};
    writeCatalog(file);
    const fs::path folder = shared / "Trip";
    fs::create_directories(folder);
    for (const char* name : {"DSC_7.heic", "IMG_0001.heic", "A.heic", "A.tif", "B-1.jpg", "dsc_8.jpg"})
        std::ofstream(folder / name) << name;
    std::vector<std::string> calls;
    SharedFolderInstalls::Ports ports;
    ports.invalidateCache = [&](const platform::URL& url, bool) { calls.push_back("invalidate " + url.lastPathComponent()); };
    ports.carryOverHistory = [&](const platform::URL& from, const platform::URL& to) {
        calls.push_back("carry " + from.lastPathComponent() + " " + to.lastPathComponent());
    };
    ports.stopMonitoring = [&](const platform::URL& url) { calls.push_back("unwatch " + url.lastPathComponent()); };
    ports.rekeyCache = [&](const platform::URL& from, const platform::URL& to) {
        calls.push_back("rekey " + from.lastPathComponent() + " " + to.lastPathComponent());
    };
    std::optional<SharedFolderParticipantService> service(std::in_place);
    service->setInstallPorts(ports);
    capture();
    service->start();
    service->work().sync([] {});
    time.runUntilIdle();
    const std::string out = logged();

    EXPECT_NE(out.find("🤝 Condivise: nomi allineati agli originali — 2 segnaposto rinominati, 1 originali gia' scesi adottati"),
              std::string::npos)
        << out;
    EXPECT_EQ(calls, (std::vector<std::string>{"rekey DSC_7.heic DSC_7.JPG", "carry DSC_7.heic DSC_7.JPG",
                                               "unwatch DSC_7.heic", "carry A.heic A.tif", "invalidate A.heic"}));
    EXPECT_TRUE(fs::exists(folder / "DSC_7.JPG"));
    EXPECT_FALSE(fs::exists(folder / "DSC_7.heic"));
    EXPECT_FALSE(fs::exists(folder / "A.heic"));
    EXPECT_TRUE(fs::exists(folder / "IMG_0001.heic"));
    EXPECT_TRUE(fs::exists(folder / "B-1.jpg"));
    const auto saved = SharedFolderCatalogFile::decode(*platform::FileSystem::readUTF8(shared / "index.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->localNamesAligned, true);
    const auto& assets = saved->folders.at(0).assets;
    EXPECT_EQ(assets.at("A1").localName, "DSC_7.JPG");
    EXPECT_EQ(assets.at("A2").localName, "IMG_0001.heic");
    EXPECT_EQ(assets.at("A3").localName, "A.tif");
    EXPECT_EQ(assets.at("A3").localSource, std::optional<std::string>("original"));
    EXPECT_EQ(assets.at("A4").localName, "B-1.jpg");
    EXPECT_EQ(assets.at("A5").localName, "dsc_8.jpg");
    EXPECT_EQ(assets.at("A6").localName, "E.png");  // no file yet: only the name follows

    // A later start leaves names alone.
    service.reset();
    std::ofstream(folder / "F.heic") << "F";
    auto later = *saved;
    later.folders[0].assets["A7"] = photo("F.jpg", "F.heic", true, "proxy");
    writeCatalog(later);
    calls.clear();
    service.emplace();
    service->setInstallPorts(ports);
    service->start();
    service->work().sync([] {});
    time.runUntilIdle();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::exists(folder / "F.heic"));
}

TEST_F(SharedFolderServiceTest, WritesMarkersOnlyInsideTheMirroredTree) {
    SharedFolderParticipantService service;
    load(service);
    auto inside = entry("d0000000-0000-4000-8000-000000000001", "Trip");
    inside.ownerDisplayName = "Ann";
    fs::create_directories(shared / "Trip");
    // A name taken from a damaged catalogue that climbs out of the tree.
    auto escaping = entry("d0000000-0000-4000-8000-000000000002", "..");
    auto deep = entry("d0000000-0000-4000-8000-000000000003", "Trip/../../sync");
    fs::create_directories(data / "sync");
    capture();
    service.work().sync([&] {
        service.writeMarker(inside);
        service.writeMarker(escaping);
        service.writeMarker(deep);
    });
    EXPECT_EQ(logged(), "") << "a marker that is not written is not logged";
    EXPECT_TRUE(fs::exists(shared / "Trip/.bt-shared-folder.json"));
    EXPECT_FALSE(fs::exists(data / ".bt-shared-folder.json"));
    EXPECT_FALSE(fs::exists(data / "sync/.bt-shared-folder.json"));
    EXPECT_FALSE(SharedFolderParticipantService::localFolderIsInsideRoot(escaping));
    EXPECT_TRUE(SharedFolderParticipantService::localFolderIsInsideRoot(inside));
}

// Places a damaged catalogue names outside the trees (folders climbing out,
// a file name climbing out, a sidecar redirected out): no step writes, makes
// or moves anything there, and the refusals write no line.
TEST_F(SharedFolderServiceTest, ADamagedCatalogueGetsNothingWrittenMadeOrMovedOutsideTheTrees) {
    const auto id = [](char c) {
        return std::string(1, c) + "2000000-0000-4000-8000-000000000001";
    };
    const auto key = [&](char c) { return platform::Text::uppercased(id(c)); };
    SharedFolderCatalogFile file;
    auto climbing = entry(id('a'), "..");
    climbing.assets = {{key('1'), photo("escape.jpg", "escape.jpg", false)}};
    auto trip = entry(id('b'), "Trip");
    trip.assets = {{key('2'), photo("up.jpg", "../up.jpg", false)},
                   {key('3'), photo("kept.jpg", "kept.jpg", false)}};
    auto root = entry(id('c'), "../out");
    root.displayPath = "Root";
    auto member = entry(id('d'), "../sync");
    member.zoneName = root.zoneName;
    member.displayPath = "Root/Sub";
    auto device = entry(id('e'), "../sync", true);
    auto library = entry(id('f'), "../sync", true);
    library.deviceID = "ZELKO";
    library.libraryID = "LIB";
    library.displayPath = "Lib/Album";
    file.folders = {climbing, trip, root, member, device, library};
    writeCatalog(file);
    fs::create_directories(data / "sync");
    std::ofstream(data / "sync/keep.txt") << "keep";
    SharedFolderParticipantService service;
    quillmarsh::sharedfolderstesting::useQuietPorts(service);
    load(service);
    const auto stage = [](const std::string& k, quillmarsh::IncomingBytesKind kind) {
        const auto url =
            quillmarsh::SharedFolderIntake::setAsideURL(*platform::UUID::parse(k), kind);
        fs::create_directories(fs::path(url.path()).parent_path());
        std::ofstream(url.path()) << "bytes";
        return url;
    };
    const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    librarykit::BTFolderRecord child;
    child.id = *platform::UUID::parse(id('g'));
    child.displayName = "New";
    child.displayPath = "Root/New";
    child.rootName = "Root";
    capture();
    std::vector<platform::URL> staged;
    service.work().sync([&] {
        for (const char p : {'1', '2'}) {
            staged.push_back(stage(key(p), quillmarsh::IncomingBytesKind::proxy));
            EXPECT_FALSE(service.intake().installReceivedBytes(
                *platform::UUID::parse(key(p)), staged.back(), quillmarsh::IncomingBytesKind::proxy,
                std::nullopt));
            service.installs().installSidecarText(text, *platform::UUID::parse(key(p)),
                                                  std::nullopt);
        }
        quillmarsh::XMPSidecarRedirect::setResolve(
            [&](const URL&) { return std::optional(URL::fileURL((data / "kept.xmp").string())); });
        service.installs().installSidecarText(text, *platform::UUID::parse(key('3')), std::nullopt);
        quillmarsh::XMPSidecarRedirect::setResolve(nullptr);
        service.intake().applyFolderRecord(child, {root.zoneName, root.ownerName}, std::nullopt);
        service.placement().arrangeTree(root.zoneName);
        service.placement().alignDeviceDirectories();
        service.placement().alignZelkoLibraryLayout();
    });
    for (const auto& url : staged) EXPECT_FALSE(fs::exists(url.path())) << url.path();
    const auto names = [](const fs::path& folder) {
        std::set<std::string> found;
        for (const auto& item : fs::directory_iterator(folder))
            found.insert(item.path().filename());
        return found;
    };
    EXPECT_EQ(names(data), (std::set<std::string>{"Shared", "sync"}));
    EXPECT_EQ(names(data / "sync"), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(names(shared), (std::set<std::string>{".incoming", "Trip", "index.json"}));
    // A new folder is announced whether or not its directory could be made.
    EXPECT_EQ(logged(),
              "🤝 Condivise: nuova cartella “New” da _owner (nome ancora sconosciuto) → " +
                  (shared / "../out/New").string() + "\n")
        << "a refusal is not logged";
}

TEST_F(SharedFolderServiceTest, OpeningAnIncompleteDeviceFolderAsksForOneReread) {
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto partial = entry("e0000000-0000-4000-8000-000000000001", "Partial", true);
    partial.declaredPhotoCount = 10;
    for (int i = 0; i < 3; ++i)
        partial.assets["E0000000-0000-4000-8000-00000000000" + std::to_string(i)] = photo("a", "a", true);
    auto complete = partial;
    complete.folderID = *platform::UUID::parse("e0000000-0000-4000-8000-000000000002");
    complete.directoryName = "Complete";
    complete.declaredPhotoCount = 3;
    auto undeclared = complete;
    undeclared.folderID = *platform::UUID::parse("e0000000-0000-4000-8000-000000000003");
    undeclared.directoryName = "Undeclared";
    undeclared.declaredPhotoCount.reset();
    auto empty = entry("e0000000-0000-4000-8000-000000000004", "Empty", true);
    auto hidden = entry("e0000000-0000-4000-8000-000000000005", "Hidden", true);
    hidden.dismissed = true;
    auto sharedEmpty = entry("e0000000-0000-4000-8000-000000000006", "SharedEmpty");
    file.folders = {partial, complete, undeclared, empty, hidden, sharedEmpty};
    writeCatalog(file);
    SharedFolderParticipantService service;
    load(service);
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> asked;
    SharedFolderParticipantService::Hooks hooks;
    hooks.refetchDeviceFolder = [&](platform::UUID id, std::string reason, platform::QoS) {
        std::lock_guard guard(lock);
        asked.emplace_back(id.string(), reason);
    };
    service.setHooks(hooks);
    for (const char* name : {"Partial", "Complete", "Undeclared", "Empty", "Hidden"})
        service.folderOpening(at(std::string("From My Devices/") + name));
    service.folderOpening(at("Shared/SharedEmpty"));
    service.folderOpening(at("From My Devices/Partial"));
    time.runUntilIdle();
    std::lock_guard guard(lock);
    std::multiset<std::string> ids;
    for (const auto& [id, reason] : asked) {
        ids.insert(id);
        EXPECT_EQ(reason, "cartella aperta");
    }
    EXPECT_EQ(ids, (std::multiset<std::string>{partial.folderID.string(), partial.folderID.string(),
                                               empty.folderID.string()}));
}


TEST_F(SharedFolderServiceTest, AnAcceptedInvitationNamesTheOwnerAndCountsTheZoneAsReread) {
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto trip = entry("f0000000-0000-4000-8000-000000000001", "Trip");
    file.folders = {trip};
    writeCatalog(file);
    fs::create_directories(shared / "Trip");
    SharedFolderParticipantService service;
    // No container: the zone cannot be read, and says so.
    service.setCloudPorts({});
    capture();
    service.acceptedInvitation({trip.zoneName, "_ann"}, std::string("Ann"));
    service.acceptedInvitation({"shared-other", "_ann"}, std::string());
    time.runUntilIdle();
    const std::string out = logged();
    EXPECT_NE(out.find("🤝 Condivise: " + trip.zoneName + " e' condivisa da Ann"), std::string::npos);
    EXPECT_EQ(out.find("shared-other e' condivisa"), std::string::npos);
    for (const std::string& zone : {trip.zoneName, std::string("shared-other")})
        EXPECT_NE(out.find("🤝 Condivise: " + zone + " non riletta — nessun container CloudKit"), std::string::npos)
            << zone;
    EXPECT_EQ(service.snapshot()[0].ownerDisplayName, "Ann");
    const auto marker = *platform::FileSystem::readUTF8(shared / "Trip/.bt-shared-folder.json");
    EXPECT_NE(marker.find("\"ownerDisplayName\": \"Ann\""), std::string::npos);
    service.work().sync([&] {
        EXPECT_EQ(service.ownerName(trip.zoneName), "Ann");
        EXPECT_FALSE(service.ownerName("shared-other"));
        EXPECT_EQ(service.resyncedZones(), (std::set<std::string>{trip.zoneName, "shared-other"}));
    });
}

}  // namespace
