#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/BrowserActions.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Two photos, one with a sidecar another program wrote and one without, and
// the shared browser undo connected to the sidecar writers.
class BrowserActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        time.runUntilIdle();
        BrowserUndo::shared().install();
        BrowserUndo::shared().setUndoManagerProvider([m = undoManager] { return m; });
        makePhotos();
    }
    void makePhotos() {
        XMPSidecarManager::clearMemo();
        BrowserUndo::shared().removeAllGestures();
        folder = platform::testing::makeScratchFolder("actions");
        for (const char* name : {"kept.jpg", "fresh.jpg"})
            platform::testing::writeTinyJPEG(folder / name);
        testing::writeFile(folder / "kept.xmp",
                           testing::packet(R"(xmp:Rating="2" crs:Exposure2012="-0.5")"));
        original = testing::readFile(folder / "kept.xmp");
    }
    void TearDown() override {
        time.runUntilIdle();
        BrowserUndo::shared().removeAllGestures();
        BrowserUndo::shared().setUndoManagerProvider({});
        SidecarUndoHook::setMakeTransaction({});
        SidecarUndoHook::setRecordOutsideTransaction({});
        XMPWriteGuard::resetForTesting();
        XMPSidecarManager::clearMemo();
    }

    URL image(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    std::vector<URL> images() const { return {image("kept.jpg"), image("fresh.jpg")}; }

    platform::testing::TestTimeScope time;
    std::shared_ptr<platform::UndoManager> undoManager = std::make_shared<platform::UndoManager>();
    fs::path folder;
    std::string original;
};

TEST_F(BrowserActionsTest, EachActionWritesTheSidecarsAsOneUndoableStep) {
    cameraraw::RawDevelopClipboard::Payload payload;
    payload.values[0] = 1.5;
    struct Case {
        const char* undoName;
        std::function<BrowserActionResult(const std::vector<URL>&)> act;
        std::function<bool(const URL&)> written;
    };
    const Case cases[] = {
        {"Set Rating", [](const auto& urls) { return setRating(4, urls); },
         [](const URL& url) { return XMPRatingService::shared().rating(url) == 4; }},
        {"Set Color Label",
         [](const auto& urls) { return setColorLabel(XMPColorLabel::green, urls); },
         [](const URL& url) { return XMPRatingService::shared().label(url) == "Green"; }},
        {"Rotate", [](const auto& urls) { return rotate(RotationDirection::clockwise, urls); },
         [](const URL& url) {
             const auto turned = XMPOrientationService::shared().sidecarOrientation(url);
             return turned && turned->exifOrientation() == 6;
         }},
        {"Paste RAW Settings",
         [&](const auto& urls) { return pasteDevelopSettings(urls, payload); },
         [](const URL& url) {
             return cameraraw::RawDevelopClipboard::currentPayloadFromSidecar(url).values[0] == 1.5;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undoName);
        makePhotos();
        const auto done = c.act(images());
        ASSERT_TRUE(done) << done.error().description();
        time.runUntilIdle();
        const std::string after = testing::readFile(folder / "kept.xmp");
        EXPECT_NE(after, original);
        for (const URL& url : images()) EXPECT_TRUE(c.written(url)) << url.path();
        EXPECT_EQ(BrowserUndo::shared().undoActionName(), c.undoName);

        const auto undone = BrowserUndo::shared().undo();
        ASSERT_TRUE(undone) << undone.error().description();
        EXPECT_EQ(*undone, 2u);
        EXPECT_EQ(testing::readFile(folder / "kept.xmp"), original);
        EXPECT_FALSE(fs::exists(folder / "fresh.xmp"));
        EXPECT_FALSE(c.written(image("kept.jpg")));

        EXPECT_EQ(BrowserUndo::shared().redoActionName(), c.undoName);
        ASSERT_TRUE(BrowserUndo::shared().redo());
        EXPECT_EQ(testing::readFile(folder / "kept.xmp"), after);
        EXPECT_TRUE(c.written(image("fresh.jpg")));
    }
}

TEST_F(BrowserActionsTest, UndoLeavesASidecarAloneThatChangedAfterTheGesture) {
    ASSERT_TRUE(setRating(5, images()));
    const std::string edited = testing::packet(R"(xmp:Rating="1")");
    testing::writeFile(folder / "kept.xmp", edited);

    const auto undone = BrowserUndo::shared().undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone, 1u);
    EXPECT_EQ(testing::readFile(folder / "kept.xmp"), edited);
    EXPECT_FALSE(fs::exists(folder / "fresh.xmp"));

    ASSERT_TRUE(BrowserUndo::shared().redo());
    EXPECT_EQ(testing::readFile(folder / "kept.xmp"), edited);
    EXPECT_EQ(XMPRatingService::shared().rating(image("fresh.jpg")), 5);

    testing::writeFile(folder / "fresh.xmp", edited);
    const auto nothing = BrowserUndo::shared().undo();
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, BrowserUndoError::Kind::changedSinceThen);
    EXPECT_FALSE(BrowserUndo::shared().undoActionName());
    EXPECT_FALSE(BrowserUndo::shared().redoActionName());
    EXPECT_EQ(testing::readFile(folder / "fresh.xmp"), edited);
}

TEST_F(BrowserActionsTest, RefusalsWriteNothingAndFailuresNameTheirFiles) {
    EXPECT_EQ(setRating(6, images()).error().kind, BrowserActionError::Kind::invalidRating);
    EXPECT_EQ(setRating(-1, images()).error().kind, BrowserActionError::Kind::invalidRating);
    EXPECT_EQ(pasteDevelopSettings(images(), std::nullopt).error().kind,
              BrowserActionError::Kind::emptyClipboard);
    EXPECT_TRUE(setRating(3, {}));
    EXPECT_EQ(testing::readFile(folder / "kept.xmp"), original);
    EXPECT_FALSE(fs::exists(folder / "fresh.xmp"));
    EXPECT_FALSE(BrowserUndo::shared().undoActionName());

    fs::create_directory(folder / "share");
    platform::testing::writeTinyJPEG(folder / "share" / "locked.jpg");
    XMPWriteGuard::registerReadOnlyRoot((folder / "share").string());
    const auto partly =
        setColorLabel(XMPColorLabel::red, {image("share/locked.jpg"), image("fresh.jpg")});
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error().failures.size(), 1u);
    EXPECT_NE(partly.error().description().find("locked.jpg"), std::string::npos);
    EXPECT_EQ(XMPRatingService::shared().label(image("fresh.jpg")), "Red");
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), "Set Color Label");
}

TEST_F(BrowserActionsTest, ALabelKeyTakesItsLabelOffOnlyWhenEveryImageHasIt) {
    XMPRatingService& service = XMPRatingService::shared();
    EXPECT_EQ(toggledColorLabel(XMPColorLabel::red, images(), service), XMPColorLabel::red);
    ASSERT_TRUE(setColorLabel(XMPColorLabel::red, {image("kept.jpg")}));
    EXPECT_EQ(toggledColorLabel(XMPColorLabel::red, images(), service), XMPColorLabel::red);
    EXPECT_EQ(toggledColorLabel(XMPColorLabel::blue, {image("kept.jpg")}, service),
              XMPColorLabel::blue);
    EXPECT_EQ(toggledColorLabel(XMPColorLabel::red, {image("kept.jpg")}, service), std::nullopt);
    EXPECT_EQ(toggledColorLabel(XMPColorLabel::red, {}, service), XMPColorLabel::red);
}

TEST_F(BrowserActionsTest, WritesInsideACurrentGestureJoinIt) {
    const auto gesture = SidecarUndoHook::newTransaction("Combined");
    SidecarUndoHook::withTransaction(gesture, [&] {
        EXPECT_TRUE(setRating(1, images()));
        EXPECT_TRUE(rotate(RotationDirection::counterClockwise, images()));
    });
    EXPECT_FALSE(BrowserUndo::shared().undoActionName());
    gesture->commit();
    EXPECT_EQ(BrowserUndo::shared().undoActionName(), "Combined");
    ASSERT_TRUE(BrowserUndo::shared().undo());
    EXPECT_EQ(testing::readFile(folder / "kept.xmp"), original);
    EXPECT_FALSE(BrowserUndo::shared().undoActionName());
}

}  // namespace
}  // namespace quillmarsh
