/*
 * Pins down where downloaded previews, proxies and originals are cached and how a file gets to its
 * place there. The path tests work on names alone and touch no disk: they fix how a date becomes
 * whole seconds and how a record's file name is cut down to one component. The install test uses a
 * scratch folder and runs as one sequence, in which later steps rely on the files that earlier
 * ones left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "library-kit/remote/BTRemoteLibraryFiles.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace librarykit {
namespace {

namespace filesfs = std::filesystem;
namespace files = BTRemoteLibraryFiles;

const auto kFilesPhotoID = *platform::UUID::parse("11111111-2222-4333-8444-555555555555");
// The same id as text. It has digits only, so upper or lower case makes no difference to the
// expected paths.
const std::string kFilesPhotoText = "11111111-2222-4333-8444-555555555555";

// modifiedAt keeps its default here, while fileModifiedAt has a fraction that the names must drop.
BTRemotePhoto filesPhoto() {
    BTRemotePhoto photo;
    photo.id = kFilesPhotoID;
    photo.fileName = "DCIM/IMG_0001.CR3";
    photo.fileModifiedAt = platform::Date::fromUnixTime(1'700'000'000.9);
    return photo;
}

std::vector<std::string> filesNamesIn(const filesfs::path& folder) {
    std::vector<std::string> names;
    if (filesfs::exists(folder))
        for (const auto& entry : filesfs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // Hidden names are included, which is how leftover temporary copies are noticed.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BTRemoteLibraryFiles, CacheNamesCarryTheTierAndTheSecondsOfTheDate) {
    const filesfs::path cache = "/c";
    auto photo = filesPhoto();
    // Previews are named by modifiedAt, proxies by fileModifiedAt. The double hyphen is the
    // separator followed by the minus sign of a date before 1970.
    EXPECT_EQ(files::previewPath(cache, photo, 1024),
              "/c/previews/" + kFilesPhotoText + "/1024--62135769600.heic");
    photo.modifiedAt = platform::Date::fromUnixTime(-1.5);
    // The fraction is cut towards zero: -1.5 becomes -1, where rounding down would give -2.
    EXPECT_EQ(files::previewPath(cache, photo, 256).filename(), "256--1.heic");
    EXPECT_EQ(files::proxyPath(cache, photo), "/c/proxies/" + kFilesPhotoText + "-1700000000.heic");
    EXPECT_EQ(files::proxySidecarPath(cache, photo),
              "/c/proxies/" + kFilesPhotoText + "-1700000000.heic.json");
    EXPECT_EQ(files::originalPath(cache, photo),
              "/c/originals/" + kFilesPhotoText + "/IMG_0001.CR3");
    // Neither value fits a 64-bit integer, and converting it directly would be undefined.
    // Not-a-number becomes 0, and a huge date is held at a limit just below the largest such
    // integer.
    EXPECT_EQ(files::secondsText(platform::Date::fromReference(std::nan(""))), "0");
    EXPECT_EQ(files::secondsText(platform::Date::fromReference(1e300)), "9200000000000000000");
}

// A record's file name never names a place outside the photo's folder.
TEST(BTRemoteLibraryFiles, OriginalNamesAreOneSafeComponent) {
    // The last component is kept, after any closing slash is dropped: "DCIM/" gives "DCIM". The
    // photo's id steps in when that leaves nothing, "." or "..", when the name holds a NUL, or
    // when it is longer than 255 bytes. Other control characters stay. The NUL case passes its
    // length, 8, because a plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"IMG_0001.CR3", "IMG_0001.CR3"},
        {"DCIM/100/IMG_0001.CR3", "IMG_0001.CR3"},
        {"DCIM/", "DCIM"},
        {"", kFilesPhotoText},
        {"..", kFilesPhotoText},
        {"../..", kFilesPhotoText},
        {"a/.", kFilesPhotoText},
        {"/", kFilesPhotoText},
        {"../../etc/passwd", "passwd"},
        {"bad\nname.jpg", "bad\nname.jpg"},
        {std::string("nul\0.jpg", 8), kFilesPhotoText},
        {"del\x7f.jpg", "del\x7f.jpg"},
        {"c1\xc2\x85.jpg", "c1\xc2\x85.jpg"},
        {"Été à Noël.jpg", "Été à Noël.jpg"},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), kFilesPhotoText},
    };
    for (const auto& [name, expected] : cases) {
        const auto safe = files::safeOriginalFileName(name, kFilesPhotoID);
        EXPECT_EQ(safe, expected) << name;
        BTRemotePhoto photo = filesPhoto();
        photo.fileName = name;
        // A slash left in the name would add a level and change this parent.
        EXPECT_EQ(files::originalPath("/c", photo).parent_path(),
                  "/c/originals/" + kFilesPhotoText);
    }
}

TEST(BTRemoteLibraryFiles, InstallReplacesWholeAndAFailedRenameKeepsTheCopy) {
    const auto folder = platform::testing::makeScratchFolder("remote-install");
    const auto source = folder / "source.heic";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the install reads them.
    std::ofstream(source) << "new bytes";
    const auto destination = folder / "cache/previews/X/512-0.heic";
    ASSERT_TRUE(files::installDownloadedFile(source, destination));
    std::ofstream(source) << "newer bytes";
    ASSERT_TRUE(files::installDownloadedFile(source, destination));
    std::ifstream in(destination);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "newer bytes");
    EXPECT_TRUE(filesfs::exists(source));
    // Only the final name is left, so both installs cleaned up their temporary copies.
    EXPECT_EQ(filesNamesIn(destination.parent_path()), std::vector<std::string>{"512-0.heic"});
    EXPECT_EQ(filesfs::status(folder / "cache/previews").permissions() & filesfs::perms::all,
              filesfs::perms::owner_all);

    // Whatever stands at the destination is replaced, a folder too.
    const auto occupied = folder / "cache/originals/X/IMG.CR3";
    // A folder with something in it, which a plain rename of a file could not replace.
    filesfs::create_directories(occupied / "inside");
    ASSERT_TRUE(files::installDownloadedFile(source, occupied));
    EXPECT_TRUE(filesfs::is_regular_file(occupied));
    EXPECT_EQ(filesNamesIn(occupied.parent_path()), std::vector<std::string>{"IMG.CR3"});

    // A move that fails keeps its copy.
    const auto unnamable = occupied.parent_path() / std::string(256, 'a');
    auto failed = files::installDownloadedFile(source, unnamable);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().operation, "rename");
    const auto left = filesNamesIn(occupied.parent_path());
    ASSERT_EQ(left.size(), 2u);
    // A dot sorts before a capital letter, so the kept copy comes first.
    EXPECT_TRUE(left[0].starts_with(".incoming-")) << left[0];
    EXPECT_EQ(left[1], "IMG.CR3");
    // A missing source fails without disturbing the file already installed and leaves no temporary
    // copy.
    EXPECT_FALSE(files::installDownloadedFile(folder / "missing", destination));
    EXPECT_EQ(filesNamesIn(destination.parent_path()), std::vector<std::string>{"512-0.heic"});
}

}  // namespace
}  // namespace librarykit
