/*
 * Builds drag pixmaps from real files in scratch folders and reads single pixels back, since
 * colour tells which source was drawn: a decoded photo, a cached level, a plain icon or a folder's
 * preview. The first test goes through an installed decoder, the second through the shared cache's
 * files on disk, the third through an installed folder preview source. Decoder, preview source,
 * user defaults and cache are shared by the whole process, so each test puts back the hooks and
 * the default it sets.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridDragDecoder.hpp"
#include "app/grid/GridDragImage.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "app/grid/ui/GridDragPixmap.hpp"
#include "app/viewers/ImageIODecoder.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// Two small photos dragged, decoded at 256 pixels by the installed decoder:
// the pile and the badge land where the layout puts them; the picture is
// kept under the build folder for a look. Without a decoder a photo shows
// its icon.
TEST(GridDragPixmapTest, APileOfTwoWithItsBadge) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<std::pair<std::string, int>> decoded;
    // The lambda notes each request and then decodes for real, so the test sees both the finished
    // picture and the sizes asked for. It holds `decoded` by reference and must be uninstalled
    // before that vector goes.
    GridDragDecoder::install({.decodeThumbnail = [&](const std::filesystem::path& path, int size) {
        decoded.emplace_back(path.filename().string(), size);
        return ImageIODecoder::decodeThumbnail(path, size);
    }});
    // Declared after `decoded`, so it is destroyed first, also when a failed ASSERT leaves the
    // test early.
    struct Uninstall {
        ~Uninstall() { GridDragDecoder::install({}); }
    } uninstall;
    const auto folder = platform::testing::makeScratchFolder("drag-pixmap");
    std::vector<URL> urls;
    for (auto [name, color] : {std::pair{"a.jpg", Qt::darkGreen}, std::pair{"b.jpg", Qt::blue}}) {
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(color);
        ASSERT_TRUE(photo.save(QString::fromStdString((folder / name).string()), "JPEG"));
        urls.push_back(URL::fileURL((folder / name).string()));
    }
    const QPixmap pixmap = gridDragPixmap(urls, {false, false}, 2, 200, 1);
    ASSERT_FALSE(pixmap.isNull());
    const auto layout = GridDragImageLayout::make(200, {{400, 300}, {400, 300}}, 2);
    // The pixmap is as wide as the layout's canvas rounded up, so the layout's coordinates serve
    // as pixel coordinates below.
    EXPECT_EQ(pixmap.width(), static_cast<int>(std::ceil(layout.canvas)));
    const QImage image = pixmap.toImage();
    image.save(QString::fromStdString(std::string(QM_BINARY_DIR) + "/grid-drag-pixmap.png"));
    const QColor middle =
        image.pixelColor(static_cast<int>(layout.canvas / 2), static_cast<int>(layout.canvas / 2));
    // Dark green is (0, 128, 0) and blue (0, 0, 255): with the second photo on top the comparison
    // would fail. The factor of two leaves room for JPEG loss.
    EXPECT_GT(middle.green(), 2 * middle.blue());  // the first photo lies on top
    // A third of the diameter left of the centre is still inside the disc, whose edge lies at
    // half. Neither photo has any red, so a red pixel here can only be the badge.
    const QColor badge =
        image.pixelColor(static_cast<int>(layout.badge.centre.x - layout.badge.diameter / 3),
                         static_cast<int>(layout.badge.centre.y));
    EXPECT_GT(badge.red(), 150);
    EXPECT_LT(badge.blue(), 100);
    // The count's digits are as tall as the capitals of a bold font of the
    // badge's size in pixels.
    int top = image.height(), bottom = -1;
    // Less than the radius of 0.5 diameters, so the badge's rim and what lies outside it are not
    // taken for digits.
    const double reach = 0.38 * layout.badge.diameter;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The added 0.5 measures from the pixel's centre, not its corner.
            if (std::hypot(x + 0.5 - layout.badge.centre.x, y + 0.5 - layout.badge.centre.y) >
                reach)
                continue;
            const QColor c = image.pixelColor(x, y);
            // Only nearly white pixels count as part of a digit; the badge's ground, with blue
            // below 100, falls out.
            if (c.red() < 235 || c.green() < 200 || c.blue() < 180) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    QFont bold;
    bold.setBold(true);
    bold.setPixelSize(static_cast<int>(std::lround(layout.badge.fontSize)));
    ASSERT_GE(bottom, top);
    // Both rows are included, hence the + 1: rows 10 to 19 are 10 pixels tall. The tolerance of 2
    // absorbs anti-aliased edges.
    EXPECT_NEAR(bottom - top + 1, QFontMetricsF(bold).capHeight(), 2.0);
    // Names, order and size together: one decode for each photo, at 256 pixels although the drag
    // asks for 200.
    EXPECT_EQ(decoded, (std::vector<std::pair<std::string, int>>{{"a.jpg", 256}, {"b.jpg", 256}}));
    EXPECT_TRUE(gridDragPixmap({}, {}, 0, 200, 1).isNull());

    GridDragDecoder::install({});
    const QImage icons = gridDragPixmap(urls, {false, false}, 2, 200, 1).toImage();
    // A platform without file icons may give a null pixmap; then only the decode count below is
    // checked.
    if (!icons.isNull()) {
        const QColor front = icons.pixelColor(static_cast<int>(layout.canvas / 2),
                                              static_cast<int>(layout.canvas / 2));
        // A dark green photo, with green near 128, would meet both conditions. The floor of 60
        // keeps a nearly black icon pixel such as (0, 3, 1) from passing for one.
        EXPECT_FALSE(front.green() > 2 * front.blue() && front.green() > 60) << "no photo";
    }
    EXPECT_EQ(decoded.size(), 2u);
}

// A cached small level turned a quarter against its photo is not dragged:
// the cache throws it away and the photo shows its icon.
TEST(GridDragPixmapTest, ATurnedCachedLevelGivesWayToTheIcon) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto& defaults = platform::UserDefaults::standard();
    const std::string minBytes(CacheDefaults::cacheMinBytes.name);
    defaults.set(minBytes, std::int64_t{0});  // every photo from the cache
    // Removes the key when the test ends, on a failed ASSERT too, so that later tests get the
    // default threshold again.
    struct Restore {
        std::string key;
        ~Restore() { platform::UserDefaults::standard().removeObject(key); }
    } restore{minBytes};
    const auto folder = platform::testing::makeScratchFolder("drag-turned");
    std::vector<URL> urls;
    // The same colour with the sides swapped: only the proportions tell the two cached levels
    // apart.
    for (auto [name, w, h] : {std::tuple{"wide.jpg", 400, 300}, std::tuple{"tall.jpg", 300, 400}}) {
        QImage photo(w, h, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        ASSERT_TRUE(photo.save(QString::fromStdString((folder / name).string()), "JPEG"));
        urls.push_back(URL::fileURL((folder / name).string()));
    }
    auto& cache = MultiResolutionCache::shared();
    std::atomic<int> made = 0;
    for (const URL& url : urls)
        cache.requestLevel(url, CacheLevel::tiny, MultiResolutionCache::Lane::visible, 0, false,
                           [&](std::optional<BitmapImage> level, std::optional<std::string>) {
                               if (level) ++made;
                           });
    // The levels arrive through callbacks, so the loop runs test time forward, at most 400 steps
    // of 0.05 s (20 s), and stops once both are made.
    for (int step = 0; step < 400 && made < 2; ++step) time.advanceAndRun(0.05);
    ASSERT_EQ(made, 2);
    const URL& wide = urls[0];
    // The path depends on the photo, the level and its XMP transform; the copy below must land on
    // exactly this file to be taken for the wide photo's level.
    const std::filesystem::path levelFile =
        cache.levelURL(wide, CacheLevel::tiny, cache.xmpTransform(wide)).path();
    ASSERT_TRUE(std::filesystem::exists(levelFile));
    const auto greenAtTheMiddle = [&] {
        const QImage image = gridDragPixmap({wide}, {false}, 1, 200, 1).toImage();
        // A null pixmap counts as not green, so the later EXPECT_FALSE also holds where there is
        // no icon to show.
        if (image.isNull()) return false;
        const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        return c.green() > 60 && c.green() > 2 * c.red() && c.green() > 2 * c.blue();
    };
    EXPECT_TRUE(greenAtTheMiddle());  // its own level
    // The wide photo's file now holds the tall photo's 3:4 level under an unchanged name, so only
    // the picture's shape can give it away.
    std::filesystem::copy_file(
        cache.levelURL(urls[1], CacheLevel::tiny, cache.xmpTransform(urls[1])).path(), levelFile,
        std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(greenAtTheMiddle());
    EXPECT_FALSE(std::filesystem::exists(levelFile));
}

// A folder is its icon, with the sidebar's preview laid on it when the
// sidebar holds one in memory.
TEST(GridDragPixmapTest, AFolderCarriesItsPreviewOnlyWhenOneIsHeld) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("drag-folder");
    const URL url = URL::fileURL(folder.string(), true);
    auto redPixels = [&] {
        const QImage image = gridDragPixmap({url}, {true}, 1, 200, 1).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 1 or 0, so this counts the strongly red pixels.
                red += c.red() > 180 && c.green() < 60 && c.blue() < 60;
            }
        return red;
    };
    // Clears the source first, so the baseline shows the bare icon.
    GridFolderPreviewSource::install({});
    if (gridDragPixmap({url}, {true}, 1, 200, 1).isNull())
        GTEST_SKIP() << "no folder icon on this platform";
    // The icon itself must have no such red, or the count after the preview is installed would
    // prove nothing.
    EXPECT_EQ(redPixels(), 0);
    BitmapImage preview;
    preview.width = preview.height = 32;
    preview.pixels = std::make_shared<const std::vector<std::uint8_t>>([] {
        std::vector<std::uint8_t> bytes;
        // Four bytes a pixel, opaque red: 32 × 32 × 4 = 4096 bytes.
        for (int i = 0; i < 32 * 32; ++i) bytes.insert(bytes.end(), {255, 0, 0, 255});
        return bytes;
    }());
    GridFolderPreviewSource source;
    source.cached = [&](const URL& asked) -> std::optional<BitmapImage> {
        if (asked == url) return preview;
        return std::nullopt;
    };
    GridFolderPreviewSource::install(source);
    // The preview may be scaled or partly covered, so a lower bound is checked and not an exact
    // count.
    EXPECT_GT(redPixels(), 100);
    // The installed lambda refers to `preview` and `url` on this stack, so it has to go before the
    // test returns.
    GridFolderPreviewSource::install({});
}

}  // namespace
}  // namespace quillmarsh
