/*
 * Runs the library scanner on real files in a scratch folder, with an SQLite store on disk and a
 * mount table held in a string, and checks the delta that comes back. A typical test writes files,
 * scans them, passes the delta to keep so that its rows become the stored state, then changes
 * something and scans again. The scanner's ports are lambdas over fixture members, so a test can
 * count image reads, alter the thumbnail cache or unmount a card in the middle of a scan. Later
 * tests turn to store errors, cancellation and a scanner released while its scan is queued.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using librarykit::BTSyncStoreLite;
using ScannerRow = BTSyncStoreLite::AssetRow;

// Files written by the helper share this modification second, so rewriting one with other text
// leaves its date as it was unless a nanosecond offset is given.
constexpr std::int64_t scannerBaseSecond = 1'700'000'000;

// The temporary stream is closed at the end of its statement, before the times are set. The order
// matters, since writing moves the modification time to the present.
void writeScannerFile(const fs::path& file, const std::string& bytes, long nanoseconds = 0) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    // The first element is the access time and the second the modification time; the offset goes
    // to the second one.
    const timespec times[2] = {{scannerBaseSecond, 0}, {scannerBaseSecond, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// UUID strings have one fixed length, so packets for different identifiers have the same size. The
// sidecar test needs this to change a text without changing the file size.
std::string scannerPacket(const platform::UUID& id) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" "
           "bt:AssetID=\"" +
           id.string() + "\"/></rdf:RDF></x:xmpmeta>";
}

// Keeps the order of the paths, which matters to tests where the first of several equal files
// claims a stored row.
std::vector<ImageFile> scannerFiles(const std::vector<fs::path>& paths) {
    std::vector<ImageFile> files;
    for (const auto& p : paths) {
        ImageFile f;
        f.id = p.string();
        f.url = platform::URL::fileURL(p.string());
        files.push_back(f);
    }
    return files;
}

// A folder below /mnt, which the scanner treats as an external volume's
// mount point; removed with the fixture.
struct ScannerMountPoint {
    // The random name keeps mount points of parallel runs apart. Creating it needs write access to
    // /mnt; without that the constructor throws and the test fails.
    fs::path path = fs::path("/mnt") / ("qm-scan-" + platform::UUID::random().string());
    ScannerMountPoint() { fs::create_directories(path); }
    ~ScannerMountPoint() {
        // The error_code overload reports failure without throwing, as an exception must not leave
        // a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

class LibraryScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Links in the scratch path are resolved up front, because the tests compare paths with
        // the resolved ones the scanner reports.
        dir = fs::canonical(platform::testing::makeScratchFolder("scanner"));
        auto opened = BTSyncStoreLite::open(dir / "library.sqlite", "test.scanner.sqlite",
                                            BTSyncStoreLite::Environment::production);
        ASSERT_TRUE(opened);
        database = std::shared_ptr<BTSyncStoreLite>(std::move(*opened));
        // The scanner's store and the test share one database, so rows written by keep or by hand
        // are what the next scan compares with.
        store.install(database);
        uuids = dir / "by-uuid";
        fs::create_directories(uuids);
        // The lambda returns the current text of mountInfo at each call, so editing the string
        // mounts or unmounts a volume, even during a scan. The second argument names the folder
        // whose links lead from volume UUIDs to devices.
        volumes = std::make_unique<platform::Volumes>([this] { return std::expected<std::string, std::error_code>(mountInfo); },
                                                      uuids.string());
        scanner = makeScanner(device);
    }

    // Builds another scanner on the same store and volumes but with an empty memory of its own.
    // The tests use it as a restart, or, with a different UUID, as a second computer. The lambdas
    // hold a pointer to the fixture, which must outlive the scanner.
    std::shared_ptr<LibraryScanner> makeScanner(platform::UUID deviceID) {
        LibraryScanner::Ports ports;
        // Looks tiers up by bare file name, whatever the folder; a name that is not in the map
        // counts as nothing cached.
        ports.cachedThumbTiers = [this](const fs::path& p) {
            auto found = cachedTiers.find(p.filename().string());
            return found == cachedTiers.end() ? 0 : found->second;
        };
        ports.deviceUUID = [deviceID] {
            return std::expected<platform::UUID, SyncStoreError>(deviceID);
        };
        ports.contentFingerprint = [this](const fs::path& p, std::int64_t size) {
            // Counts a read before it happens and then runs the hook, so a test can change the
            // surroundings at the moment an image is about to be opened.
            ++imageOpens;
            if (beforeOpen) beforeOpen(p);
            return contentFingerprint(p, size);
        };
        ports.uploadsProxies = [this] { return proxies; };
        ports.hostName = [] { return std::string("testhost"); };
        ports.volumes = volumes.get();
        return LibraryScanner::make(store, std::move(ports));
    }

    // Scans without subfolders. An error is recorded as a test failure and an empty delta
    // returned, so the caller can go on reading the result.
    ScanDelta scan(const fs::path& root, const std::vector<fs::path>& paths) {
        auto result = scanner->scan(root, scannerFiles(paths), false);
        EXPECT_TRUE(result) << (result ? "" : LibraryScanner::description(result.error()));
        return result ? *result : ScanDelta{};
    }

    // What the sync core does with a delta.
    void keep(const ScanDelta& delta) {
        // A failed assertion returns from this helper only; the calling test carries on with
        // whatever was stored so far.
        ASSERT_TRUE(database->upsertFolder(delta.folder));
        for (const auto& e : delta.entries) ASSERT_TRUE(database->upsertAsset(e.row));
        for (const auto& d : delta.deleted) ASSERT_TRUE(database->deleteAsset(d.assetID));
    }

    // Neither the lookup's result nor the row inside it is checked, so the identifier must belong
    // to a stored photo.
    ScannerRow storedRow(const platform::UUID& id) { return **database->asset(id); }

    void addMount(const fs::path& mountPoint, const std::string& uuid, int minor) {
        const auto source = (dir / ("sd" + std::to_string(minor))).string();
        // The link's target does not exist as a file, so the test is for the link itself;
        // fs::exists would follow it and report false. Skipping an existing link lets one volume
        // be mounted at two places, where creating it again would throw.
        if (!fs::is_symlink(uuids / uuid)) fs::create_symlink(source, uuids / uuid);
        // Adds one line in mountinfo form. Minor 17 gives "917 1 8:17 / <mount point> rw - vfat
        // <dir>/sd17 rw", and the device path is the one the UUID link points to.
        mountInfo += "9" + std::to_string(minor) + " 1 8:" + std::to_string(minor) + " / " +
                     mountPoint.string() + " rw - vfat " + source + " rw\n";
    }

    fs::path dir;
    fs::path uuids;
    // At the start only the root file system is mounted, so a folder below /mnt is an unmounted
    // mount point until addMount is called.
    std::string mountInfo = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    // Scanners get this as a raw pointer. It is declared before the fixture's scanner and is
    // therefore destroyed after it.
    std::unique_ptr<platform::Volumes> volumes;
    SyncStore store;
    std::shared_ptr<BTSyncStoreLite> database;
    platform::UUID device = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
    std::shared_ptr<LibraryScanner> scanner;
    std::map<std::string, int> cachedTiers;
    // Atomic because scanAsync runs the fingerprint port on the scanner's queue and not on the
    // test's thread.
    std::atomic<int> imageOpens = 0;
    std::function<void(const fs::path&)> beforeOpen;
    // Read through the port at call time, so a test can switch it between scans of one scanner.
    bool proxies = true;
};

TEST_F(LibraryScannerTest, FirstScanMakesEveryFileNewAndAnUnchangedRescanOpensNoImage) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(root / "b.jpg", "bravo");
    writeScannerFile(root / "b.jpg.xmp", scannerPacket(platform::UUID::random()));

    // The third path lies outside the root and was not even created; the two entries expected
    // below show that it is passed over.
    const auto first = scan(root, {root / "a.jpg", root / "b.jpg", dir / "elsewhere.jpg"});
    EXPECT_TRUE(first.folderIsNew);
    EXPECT_EQ(first.folder.rootName, "testhost");
    EXPECT_EQ(first.folder.displayPath, "testhost" + root.string());
    EXPECT_EQ(first.folder.macPath, root.string());
    EXPECT_EQ(first.folder.zoneName, librarykit::BTSchema::libraryZoneName);
    ASSERT_EQ(first.entries.size(), 2u);
    EXPECT_EQ(first.entries[0].changes, ScanChange::newFile);
    // 7 is 1 + 2 + 4. The test of changed files expects 3 for new bytes with proxies off, so the 4
    // depends on uploadsProxies.
    EXPECT_EQ(first.entries[0].row.pendingMask, 7);
    EXPECT_EQ(first.entries[0].row.fingerprint, contentFingerprint(root / "a.jpg", 5));
    EXPECT_EQ(first.entries[0].row.relativePath, "a.jpg");
    // The sidecar's identifier belongs to no stored photo: a new one is made.
    EXPECT_EQ(first.entries[1].changes, ScanChange::newFile | ScanChange::sidecar);
    EXPECT_EQ(first.entries[1].sidecarURL, root / "b.jpg.xmp");
    keep(first);

    // The first scan had to read both images; the counter starts again so that it shows the rescan
    // alone.
    imageOpens = 0;
    const auto again = scan(root, {root / "a.jpg", root / "b.jpg"});
    EXPECT_FALSE(again.folderIsNew);
    EXPECT_EQ(again.folder.folderID, first.folder.folderID);
    EXPECT_TRUE(again.entries.empty());
    EXPECT_TRUE(again.deleted.empty());
    EXPECT_EQ(imageOpens, 0);

    // The same folder through a link to it: its row, its photos.
    fs::create_directory_symlink(root, dir / "Link");
    // Root and files are both named through the link. The scanner resolves them to the real
    // folder; taken literally they would make a new folder full of new photos.
    const auto viaLink = scan(dir / "Link", {dir / "Link" / "a.jpg", dir / "Link" / "b.jpg"});
    EXPECT_FALSE(viaLink.folderIsNew);
    EXPECT_EQ(viaLink.folder.macPath, root.string());
    EXPECT_TRUE(viaLink.entries.empty());
    EXPECT_TRUE(viaLink.deleted.empty());
}

TEST_F(LibraryScannerTest, ChangesOfAStoredFileAtItsPlace) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    keep(scan(root, {root / "a.jpg"}));
    const auto id = **database->asset(root.string(), "a.jpg");
    // Turns the stored row into one that is fully uploaded: nothing pending, thumbnails sent for
    // the present file date, tier value 2 sent. Pending bits in a later delta then come from that
    // scan.
    auto uploaded = id;
    uploaded.pendingMask = 0;
    uploaded.thumbUploadedForMtime = uploaded.fileModifiedAt;
    uploaded.thumbTiersUploaded = 2;
    ASSERT_TRUE(database->upsertAsset(uploaded));

    struct Case {
        const char* name;
        std::string bytes;
        long nanoseconds;
        bool proxies;
        int cachedTiers;
        bool hasEntry;
        ScanChange changes;
        int pendingMask;
        int opens;
    };
    // Dates may differ by 1 ms. 900,000 ns stays within that and nothing is read; 1,000,500 ns
    // exceeds it, so the image is read once, found equal, and reported with no change but pending
    // bit 1. "ALPHA!" keeps the date but has six bytes where "alpha" has five, so the size alone
    // leads to the read. A cached tier 4 against an uploaded 2 is reported without opening the
    // image.
    const Case cases[] = {
        {"date 0.9 ms later, same size: not read", "alpha", 900'000, true, 0, false, {}, 0, 0},
        {"date just past 1 ms later: read, same bytes", "alpha", 1'000'500, true, 0, true, {}, 1, 1},
        {"new bytes", "ALPHA!", 0, true, 0, true, ScanChange::content, 7, 1},
        {"new bytes, proxies off", "ALPHA!", 0, false, 0, true, ScanChange::content, 3, 1},
        {"cache holds a tier not uploaded", "alpha", 0, true, 4, true, ScanChange::thumbTiers, 3,
         0},
        {"cache holds only the uploaded tier", "alpha", 0, true, 2, false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew for each case and no delta is kept, so the cases are all
        // measured against the same uploaded row and do not build on each other.
        writeScannerFile(root / "a.jpg", c.bytes, c.nanoseconds);
        proxies = c.proxies;
        cachedTiers["a.jpg"] = c.cachedTiers;
        imageOpens = 0;
        const auto delta = scan(root, {root / "a.jpg"});
        EXPECT_EQ(imageOpens, c.opens);
        ASSERT_EQ(delta.entries.size(), c.hasEntry ? 1u : 0u);
        if (!c.hasEntry) continue;
        const auto& e = delta.entries[0];
        EXPECT_EQ(e.changes, c.changes);
        EXPECT_EQ(e.row.pendingMask, c.pendingMask);
        EXPECT_EQ(e.row.assetID, id.assetID);
        // New bytes set the uploaded tiers back to 0, since the thumbnails already sent show the
        // old image. In the other cases the stored 2 stays.
        EXPECT_EQ(e.row.thumbTiersUploaded, c.changes.contains(ScanChange::content) ? 0 : 2);
        EXPECT_EQ(e.row.fingerprint, c.changes.contains(ScanChange::content)
                                         ? contentFingerprint(root / "a.jpg", 6)
                                         : id.fingerprint);
    }

    // A sidecar appears in a folder that had none.
    writeScannerFile(root / "a.jpg.xmp", scannerPacket(platform::UUID::random()));
    // The last case left a.jpg with its stored bytes and date, so the sidecar is the one thing
    // that differs from the row.
    const auto withSidecar = scan(root, {root / "a.jpg"});
    ASSERT_EQ(withSidecar.entries.size(), 1u);
    EXPECT_TRUE(withSidecar.entries[0].changes.contains(ScanChange::sidecar));
    EXPECT_EQ(withSidecar.entries[0].sidecarURL, root / "a.jpg.xmp");
}

// The digests live only in the scanner's memory: the same scanner keeps a
// sidecar's digest while its date stays within 1 ms, a new one (as after a
// restart) reads every sidecar again and judges it by its text alone.
TEST_F(LibraryScannerTest, ANewScannerReadsEverySidecarAgainAndOnlyItsTextChangesTheRow) {
    const auto root = dir / "Pictures";
    const auto sidecar = root / "a.jpg.xmp";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(sidecar, scannerPacket(platform::UUID::random()));
    const auto first = scan(root, {root / "a.jpg"});
    ASSERT_EQ(first.entries.size(), 1u);
    keep(first);
    imageOpens = 0;
    const auto id = first.entries[0].row.assetID;

    struct Case {
        const char* name;
        std::function<void()> change;
        bool newScanner;
        bool sidecarChanged;
    };
    // The order of the cases matters. The second rewrites the sidecar under the same size and
    // time, which the scanner made in the first case cannot notice. The third touches nothing: its
    // new scanner reads the text left by the second and reports it. The fourth moves the date by
    // 60 s, far beyond 1 ms, yet equal text leaves the row alone.
    const Case cases[] = {
        {"nothing changed", [] {}, true, false},
        {"other text of the same size under the same time, same scanner",
         [&] { writeScannerFile(sidecar, scannerPacket(platform::UUID::random())); }, false, false},
        {"the same, new scanner", [] {}, true, true},
        {"touched with the same text",
         [&] {
             const timespec times[2] = {{scannerBaseSecond + 60, 0}, {scannerBaseSecond + 60, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, sidecar.c_str(), times, 0), 0);
         },
         true, false},
        {"removed", [&] { fs::remove(sidecar); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = storedRow(id);
        c.change();
        // Replaced after the change and before the scan, so the new scanner starts with no
        // remembered digest and has to read the sidecar.
        if (c.newScanner) scanner = makeScanner(device);
        const auto delta = scan(root, {root / "a.jpg"});
        if (!c.sidecarChanged) {
            EXPECT_TRUE(delta.entries.empty());
            continue;
        }
        ASSERT_EQ(delta.entries.size(), 1u);
        EXPECT_EQ(delta.entries[0].changes, ScanChange::sidecar);
        EXPECT_NE(delta.entries[0].row.xmpDigest, before.xmpDigest);
        // Stores the new digest, against which the following case is judged; without this the
        // touched sidecar would still count as changed.
        keep(delta);
    }
    EXPECT_EQ(storedRow(id).xmpDigest, "");
    // The counter was reset before the loop, so none of the five scans opened the image: a sidecar
    // change does not cause a content read.
    EXPECT_EQ(imageOpens, 0);
}

TEST_F(LibraryScannerTest, IdentityOfFilesFoundUnderANewName) {
    const auto root = dir / "Pictures";
    const auto sidecarID = platform::UUID::random();
    writeScannerFile(root / "tagged.jpg", "tagged");
    writeScannerFile(root / "tagged.jpg.xmp", scannerPacket(sidecarID));
    writeScannerFile(root / "plain.jpg", "plain");
    writeScannerFile(root / "kept.jpg", "kept");
    writeScannerFile(root / "twin.jpg", "twin");
    auto first = scan(root, {root / "tagged.jpg", root / "plain.jpg", root / "kept.jpg",
                             root / "twin.jpg"});
    ASSERT_EQ(first.entries.size(), 4u);
    // The sidecar names the photo the store knows.
    first.entries[0].row.assetID = sidecarID;
    // Stored after the identifier was replaced. The first scan had given the photo an identifier
    // of its own, and with that one the rename below could not be matched through the sidecar.
    keep(first);
    const auto plainID = first.entries[1].row.assetID;
    const auto keptID = first.entries[2].row.assetID;
    const auto twinID = first.entries[3].row.assetID;

    // This photo moves together with its sidecar and is found by identifier. plain.jpg has no
    // sidecar and can be recognised by its content alone.
    fs::rename(root / "tagged.jpg", root / "renamed.jpg");
    fs::rename(root / "tagged.jpg.xmp", root / "renamed.jpg.xmp");
    fs::rename(root / "plain.jpg", root / "plain-2.jpg");
    // The copy has the same bytes as a photo that stays in place, so equal content must not be
    // enough to take over the stored row.
    fs::copy_file(root / "kept.jpg", root / "kept copy.jpg");
    fs::rename(root / "twin.jpg", root / "twin-1.jpg");
    // twin.jpg is gone and two files now have its content. The first in scan order takes the row,
    // the second becomes a new photo.
    fs::copy_file(root / "twin-1.jpg", root / "twin-2.jpg");
    // A second name of the same file on a case-sensitive folder is a copy.
    fs::create_hard_link(root / "kept.jpg", root / "kept-link.jpg");

    // The logger buffers its lines. Flushing before the capture keeps earlier lines out of it, and
    // flushing again after the scan brings the scan's own lines in.
    BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    // The copies come before their original, whose row is still unclaimed.
    const auto delta = scan(root, {root / "renamed.jpg", root / "plain-2.jpg",
                                   root / "kept copy.jpg", root / "kept-link.jpg",
                                   root / "kept.jpg", root / "twin-1.jpg", root / "twin-2.jpg"});
    BufferedLogger::shared().flushSynchronously();
    const auto log = ::testing::internal::GetCapturedStdout();

    struct Expect {
        std::string relativePath;
        ScanChange changes;
        std::optional<platform::UUID> assetID;  // none: a new identifier
        std::optional<std::string> previous;
    };
    const Expect expected[] = {
        {"renamed.jpg", ScanChange::moved, sidecarID, "tagged.jpg"},
        {"plain-2.jpg", ScanChange::moved, plainID, "plain.jpg"},
        {"kept copy.jpg", ScanChange::newFile, std::nullopt, std::nullopt},
        {"kept-link.jpg", ScanChange::newFile, std::nullopt, std::nullopt},
        {"twin-1.jpg", ScanChange::moved, twinID, "twin.jpg"},
        {"twin-2.jpg", ScanChange::newFile, std::nullopt, std::nullopt},
    };
    // Seven files give six entries, because kept.jpg is unchanged at its old place and reports
    // nothing.
    ASSERT_EQ(delta.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = delta.entries[i];
        const auto& x = expected[i];
        SCOPED_TRACE(x.relativePath);
        EXPECT_EQ(e.row.relativePath, x.relativePath);
        EXPECT_EQ(e.changes, x.changes);
        if (x.assetID) {
            EXPECT_EQ(e.row.assetID, *x.assetID);
        } else {
            // A copy needs an identifier of its own. Sharing one with the original would leave two
            // files claiming a single row.
            EXPECT_NE(e.row.assetID, keptID);
            EXPECT_NE(e.row.assetID, twinID);
        }
        EXPECT_EQ(e.previousRelativePath, x.previous);
        EXPECT_EQ(e.previousRootPath, x.previous ? std::optional(root.string()) : std::nullopt);
        if (x.changes.contains(ScanChange::moved)) {
            // Tests the lowest bit alone; what else is pending for a moved photo is left open
            // here.
            EXPECT_EQ(e.row.pendingMask & 1, 1);
        }
    }
    // The copy's fingerprint equals the original's, so it is the original still being at its place
    // that makes the copy new.
    EXPECT_EQ(delta.entries[2].row.fingerprint, storedRow(keptID).fingerprint);
    EXPECT_TRUE(delta.deleted.empty()) << "moved rows are claimed, not deleted";
    const auto tag = sidecarID.string().substr(0, 8);
    std::string upper = tag;
    // The log shows the first eight characters of the identifier in upper case. The cast is needed
    // because toupper is undefined for negative char values.
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(log.find("📚 Scan: tagged.jpg → renamed.jpg (bt:AssetID, asset " + upper + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("📚 Scan: plain.jpg → plain-2.jpg (impronta, asset "), std::string::npos);
}

TEST_F(LibraryScannerTest, ACardUnpluggedDuringAScanVacatesNothingAfterIt) {
    ScannerMountPoint card;
    // Mounts the card, so at first a file absent from it really counts as gone and its row may be
    // claimed.
    addMount(card.path, "CARD-5678", 21);
    const auto cardRoot = card.path / "DCIM";
    fs::create_directories(cardRoot);
    const auto root = dir / "Imported";
    std::vector<ScannerRow> onCard;
    for (const std::string name : {"a.jpg", "b.jpg"}) {
        writeScannerFile(root / name, "photo " + name);
        ScannerRow row;
        row.assetID = platform::UUID::random();
        row.folderID = platform::UUID::random();
        row.rootPath = cardRoot.string();
        row.relativePath = name;  // gone from the card
        // 11 is the length of "photo a.jpg". The row gets the fingerprint of the imported file, so
        // by content each import looks like its photo moved off the card.
        row.fingerprint = *contentFingerprint(root / name, 11);
        ASSERT_TRUE(database->upsertAsset(row));
        onCard.push_back(row);
    }
    const auto plugged = mountInfo;
    // The hook runs just before b.jpg is read, when a.jpg has already been matched. The mount
    // table shrinks to the root file system at that point.
    beforeOpen = [&](const fs::path& p) {
        if (p.filename() == "b.jpg") mountInfo = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    };
    const auto delta = scan(root, {root / "a.jpg", root / "b.jpg"});
    mountInfo = plugged;
    ASSERT_EQ(delta.entries.size(), 2u);
    // While the card was mounted the absence of a.jpg could be confirmed, so the import takes over
    // its row. For b.jpg absence proves nothing any more.
    EXPECT_EQ(delta.entries[0].changes, ScanChange::moved);
    EXPECT_EQ(delta.entries[0].row.assetID, onCard[0].assetID);
    // The card's folder is still there, but no volume is mounted on it.
    EXPECT_EQ(delta.entries[1].changes, ScanChange::newFile);
    EXPECT_NE(delta.entries[1].row.assetID, onCard[1].assetID);
}

TEST_F(LibraryScannerTest, AVolumeThatIsNotMountedIsNeverExaminedOrVacated) {
    ScannerMountPoint card;  // an empty mount point: nothing is mounted there
    const auto cardRoot = card.path / "DCIM";
    fs::create_directories(cardRoot);
    ScannerRow onCard;
    onCard.assetID = platform::UUID::random();
    onCard.folderID = platform::UUID::random();
    onCard.rootPath = cardRoot.string();
    onCard.relativePath = "IMG_1.jpg";
    writeScannerFile(dir / "probe.jpg", "card photo");
    // The probe has the same ten bytes as the file imported below. Content and sidecar identifier
    // both point to the card's row, and the test shows that neither is enough while the volume is
    // not mounted.
    onCard.fingerprint = *contentFingerprint(dir / "probe.jpg", 10);
    ASSERT_TRUE(database->upsertAsset(onCard));

    const auto root = dir / "Imported";
    writeScannerFile(root / "IMG_1.jpg", "card photo");
    writeScannerFile(root / "IMG_1.jpg.xmp", scannerPacket(onCard.assetID));
    const auto delta = scan(root, {root / "IMG_1.jpg"});
    ASSERT_EQ(delta.entries.size(), 1u);
    EXPECT_EQ(delta.entries[0].changes, ScanChange::newFile | ScanChange::sidecar);
    EXPECT_NE(delta.entries[0].row.assetID, onCard.assetID);

    BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    // Now the card's own folder is scanned. It exists but is empty, and reading that as an emptied
    // folder would delete the photo's row; the delta is marked unavailable with a reason.
    const auto unmounted = scan(cardRoot, {cardRoot / "IMG_1.jpg"});
    BufferedLogger::shared().flushSynchronously();
    const auto log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(unmounted.rootUnavailable);
    EXPECT_TRUE(unmounted.entries.empty());
    EXPECT_TRUE(unmounted.deleted.empty());
    EXPECT_EQ(unmounted.deletionsSkippedReason, ScanDelta::rootUnreachableReason);
    EXPECT_NE(log.find("📚 Scan DCIM: "), std::string::npos) << log;
    // On a removable volume the mount point's name takes the place of the host name, giving
    // "qm-scan-…/DCIM" as the display path.
    EXPECT_EQ(unmounted.folder.rootName, card.path.filename().string());
    EXPECT_EQ(unmounted.folder.displayPath, card.path.filename().string() + "/DCIM");
}

TEST_F(LibraryScannerTest, FolderIdentityFollowsTheDeviceOrTheRemovableVolume) {
    const auto root = dir / "home" / "anna" / "Pictures";
    fs::create_directories(root);
    // No files are passed and no delta is kept in this test. Equal folder identifiers must
    // therefore be derived from the path and its device or volume, not read back from a stored
    // row.
    const auto here = scan(root, {});
    auto otherScanner =
        makeScanner(*platform::UUID::parse("99999999-2222-4333-8444-555555555555"));
    const auto otherComputer = otherScanner->scan(root, {}, false);
    ASSERT_TRUE(otherComputer);
    EXPECT_NE(here.folder.folderID, otherComputer->folder.folderID)
        << "equal home paths on two computers are two folders";
    EXPECT_EQ(scan(root, {}).folder.folderID, here.folder.folderID)
        << "the same path always gives the same folder";

    // One card, mounted at two places (two computers' user names).
    ScannerMountPoint first, second;
    // Both mount points carry the same volume UUID, as one card would in two computers.
    addMount(first.path, "CARD-1234", 17);
    addMount(second.path, "CARD-1234", 17);
    fs::create_directories(first.path / "DCIM");
    fs::create_directories(second.path / "DCIM");
    const auto one = scan(first.path / "DCIM", {});
    const auto two = otherScanner->scan(second.path / "DCIM", {}, false);
    ASSERT_TRUE(two);
    EXPECT_FALSE(one.rootUnavailable);
    // The two scanners have different device UUIDs and the mount paths differ, so the match rests
    // on the volume and the path below its mount point.
    EXPECT_EQ(one.folder.folderID, two->folder.folderID);
    EXPECT_NE(one.folder.folderID, here.folder.folderID);
    EXPECT_EQ(one.folder.displayPath, first.path.filename().string() + "/DCIM");
}

TEST_F(LibraryScannerTest, DeletionsAreHeldBackWhereAFolderCannotBeSeen) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(root / "b.jpg", "bravo");
    writeScannerFile(root / "sub" / "c.jpg", "charlie");
    auto first = scan(root, {root / "a.jpg", root / "b.jpg"});
    // Rows copied from a.jpg keep its folder identifier, so the scan of this folder meets them
    // too. This one names a file in a subfolder that does exist.
    ScannerRow nested = first.entries[0].row;
    nested.assetID = platform::UUID::random();
    nested.relativePath = "sub/c.jpg";
    // This row's root folder does not exist. Its file is missing, but with no parent folder to
    // look into the scanner cannot conclude that it was deleted.
    ScannerRow elsewhere = first.entries[0].row;
    elsewhere.assetID = platform::UUID::random();
    elsewhere.relativePath = "d.jpg";
    elsewhere.rootPath = (dir / "vanished").string();
    keep(first);
    ASSERT_TRUE(database->upsertAsset(nested));
    ASSERT_TRUE(database->upsertAsset(elsewhere));

    // A file in a subfolder is passed over and its row neither matched nor deleted.
    fs::remove(root / "b.jpg");
    // Three rows without a match have three outcomes: b.jpg is deleted because its folder can be
    // seen, d.jpg is held back and makes the count of 1, and sub/c.jpg is left out without being
    // counted.
    auto delta = scan(root, {root / "a.jpg", root / "sub" / "c.jpg"});
    EXPECT_TRUE(delta.entries.empty());
    ASSERT_EQ(delta.deleted.size(), 1u);
    EXPECT_EQ(delta.deleted[0].relativePath, "b.jpg");
    EXPECT_EQ(delta.deletionsSkippedReason, ScanDelta::missingParentReason(1));
    EXPECT_EQ(*delta.deletionsSkippedReason, "1 con cartella padre assente");

    // No file at all from a folder that lists: the gone files are deleted.
    fs::remove(root / "a.jpg");
    delta = scan(root, {});
    // The previous delta was not kept, so the row of b.jpg is still stored and is reported again
    // next to a.jpg.
    ASSERT_EQ(delta.deleted.size(), 2u);
    EXPECT_EQ(delta.deleted[0].relativePath, "a.jpg");

    // The same from a folder the scanning user cannot list.
    char shared[] = "/tmp/qm-scan-XXXXXX";
    ASSERT_TRUE(::mkdtemp(shared));
    ::chmod(shared, 0711);
    // Mode 0711 on the outer folder lets another user pass through it. Mode 0311 on the inner one
    // allows entering but not listing, so an empty result there says nothing about its files.
    const fs::path locked = fs::path(shared) / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0311);
    ScannerRow inLocked = first.entries[0].row;
    inLocked.assetID = platform::UUID::random();
    inLocked.rootPath = locked.string();
    auto lockedFolder = first.folder;
    lockedFolder.folderID = platform::UUID::random();
    lockedFolder.macPath = locked.string();
    inLocked.folderID = lockedFolder.folderID;
    ASSERT_TRUE(database->upsertFolder(lockedFolder));
    // Without a stored row there would be nothing to delete, and the empty list of deletions below
    // would prove nothing.
    ASSERT_TRUE(database->upsertAsset(inLocked));
    std::optional<LibraryScanner::Result> asNobody;
    // The file-system user id is changed by a raw system call, which affects the calling thread
    // alone, and scan works on the thread that calls it. Joining comes before the result is read.
    // Run without root the change has no effect, but then 0311 already denies the owner a listing.
    std::thread([&] {
        // File access of this thread alone runs as nobody, without root's overrides.
        ::syscall(SYS_setfsuid, 65534);
        asNobody = scanner->scan(locked, {}, false);
        ::syscall(SYS_setfsuid, 0);
    }).join();
    // Comes before the assertions, since a failed one would return and leave the folder behind.
    fs::remove_all(shared);
    ASSERT_TRUE(asNobody && *asNobody);
    EXPECT_TRUE((*asNobody)->deleted.empty());
    EXPECT_EQ((*asNobody)->deletionsSkippedReason, ScanDelta::emptyUnreadableFolderReason);
}

// With subfolders, each file is known by its path below the root, whatever
// the order the files come in and whichever link leads to their folder.
TEST_F(LibraryScannerTest, SubfolderFilesAreMatchedByTheirPathBelowTheRootInAnyOrder) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(root / "sub" / "b.jpg", "bravo");
    writeScannerFile(root / "sub" / "deeper" / "c.jpg", "charlie");
    writeScannerFile(dir / "Other" / "x.jpg", "x-ray");
    fs::create_directory_symlink(root / "sub", dir / "Into");
    // A file link leading out of the root is not the root's.
    fs::create_symlink(dir / "Other" / "x.jpg", root / "out.jpg");
    // The fixture's own scan passes false for subfolders, so this test needs a variant with the
    // flag.
    const auto scanAll = [&](const std::vector<fs::path>& paths, bool subfolders) {
        auto result = scanner->scan(root, scannerFiles(paths), subfolders);
        EXPECT_TRUE(result);
        return result ? *result : ScanDelta{};
    };

    // The deepest file comes first and two foreign ones are mixed in. Entries follow the order of
    // the input, and x.jpg is refused both by its own path and through the link out.jpg.
    const auto first = scanAll({root / "sub" / "deeper" / "c.jpg", root / "a.jpg",
                                dir / "Other" / "x.jpg", root / "out.jpg", root / "sub" / "b.jpg"},
                               true);
    std::vector<std::string> paths;
    for (const auto& e : first.entries) paths.push_back(e.row.relativePath);
    EXPECT_EQ(paths, (std::vector<std::string>{"sub/deeper/c.jpg", "a.jpg", "sub/b.jpg"}));
    keep(first);

    // Paths given unnormalised name the same files.
    imageOpens = 0;
    // One path goes through a link to the subfolder, one has a doubled slash and a dot, one has
    // "..". They reduce to sub/b.jpg, sub/deeper/c.jpg and a.jpg; compared as plain text they
    // would look like new files whose rows had vanished.
    const auto again = scanAll({dir / "Into" / "b.jpg", root.string() + "/sub//deeper/./c.jpg",
                                root.string() + "/sub/../a.jpg"},
                               true);
    EXPECT_TRUE(again.entries.empty());
    EXPECT_TRUE(again.deleted.empty());
    EXPECT_EQ(imageOpens, 0);

    fs::remove(root / "sub" / "deeper" / "c.jpg");
    const auto gone = scanAll({root / "a.jpg", root / "sub" / "b.jpg"}, true);
    EXPECT_TRUE(gone.entries.empty());
    ASSERT_EQ(gone.deleted.size(), 1u);
    EXPECT_EQ(gone.deleted[0].relativePath, "sub/deeper/c.jpg");

    // Without subfolders their files and rows are passed over.
    const auto top = scanAll({root / "sub" / "b.jpg", root / "a.jpg"}, false);
    // The row of the removed c.jpg is still stored, because the last delta was not kept. Without
    // subfolders its absence is not reported.
    EXPECT_TRUE(top.entries.empty());
    EXPECT_TRUE(top.deleted.empty());
}

// Masks are found beside their images in any case of the name; an image
// without one stays without, and a mask added later is a change.
TEST_F(LibraryScannerTest, MasksBesideTheirImagesAreFoundAndFollowed) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(root / "b.jpg", "bravo");
    writeScannerFile(root / "c.jpg", "charlie");
    writeScannerFile(root / "a.mask.png", "mask-a");
    writeScannerFile(root / "C.MASK.PNG", "mask-c");
    const auto first = scan(root, {root / "a.jpg", root / "b.jpg", root / "c.jpg"});
    ASSERT_EQ(first.entries.size(), 3u);
    EXPECT_EQ(first.entries[0].changes, ScanChange::newFile | ScanChange::mask);
    EXPECT_FALSE(first.entries[0].row.maskDigest.empty());
    EXPECT_EQ(first.entries[1].changes, ScanChange::newFile);
    EXPECT_TRUE(first.entries[1].row.maskDigest.empty());
    // Only a file system that ignores case finds "C.MASK.PNG" for c.jpg.
    const bool caseBlind = fs::exists(root / "c.mask.png");
    // The expectation follows the probe above, so the test holds on file systems of either kind.
    EXPECT_EQ(first.entries[2].changes,
              caseBlind ? ScanChange::newFile | ScanChange::mask : ScanChange::newFile);
    keep(first);
    // A settled folder's listing is kept between scans until its stamp moves.
    fs::last_write_time(root, fs::last_write_time(root) - std::chrono::seconds(60));
    EXPECT_TRUE(scan(root, {root / "a.jpg", root / "b.jpg", root / "c.jpg"}).entries.empty());

    // Adding a file moves the folder's modification time from a minute ago to the present, so the
    // kept listing no longer applies and the new mask is found.
    writeScannerFile(root / "b.mask.png", "mask-b");
    const auto again = scan(root, {root / "a.jpg", root / "b.jpg", root / "c.jpg"});
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0].row.relativePath, "b.jpg");
    EXPECT_EQ(again.entries[0].changes, ScanChange::mask);
}

TEST_F(LibraryScannerTest, StoreErrorsEndTheScanUnchanged) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    writeScannerFile(dir / "plain-file", "x");
    // A store that cannot open: its folder would lie inside a file.
    SyncStore closed(dir / "plain-file" / "sync", librarykit::BTSyncStoreLite::Environment::production);
    // The path handed to this store has a regular file as a parent, so no folder can be created
    // there. The failure comes back from scan as an error and not as an empty delta, which would
    // read as nothing changed.
    auto onClosed = LibraryScanner::make(closed);
    const auto failed = onClosed->scan(root, scannerFiles({root / "a.jpg"}), false);
    ASSERT_FALSE(failed);
    ASSERT_TRUE(std::holds_alternative<SyncStoreError>(failed.error()));
    EXPECT_EQ(std::get<SyncStoreError>(failed.error()).kind, SyncStoreError::Kind::unavailable);

    // A new folder off removable volumes needs this device's UUID.
    LibraryScanner::Ports ports;
    ports.volumes = volumes.get();
    // Here the store is the working one and the root is on no removable volume. The ports name no
    // device UUID source, so the folder's identifier cannot be derived.
    const auto noDevice = LibraryScanner::make(store, ports)->scan(root, {}, false);
    ASSERT_FALSE(noDevice);
    EXPECT_TRUE(std::holds_alternative<SyncStoreError>(noDevice.error()));
}

TEST_F(LibraryScannerTest, CancelledScansAndReleasedScannersReportNothing) {
    const auto root = dir / "Pictures";
    writeScannerFile(root / "a.jpg", "alpha");
    auto token = std::make_shared<LibraryScanner::Cancellation>();
    // Cancelled before the scan begins, so the outcome does not depend on timing.
    token->cancel();
    BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    const auto cancelled = scanner->scan(root, scannerFiles({root / "a.jpg"}), false, token);
    BufferedLogger::shared().flushSynchronously();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("📚 Scan"), std::string::npos);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(std::get<LibraryScanner::ScanError>(cancelled.error()),
              LibraryScanner::ScanError::cancelled);
    EXPECT_EQ(LibraryScanner::description(cancelled.error()), "LibraryScanner: scansione annullata");

    std::optional<LibraryScanner::Result> delivered;
    scanner->scanAsync(root, scannerFiles({root / "a.jpg"}), false, nullptr,
                       [&](LibraryScanner::Result r) { delivered = std::move(r); });
    // An empty block run with sync returns once the work queued before it is done, so the
    // completion has run and may be checked. It also keeps the local captured by reference alive
    // long enough.
    scanner->queue().sync([] {});
    ASSERT_TRUE(delivered && *delivered);
    EXPECT_EQ((*delivered)->entries.size(), 1u);

    // Released while its scan waits in the queue: the completion never runs.
    const auto queue = scanner->queue();
    platform::Semaphore hold;
    // Occupies the queue, so the scan submitted next cannot start before the signal.
    queue.async([&] { hold.wait(); });
    bool called = false;
    scanner->scanAsync(root, scannerFiles({root / "a.jpg"}), false, nullptr,
                       [&](LibraryScanner::Result) { called = true; });
    // Must come before the signal; otherwise the scan could start and finish while the scanner
    // still exists. The waiting block must not keep the scanner alive either, or its completion
    // would run.
    scanner.reset();
    hold.signal();
    // Drains the queue, so a completion that was going to run would have done so before the check.
    queue.sync([] {});
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quillmarsh
