/*
 * Drives the shared hover preview center with a simulated clock and two fake surfaces, a
 * fullscreen viewer and a grid. A highlighted preset has to stay highlighted for a delay, then the
 * renderer is called with the surface's pixel size and the result goes to that surface. The fake
 * renderer returns the preset's exposure as its image, so a shown number tells which preset was
 * rendered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/RawDevelopPresets.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Records what it is asked to show. An empty size means the surface is not showing the image, so
// the center passes it over.
struct FakeSurface : PresetHoverPreviewSurface {
    explicit FakeSurface(std::optional<int> size) : size(size) {}
    std::optional<int> previewPixelSize(const URL&) override { return size; }
    void preparePreview(const URL&) override {}
    void showPreview(const std::any& image, const URL&) override {
        // The cast needs exactly the double that the fixture's renderer wraps; another type would
        // throw std::bad_any_cast.
        shown.push_back(std::any_cast<double>(image));
    }
    void clearPreview() override { ++cleared; }
    std::optional<int> size;
    std::vector<double> shown;
    int cleared = 0;
};

class PresetHoverPreviewCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(RawDevelopPresets::presetsFolder());
        for (double exposure : {1.0, 2.0}) {
            DevelopPayload payload;
            payload.values[0] = exposure;
            // The exposure also names the preset: 1.0 is saved as "1.json" and later shows up as
            // 1.0.
            ASSERT_TRUE(RawDevelopPresets::savePreset(std::to_string(int(exposure)), payload));
        }
        a = URL::fileURL((RawDevelopPresets::presetsFolder() / "1.json").string());
        b = URL::fileURL((RawDevelopPresets::presetsFolder() / "2.json").string());
        // Reads the member at each call, so a test can change or clear the focused image after
        // set-up.
        center.setFocusedImage([this] { return focused; });
        center.setRenderer([this](const URL&, const DevelopPayload& payload, int size) {
            sizes.push_back(size);
            return std::any(payload.values[0]);
        });
        center.setFullscreenSurface(fullscreen);
        center.setGridSurface(grid);
    }
    void TearDown() override {
        // The center outlives each fixture, while the callbacks given to it capture this fixture,
        // so it is reset before the fixture goes.
        center.resetForTesting();
        fs::remove_all(RawDevelopPresets::presetsFolder());
    }

    platform::testing::TestTimeScope time;
    PresetHoverPreviewCenter& center = PresetHoverPreviewCenter::shared();
    std::optional<URL> focused = URL::fileURL("/photos/IMG_1.nef");
    std::shared_ptr<FakeSurface> fullscreen = std::make_shared<FakeSurface>(std::nullopt);
    std::shared_ptr<FakeSurface> grid = std::make_shared<FakeSurface>(256);
    std::vector<int> sizes;
    URL a, b;
};

TEST_F(PresetHoverPreviewCenterTest, OnlyThePresetTheMouseRestsOnIsRendered) {
    center.highlight(a);
    time.advanceAndRun(0.1);
    center.highlight(b);
    center.highlight(b);  // the same again: nothing
    time.advanceAndRun(0.1);
    // 0.2 s have passed since a was highlighted but only 0.1 s since b, so neither is rendered:
    // moving to b cancelled a and started the delay again.
    EXPECT_TRUE(sizes.empty());
    time.advanceAndRun(0.1);
    time.runUntilIdle();
    EXPECT_EQ(grid->shown, std::vector<double>{2.0});
    EXPECT_EQ(sizes, std::vector<int>{256});

    center.endHover();
    EXPECT_EQ(grid->cleared, 1);
    EXPECT_EQ(fullscreen->cleared, 1);
}

TEST_F(PresetHoverPreviewCenterTest, TheViewerShowingTheImageTakesThePreview) {
    // Both surfaces now report a size, and the fullscreen one is preferred over the grid.
    fullscreen->size = 1024;
    center.highlight(a);
    time.advanceAndRun(0.2);
    time.runUntilIdle();
    EXPECT_EQ(fullscreen->shown, std::vector<double>{1.0});
    EXPECT_TRUE(grid->shown.empty());

    focused.reset();
    center.highlight(b);
    time.advanceAndRun(0.2);
    time.runUntilIdle();
    EXPECT_EQ(sizes.size(), 1u);  // no focused image: no render

    focused = URL::fileURL("/photos/IMG_1.nef");
    // The viewer still reports 1024, so only its removal can explain the preview going to the
    // grid.
    center.unregister(fullscreen.get());
    center.highlight(std::nullopt);
    center.highlight(a);
    time.advanceAndRun(0.2);
    time.runUntilIdle();
    EXPECT_EQ(grid->shown, std::vector<double>{1.0});
}

}  // namespace
}  // namespace cameraraw
