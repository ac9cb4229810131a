/*
 * Checks how the shadow of an external disk is stored, filled by walks, served while the disk is
 * away and reconciled when it returns. The first tests encode and decode an index in memory; most
 * of the others write real files to a scratch volume, walk it, then unplug it by editing the mount
 * table while the files stay in place. The usual order is walk, unplug, volumeDidUnmount, edit the
 * sidecar copy, sidecarWritten, plug, volumeDidMount, reconcileVolume. Background work is waited
 * for through walkLogs or waitForWorkForTesting, and what is posted to the main queue needs
 * runUntilIdle before it can be checked. Delays run on the test clock, so they take no real time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/folders/FolderNeighbours.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/originals/tests/OfflineDiskShadowFixture.hpp"
#include "app/xmp/XMPParser.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Volumes.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

// Gives 0 when the file cannot be read. The save test compares these numbers: a save puts a new
// file in place of the old one, so a changed inode means a save took place and an equal one means
// none did.
ino_t inodeOf(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An index whose values break easily in a text format, used both for the round trip and as the
// valid base that the decoding cases damage. One file entry has its optional fields filled and the
// other leaves them unset, so both forms are covered.
OfflineDiskShadow::Index sampleIndex() {
    OfflineDiskShadow::Index index;
    index.volumeUUID = "UUID-1";
    index.volumeName = "Card";
    index.mountPoint = "/mnt/Card";
    // The repeated path is deliberate: the list has to come back with both entries, not as a set.
    index.previousMountPoints = {"/mnt/Old", "/mnt/Old"};
    index.rekeyedFolders = {"DCIM"};
    index.pendingOfflineEdits = {"DCIM/IMG_1.CR2"};
    OfflineDiskShadow::FolderEntry folder;
    folder.subfolders = {"100", "200"};
    // The sum is 0.30000000000000004 as a double, not 0.3, so a writer that rounds to a few digits
    // fails the comparison.
    folder.updatedAt = 0.1 + 0.2;
    // Doubles of this size lie about 0.00000024 apart. The literal is rounded to the nearest one,
    // and that exact double has to survive the round trip.
    folder.dirMtime = 1'767'225'600.123456789;
    // The size is above what 32 bits can hold, which a narrower integer on the way through JSON
    // would cut. One third has no finite binary or decimal form and needs full precision.
    OfflineDiskShadow::FileEntry full{"IMG_1.CR2", 1'700'000'000.987654321, 25'000'000'000,
                                      "IMG_1.xmp", std::string(64, 'a'), 1.0 / 3.0, 512, 6};
    OfflineDiskShadow::FileEntry bare;
    bare.name = "IMG_2.JPG";
    // The smallest positive double. A parser that flushes subnormal numbers to zero would lose it.
    bare.mtime = 5e-324;
    folder.files = {full, bare};
    index.folders["DCIM"] = folder;
    // The empty key stands for the volume's root folder. It has no dirMtime, which the test below
    // uses to check that an unset optional leaves its key out.
    index.folders[""] = OfflineDiskShadow::FolderEntry{{"DCIM"}, {}, 7, std::nullopt};
    return index;
}

TEST(OfflineDiskShadowIndexFile, KeepsEveryValueExactlyAndWritesNoNulls) {
    const auto index = sampleIndex();
    const std::string text = OfflineDiskShadow::encode(index);
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    // The first and the last occurrence are at the same place only when the key appears once, or
    // not at all; the equality check below rules out the second case, as DCIM has to get its value
    // back.
    EXPECT_EQ(text.find("dirMtime"), text.rfind("dirMtime")) << "only the folder that has one";
    auto back = OfflineDiskShadow::decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, index);
}

// Takes a valid file and spoils one thing at a time. A refused file gives an empty optional, not
// an exception, so the loader can go on to the next one.
TEST(OfflineDiskShadowIndexFile, ReadsOnlyFilesWithEveryRequiredKeyOfItsType) {
    const nlohmann::json good = nlohmann::json::parse(OfflineDiskShadow::encode(sampleIndex()));
    for (const char* key : {"volumeUUID", "volumeName", "mountPoint", "previousMountPoints",
                            "rekeyedFolders", "pendingOfflineEdits", "folders"}) {
        auto without = good;
        without.erase(key);
        EXPECT_FALSE(OfflineDiskShadow::decode(without.dump())) << key;
    }
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool loads;
    };
    // An optional key may be missing but may not be null or of another type, and unknown keys are
    // let through. Index 0 among the files is the entry with its optional fields filled, so
    // sidecarName and exifOrientation replace real values there.
    const std::vector<Case> cases{
        {"folder without dirMtime", [](auto& j) { j["folders"]["DCIM"].erase("dirMtime"); }, true},
        {"folder without updatedAt", [](auto& j) { j["folders"]["DCIM"].erase("updatedAt"); }, false},
        {"file without size", [](auto& j) { j["folders"]["DCIM"]["files"][0].erase("size"); }, false},
        {"size as a fraction", [](auto& j) { j["folders"]["DCIM"]["files"][0]["size"] = 1.5; }, false},
        {"orientation as text",
         [](auto& j) { j["folders"]["DCIM"]["files"][0]["exifOrientation"] = "6"; }, false},
        {"a null optional", [](auto& j) { j["folders"]["DCIM"]["files"][0]["sidecarName"] = nullptr; },
         false},
        {"a number among the names", [](auto& j) { j["rekeyedFolders"].push_back(3); }, false},
        {"unknown keys", [](auto& j) { j["later"] = 1; }, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so one change cannot hide the effect of the next.
        auto changed = good;
        c.change(changed);
        EXPECT_EQ(OfflineDiskShadow::decode(changed.dump()).has_value(), c.loads) << c.what;
    }
    // The first 80 characters are an unfinished JSON object, like a file cut off while it was
    // being written.
    EXPECT_FALSE(OfflineDiskShadow::decode(OfflineDiskShadow::encode(sampleIndex()).substr(0, 80)));
}

// Builds one folder with the kinds of entry a walk has to tell apart: an image with a sidecar, a
// hidden image, a file that is no image, a subfolder, a link to a file and a link to a folder.
// Then it walks twice, and the second walk has to find nothing to do.
TEST_F(OfflineDiskShadowVolumeTest, AWalkRecordsFoldersFilesAndSidecarCopiesAndSkipsWhatIsUnchanged) {
    writeText(fs::path(volume) / "a.jpg", "not really a jpeg");
    writeText(fs::path(volume) / "a.xmp", "<x:xmpmeta>one</x:xmpmeta>");
    writeText(fs::path(volume) / ".hidden.jpg", "x");
    writeText(fs::path(volume) / "notes.txt", "x");
    writeText(fs::path(volume) / "sub" / "b.jpg", "b");
    // A link to an image is recorded under its own name, while a link to a folder is neither
    // entered nor listed as a subfolder. Entering it would record sub twice and could loop on a
    // link that points upwards.
    fs::create_symlink(fs::path(volume) / "a.jpg", fs::path(volume) / "sub" / "link.jpg");
    fs::create_directory_symlink(fs::path(volume) / "sub", fs::path(volume) / "linked");
    auto& s = make();
    EXPECT_EQ(s.volumeKey(volume), uuid);

    std::string out = walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    const std::string name = fs::path(volume).filename().string();
    // The two recorded folders are the root and sub.
    EXPECT_NE(out.find("ombra di " + name + " aggiornata (2 cartelle registrate, 0 gia' buone)"),
              std::string::npos)
        << out;
    const auto root = s.folderEntry(uuid, "");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->subfolders, std::vector<std::string>{"sub"});
    ASSERT_EQ(root->files.size(), 1u);
    const auto& a = root->files[0];
    EXPECT_EQ(a.name, "a.jpg");
    // The text "not really a jpeg" is 17 bytes long.
    EXPECT_EQ(a.size, 17);
    EXPECT_EQ(a.sidecarName, "a.xmp");
    const fs::path copy = s.shadowSidecarFolder(uuid, "") / "a.xmp";
    EXPECT_EQ(readText(copy), "<x:xmpmeta>one</x:xmpmeta>");
    // The digest is taken over the packet read back from the copy, so the recorded value and the
    // copy on disk have to agree. Reconciliation later relies on it to tell whether the disk's
    // sidecar has changed.
    EXPECT_EQ(a.sidecarDigest,
              librarykit::BTXMPDocument::digest(*librarykit::BTXMPDocument::readPacket(copy)));
    const auto sub = s.folderEntry(uuid, "sub");
    ASSERT_TRUE(sub);
    std::set<std::string> names;
    for (const auto& f : sub->files) names.insert(f.name);
    EXPECT_EQ(names, (std::set<std::string>{"b.jpg", "link.jpg"}));
    EXPECT_FALSE(s.folderEntry(uuid, "linked")) << "links to folders are not entered";
    EXPECT_EQ(s.index(uuid)->volumeName, name);

    // Unchanged folders are neither listed nor paced.
    const int grantsBefore = grants;
    out = walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    EXPECT_NE(out.find("(0 cartelle registrate, 2 gia' buone)"), std::string::npos) << out;
    EXPECT_EQ(grants, grantsBefore);
    // Slots are free throughout this test, so each try was a grant and the two counts have to
    // match. They would differ if a walk kept its slot.
    EXPECT_EQ(releases, grants) << "the slot is given back when the walk ends";
}

// The volume leaves the mount table while its folder is still there (a lazy
// unmount): the walk ends at the next folder.
TEST_F(OfflineDiskShadowVolumeTest, AWalkEndsAtTheNextFolderOnceTheVolumeLeavesTheMountTable) {
    writeText(fs::path(volume) / "a.jpg", "a");
    writeText(fs::path(volume) / "sub" / "b.jpg", "b");
    auto& s = make();
    bool waited = false;
    // Asks for one pause of a second and then for none. That pause is the moment at which onSleep
    // pulls the volume: the root is still recorded, sub is not, and the summary counts one folder.
    // The callbacks refer to locals of this test, which is sound because walkLogs waits for the
    // walk to end before the test returns.
    delay = [&] { return waited ? std::optional<double>() : std::optional<double>(1.0); };
    onSleep = [&](double) {
        waited = true;
        unplug(volume);
    };
    const std::string out = walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    EXPECT_NE(out.find("(1 cartelle registrate, 0 gia' buone)"), std::string::npos) << out;
    EXPECT_TRUE(s.folderEntry(uuid, ""));
    EXPECT_FALSE(s.folderEntry(uuid, "sub"));
}

TEST_F(OfflineDiskShadowVolumeTest, AWalkThatGetsNoSlotForTwoMinutesEndsWithoutItsSummary) {
    writeText(fs::path(volume) / "a.jpg", "a");
    auto& s = make();
    // Read at each try, so setting it after make() still blocks the walk from its first request.
    slotFree = false;
    const auto start = platform::Clock::shared().now().unixTime();
    const std::string out =
        walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    EXPECT_EQ(out.find("aggiornata"), std::string::npos) << out;
    EXPECT_FALSE(s.folderEntry(uuid, ""));
    // The clock moved because the pacing's sleep advances it.
    EXPECT_GE(platform::Clock::shared().now().unixTime() - start, OfflineDiskShadow::slotWaitLimit);
    // 120 seconds at half a second a try make 240 tries, and the last one at the limit makes 241.
    // Refused tries are counted in grants.
    EXPECT_EQ(grants, 241) << "one try every half second for two minutes, then one more";
    EXPECT_TRUE(ranOn("com.brambleton.offline-walk"));
}

TEST_F(OfflineDiskShadowVolumeTest, OneGrantCoversTenListings) {
    // Eleven subfolders and the root make twelve listings. With ten to a grant, the first grant
    // covers ten and the second the remaining two.
    for (int i = 0; i < 11; ++i) fs::create_directories(fs::path(volume) / ("f" + std::to_string(i)));
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    EXPECT_EQ(s.index(uuid)->folders.size(), 12u);
    EXPECT_EQ(grants, 2);
    EXPECT_EQ(releases, 2);
}

// Follows one disk through its life: mounted, unplugged, back at another path. While it is away
// its files are answered from the index under the old path; once it is back, the index belongs to
// the new path and nothing is served from either.
TEST_F(OfflineDiskShadowVolumeTest, UnpluggedVolumesAreOfflineAndFollowTheirNewMountPoint) {
    writeText(fs::path(volume) / "DCIM" / "a.jpg", "a");
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    EXPECT_FALSE(s.isOffline(volume));

    // The table has to change before the shadow is told, as it would when the system reports an
    // unmount.
    unplug(volume);
    std::string out = walkLogs([&] { EXPECT_TRUE(s.volumeDidUnmount(volume)); });
    EXPECT_NE(out.find("💾 offline: " + volume + " passa all'ombra"), std::string::npos);
    // The paths around the mount point guard against comparing by plain prefix: a neighbour called
    // like the volume plus " 2" shares its beginning but is another disk, and a shortened name or
    // the parent folder is not the volume either.
    const std::vector<std::pair<std::string, bool>> paths{
        {volume, true}, {volume + "/DCIM/a.jpg", true}, {volume + " 2/a.jpg", false},
        {volume.substr(0, volume.size() - 2), false}, {"/mnt", false}};
    for (const auto& [path, offline] : paths) EXPECT_EQ(s.isOffline(path), offline) << path;
    // A mount point with no recorded shadow has nothing to serve, so the answer is false.
    EXPECT_FALSE(s.volumeDidUnmount("/mnt/unknown"));

    const auto listing = s.offlineListing(URL::fileURL(volume + "/DCIM", true));
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->files.size(), 1u);
    // The listing's URLs are built on the old mount point, so callers can go on using the paths
    // they already hold.
    EXPECT_EQ(listing->files[0].url.path(), volume + "/DCIM/a.jpg");
    EXPECT_EQ(s.fileEntry(URL::fileURL(volume + "/DCIM/a.jpg"))->size, 1);
    EXPECT_FALSE(s.fileEntry(URL::fileURL(volume + "/DCIM/zzz.jpg")));

    // The same disk comes back elsewhere.
    char pattern[] = "/mnt/qmshadowXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string moved = pattern;
    // volume still names the first folder, so the new one is handed to TearDown through others.
    others.push_back(moved);
    plug(moved);
    // Returns the former mount point when the disk came back elsewhere, and nothing when the path
    // is the same, as the last line of this test checks. The disk is recognised by its UUID, here
    // shown in the log by its first eight characters.
    out = walkLogs([&] { EXPECT_EQ(s.volumeDidMount(moved), volume); });
    EXPECT_NE(out.find("💾 offline: il disco A1B2C3D4 e' tornato su " + moved + " — prima era " +
                       volume),
              std::string::npos)
        << out;
    auto index = s.index(uuid);
    EXPECT_EQ(index->mountPoint, moved);
    EXPECT_EQ(index->previousMountPoints, std::vector<std::string>{volume});
    // After a move no folder counts as rekeyed yet. Folders are added one by one when rekeyIfMoved
    // handles them.
    EXPECT_TRUE(index->rekeyedFolders.empty());
    // The old place stays missing, but nothing is served from it any more.
    EXPECT_TRUE(s.isOffline(volume + "/DCIM/a.jpg"));
    EXPECT_FALSE(s.fileEntry(URL::fileURL(volume + "/DCIM/a.jpg")));
    EXPECT_FALSE(s.offlineListing(URL::fileURL(moved + "/DCIM", true))) << "mounted: not served";
    EXPECT_EQ(s.volumeDidMount(moved), std::nullopt) << "the same path again";
}

// The two seconds count from the first unsaved change and later changes do not push them back.
// Records at 0, 0 and 1 second are written together at 2 seconds; the next change at 3 seconds is
// not yet saved at 4.9 and is saved at 5.1.
TEST_F(OfflineDiskShadowVolumeTest, SavesOnceForChangesWithinTwoSecondsAndLoadsWhatItSaved) {
    auto& s = make();
    s.recordFolder(uuid, volume, "", {}, {}, 1.0);
    s.recordFolder(uuid, volume, "b", {}, {}, 2.0);
    time.clock().advance(1.0);
    s.recordFolder(uuid, volume, "c", {}, {}, 3.0);
    s.waitForWorkForTesting();
    // One second in, the save is still due, and waiting for the work does not bring it forward.
    EXPECT_FALSE(fs::exists(indexFile()));
    time.clock().advance(1.0);
    s.waitForWorkForTesting();
    const ino_t first = inodeOf(indexFile());
    ASSERT_NE(first, 0u);
    EXPECT_EQ(OfflineDiskShadow::decode(readText(indexFile()))->folders.size(), 3u);
    time.clock().advance(1.0);
    s.recordFolder(uuid, volume, "d", {}, {}, 4.0);
    time.clock().advance(1.9);
    s.waitForWorkForTesting();
    EXPECT_EQ(inodeOf(indexFile()), first);
    time.clock().advance(0.2);
    s.waitForWorkForTesting();
    EXPECT_NE(inodeOf(indexFile()), first);

    // A second shadow over the same folder loads the volume, unplugged now.
    s.waitForWorkForTesting();
    // The old shadow has to be gone before another opens the same folder. Unplugging before make()
    // means the new one first sees the volume as absent.
    shadow.reset();
    unplug(volume);
    auto& again = make();
    bool loaded = false;
    // Registered before start(), since the notification is posted once, after the load. It arrives
    // through the main loop, hence the runUntilIdle before the check.
    auto token = platform::NotificationCenter::defaultCenter().observe<quillmarsh::OfflineDiskShadowDidLoad>(
        [&](const auto&) { loaded = true; });
    const std::string out = walkLogs([&] { again.start(); });
    time.runUntilIdle();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(again.index(uuid)->folders.size(), 4u);
    // No unmount was reported to this shadow: a loaded volume missing from the mount table counts
    // as offline by itself.
    EXPECT_TRUE(again.isOffline(volume));
    EXPECT_NE(out.find("dischi non collegati di cui abbiamo l'ombra — " + volume), std::string::npos)
        << out;
}

// A save asked for with nothing to save still takes the changes of the
// next two seconds.
TEST_F(OfflineDiskShadowVolumeTest, ASaveAskedForWithNothingDirtyCoversTheNextChange) {
    auto& s = make();
    // Starts the two seconds at 0. The change at 1 second joins that save, so the file exists at 2
    // seconds; a timer started by the change would run out only at 3.
    s.scheduleSave();
    time.clock().advance(1.0);
    s.recordFolder(uuid, volume, "", {}, {}, 1.0);
    time.clock().advance(1.0);
    s.waitForWorkForTesting();
    ASSERT_TRUE(fs::exists(indexFile()));
    EXPECT_EQ(OfflineDiskShadow::decode(readText(indexFile()))->folders.size(), 1u);
}

// Loads three stored files, one of them damaged, into a shadow that already holds a record for the
// same volume. What was recorded in this run wins, and what only the files know is added.
TEST_F(OfflineDiskShadowVolumeTest, LoadingKeysByTheFileKeepsDamagedFilesAsideAndMergesEarlyRecords) {
    auto stored = sampleIndex();
    stored.volumeUUID = uuid;
    stored.mountPoint = volume;
    stored.pendingOfflineEdits = {"a.jpg"};
    stored.folders[""].files = {{"a.jpg", 1, 1, "a.xmp", "old-digest", 5, 5, std::nullopt}};
    stored.folders[""].subfolders = {"b", "A", "a"};
    // The folder's name differs from the UUID inside the file. The index has to be found under the
    // UUID, so the name on disk does not matter.
    writeText(scratch / "OfflineDisks" / "another-name" / "index.json", OfflineDiskShadow::encode(stored));
    writeText(scratch / "OfflineDisks" / "broken" / "index.json", "{\"volumeUUID\": \"x\"");
    auto older = stored;
    older.volumeName = "older";
    // A second file for the same UUID. Its volume name must not replace the one recorded in this
    // run, and its pending edit must not appear twice.
    writeText(scratch / "OfflineDisks" / "aaa" / "index.json", OfflineDiskShadow::encode(older));

    auto& s = make();
    // Recorded before the load got here: the stored index is merged, not lost.
    s.recordFolder(uuid, volume, "new", {}, {}, 9.0);
    unplug(volume);  // so that the load does not reconcile the pending edit meanwhile
    const std::string out = walkLogs([&] { s.loadIndexes(); });
    EXPECT_EQ(out.find("broken"), std::string::npos) << "skipped without a message: " << out;
    auto index = s.index(uuid);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->volumeName, fs::path(volume).filename().string());
    EXPECT_EQ(index->pendingOfflineEdits, std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(index->previousMountPoints, stored.previousMountPoints);
    EXPECT_TRUE(index->folders.contains("new"));
    EXPECT_TRUE(index->folders.contains("DCIM"));
    // Moved aside under a new name, so the next load does not trip over it and its contents are
    // still there to look at.
    EXPECT_TRUE(fs::exists(scratch / "OfflineDisks" / "broken" / "index.json.bad"));
    EXPECT_FALSE(fs::exists(scratch / "OfflineDisks" / "broken" / "index.json"));
    // Listed in plain string order, however the file holds them.
    const auto listing = s.offlineListing(URL::fileURL(volume, true));
    ASSERT_TRUE(listing);
    std::vector<std::string> subfolders;
    for (const auto& folder : listing->subfolders) subfolders.push_back(folder.lastPathComponent());
    // Byte order puts capitals first: "A" is 65 and "a" is 97.
    EXPECT_EQ(subfolders, (std::vector<std::string>{"A", "a", "b"}));

    // A pending edit keeps the copy's facts whatever the disk's sidecar says.
    writeText(fs::path(volume) / "a.jpg", "a");
    // Nineteen bytes against the stored size of 5, so taking the disk's facts would be visible in
    // both checks below. The old digest has to stay because reconciliation compares the disk
    // against it; with the new digest, the change on the disk would go unnoticed.
    writeText(fs::path(volume) / "a.xmp", "changed on the disk");
    s.recordFolder(uuid, volume, "", {}, {URL::fileURL(volume + "/a.jpg")}, 10.0);
    const auto a = s.fileEntry(uuid, "", "a.jpg");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sidecarDigest, "old-digest");
    EXPECT_EQ(a->sidecarSize, 5);
}

// A sidecar packet with a rating and, when given, a modify date.
std::string shadowTestPacket(int rating, const std::string& modified = {}) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
           std::to_string(rating) + "\"" +
           (modified.empty() ? std::string() : " xmp:ModifyDate=\"" + modified + "\"") +
           "/></rdf:RDF></x:xmpmeta>";
}

// Two questions about an offline image are checked here: which sidecar copy belongs to it, and
// which cached rendering suits that copy. The second depends on the first, as the copy's develop
// settings decide the choice.
TEST_F(OfflineDiskShadowVolumeTest, OfflineFilesAreServedTheRenderingThatFitsTheirSidecarCopy) {
    writeText(fs::path(volume) / "IMG_1.CR2", "raw");
    writeText(fs::path(volume) / "IMG_1.JPG", "jpeg");
    writeText(fs::path(volume) / "IMG_2.JPG", "jpeg");
    writeText(fs::path(volume) / "IMG_3.JPG", "jpeg");
    writeText(fs::path(volume) / "IMG_3.xmp", shadowTestPacket(1));
    // A RAW pair whose stems differ only in the case of a letter outside ASCII.
    writeText(fs::path(volume) / "\u00c9T\u00c9.NEF", "raw");
    writeText(fs::path(volume) / "\u00e9t\u00e9.jpg", "jpeg");
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);

    // When a RAW file shares the stem, the RAW keeps the short sidecar name and the JPEG gets its
    // full file name plus .xmp, so their settings do not overwrite each other. A JPEG on its own
    // has the short name, even with no sidecar on the disk yet. The last row holds only if the
    // stems are compared with case folding beyond ASCII.
    const std::vector<std::pair<std::string, std::string>> names{
        {"IMG_1.JPG", "IMG_1.JPG.xmp"},
        {"IMG_1.CR2", "IMG_1.xmp"},
        {"IMG_2.JPG", "IMG_2.xmp"},
        {"IMG_3.JPG", "IMG_3.xmp"},
        {"\u00e9t\u00e9.jpg", "\u00e9t\u00e9.jpg.xmp"}};
    for (const auto& [image, sidecar] : names)
        EXPECT_EQ(s.shadowSidecarName(uuid, "", URL::fileURL(volume + "/" + image)), sidecar) << image;
    const auto copy = s.shadowSidecarURL(URL::fileURL(volume + "/IMG_1.JPG"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->path(), (s.shadowSidecarFolder(uuid, "") / "IMG_1.JPG.xmp").string());
    // No recorded volume contains this path, so there is no copy to point to.
    EXPECT_FALSE(s.shadowSidecarURL(URL::fileURL("/mnt/elsewhere/a.jpg")));

    // Newest first: a plain rendering, then a developed one.
    quillmarsh::XMPTransformState plain, developed, other;
    developed.exposure = 1.0;
    other.exposure = -2.0;
    // The suffix tells the cached renderings apart, and the state says which settings each was
    // made with.
    variants = {{"", plain}, {"_xdev", developed}};
    const auto image = URL::fileURL(volume + "/IMG_3.JPG");
    auto served = s.servedTransform(image);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->suffix, "") << "no develop in the copy: the plain rendering";
    // The call above has read the copy once; asking again must not parse it a second time.
    const int reads = metadataReads;
    s.servedTransform(image);
    EXPECT_EQ(metadataReads, reads) << "memoised";

    // Exposure +0.50 lies between the plain rendering's 0 and the developed one's 1.0, so no
    // cached state matches it exactly.
    writeText(s.shadowSidecarFolder(uuid, "") / "IMG_3.xmp",
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
              "rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
              "crs:Exposure2012=\"+0.50\"/></rdf:RDF></x:xmpmeta>");
    // The copy was changed behind the shadow's back, so the remembered answer has to be dropped or
    // it would be given again.
    s.forgetServedTransform(image);
    served = s.servedTransform(image);
    EXPECT_EQ(served->suffix, "_xdev") << "developed, matching neither: the developed rendering";
    // The state returned is that of the rendering, 1.0, and not the copy's 0.50, so it describes
    // the pixels that are shown.
    EXPECT_EQ(served->state, developed);

    variants.clear();
    s.forgetServedTransform(image);
    served = s.servedTransform(image);
    EXPECT_EQ(served->suffix, std::nullopt) << "nothing cached: the copy's own state";
    EXPECT_TRUE(served->state.hasDevelopSettings());
}

// Runs seven images through one reconciliation, each named after its case. Where only the copy
// changed, or the disk's sidecar is gone, the copy is written back. Where both changed
// differently, one side wins and the other is kept in a conflict file beside it. Where both hold
// the same text, nothing has to be rescued.
TEST_F(OfflineDiskShadowVolumeTest, OfflineEditsAreWrittenBackOrKeptAsConflictCopiesWhenTheDiskReturns) {
    const fs::path disk(volume);
    const std::string original = shadowTestPacket(1, "2025-01-01T00:00:00Z");
    for (const char* name : {"same", "gone", "plain", "local", "remote", "twin", "other"}) {
        writeText(disk / (std::string(name) + ".jpg"), "jpeg bytes");
        writeText(disk / (std::string(name) + ".xmp"), original);
    }
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);

    // Edits made while the disk is away go into the copies.
    const std::map<std::string, std::string> offline{
        {"same", original},
        {"gone", shadowTestPacket(2, "2025-02-01T00:00:00Z")},
        {"plain", shadowTestPacket(3, "2025-02-01T00:00:00Z")},
        {"local", shadowTestPacket(4, "2025-03-01T00:00:00Z")},
        {"remote", shadowTestPacket(5)},
        {"twin", shadowTestPacket(2, "2025-05-05T00:00:00Z")},
        {"other", shadowTestPacket(3, "2025-02-01T00:00:00Z")}};
    for (const auto& [name, text] : offline) {
        const auto image = URL::fileURL(volume + "/" + name + ".jpg");
        // The text goes into the copy first and is announced after. The second announcement is a
        // repeat that must not add a second pending entry, so seven images stay seven.
        writeText(s.shadowSidecarURL(image)->path(), text);
        s.sidecarWritten(image);
        s.sidecarWritten(image);
    }
    s.waitForWorkForTesting();
    EXPECT_EQ(s.index(uuid)->pendingOfflineEdits.size(), 7u) << "each image once";

    // Meanwhile, on another computer.
    fs::remove(disk / "gone.xmp");
    // The same date as the offline edit of local, with another rating. On this tie the offline
    // edit wins and the disk's text becomes the conflict file.
    const std::string diskLocal = shadowTestPacket(9, "2025-03-01T00:00:00Z");
    // Dated, while the offline edit of remote has no date, so the disk wins and the offline text
    // is set aside.
    const std::string diskRemote = shadowTestPacket(8, "2025-04-01T00:00:00Z");
    writeText(disk / "local.xmp", diskLocal);
    writeText(disk / "remote.xmp", diskRemote);
    // Changed on both sides to the same text, so it leaves no conflict file.
    writeText(disk / "twin.xmp", offline.at("twin"));
    // A different length and content for the photo, with its sidecar untouched, to show that the
    // photo does not decide whether the edit is written back.
    writeText(disk / "other.jpg", "another card's photo, longer");

    plug(volume);
    s.volumeDidMount(volume);
    bool done = false;
    std::string out = walkLogs([&] { s.reconcileVolume(volume, [&] { done = true; }); });
    // The completion is delivered through the main queue, and so are the change notes checked
    // further down.
    time.runUntilIdle();
    EXPECT_TRUE(done);
    // The four written back are gone, plain, local and other. Three conflicts are counted, though
    // only two of them leave a conflict file.
    EXPECT_NE(out.find("riconciliati 4 sidecar su " + volume +
                       " (3 conflitti, 7 modifiche offline "
                       "in sospeso)"),
              std::string::npos)
        << out;

    EXPECT_EQ(readText(disk / "same.xmp"), original);
    EXPECT_EQ(readText(disk / "gone.xmp"), offline.at("gone"));
    EXPECT_EQ(readText(disk / "plain.xmp"), offline.at("plain"));
    EXPECT_EQ(readText(disk / "local.xmp"), offline.at("local"));
    EXPECT_EQ(readText(disk / "remote.xmp"), diskRemote);
    EXPECT_EQ(readText(disk / "other.xmp"), offline.at("other"))
        << "the photo's bytes changed, its sidecar did not: written back";
    std::map<std::string, std::string> conflicts;
    // A conflict file is called after its sidecar, as in local.xmp.conflict- and a tail. The tail
    // is not compared: the key is the part before the first dot, here local.
    for (const auto& entry : fs::directory_iterator(disk))
        if (entry.path().filename().string().find(".xmp.conflict-") != std::string::npos)
            conflicts[entry.path().filename().string().substr(0, entry.path().filename().string().find('.'))] =
                readText(entry.path());
    EXPECT_EQ(conflicts, (std::map<std::string, std::string>{{"local", diskLocal},
                                                             {"remote", offline.at("remote")}}));
    // The offline edit that lost also goes into the image's history. The disk's losing text for
    // local does not.
    EXPECT_EQ(histories, std::vector<std::string>{"remote.jpg: " + offline.at("remote")});
    EXPECT_TRUE(s.index(uuid)->pendingOfflineEdits.empty());
    EXPECT_EQ(s.fileEntry(uuid, "", "remote.jpg")->sidecarDigest,
              librarykit::BTXMPDocument::digest(diskRemote))
        << "the copy follows the disk again";
    // Compared as a set because an image can be noted more than once, first for the offline write
    // and again at reconciliation. The check is that no image is left out and no other is named.
    EXPECT_EQ(std::set<std::string>(changed.begin(), changed.end()),
              (std::set<std::string>{"same.jpg", "gone.jpg", "plain.jpg", "local.jpg", "remote.jpg",
                                     "twin.jpg", "other.jpg"}));

    // Nothing is pending any more: a second pass logs nothing.
    out = walkLogs([&] { s.reconcileVolume(volume, nullptr); });
    EXPECT_EQ(out.find("riconciliati"), std::string::npos) << out;
}

// Folders named on another system ("Romé" in Latin-1) are kept byte for
// byte: after a relaunch the edit made in one while the disk was away is
// still written back.
TEST_F(OfflineDiskShadowVolumeTest, AnOfflineEditInAFolderNamedInLatin1SurvivesARelaunch) {
    // The literals are split because a hex escape takes in as many hex digits as follow: "\xe91"
    // would be read as one escape and not as the byte E9 and a 1. A lone E9 byte is not valid
    // UTF-8, which is the point of these names.
    const std::string folder = "Rom\xe9", name =
                                              "IMG_\xe9"
                                              "1.jpg";
    const fs::path disk = fs::path(volume) / folder;
    writeText(disk / name, "jpeg bytes");
    writeText(disk /
                  "IMG_\xe9"
                  "1.xmp",
              shadowTestPacket(1, "2025-01-01T00:00:00Z"));
    // Replacing invalid bytes with a substitute character would give this folder and the first one
    // the same key, and one would overwrite the other in the index.
    writeText(fs::path(volume) / "Rom\xe8" / "b.jpg", "another folder of the same text");
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);
    const auto image = URL::fileURL(volume + "/" + folder + "/" + name);
    const std::string edited = shadowTestPacket(3, "2025-02-01T00:00:00Z");
    writeText(s.shadowSidecarURL(image)->path(), edited);
    s.sidecarWritten(image);
    // Just past the two-second save delay, so the pending edit is in the file before the shadow is
    // destroyed.
    time.clock().advance(2.1);
    s.waitForWorkForTesting();
    const auto stored = OfflineDiskShadow::decode(readText(indexFile()));
    ASSERT_TRUE(stored);
    // Equal to the index in memory, which shows that the raw bytes came through JSON and back.
    EXPECT_EQ(*stored, *s.index(uuid));

    shadow.reset();
    auto& again = make();
    walkLogs([&] { again.start(); });
    time.runUntilIdle();
    // The pending entry is a path relative to the volume, with the bytes of the folder and the
    // file name as they are on the disk.
    EXPECT_EQ(again.index(uuid)->pendingOfflineEdits,
              std::vector<std::string>{folder + "/" + name});
    EXPECT_TRUE(again.index(uuid)->folders.contains("Rom\xe8"));
    plug(volume);
    again.volumeDidMount(volume);
    walkLogs([&] { again.reconcileVolume(volume, nullptr); });
    time.runUntilIdle();
    EXPECT_EQ(readText(disk / "IMG_\xe9"
                              "1.xmp"),
              edited);
    EXPECT_TRUE(again.index(uuid)->pendingOfflineEdits.empty());
}

// A photo changed while its disk was away, its sidecar not: a walk before the
// return keeps the copied sidecar's digest, so the edit is written back.
TEST_F(OfflineDiskShadowVolumeTest, AnEditIsWrittenBackBesideAPhotoChangedWhileTheDiskWasAway) {
    const fs::path disk(volume);
    const std::string original = shadowTestPacket(1, "2025-01-01T00:00:00Z");
    writeText(disk / "a.jpg", "jpeg bytes");
    writeText(disk / "a.xmp", original);
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);
    const auto image = URL::fileURL(volume + "/a.jpg");
    writeText(s.shadowSidecarURL(image)->path(), shadowTestPacket(3, "2025-02-01T00:00:00Z"));
    s.sidecarWritten(image);
    s.waitForWorkForTesting();

    writeText(disk / "a.jpg", "the photo, saved again elsewhere");
    // Rewriting a file in place does not change its folder's own time, and a walk skips folders
    // that look unchanged. Moving the time on by ten seconds makes the walk list this one again.
    fs::last_write_time(disk, fs::last_write_time(disk) + std::chrono::seconds(10));
    plug(volume);
    s.volumeDidMount(volume);
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    // Neither the edited copy's digest nor an empty one. Against the original's digest the disk's
    // sidecar counts as unchanged, so the edit can be written back without a conflict.
    EXPECT_EQ(s.fileEntry(uuid, "", "a.jpg")->sidecarDigest,
              librarykit::BTXMPDocument::digest(original));
    walkLogs([&] { s.reconcileVolume(volume, nullptr); });
    time.runUntilIdle();
    EXPECT_EQ(readText(disk / "a.xmp"), shadowTestPacket(3, "2025-02-01T00:00:00Z"));
    EXPECT_TRUE(s.index(uuid)->pendingOfflineEdits.empty());
    for (const auto& entry : fs::directory_iterator(disk))
        EXPECT_EQ(entry.path().filename().string().find(".xmp.conflict-"), std::string::npos)
            << entry.path();
}

// A copy that cannot be read now (here a folder in its place) keeps its edit
// pending without a line of its own; once readable it is written back.
TEST_F(OfflineDiskShadowVolumeTest, AnUnreadableCopyKeepsItsEditPendingSilently) {
    const fs::path disk(volume);
    writeText(disk / "a.jpg", "jpeg bytes");
    writeText(disk / "a.xmp", shadowTestPacket(1, "2025-01-01T00:00:00Z"));
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);
    const auto image = URL::fileURL(volume + "/a.jpg");
    const fs::path copy = s.shadowSidecarURL(image)->path();
    writeText(copy, shadowTestPacket(3, "2025-02-01T00:00:00Z"));
    s.sidecarWritten(image);
    s.waitForWorkForTesting();
    fs::remove(copy);
    // A folder cannot be read as a sidecar, so the copy exists but yields no text. Losing the
    // pending entry at this point would lose the edit.
    fs::create_directory(copy);

    plug(volume);
    s.volumeDidMount(volume);
    std::string out = walkLogs([&] { s.reconcileVolume(volume, nullptr); });
    time.runUntilIdle();
    EXPECT_EQ(s.index(uuid)->pendingOfflineEdits, std::vector<std::string>{"a.jpg"});
    // The pass is still summed up, with nothing written back, and no warning is logged for the
    // copy.
    EXPECT_NE(out.find("riconciliati 0 sidecar"), std::string::npos) << out;
    EXPECT_EQ(out.find("⚠️"), std::string::npos) << out;

    // The folder is empty, so a plain remove is enough to make room for the file again.
    fs::remove(copy);
    writeText(copy, shadowTestPacket(3, "2025-02-01T00:00:00Z"));
    walkLogs([&] { s.reconcileVolume(volume, nullptr); });
    time.runUntilIdle();
    EXPECT_EQ(readText(disk / "a.xmp"), shadowTestPacket(3, "2025-02-01T00:00:00Z"));
    EXPECT_TRUE(s.index(uuid)->pendingOfflineEdits.empty());
}

// The copy is written while the disk is away, but the record of it comes after the mount. There is
// no call to reconcileVolume here: recording an edit for a volume that is already mounted has to
// lead to the write-back by itself, or the edit would wait for the next mount.
TEST_F(OfflineDiskShadowVolumeTest, AnOfflineEditRecordedAfterTheDiskCameBackIsStillWrittenBack) {
    writeText(fs::path(volume) / "a.jpg", "jpeg");
    writeText(fs::path(volume) / "a.xmp", shadowTestPacket(1));
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);
    const auto image = URL::fileURL(volume + "/a.jpg");
    writeText(s.shadowSidecarURL(image)->path(), shadowTestPacket(4));
    plug(volume);
    s.volumeDidMount(volume);
    walkLogs([&] { s.recordOfflineSidecarWrite(image); });
    EXPECT_EQ(readText(fs::path(volume) / "a.xmp"), shadowTestPacket(4));
    EXPECT_TRUE(s.index(uuid)->pendingOfflineEdits.empty());
}

// At launch the load's reconciliation can write back before the change note
// is installed; the note is looked up on the main queue, where it runs.
TEST_F(OfflineDiskShadowVolumeTest, AWriteBackReachesTheChangeNoteInstalledBeforeTheMainQueueRuns) {
    writeText(fs::path(volume) / "a.jpg", "jpeg");
    writeText(fs::path(volume) / "a.xmp", shadowTestPacket(1));
    auto& s = make();
    // Clears the note that make() installed, so the shadow starts out as it does at launch.
    s.setSidecarChangeNote({});
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    unplug(volume);
    s.volumeDidUnmount(volume);
    const auto image = URL::fileURL(volume + "/a.jpg");
    writeText(s.shadowSidecarURL(image)->path(), shadowTestPacket(4));
    s.sidecarWritten(image);
    s.waitForWorkForTesting();
    plug(volume);
    s.volumeDidMount(volume);
    walkLogs([&] { s.reconcileVolume(volume, nullptr); });
    // The write-back is already on the disk while the main queue has not run yet, so no note can
    // have been delivered so far.
    ASSERT_EQ(readText(fs::path(volume) / "a.xmp"), shadowTestPacket(4));

    s.setSidecarChangeNote([this](const URL& url) { changed.push_back(url.lastPathComponent()); });
    time.runUntilIdle();
    // Both notes were waiting on the main queue, including the one from the offline write made
    // before the new note was installed.
    EXPECT_EQ(changed, (std::vector<std::string>{"a.jpg", "a.jpg"}))
        << "the offline write and its write-back";
}

// Cached thumbnails are keyed by path, so a disk that returns elsewhere would lose them. The first
// call checks that a disk that never moved causes no work, the second that its files are rekeyed,
// the third that the folder is not done again.
TEST_F(OfflineDiskShadowVolumeTest, CachedLevelsFollowAVolumeThatMovedOncePerFolder) {
    writeText(fs::path(volume) / "DCIM" / "a.jpg", "a");
    writeText(fs::path(volume) / "DCIM" / "b.jpg", "b");
    auto& s = make();
    walkLogs([&] { s.trackExternalFolders({URL::fileURL(volume, true)}); });
    const URL folder = URL::fileURL(volume + "/DCIM", true);
    walkLogs([&] { s.rekeyIfMoved(folder); });
    EXPECT_TRUE(rekeyed.empty()) << "never moved";

    unplug(volume);
    s.volumeDidUnmount(volume);
    const std::string old = volume;
    char pattern[] = "/mnt/qmshadowXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    volume = pattern;  // the fixture removes the new place
    others.push_back(old);
    // Moves the files to the new place, as if the same disk were mounted there. No walk follows,
    // so the index still holds what was recorded at the old path.
    fs::rename(old + "/DCIM", volume + "/DCIM");
    plug(volume);
    s.volumeDidMount(volume);
    const URL moved = URL::fileURL(volume + "/DCIM", true);
    std::string out = walkLogs([&] { s.rekeyIfMoved(moved); });
    // One call per file, from the old path to the new one.
    EXPECT_EQ(rekeyed, (std::vector<std::string>{old + "/DCIM/a.jpg -> " + volume + "/DCIM/a.jpg",
                                                 old + "/DCIM/b.jpg -> " + volume + "/DCIM/b.jpg"}));
    EXPECT_NE(out.find("miniature ri-chiavate per DCIM (il disco ha cambiato percorso)"),
              std::string::npos);
    EXPECT_TRUE(ranOn("com.brambleton.offline-shadow"));
    out = walkLogs([&] { s.rekeyIfMoved(moved); });
    // The folder is remembered as done, so the count stays at two.
    EXPECT_EQ(rekeyed.size(), 2u) << "once per folder";
    EXPECT_EQ(out.find("ri-chiavate"), std::string::npos);
}

// Needs no volume, so it does without the fixture and passes a null mount table with empty pacing
// and ports. Listeners wait for the load notification, which is why it has to come even when there
// is nothing to load.
TEST(OfflineDiskShadowStart, AMissingFolderLoadsAnEmptyShadowAndStillSaysSo) {
    // Declared before the shadow, so the test clock and main loop outlive it.
    platform::testing::TestTimeScope time;
    OfflineDiskShadow shadow(
        {platform::testing::makeScratchFolder("shadow-empty") / "nothing-here", nullptr, {}, {}});
    bool loaded = false;
    auto token = platform::NotificationCenter::defaultCenter().observe<quillmarsh::OfflineDiskShadowDidLoad>(
        [&](const auto&) { loaded = true; });
    shadow.start();
    shadow.waitForWorkForTesting();
    time.runUntilIdle();
    EXPECT_TRUE(loaded);
    // With no index loaded, no path belongs to a missing disk.
    EXPECT_FALSE(shadow.isOffline("/media/ann/Card"));
}

}  // namespace
