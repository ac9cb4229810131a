#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/CubeLUT.hpp"
#include "raw-editor/LUTProfileControls.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

class LUTProfileControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qm-lutprofile-" + std::to_string(getpid()));
        fs::create_directories(dir);
        resetCubeLUTCacheForTesting();
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string cube(const std::string& name, const std::string& header, int n) {
        std::ofstream out(dir / name);
        out << header << "LUT_3D_SIZE " << n << "\n";
        for (int b = 0; b < n; ++b)
            for (int g = 0; g < n; ++g)
                for (int r = 0; r < n; ++r)
                    out << r / double(n - 1) << " " << g / double(n - 1) << " " << b / double(n - 1)
                        << "\n";
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(LUTProfileControlsTest, ANewLUTIsSwitchedOnAndTakesItsDeclaredDomainOnce) {
    const std::string aces = cube("aces.cube", "# Input: ACEScct\n", 2);
    LUTChoice lut;
    lut.setEnabled(false);
    lut.setLUT(aces, "Aces", aces);
    EXPECT_TRUE(lut.enabled());
    EXPECT_EQ(lut.size(), 2);
    EXPECT_EQ(lut.domain(), 3);
    MGAdjustValues values;
    lut.fill(values);
    EXPECT_EQ(values.lutSize, 2);
    EXPECT_EQ(values.lutDomain, 3);

    EXPECT_TRUE(lut.setDomain(5));  // two low bits: 1
    EXPECT_EQ(lut.domain(), 1);
    EXPECT_FALSE(lut.setDomain(1));
    lut.setEnabled(false);
    lut.setLUT(aces, "Aces", aces);  // the same choice again
    EXPECT_EQ(lut.domain(), 1);
    EXPECT_FALSE(lut.enabled());
    MGAdjustValues off;
    lut.fill(off);
    EXPECT_FALSE(off.lutImage);

    const std::string flat = cube("one.cube", "", 1);
    lut.setLUT(flat, "One", flat);
    EXPECT_EQ(lut.path(), flat);
    EXPECT_EQ(lut.name(), "One");
    EXPECT_FALSE(lut.resolvedPath());
    EXPECT_FALSE(lut.image());
    lut.setLUT("", std::nullopt, "");
    EXPECT_FALSE(lut.path());
}

TEST_F(LUTProfileControlsTest, ProfileEntriesChooseLooksFilesOrNothing) {
    const fs::path good = dir / "srgb.icc";
    const auto& bytes = MGSRGBProfileBytes();
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir / "short.icc") << std::string(131, 'x');

    ColorProfileChoice choice("[MGDaveRodEditView]");
    EXPECT_EQ(choice.count(), 1u);
    EXPECT_FALSE(choice.setColorProfileNames({}, {}, false));
    EXPECT_TRUE(choice.setColorProfileNames(
        {"Look", "sRGB", "-", "Good", "Short", "Plain"},
        {"look:bw", "", "-", good.string(), (dir / "short.icc").string(), "look:"}, false));
    EXPECT_EQ(choice.index(), 1);
    EXPECT_EQ(choice.count(), 6u);
    EXPECT_FALSE(choice.selectProfileIndex(2, false));  // separator
    EXPECT_FALSE(choice.selectProfileIndex(6, false));

    struct Case {
        int index;
        std::int32_t look;
        bool icc;
        const char* shown;
    };
    for (const Case& c : {Case{0, 1, false, "Look"}, Case{3, 0, true, "Good"},
                          Case{4, 0, false, "Short  (invalid)"}, Case{5, 0, false, "Plain"}}) {
        SCOPED_TRACE(c.index);
        EXPECT_TRUE(choice.selectProfileIndex(c.index, false));
        EXPECT_EQ(choice.lookIndex(), c.look);
        EXPECT_EQ(!choice.profileICC().empty(), c.icc);
        EXPECT_EQ(choice.prepared().usable, c.icc);
        EXPECT_EQ(choice.profileDisplayNameAt(c.index), c.shown);
    }
    // With the Output section bypassed the choice is kept but nothing loads,
    // and the bad flag stays as it was.
    EXPECT_TRUE(choice.selectProfileIndex(3, true));
    EXPECT_EQ(choice.index(), 3);
    EXPECT_TRUE(choice.profileICC().empty());
    EXPECT_TRUE(choice.selectProfileIndex(4, true));
    EXPECT_TRUE(choice.isBad(4));

    EXPECT_TRUE(choice.selectProfileNamed("Good", false));
    EXPECT_EQ(choice.selectedProfilePath(), good.string());
    EXPECT_FALSE(choice.selectProfileNamed("Missing", false));
    EXPECT_EQ(choice.selectedProfileName(), "sRGB");
    EXPECT_EQ(choice.profileDisplayNameAt(9), "sRGB");

    EXPECT_TRUE(
        choice.setColorProfileNames({"A", "B", "C"}, {"look:bw", "look:kodak-tri-x-400"}, false));
    EXPECT_EQ(choice.count(), 2u);
    EXPECT_EQ(choice.index(), 0);  // no default entry: the first
}

TEST_F(LUTProfileControlsTest, DropDownRowsStartBelowTheInset) {
    ColorProfileChoice choice("[MGDaveRodEditView]");
    choice.setColorProfileNames({"a", "b", "c"}, {"", "look:bw", "look:"}, false);
    EXPECT_EQ(choice.indexAtPoint(10, 104, 0, 100, 200, 180), 0);
    EXPECT_EQ(choice.indexAtPoint(10, 103, 0, 100, 200, 180), -1);
    EXPECT_EQ(choice.indexAtPoint(10, 152, 0, 100, 200, 180), 2);
    EXPECT_EQ(choice.indexAtPoint(200, 104, 0, 100, 200, 180), -1);
    choice.setScroll(24);
    EXPECT_EQ(choice.indexAtPoint(10, 104, 0, 100, 200, 180), 1);
    EXPECT_EQ(choice.indexAtPoint(10, 160, 0, 100, 200, 180), -1);
    EXPECT_EQ(choice.dropdownMaxScroll(40), 40.0f);
    EXPECT_EQ(choice.dropdownMaxScroll(400), 0.0f);
    EXPECT_FALSE(choice.closeDropdown());
    choice.setOpen(true);
    choice.setHover(2);
    EXPECT_TRUE(choice.closeDropdown());
    EXPECT_EQ(choice.hover(), -1);
}

}  // namespace
}  // namespace cameraraw
