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

namespace platform {
namespace {

namespace fs = std::filesystem;

// An RGB (sRGB primaries) or grey profile; `description` none leaves the tag out.
std::vector<std::uint8_t> makeProfile(bool rgb, const std::optional<std::wstring>& description) {
    cmsHPROFILE profile = nullptr;
    if (rgb) {
        profile = cmsCreate_sRGBProfile();
    } else {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    }
    if (description) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetWide(mlu, "en", "US", description->c_str());
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    } else {
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, nullptr);
    }
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(ColorProfilesTest, WalksFoldersForProfiles) {
    const fs::path folder = testing::makeScratchFolder("icc");
    write(folder / "rgb.icc", makeProfile(true, L"Studio RGB \u00e9t\u00e9"));
    write(folder / "sub" / "grey.ICM", makeProfile(false, L"Studio Grey"));
    write(folder / "plain.icc", makeProfile(true, std::nullopt));
    write(folder / "broken.icc", {'n', 'o', 't'});
    write(folder / "notes.txt", makeProfile(true, L"Not a profile file name"));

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
    EXPECT_TRUE(std::ranges::any_of(profiles, [&](const auto& p) {
        return p.path == user / "mine.icc" && p.description == "My Own RGB";
    }));
}

TEST(ColorProfilesTest, DescribesProfileBytes) {
    EXPECT_EQ(ColorProfiles::description(makeProfile(false, L"Grey \u2605")), "Grey \u2605");
    EXPECT_EQ(ColorProfiles::description(makeProfile(true, std::nullopt)), std::nullopt);
    const std::vector<std::uint8_t> junk(200, 0x41);
    EXPECT_EQ(ColorProfiles::description(junk), std::nullopt);
    EXPECT_EQ(ColorProfiles::description({}), std::nullopt);
}

}  // namespace
}  // namespace platform
