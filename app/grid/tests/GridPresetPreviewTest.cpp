/*
 * Drives a GridPresetPreview through stub services that read the fixture's fields and append each
 * cache lookup, thumbnail and invalidation to one ordered log. The tests change those fields
 * between calls and compare the log in exact order, with a picture's width as its identity. One
 * test covers which size a preview gets and which previews are dropped, the other what a cell gets
 * back once the presets are left.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "app/grid/GridPresetPreview.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// One row of zeroed pixels at four bytes each, so picture(7) holds 28 bytes.
BitmapImage picture(int width) {
    BitmapImage image;
    image.width = width;
    image.height = 1;
    image.pixels = std::make_shared<const std::vector<std::uint8_t>>(width * 4, 0);
    return image;
}

class GridPresetPreviewTest : public ::testing::Test {
protected:
    // The lambdas hold this and read the fields when called, so a test can change shown, requested
    // or cellPixels after the grid was built.
    GridPresetPreview::Services services() {
        GridPresetPreview::Services s;
        s.shows = [this](const URL& url) { return url == shown; };
        s.lastRequested = [this](const URL&) { return requested; };
        s.cellPixels = [this] { return cellPixels; };
        s.cached = [this](const URL&, int px) -> std::optional<BitmapImage> {
            calls.push_back("cached " + std::to_string(px));
            return inCache;
        };
        s.setThumbnail = [this](const URL& url, int px, BitmapImage image) {
            calls.push_back(url.lastPathComponent() + " " + std::to_string(px) + " " +
                            std::to_string(image.width));
        };
        s.invalidate = [this](const URL& url) {
            calls.push_back("again " + url.lastPathComponent());
        };
        return s;
    }

    double cellPixels = 320;
    URL shown = URL::fileURL("/p/a.jpg");
    std::optional<int> requested;
    std::optional<BitmapImage> inCache;
    std::vector<std::string> calls;
};

TEST_F(GridPresetPreviewTest, SizesFollowTheGridsRequestsOrItsCells) {
    GridPresetPreview grid(services());
    EXPECT_EQ(grid.previewPixelSize(URL::fileURL("/p/filtered.jpg")), std::nullopt);
    EXPECT_EQ(grid.previewPixelSize(shown), 512);
    requested = 1024;
    EXPECT_EQ(grid.previewPixelSize(shown), 1024);
    requested.reset();
    // Without a request, the cells' device pixels: 150 points at 2x are
    // 300 pixels, rendered at 256; 160 points at 2x at 512.
    struct Case {
        double pixels;
        int size;
    };
    for (const Case& c : {Case{150 * 2, 256},
                          {160 * 2, 512},
                          {640, 512},
                          {641, 1024},
                          {1280, 1024},
                          {1281, 2048}}) {
        cellPixels = c.pixels;
        EXPECT_EQ(grid.previewPixelSize(shown), c.size) << c.pixels;
    }
    // Neither reaches setThumbnail: the first names a file the grid doesn't show, the second holds
    // a string instead of a BitmapImage.
    grid.showPreview(std::any(picture(7)), URL::fileURL("/p/filtered.jpg"));
    grid.showPreview(std::any(std::string("not a picture")), shown);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GridPresetPreviewTest, RestoringPutsBackWhatTheCellShowedBeforeTheFirstPreset) {
    inCache = picture(3);
    GridPresetPreview grid(services());
    for (int preset = 1; preset <= 3; ++preset) {
        ASSERT_EQ(grid.previewPixelSize(shown), 512);
        grid.preparePreview(shown);
        grid.showPreview(std::any(picture(10 + preset)), shown);
        inCache = picture(100);  // the preview has reached the cache's picture by now
    }
    grid.clearPreview();
    // Three presets cause a single cache lookup, because only the first preparePreview reads the
    // cache. The width 3 found then comes back last, not the 100 the cache holds by the end.
    EXPECT_EQ(calls, (std::vector<std::string>{"cached 512", "a.jpg 512 11", "a.jpg 512 12",
                                               "a.jpg 512 13", "a.jpg 512 3"}));

    calls.clear();
    // With nothing cached there is no picture to put back, so clearPreview invalidates the file's
    // thumbnail instead.
    inCache.reset();
    grid.previewPixelSize(shown);
    grid.preparePreview(shown);
    grid.showPreview(std::any(picture(20)), shown);
    grid.clearPreview();
    grid.clearPreview();  // nothing kept any more
    EXPECT_EQ(calls, (std::vector<std::string>{"cached 512", "a.jpg 512 20", "again a.jpg"}));
}

}  // namespace
}  // namespace quillmarsh
