#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/publishing/PublishContentGate.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "ofx-host/tests/OFXTestBundles.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/FreshChildDeathTest.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/RawEditOFXStep.hpp"
#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/RawEditorSidecar.hpp"
#include "raw-editor/tests/EditWindowTestSupport.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// The develop engine asks for a file's orientation by path: the sidecar's
// rotation over a file without one of its own gives the same EXIF value.
TEST(AppDelegate, OrientationHookAnswersTheSidecarsRotation) {
    EXPECT_EQ(AppDelegate::orientationHookAnswer(nullptr), 1);
    const fs::path folder = platform::testing::makeScratchFolder("orientation-hook");
    const fs::path jpeg = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(jpeg);
    EXPECT_EQ(AppDelegate::orientationHookAnswer(jpeg.c_str()), 1);
    for (int exif = 1; exif <= 8; ++exif) {
        XMPSidecarManager::clearMemo();
        testing::writeFile(folder / "IMG_0001.xmp",
                           testing::packet("tiff:Orientation=\"" + std::to_string(exif) + "\""));
        EXPECT_EQ(AppDelegate::orientationHookAnswer(jpeg.c_str()), exif) << exif;
    }
}

// The launch gives the develop engine the platform's HEIC writer and the
// shared OpenFX host: a plug-in's render reaches the developed picture, an
// unknown plug-in leaves it as developed, and a neutral proxy is a HEIC file.
TEST(AppDelegate, TheDevelopEngineWritesHEICAndRendersOpenFXThroughTheLaunchHooks) {
    const fs::path folder = platform::testing::makeScratchFolder("develop-hooks");
    ofxhost::testing::makeBundle(folder / "OFX", "gain");
    auto host = std::make_shared<ofxhost::MGOFXHost>();
    host->setPluginSearchRoots(std::vector<std::string>{(folder / "OFX").string()});
    platform::SharedInstance<ofxhost::MGOFXHost>::replace(host);
    AppDelegate::installDevelopHooks();

    rawbridge::testing::DngRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.white = 4095;
    recipe.samples.assign(96 * 64, 900);
    const fs::path dng = folder / "flat.dng";
    rawbridge::testing::writeFile(dng, rawbridge::testing::makeDng(recipe));
    cameraraw::MGDevelopRequest request;
    request.path = dng.string();
    request.longEdge = 48;
    auto centreGreen = [&] {
        auto image = cameraraw::MGRawDevelopRenderer::newDevelopedThumbnail(request);
        EXPECT_TRUE(image);
        if (!image) return -1;
        return int(image->rgba8[((image->height / 2) * image->width + image->width / 2) * 4 + 1]);
    };
    const int plain = centreGreen();
    ASSERT_GT(plain, 40);
    request.ofxPlugin = "test.gain";
    request.ofxParams = {{"gain", {0.5}}};
    EXPECT_NEAR(centreGreen(), plain / 2, 1);
    request.ofxPlugin = "test.missing";
    EXPECT_EQ(centreGreen(), plain);

    const fs::path proxy = folder / "proxy.heic";
    std::int64_t written = 0;
    ASSERT_TRUE(cameraraw::MGProxyExporter::exportNeutralProxy(dng.string(), proxy.string(), 48,
                                                               false, &written));
    EXPECT_EQ(written, 48);
    std::ifstream file(proxy, std::ios::binary);
    std::string head(12, '\0');
    file.read(head.data(), 12);
    EXPECT_EQ(head.substr(4, 8), "ftypheic");

    // The editor's OpenFX step opens the chosen plug-in's live instance.
    {
        platform::testing::TestTimeScope time;
        cameraraw::RawEditOFXStep step({}, platform::DispatchQueue("test.editor.ofx"));
        step.setPluginIdentifier("test.gain", "Gain");
        time.runUntilIdle();
        EXPECT_TRUE(host->hasLiveInstanceForPlugin("test.gain"));
        step.setPluginIdentifier(std::nullopt, std::nullopt);
        EXPECT_FALSE(host->hasLiveInstanceForPlugin("test.gain"));
    }

    cameraraw::MGRawDevelopRenderer::setOFXRenderer({});
    cameraraw::MGProxyExporter::setHEICWriter({});
    platform::SharedInstance<ofxhost::MGOFXHost>::replace(nullptr);
}

// The process ends without destructors: a setting written just before (as a
// closing window writes its frame) still reaches the defaults file. A forked
// copy of a process with other tests' threads could wait forever on a lock
// one of them held, so the child runs afresh.
TEST(AppDelegateDeathTest, EndingTheProcessWritesWhatTheDefaultsStillHold) {
    const platform::testing::FreshChildDeathTest fresh("QM_TEST_END_PROCESS_FOLDER", "end");
    const auto file = fresh.folder() / "defaults.json";
    EXPECT_EXIT(
        {
            // The child's own scratch folders would outlive it.
            std::filesystem::remove_all(platform::testing::scratchRoot());
            auto defaults = std::make_shared<platform::UserDefaults>(file);
            platform::SharedInstance<platform::UserDefaults>::replace(defaults);
            defaults->set("WindowFrameAtQuit", platform::Value(std::string("10 20 800 600")));
            AppDelegate::endProcess(3);
        },
        ::testing::ExitedWithCode(3), "");
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("10 20 800 600"), std::string::npos) << text;
}

// An editor's write or release, or a paste, refreshes the image's levels,
// except on an unplugged disk: nothing could develop them again there. The
// offline shadow's served state is left as it was.
TEST(AppDelegate, AnEditorsRefreshKeepsTheLevelsOfAnUnpluggedImage) {
    struct Case {
        bool offline;
        std::string reason;
        std::vector<std::string> expected;
    };
    const std::string redeemed = cameraraw::RawEditorOpenFiles::redeemReason;
    const Case cases[] = {
        {false, "", {"invalidate a.nef ()"}},
        {false, redeemed, {"invalidate a.nef (" + redeemed + ")"}},
        {true, "", {}},
        {true, redeemed, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        const auto refresh = AppDelegate::editorRefreshHandler({
            .isOffline = [&](const platform::URL&) { return c.offline; },
            .invalidate =
                [&](const platform::URL& url, const std::string& reason) {
                    calls.push_back("invalidate " + url.lastPathComponent() + " (" + reason + ")");
                },
        });
        refresh(platform::URL::fileURL("/Volumes/Card/a.nef"), c.reason);
        EXPECT_EQ(calls, c.expected) << c.offline << " " << c.reason;
    }
}

// An edit in the RAW editor of a file on an unplugged disk: behind the sidecar
// write, the editor's render becomes the levels the cache finds valid for the
// state the sidecar holds now, in place of the older developed ones; the
// shadow chooses its served state again and the grid hears "CacheInvalidated".
TEST(AppDelegate, AnOfflineSnapshotIsAdoptedAfterAnEditOnAnUnpluggedDisk) {
    platform::testing::TestTimeScope time;
    const fs::path folder = platform::testing::makeScratchFolder("offline-adoption");
    std::ofstream(folder / "a.cr2") << "raw";
    const auto url = platform::URL::fileURL((folder / "a.cr2").string());
    MultiResolutionCache cache;
    const auto levels = cache.cacheDirectory() / MultiResolutionCache::cacheDirectoryName(url);
    fs::create_directories(levels);
    std::ofstream(levels / "512_x0badf00d.heic") << "old develop";
    std::vector<std::string> forgotten, invalidated;
    const auto observer = platform::NotificationCenter::defaultCenter().observe<CacheInvalidated>(
        [&](const CacheInvalidated& e) { invalidated.push_back(e.imageURL.lastPathComponent()); });
    platform::UserDefaults defaults(folder / "defaults.json");
    cameraraw::RawEditWindowEnvironment env;
    env.makeWindow = [](const cameraraw::RawEditWindowRequest& request,
                        std::weak_ptr<cameraraw::RawEditWindowController> controller) {
        return std::make_unique<cameraraw::testing::FakeEditWindow>(request, std::move(controller));
    };
    env.viewPorts = [&] {
        cameraraw::MGDaveRodEditView::Ports ports;
        ports.decodeQueue = ports.work = ports.main = [](std::function<void()>) {};
        ports.mainAfter = [](double, std::function<void()>) {};
        ports.defaults = &defaults;
        return ports;
    };
    env.isOffline = [](const platform::URL&) { return true; };
    env.neutralRender = [&](const platform::URL&) {
        return platform::URL::fileURL((levels / "neutral.heic").string());
    };
    env.adoptOfflineRender = AppDelegate::editorOfflineAdoption({
        .adopt =
            [&](const BitmapImage& render, const platform::URL& image,
                const XMPTransformState& state) { cache.adoptEditorRender(render, image, state); },
        .forgetServedTransform =
            [&](const platform::URL& image) { forgotten.push_back(image.lastPathComponent()); },
    });
    cameraraw::RawEditWindowController::setEnvironment(std::move(env));

    cameraraw::RawEditWindowController::open(url);
    const auto editor = cameraraw::RawEditWindowController::editorFor(url);
    ASSERT_TRUE(editor);
    editor->editView().adoptRaster(std::make_shared<cameraraw::HalfImage>(2048, 1024), 2048, 1024,
                                   true, "");
    editor->editView().setSliderValue(0, 0.7f);
    time.runUntilIdle();
    cameraraw::RawEditorSidecar::queue().sync([] {});
    time.runUntilIdle();

    const XMPTransformState state = cache.xmpTransform(url);
    EXPECT_TRUE(state.hasDevelopSettings());
    for (const auto level : allCacheLevels)
        EXPECT_TRUE(cache.isCacheValid(url, level, state)) << int(level);
    EXPECT_FALSE(fs::exists(levels / "512_x0badf00d.heic"));
    EXPECT_EQ(forgotten, std::vector<std::string>{"a.cr2"});
    EXPECT_EQ(invalidated, std::vector<std::string>{"a.cr2"});

    cameraraw::RawEditWindowController::resetForTesting();
    cameraraw::RawEditWindowController::setEnvironment({});
    cameraraw::RawEditorOpenFiles::resetForTesting();
    cameraraw::RawEditorSidecar::queue().sync([] {});
    time.runUntilIdle();
}

// The preferences' publishing section says what the content gate says, in
// the gate's own words.
TEST(AppDelegate, ThePublishingPreferencesReadTheContentGate) {
    AppDelegate::installContentFilterPreferences();
    const auto services = PreferencesServices::standard();
    ASSERT_TRUE(services.contentFilter && services.contentFilterText);
    const auto gate = PublishContentGate::shared().unavailableReason();
    const auto shown = services.contentFilter();
    EXPECT_EQ(shown.has_value(), gate.has_value());
    if (gate) {
        EXPECT_EQ(*shown == ContentFilterUnavailable::analysisDisabled,
                  *gate == PublishContentUnverifiedReason::analysisDisabled);
    }
    EXPECT_EQ(services.contentFilterText(ContentFilterUnavailable::analysisDisabled),
              contentFilterFailureText(PublishContentUnverifiedReason::analysisDisabled));
    EXPECT_EQ(services.contentFilterText(ContentFilterUnavailable::notEntitled),
              contentFilterFailureText(PublishContentUnverifiedReason::notEntitled));
    PreferencesServices::installContentFilter({});
}

TEST(AppDelegate, AMissingVersionIsLoggedAsUnknown) {
    EXPECT_EQ(AppDelegate::versionLine(std::nullopt), "App Version: Unknown");
    EXPECT_EQ(AppDelegate::versionLine(""), "App Version: Unknown");
    EXPECT_EQ(AppDelegate::versionLine("1.4"), "App Version: 1.4");
}

// The launch's first lines are the start line, the version, the system and
// the cloud environment, and nothing else, whatever the defaults met when
// they were read (a damaged file is moved aside by the defaults themselves).
TEST(AppDelegate, TheLaunchOpensTheLogWithItsFourLines) {
    const fs::path folder = platform::testing::makeScratchFolder("launch-lines");
    std::ofstream(folder / "defaults.json") << "{\"damaged\": ";
    auto defaults = std::make_shared<platform::UserDefaults>(folder / "defaults.json");
    ASSERT_FALSE(defaults->loadProblems().empty());
    platform::SharedInstance<platform::UserDefaults>::replace(defaults);
    ::testing::internal::CaptureStdout();
    AppDelegate::startSessionLog();
    const std::string out = ::testing::internal::GetCapturedStdout();
    platform::SharedInstance<platform::UserDefaults>::replace(nullptr);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "==================== Mossgardener Started ====================");
    EXPECT_TRUE(lines[1].starts_with("App Version: ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("OS Version: ")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Cloud environment: ")) << lines[3];
}

class CountingPreviews final : public FavoriteThumbnailStore {
public:
    void loadStoredPreviews(const std::vector<platform::URL>&) override { ++loads; }
    void requestPreviews(const std::vector<platform::URL>&, bool force) override {
        EXPECT_FALSE(force);
        ++requests;
    }
    void refreshSizes(const std::vector<platform::URL>&) override { ++refreshes; }
    int loads = 0, requests = 0, refreshes = 0;
};

// Without favourites the previews are still asked for and the space map still
// observed; revisions within ten seconds give one size refresh.
TEST(AppDelegate, SpaceMapRevisionsRefreshFavouriteSizesAtMostEveryTenSeconds) {
    platform::testing::TestTimeScope time;
    auto previews = std::make_shared<CountingPreviews>();
    auto index = std::make_shared<SpaceMapIndex>();
    platform::SharedInstance<FavoriteThumbnailStore>::replace(previews);
    platform::SharedInstance<SpaceMapIndex>::replace(index);
    {
        AppDelegate delegate;
        delegate.installMenusAndPreviews();
        EXPECT_EQ(previews->loads, 1);
        EXPECT_EQ(previews->requests, 1);
        for (std::uint64_t revision = 1; revision <= 3; ++revision) {
            index->revision.set(revision);
            time.runUntilIdle();
            time.advanceAndRun(2.0);
        }
        EXPECT_EQ(previews->refreshes, 0);
        time.advanceAndRun(4.0);
        EXPECT_EQ(previews->refreshes, 1);
        time.advanceAndRun(30.0);
        EXPECT_EQ(previews->refreshes, 1);
        index->revision.set(4);
        time.runUntilIdle();
        time.advanceAndRun(10.0);
        EXPECT_EQ(previews->refreshes, 2);
    }
    platform::SharedInstance<FavoriteThumbnailStore>::replace(nullptr);
    platform::SharedInstance<SpaceMapIndex>::replace(nullptr);
}

}  // namespace
}  // namespace quillmarsh
