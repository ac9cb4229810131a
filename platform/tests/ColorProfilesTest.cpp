/*
 * Checks how ICC profiles are found in folders and how their descriptions are read. The profiles
 * are made on the spot with LittleCMS, written to disk for the folder walks and passed as bytes
 * for the description test.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ColorProfiles.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ColorProfileFixtures.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

using platform::testing::makeProfile;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    platform::testing::writeBytes(path, bytes);
}

TEST(ColorProfilesTest, WalksFoldersForProfiles) {
    const fs::path folder = testing::makeScratchFolder("icc");
    write(folder / "rgb.icc", makeProfile(true, L"Studio RGB \u00e9t\u00e9"));
    // In a subfolder and with an upper-case extension, so the walk has to recurse and ignore case.
    write(folder / "sub" / "grey.ICM", makeProfile(false, L"Studio Grey"));
    write(folder / "plain.icc", makeProfile(true, std::nullopt));
    write(folder / "broken.icc", {'n', 'o', 't'});
    // A valid profile under the wrong extension, the reverse of broken.icc; both must be left out.
    write(folder / "notes.txt", makeProfile(true, L"Not a profile file name"));

    // The missing folder must not spoil the result of the other one. The checks by index rely on
    // the order by path: plain.icc, rgb.icc, sub/grey.ICM.
    auto profiles = ColorProfiles::installedProfiles({folder, folder / "missing"});
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].path, folder / "plain.icc");
    EXPECT_EQ(profiles[0].description, std::nullopt);
    EXPECT_EQ(profiles[1].path, folder / "rgb.icc");
    EXPECT_EQ(profiles[1].colorSpace, ColorProfiles::rgbColorSpace);
    EXPECT_EQ(profiles[1].description, "Studio RGB \u00e9t\u00e9");
    EXPECT_EQ(profiles[2].path, folder / "sub" / "grey.ICM");
    EXPECT_EQ(profiles[2].colorSpace, static_cast<std::uint32_t>(cmsSigGrayData));
    EXPECT_EQ(profiles[2].description, "Studio Grey");
}

TEST(ColorProfilesTest, UserFolderIsAmongTheInstalledOnes) {
    const fs::path user = Paths::dataHome() / "color" / "icc";
    EXPECT_EQ(ColorProfiles::installedProfileFolders().back(), user);
    write(user / "mine.icc", makeProfile(true, L"My Own RGB"));
    auto profiles = ColorProfiles::installedProfiles();
    fs::remove_all(user);
    // Searches for the one profile instead of counting, since the machine's own profiles may be in
    // the list too.
    EXPECT_TRUE(std::ranges::any_of(profiles, [&](const auto& p) {
        return p.path == user / "mine.icc" && p.description == "My Own RGB";
    }));
}

TEST(ColorProfilesTest, DescribesProfileBytes) {
    EXPECT_EQ(ColorProfiles::description(makeProfile(false, L"Grey \u2605")), "Grey \u2605");
    EXPECT_EQ(ColorProfiles::description(makeProfile(true, std::nullopt)), std::nullopt);
    // Longer than the 128-byte ICC header, so its content and not its length has to get it
    // rejected. The empty input below covers the short case.
    const std::vector<std::uint8_t> junk(200, 0x41);
    EXPECT_EQ(ColorProfiles::description(junk), std::nullopt);
    EXPECT_EQ(ColorProfiles::description({}), std::nullopt);
}

}  // namespace
}  // namespace platform
