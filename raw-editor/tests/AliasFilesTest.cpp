#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "app/folders/FolderListing.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/AliasFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;

class AliasFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("alias");
        std::ofstream(folder / "IMG_7.nef") << "raw pixels";
        quillmarsh::XMPSidecarManager::clearMemo();
    }
    URL image(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    bool attributesKept() const {
        const fs::path probe = folder / "probe";
        std::ofstream(probe) << "p";
        const bool kept = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
        fs::remove(probe);
        return kept;
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
};

TEST_F(AliasFilesTest, AliasesTakeTheNextFreeNameAndCarryTheMark) {
    fs::create_symlink("missing.nef", folder / "IMG_7 copy.nef");  // a dangling link occupies it
    const auto first = createAliasFile(image("IMG_7.nef"));
    const auto second = createAliasFile(image("IMG_7.nef"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->url.lastPathComponent(), "IMG_7 copy 2.nef");
    EXPECT_EQ(second->url.lastPathComponent(), "IMG_7 copy 3.nef");
    for (const auto& alias : {*first, *second}) {
        std::ifstream in(alias.url.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "raw pixels");
        if (!alias.isRealCopy) {
            EXPECT_TRUE(fs::is_symlink(alias.url.path()));
        }
        if (attributesKept()) {
            EXPECT_EQ(aliasOriginalPath(alias.url.path()), "IMG_7.nef");
        }
    }
    EXPECT_FALSE(aliasOriginalPath(folder / "IMG_7.nef"));
    EXPECT_FALSE(aliasOriginalPath(folder / "nothing.nef"));

    fs::rename(folder / "IMG_7.nef", folder / "Renamed.nef");
    EXPECT_TRUE(retargetAliasFile(first->url, "Renamed.nef"));
    EXPECT_TRUE(fs::exists(first->url.path()));
    if (attributesKept()) {
        EXPECT_EQ(aliasOriginalPath(first->url.path()), "Renamed.nef");
    }
}

// An alias is a symbolic link, so it takes no second copy of the photo, and
// it is recognised as an alias; an alias made before as a copy with its mark
// in an extended attribute still is. The folder lists the link as a photo with
// its mark, and a link the program did not make is no alias.
TEST_F(AliasFilesTest, AnAliasIsALinkWithItsMarkAndOldCopiesKeepTheirs) {
    const auto alias = createAliasFile(image("IMG_7.nef"));
    ASSERT_TRUE(alias) << alias.error();
    EXPECT_FALSE(alias->isRealCopy);
    ASSERT_TRUE(fs::is_symlink(alias->url.path()));
    EXPECT_EQ(fs::read_symlink(alias->url.path()), "IMG_7.nef");
    EXPECT_EQ(aliasOriginalPath(alias->url.path()), "IMG_7.nef");

    std::ofstream(folder / "IMG_8.nef") << "raw pixels";
    std::ofstream(folder / "IMG_8 copy.nef") << "raw pixels";
    const bool attributes = setAliasAttribute(folder / "IMG_8 copy.nef", "IMG_8.nef");
    if (attributes) {
        EXPECT_EQ(aliasOriginalPath(folder / "IMG_8 copy.nef"), "IMG_8.nef");
    }

    fs::create_symlink("IMG_7.nef", folder / "mine.nef");
    EXPECT_FALSE(aliasOriginalPath(folder / "mine.nef"));
    // A link pointed elsewhere since is no longer the alias its mark names.
    fs::remove(alias->url.path());
    fs::create_symlink("IMG_8.nef", alias->url.path());
    EXPECT_FALSE(aliasOriginalPath(alias->url.path()));
    fs::remove(alias->url.path());
    ASSERT_TRUE(createAliasFile(image("IMG_7.nef")));

    const quillmarsh::FolderListing listing(std::make_shared<quillmarsh::XMPSidecarManager>());
    quillmarsh::ScanTally tally;
    std::map<std::string, std::optional<std::string>> marks;
    for (const auto& item : listing.list(URL::fileURL(folder.string(), true), tally))
        if (const auto* listed = item.asImage())
            marks[listed->url.lastPathComponent()] = aliasOriginalPath(listed->url.path());
    std::map<std::string, std::optional<std::string>> expected{
        {"IMG_7.nef", std::nullopt},
        {"IMG_7 copy.nef", "IMG_7.nef"},
        {"IMG_8.nef", std::nullopt},
        {"IMG_8 copy.nef", attributes ? std::optional<std::string>("IMG_8.nef") : std::nullopt},
        {"mine.nef", std::nullopt}};
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(tally.others, 0);
}

// Where a link keeps no mark the alias is a real copy, and the log says so
// in its one line.
TEST_F(AliasFilesTest, ALinkThatKeepsNoMarkGivesWayToAMarkedCopy) {
    fs::create_directory(folder / ".IMG_7 copy.nef.aliasOf");  // no mark can be written there
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    const auto alias = createAliasFile(image("IMG_7.nef"));
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(alias) << alias.error();
    EXPECT_TRUE(alias->isRealCopy);
    EXPECT_FALSE(fs::is_symlink(alias->url.path()));
    EXPECT_NE(out.find("🔗 alias: link rifiutato per IMG_7.nef, copia reale\n"), std::string::npos)
        << out;
    if (attributesKept()) {
        EXPECT_EQ(aliasOriginalPath(alias->url.path()), "IMG_7.nef");
    }
}

// Retargeting a copy rewrites its mark and succeeds even when the file
// keeps no new mark: only a link that cannot be made again fails.
TEST_F(AliasFilesTest, RetargetingACopySucceedsWhateverBecomesOfItsMark) {
    const fs::path copy = folder / "IMG_7 copy.nef";
    std::ofstream(copy) << "raw pixels";
    (void)setAliasAttribute(copy, "IMG_7.nef");
    // An immutable file takes no attribute, not even from root.
    const int fd = ::open(copy.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool frozen = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        ::ioctl(fd, FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0;
    EXPECT_TRUE(retargetAliasFile(URL::fileURL(copy.string()), "Renamed.nef"));
    if (frozen) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    if (!frozen) GTEST_SKIP() << "the file system keeps no immutable flag";
}

TEST_F(AliasFilesTest, SaveAliasWritesThePayloadIntoTheAliasSidecar) {
    DevelopPayload payload;
    payload.values[0] = 1.25;
    const auto alias = RawEditWindowController::writeAliasWithPayload(image("IMG_7.nef"), payload);
    ASSERT_TRUE(alias) << alias.error();
    quillmarsh::XMPSidecarManager manager;
    const auto metadata = manager.metadata(alias->url);
    ASSERT_TRUE(metadata && metadata->cameraRawSettings);
    EXPECT_EQ(metadata->cameraRawSettings->exposure2012, 1.25);
    EXPECT_FALSE(fs::exists(folder / "IMG_7.xmp"));  // the photo's own sidecar is untouched

    // The link is refused and no copy can be made: the refused link's error.
    const auto failed =
        RawEditWindowController::writeAliasWithPayload(image("absent/IMG_9.nef"), payload);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::strerror(ENOENT));
}

// The crop of the payload is drawn on the photo as the user turned it: the
// alias is turned the same way, so that it shows the picture being edited.
TEST_F(AliasFilesTest, SaveAliasTurnsTheAliasAsThePhotoIsTurned) {
    std::ofstream(folder / "IMG_8.nef") << "raw pixels";
    quillmarsh::testing::writeFile(folder / "IMG_8.xmp",
                                   quillmarsh::testing::packet(R"(tiff:Orientation="8")"));
    DevelopPayload payload;
    payload.values[0] = 0.5;
    for (const char* name : {"IMG_8.nef", "IMG_7.nef"}) {
        const auto alias = RawEditWindowController::writeAliasWithPayload(image(name), payload);
        ASSERT_TRUE(alias) << alias.error();
        quillmarsh::XMPSidecarManager manager;
        const auto metadata = manager.metadata(alias->url);
        ASSERT_TRUE(metadata && metadata->cameraRawSettings) << name;
        EXPECT_EQ(metadata->cameraRawSettings->exposure2012, 0.5) << name;
        EXPECT_EQ(metadata->tiffOrientation,
                  std::string(name) == "IMG_8.nef" ? std::optional<int>(8) : std::nullopt)
            << name << ": the photo's own turn, or none when it has none";
    }
}

TEST_F(AliasFilesTest, ADroppedXMPGivesItsDevelopSettingsOrAReason) {
    quillmarsh::testing::writeFile(
        folder / "dev.xmp",
        quillmarsh::testing::packet(
            R"(crs:HasSettings="True" crs:Exposure2012="0.75" crs:MGStraighten="60")"));
    quillmarsh::testing::writeFile(folder / "rating.xmp",
                                   quillmarsh::testing::packet(R"(xmp:Rating="3")"));
    // Settings marked as not set are settings all the same.
    quillmarsh::testing::writeFile(
        folder / "unmarked.xmp",
        quillmarsh::testing::packet(R"(crs:HasSettings="False" crs:Exposure2012="-0.5")"));
    std::ofstream(folder / "junk.xmp") << "<not xmp";
    const auto developed = RawEditWindowController::droppedXMPPayload(image("dev.xmp"));
    ASSERT_TRUE(developed) << developed.error();
    EXPECT_EQ(developed->values[0], 0.75);
    EXPECT_EQ(developed->straighten, 60.0f);  // as read, past the slider's range
    const auto unmarked = RawEditWindowController::droppedXMPPayload(image("unmarked.xmp"));
    ASSERT_TRUE(unmarked) << unmarked.error();
    EXPECT_EQ(unmarked->values[0], -0.5);
    for (const char* name : {"rating.xmp", "junk.xmp", "none.xmp"})
        EXPECT_FALSE(RawEditWindowController::droppedXMPPayload(image(name))) << name;
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    ::testing::internal::CaptureStdout();
    (void)RawEditWindowController::droppedXMPPayload(image("rating.xmp"));
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("⚠️ dropped XMP has no develop settings: rating.xmp\n"),
              std::string::npos)
        << out;

    {
        std::ofstream big(folder / "big.xmp");
        big.seekp(static_cast<std::streamoff>(quillmarsh::XMPParser::maximumPacketSize));
        big << ' ';
    }
    const auto refused = RawEditWindowController::droppedXMPPayload(image("big.xmp"));
    ASSERT_FALSE(refused);
}

}  // namespace
}  // namespace cameraraw
