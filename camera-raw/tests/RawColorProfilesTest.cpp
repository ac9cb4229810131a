#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera-raw/ProgramResources.hpp"
#include "camera-raw/RawColorProfiles.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ColorProfileFixtures.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using RawColorProfiles::Entry;

using platform::testing::makeProfile;

// `size` bytes that are no profile but carry "RGB " where the header has its colour space.
std::vector<std::uint8_t> fakeRGBHeader(std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::ranges::copy(std::string_view("RGB "), bytes.begin() + 16);
    return bytes;
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    platform::testing::writeBytes(path, bytes);
}

class RawColorProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        installed = platform::Paths::dataHome() / "color" / "icc";
        resources = platform::testing::makeScratchFolder("resources");
        RawColorProfiles::setResourceFolderForTesting(resources);
        RawColorProfiles::resetForTesting();
    }
    void TearDown() override {
        fs::remove_all(installed);
        RawColorProfiles::setResourceFolderForTesting(std::nullopt);
        RawColorProfiles::resetForTesting();
    }

    std::optional<std::string> pathOf(const std::vector<Entry>& list, std::string_view name) {
        auto matches = std::ranges::count(list, name, &Entry::name);
        EXPECT_LE(matches, 1) << name;
        auto it = std::ranges::find(list, name, &Entry::name);
        if (it == list.end()) return std::nullopt;
        return it->path;
    }

    fs::path installed;
    fs::path resources;
};

TEST_F(RawColorProfilesTest, ListsInstalledRGBProfilesOncePerName) {
    write(installed / "a-default.icc", makeProfile(true, L"sRGB (default)"));
    write(installed / "b-film.icc", makeProfile(true, L"Film Daylight"));
    write(installed / "c-alias.icc",
          makeProfile(true, L"Panavision Genesis Daylight Log (derived, Bradford 50%)"));
    write(installed / "d-twin.icc", makeProfile(true, L"Twin RGB"));
    write(installed / "e-twin.icc", makeProfile(true, L"Twin RGB"));
    write(installed / "f-grey.icc", makeProfile(false, L"Grey Only"));
    write(installed / "g-unnamed.icc", makeProfile(true, std::nullopt));

    auto list = RawColorProfiles::profileEntries();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), (Entry{"sRGB (default)", ""}));
    EXPECT_EQ(pathOf(list, "sRGB (default)"), "");
    EXPECT_EQ(pathOf(list, "Film Daylight"), (installed / "b-film.icc").string());
    EXPECT_EQ(pathOf(list, "Panavision Genesis Daylight Log (derived, Bradford 50%)"),
              std::nullopt);
    EXPECT_EQ(pathOf(list, "Twin RGB"), (installed / "d-twin.icc").string());
    EXPECT_EQ(pathOf(list, "Grey Only"), std::nullopt);
    EXPECT_TRUE(std::ranges::none_of(
        list, [&](const Entry& e) { return e.path == (installed / "g-unnamed.icc").string(); }));
    EXPECT_TRUE(std::ranges::is_sorted(list.begin() + 1, list.end(), [](auto& a, auto& b) {
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    }));

    EXPECT_EQ(RawColorProfiles::iccPath("Panavision Genesis Daylight Log (derived, Bradford 50%)"),
              (installed / "b-film.icc").string());
    EXPECT_EQ(RawColorProfiles::iccPath("Twin RGB"), (installed / "d-twin.icc").string());
    EXPECT_EQ(RawColorProfiles::iccPath("twin rgb"), std::nullopt);
    for (std::optional<std::string_view> name :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
          std::optional<std::string_view>{"sRGB (default)"},
          std::optional<std::string_view>{"sRGB (predefinito)"},
          std::optional<std::string_view>{"Embedded"}})
        EXPECT_EQ(RawColorProfiles::iccPath(name), std::nullopt);
}

TEST_F(RawColorProfilesTest, ResourceProfilesNeedAnRGBHeader) {
    write(resources / "profiles" / "short.icc", fakeRGBHeader(131));
    write(resources / "profiles" / "long.icc", fakeRGBHeader(132));
    write(resources / "profiles" / "studio.icc", makeProfile(true, L"Studio Resource"));
    write(resources / "profiles" / "nameless.icc", makeProfile(true, std::nullopt));
    write(resources / "profiles" / "grey.icc", makeProfile(false, L"Grey Resource"));
    write(resources / "top.icc", makeProfile(true, L"Top Level Resource"));  // profiles/ wins

    auto list = RawColorProfiles::profileEntries();
    EXPECT_EQ(pathOf(list, "short"), std::nullopt);
    EXPECT_EQ(pathOf(list, "long"), (resources / "profiles" / "long.icc").string());
    EXPECT_EQ(pathOf(list, "Studio Resource"), (resources / "profiles" / "studio.icc").string());
    EXPECT_EQ(pathOf(list, "nameless"), (resources / "profiles" / "nameless.icc").string());
    EXPECT_EQ(pathOf(list, "Grey Resource"), std::nullopt);
    EXPECT_EQ(pathOf(list, "Top Level Resource"), std::nullopt);

    fs::remove_all(resources / "profiles");
    EXPECT_EQ(pathOf(RawColorProfiles::profileEntries(), "Top Level Resource"),
              (resources / "top.icc").string());
}

TEST_F(RawColorProfilesTest, LookupListIsBuiltOnceMenuIsBuiltAnew) {
    EXPECT_EQ(RawColorProfiles::iccPath("Late RGB"), std::nullopt);
    write(installed / "late.icc", makeProfile(true, L"Late RGB"));
    EXPECT_EQ(RawColorProfiles::iccPath("Late RGB"), std::nullopt);

    auto menu = RawColorProfiles::menuEntries();
    ASSERT_GE(menu.size(), 6u);
    const std::vector<Entry> head(menu.begin(), menu.begin() + 6);
    EXPECT_EQ(head, (std::vector<Entry>{{"Black & White", "look:bw"},
                                        {"Kodak Portra 400", "look:kodak-portra-400"},
                                        {"Kodak Kodachrome 64", "look:kodak-kodachrome-64"},
                                        {"Kodak Tri-X 400", "look:kodak-tri-x-400"},
                                        {"", "-"},
                                        {"sRGB (default)", ""}}));
    EXPECT_EQ(pathOf(menu, "Late RGB"), (installed / "late.icc").string());
}

TEST_F(RawColorProfilesTest, ProfilesBesideTheProgramAreItsResources) {
    RawColorProfiles::setResourceFolderForTesting(std::nullopt);
    const fs::path shipped = programResourceFolder() / "profiles" / "quillmarsh-test-shipped.icc";
    const bool madeFolder = !fs::exists(shipped.parent_path());
    write(shipped, makeProfile(true, L"Shipped RGB"));

    EXPECT_EQ(pathOf(RawColorProfiles::profileEntries(), "Shipped RGB"), shipped.string());
    EXPECT_EQ(RawColorProfiles::iccPath("Shipped RGB"), shipped.string());

    fs::remove(shipped);
    if (madeFolder) fs::remove(shipped.parent_path());
}

}  // namespace
}  // namespace cameraraw
