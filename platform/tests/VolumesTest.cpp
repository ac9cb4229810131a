/*
 * Feeds Volumes mount tables in the format of Linux's mountinfo and checks what it derives: the
 * mount holding a path, whether a folder is a mount point, and a volume's identity. The table
 * comes from a replaceable source, so most tests run on a fixed text, some with lines added for
 * real scratch folders. externalVolumeRoot is the exception, working from the path text without a
 * table. The last test reads the running system's own table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/Volumes.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using platform::Mount;
using platform::Volumes;

namespace {

// The optional fields, none to two of them here, end at the lone "-", so the type and source have
// to be located from that dash and not by a fixed column. Spaces, tabs and backslashes appear as
// octal escapes: \040, \011 and \134. The last line has nothing after its dash.
const char* const fixture =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 28 8:17 / /media/ann/My\\040Card rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 28 8:33 /photos /mnt/archive rw - ext4 /dev/sdc1 rw\n"
    "42 41 0:50 / /mnt/archive/tmp rw - tmpfs tmp\\134fs rw\n"
    "this line is not a mount\n"
    "43 28 8:49 / /run/media/bo/Tab\\011Disk rw - exfat /dev/sdd1 rw\n"
    "44 28 8:81 / /mnt/stack rw - ext4 /dev/sde1 rw\n"
    "45 28 8:97 / /mnt/stack rw - ext4 /dev/sdf1 rw\n"
    "46 28 8:113 / /mnt/short rw -\n";

Volumes::MountInfoSource textSource(std::string text) {
    // The text is captured by value, so the source stays usable after the caller's string is gone.
    return [text]() -> std::expected<std::string, std::error_code> { return text; };
}

}  // namespace

TEST(VolumesTest, ParsesMountInfoWithEscapesAndOptionalFields) {
    auto mounts = Volumes::parseMountInfo(fixture);
    // Ten lines less two leaves eight, and the indexes below count the accepted lines: mounts[5]
    // is the line after the prose one.
    ASSERT_EQ(mounts.size(), 8u);  // the prose line and the short line are skipped
    const Mount& card = mounts[2];
    EXPECT_EQ(card.mountPoint, "/media/ann/My Card");
    EXPECT_EQ(card.root, "/");
    EXPECT_EQ(card.device(), "8:17");
    EXPECT_EQ(card.fsType, "vfat");
    EXPECT_EQ(card.source, "/dev/sdb1");
    // The root is the folder inside the file system that is mounted, here a subfolder and not the
    // top.
    EXPECT_EQ(mounts[3].root, "/photos");
    EXPECT_EQ(mounts[4].source, "tmp\\fs");
    EXPECT_EQ(mounts[5].mountPoint, "/run/media/bo/Tab\tDisk");
    EXPECT_TRUE(Volumes::parseMountInfo("").empty());
}

TEST(VolumesTest, FindsTheMountHoldingAPath) {
    Volumes volumes(textSource(fixture));
    // The deepest mount wins, and matching goes by whole path components: "My Cards" is not inside
    // "My Card", nor "archived" inside "archive". Paths are normalised first, so
    // /mnt/archive//./2024/../a is looked up as /mnt/archive/a. A relative path has no answer.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/media/ann/My Card/DCIM/a.jpg", "/media/ann/My Card"},
        {"/media/ann/My Card", "/media/ann/My Card"},
        {"/media/ann/My Cards", "/"},
        {"/mnt/archive/tmp/x", "/mnt/archive/tmp"},
        {"/mnt/archive//./2024/../a", "/mnt/archive"},
        {"/mnt/archived", "/"},
        {"/home/ann", "/"},
        {"/", "/"},
        {"relative/path", std::nullopt},
    };
    for (auto& [path, root] : cases) EXPECT_EQ(volumes.volumeRoot(path), root) << path;

    EXPECT_TRUE(volumes.isVolumeRoot("/mnt/archive"));
    EXPECT_TRUE(volumes.isVolumeRoot("/mnt/archive/"));
    EXPECT_FALSE(volumes.isVolumeRoot("/mnt/archive/2024"));
    // Mounted over: the later line is the one on top.
    EXPECT_EQ(volumes.mountContaining("/mnt/stack/a")->device(), "8:97");
}

TEST(VolumesTest, ExternalVolumeRootsFromThePathAlone) {
    // The depth depends on the prefix: one name after /Volumes or /mnt, but a user and then a name
    // after /media or /run/media. A path that stops short of the name gives nullopt. The ".." is
    // resolved before the components are counted, so /Volumes/Disk/../Other/x yields Other.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/Volumes/Disk/Shoots/2024", "/Volumes/Disk"},
        {"/Volumes/Disk", "/Volumes/Disk"},
        {"/Volumes", std::nullopt},
        {"/Users/x", std::nullopt},
        {"/media/ann/Card/DCIM", "/media/ann/Card"},
        {"/media/ann", std::nullopt},
        {"/run/media/bo/Disk/x", "/run/media/bo/Disk"},
        {"/run/media/bo", std::nullopt},
        {"/run/user/1000/x", std::nullopt},
        {"/mnt/NAS/a", "/mnt/NAS"},
        {"/mnt", std::nullopt},
        {"/mediax/a/b", std::nullopt},
        {"//Volumes//Disk/./a", "/Volumes/Disk"},
        {"/Volumes/Disk/../Other/x", "/Volumes/Other"},
        {"Volumes/Disk/x", std::nullopt},
    };
    for (auto& [path, root] : cases) EXPECT_EQ(Volumes::externalVolumeRoot(path), root) << path;
}

TEST(VolumesTest, MountedNeedsAFolderThatIsAMountPoint) {
    auto dir = platform::testing::makeScratchFolder("volumes");
    fs::create_directories(dir / "Card" / "DCIM");
    // Adds one mount whose folder exists and one whose folder does not, so being listed and being
    // a folder can be told apart.
    std::string text = std::string(fixture) + "50 28 8:200 / " + (dir / "Card").string() +
                       " rw - vfat /dev/sdz1 rw\n" + "51 28 8:201 / " + (dir / "Gone").string() +
                       " rw - vfat /dev/sdz2 rw\n";
    Volumes volumes(textSource(text));
    EXPECT_TRUE(volumes.isMounted((dir / "Card").string()));
    EXPECT_FALSE(volumes.isMounted((dir / "Card" / "DCIM").string()));  // inside a volume
    EXPECT_FALSE(volumes.isMounted((dir / "Gone").string()));           // listed, no folder
    EXPECT_FALSE(volumes.isMounted(dir.string()));                      // a folder, no mount
}

TEST(VolumesTest, IdentifiesVolumesByUUIDElseByDevice) {
    auto dir = platform::testing::makeScratchFolder("volumes-uuid");
    auto uuids = dir / "dev" / "disk" / "by-uuid";
    fs::create_directories(uuids);
    // The link dangles if there is no such device on the machine, so matching it to a mount's
    // source cannot depend on the device existing.
    fs::create_symlink("/dev/sdb1", uuids / "CARD-1234");
    fs::create_symlink("../../sdc1", uuids / "ARCH-5678");  // the usual relative form
    // From dev/disk/by-uuid, ../../sdc1 leads to dev/sdc1 in the scratch folder, so this mount's
    // source has to be that full path for the link to match.
    std::string text = std::string(fixture) + "47 28 8:34 / /mnt/rel rw - ext4 " +
                       (dir / "dev" / "sdc1").string() + " rw\n";
    Volumes volumes(textSource(text), uuids.string());

    EXPECT_EQ(volumes.volumeUUID("/media/ann/My Card/DCIM"), "CARD-1234");
    EXPECT_EQ(volumes.volumeIdentity("/media/ann/My Card/DCIM"), "CARD-1234");
    EXPECT_EQ(volumes.volumeIdentity("/mnt/rel/x"), "ARCH-5678");
    // This mount's source is /dev/sdc1, a different path from the scratch folder's sdc1, so there
    // is no UUID and the identity falls back to the device number.
    EXPECT_EQ(volumes.volumeUUID("/mnt/archive"), std::nullopt);
    EXPECT_EQ(volumes.volumeIdentity("/mnt/archive/a"), "8:33");
    EXPECT_EQ(volumes.volumeIdentity("/proc/self"), "0:21");
    EXPECT_EQ(volumes.volumeIdentity("relative"), std::nullopt);

    auto found = volumes.mountsWithIdentity("CARD-1234");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].mountPoint, "/media/ann/My Card");
    // The lookup accepts either form of identity, a UUID or a device number.
    EXPECT_EQ(volumes.mountsWithIdentity("8:97").size(), 1u);
    EXPECT_TRUE(volumes.mountsWithIdentity("NOPE").empty());
}

TEST(VolumesTest, UnreadableTableMeansNoMounts) {
    Volumes volumes([]() -> std::expected<std::string, std::error_code> {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    });
    EXPECT_TRUE(volumes.mounts().empty());
    // Not even "/" is assumed to be a mount when the table cannot be read.
    EXPECT_EQ(volumes.volumeRoot("/a"), std::nullopt);
    EXPECT_FALSE(volumes.isMounted("/"));

    Volumes missing(Volumes::fileSource("/nonexistent/mountinfo"));
    EXPECT_TRUE(missing.mounts().empty());
}

TEST(VolumesTest, ReadsTheSystemTable) {
    // Without arguments the real table is used, so this needs a Linux system with /proc mounted.
    Volumes volumes;
    EXPECT_FALSE(volumes.mounts().empty());
    EXPECT_EQ(volumes.volumeRoot("/proc/self/status"), "/proc");
    EXPECT_TRUE(volumes.isMounted("/"));
}
