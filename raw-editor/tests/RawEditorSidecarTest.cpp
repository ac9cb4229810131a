#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditorSidecar.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using quillmarsh::CameraRawSettings;

class RawEditorSidecarTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("editor-sidecar");
        quillmarsh::XMPSidecarManager::clearMemo();
        MGLensCatalog::setDefaultProfileLookupForTesting([](std::string_view path) {
            return path.ends_with("known.nef") ? std::optional<std::string>("Lens A")
                                               : std::nullopt;
        });
    }
    void TearDown() override {
        MGLensCatalog::resetForTesting();
        quillmarsh::XMPWriteGuard::resetForTesting();
    }
    URL image(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    void writeSidecar(const std::string& stem, std::string_view attributes) const {
        quillmarsh::testing::writeFile(folder / (stem + ".xmp"),
                                       quillmarsh::testing::packet(attributes));
    }
    CameraRawSettings stored(const std::string& name) const {
        quillmarsh::XMPSidecarManager::forgetMemo(image(name));
        quillmarsh::XMPSidecarManager manager;
        auto metadata = manager.metadata(image(name));
        EXPECT_TRUE(metadata && metadata->cameraRawSettings) << name;
        return metadata ? metadata->cameraRawSettings.value_or(CameraRawSettings{})
                        : CameraRawSettings{};
    }
    void write(const std::string& name, const DevelopPayload& state) {
        RawEditorSidecar::writeSidecar(image(name), state);
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
};

TEST_F(RawEditorSidecarTest, OnlyAChangedSignatureQueuesAWrite) {
    RawEditorSidecar editor;
    DevelopPayload state;
    state.values[0] = 0.5;
    EXPECT_TRUE(editor.persist(image("a.nef"), state));
    state.values[0] = 0.50001;  // prints alike
    EXPECT_FALSE(editor.persist(image("a.nef"), state));
    time.runUntilIdle();
    EXPECT_EQ(stored("a.nef").exposure2012, 0.5);

    RawEditorSidecar opened;
    opened.setPersistedSignature(settingsSignature(DevelopPayload::fromSettings(stored("a.nef"))));
    EXPECT_FALSE(opened.persist(image("a.nef"), DevelopPayload::fromSettings(stored("a.nef"))));
    EXPECT_NE(settingsSignature(DevelopPayload{}), settingsSignature(state));
}

TEST_F(RawEditorSidecarTest, ANeutralStateCreatesNoSidecarButClearsAnExistingOne) {
    write("fresh.nef", DevelopPayload{});
    EXPECT_FALSE(fs::exists(folder / "fresh.xmp"));
    DevelopPayload automaticLens;
    automaticLens.lensProfileEnable = true;
    write("known.nef", automaticLens);  // the default lens correction of a known lens
    EXPECT_FALSE(fs::exists(folder / "known.xmp"));

    writeSidecar("edited", R"(xmp:Rating="4" crs:HasSettings="True" crs:Exposure2012="1"
                              crs:Clarity2012="30" crs:Sharpness="20")");
    write("edited.nef", DevelopPayload{});
    const CameraRawSettings s = stored("edited.nef");
    EXPECT_FALSE(DevelopPayload::fromSettings(s).changesSomething());
    EXPECT_EQ(s.exposure2012.value_or(0), 0);
    EXPECT_EQ(s.sharpness, 0);       // existing sharpening is overwritten, not left
    EXPECT_EQ(s.clarity2012, 30.0);  // not the editor's field: kept
}

TEST_F(RawEditorSidecarTest, LensAndSharpeningFollowTheBaseAndTheCatalogue) {
    DevelopPayload off;
    off.values[0] = 0.2;
    off.lensProfileEnable = false;
    write("known.nef", off);
    EXPECT_EQ(stored("known.nef").lensProfileEnable, false);
    EXPECT_FALSE(stored("known.nef").sharpness);

    writeSidecar("other", R"(crs:HasSettings="True" crs:LensProfileName="Manual")");
    write("other.nef", off);
    EXPECT_FALSE(stored("other.nef").lensProfileEnable);
    EXPECT_EQ(stored("other.nef").lensProfileName, "Manual");
}

TEST_F(RawEditorSidecarTest, ARefusedWriteLeavesNoFileAndRestoringTheOpeningStateMatches) {
    fs::create_directory(folder / "share");
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot((folder / "share").string());
    DevelopPayload edited;
    edited.values[3] = 25;
    write("share/locked.nef", edited);
    EXPECT_FALSE(fs::exists(folder / "share/locked.xmp"));

    writeSidecar("cancel",
                 R"(crs:HasSettings="True" crs:Exposure2012="0.3" crs:MGCurve="0,0.1;1,1")");
    const DevelopPayload opening = DevelopPayload::fromSettings(stored("cancel.nef"));
    write("cancel.nef", edited);
    write("cancel.nef", opening);
    EXPECT_FALSE(
        DevelopPayload::differs(DevelopPayload::fromSettings(stored("cancel.nef")), opening));
}

// The signature texts, segment by segment: a neutral state, then one change
// per segment, each changing its own segment of the neutral text only.
TEST_F(RawEditorSidecarTest, TheSignatureSpellsEachSegmentOfTheState) {
    const std::string neutral = settingsSignature(DevelopPayload{});
    EXPECT_EQ(neutral,
              "0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,"
              "0.0000,0.0000,1.0000,25.0000,0.0000,100.0000,100.0000,100.0000,0.0000,50.0000,"
              "0.0000,50.0000,0.0000,0.0000||H1C1P0K0|@|0.0000;0.0000;1.0000;1.0000|S0.000|"
              "CR0.0000,0.0000,1.0000,1.0000|D0|LE1|X|XP|XE1|W|HS|WE1|HE1|DN0|SB0|LC0A");
    const auto segments = [](const std::string& text) {
        std::vector<std::string> parts(1);
        for (char c : text) {
            if (c == '|')
                parts.emplace_back();
            else
                parts.back().push_back(c);
        }
        return parts;
    };
    struct Case {
        const char* what;
        std::function<void(DevelopPayload&)> change;
        std::size_t segment;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"exposure", [](auto& p) { p.values[0] = 0.5; }, 0,
         "0.5000" + segments(neutral)[0].substr(6)},
        {"profile", [](auto& p) { p.profileName = "Camera Standard"; }, 1, "Camera Standard"},
        {"default profile", [](auto& p) { p.profileName = "sRGB (default)"; }, 1, ""},
        {"preserve highlights", [](auto& p) { p.preserveHighlights = false; }, 2, "H0C1P0K0"},
        {"CMYK", [](auto& p) { p.cmykSimulation = true; }, 2, "H1C1P0K1"},
        {"LUT",
         [](auto& p) {
             p.lutPath = "/l/a.cube";
             p.lutName = "a";
         },
         3, "/l/a.cube@a"},
        {"curve", [](auto& p) { p.toneCurve = {0, 0, 0.5f, 0.6f, 1, 1}; }, 4,
         "0.0000;0.0000;0.5000;0.6000;1.0000;1.0000"},
        {"straighten", [](auto& p) { p.straighten = 0.0126f; }, 5, "S0.013"},
        {"crop", [](auto& p) { p.crop.right = 0.9994f; }, 6, "CR0.0000,0.0000,0.9994,1.0000"},
        {"LUT domain", [](auto& p) { p.lutDomain = 1; }, 7, "D1"},
        {"LUT off", [](auto& p) { p.lutEnabled = false; }, 8, "LE0"},
        {"plug-in", [](auto& p) { p.ofxPlugin = "org.x.blur"; }, 9, "Xorg.x.blur"},
        {"plug-in text", [](auto& p) { p.ofxParams = "radius=2"; }, 10, "XPradius=2"},
        {"plug-in off", [](auto& p) { p.ofxEnabled = false; }, 11, "XE0"},
        {"wheels off", [](auto& p) { p.wheelsEnabled = false; }, 14, "WE0"},
        {"HSL off", [](auto& p) { p.hslEnabled = false; }, 15, "HE0"},
        {"denoise", [](auto& p) { p.denoise = true; }, 16, "DN1"},
        {"bypass", [](auto& p) { p.sectionsBypassed = 6; }, 17, "SB6"},
        {"lens",
         [](auto& p) {
             p.lensProfileEnable = true;
             p.lensProfileAuto = false;
             p.lensProfileName = "Lens A";
         },
         18, "LC1MLens A"},
    };
    for (const Case& c : cases) {
        DevelopPayload state;
        c.change(state);
        std::vector<std::string> expected = segments(neutral);
        expected[c.segment] = c.text;
        EXPECT_EQ(segments(settingsSignature(state)), expected) << c.what;
    }
}

// What counts as changing nothing: the preserve and enabled flags, the LUT
// domain and the bypass mask never do; a straighten below 0.01 and a crop
// within 0.0005 of the frame do not either. A LUT or plug-in text counts
// once present, even empty.
TEST_F(RawEditorSidecarTest, NeutralityToleratesOnlyTheSmallestGeometry) {
    struct Case {
        const char* what;
        std::function<void(DevelopPayload&)> change;
        bool neutral;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, true},
        {"straighten 0.009", [](auto& p) { p.straighten = 0.009f; }, true},
        {"straighten 0.01", [](auto& p) { p.straighten = 0.01f; }, false},
        {"crop right 0.9995", [](auto& p) { p.crop.right = 0.9995f; }, true},
        {"crop right 0.9994", [](auto& p) { p.crop.right = 0.9994f; }, false},
        {"preserve highlights off", [](auto& p) { p.preserveHighlights = false; }, true},
        {"LUT domain", [](auto& p) { p.lutDomain = 2; }, true},
        {"bypass mask", [](auto& p) { p.sectionsBypassed = 4; }, true},
        {"denoise", [](auto& p) { p.denoise = true; }, false},
        {"plug-in", [](auto& p) { p.ofxPlugin = "org.x.blur"; }, false},
        {"empty LUT path", [](auto& p) { p.lutPath = ""; }, false},
        {"empty LUT name", [](auto& p) { p.lutName = ""; }, false},
        {"empty plug-in", [](auto& p) { p.ofxPlugin = ""; }, false},
    };
    for (const Case& c : cases) {
        DevelopPayload state;
        c.change(state);
        EXPECT_EQ(isNeutralEditorState(state, image("plain.nef")), c.neutral) << c.what;
    }
}
// A sidecar this user may not write (its folder belongs to root and the step
// runs as nobody): the failed write clears the stored signature, so the same
// state is queued again by the next persist instead of being skipped.
TEST_F(RawEditorSidecarTest, AWriteRefusedByTheFolderIsQueuedAgain) {
    if (const char* dir = std::getenv("QM_SIDECAR_LOCKED_DIR")) {
        const URL url = URL::fileURL((fs::path(dir) / "locked.nef").string());
        RawEditorSidecar editor;
        DevelopPayload state;
        state.values[0] = 0.7;
        const bool first = editor.persist(url, state);
        time.runUntilIdle();
        const bool again = editor.persist(url, state);
        time.runUntilIdle();
        std::printf("PERSISTS %d %d %d\n", first, again,
                    fs::exists(fs::path(dir) / "locked.xmp") ? 1 : 0);
        GTEST_SKIP() << "child";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the step to nobody";
    const fs::path shared = fs::path("/tmp") / ("qm-test-sidecar-" + std::to_string(::getpid()));
    fs::remove_all(shared);
    fs::create_directories(shared / "home");
    quillmarsh::testing::writeFile(shared / "locked.nef", "raw");
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown((shared / "home").c_str(), 65534, 65534), 0);
    const std::string home = "'" + (shared / "home").string() + "'";
    const std::string command =
        "cd / && QM_SIDECAR_LOCKED_DIR='" + shared.string() + "' HOME=" + home + " TMPDIR=" + home +
        " XDG_DATA_HOME=" + home + " XDG_CACHE_HOME=" + home + " XDG_CONFIG_HOME=" + home +
        " setpriv --reuid=65534 --regid=65534 --clear-groups '" +
        fs::read_symlink("/proc/self/exe").string() +
        "' --gtest_filter=RawEditorSidecarTest.AWriteRefusedByTheFolderIsQueuedAgain 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    fs::remove_all(shared);
    EXPECT_NE(output.find("PERSISTS 1 1 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace cameraraw
