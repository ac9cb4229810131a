// The main window on a folder of photos too large to be shown as they are:
// the grid draws the levels the image cache generates, and a screenshot of it
// is saved under the build folder. The window's queues run on the test clock.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <QApplication>
#include <QImage>
#include <filesystem>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/MainWindowFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Noise does not compress, so each file lies above the size shown directly.
void makeNoisyJPEG(const fs::path& path, double tint) {
    VipsImage* noise = nullptr;
    // The noise is a single band; the two joins below add constant bands to make three. A tint of
    // 40 gives 40 and 215, so each photo gets a colour of its own.
    ASSERT_EQ(vips_gaussnoise(&noise, 900, 600, "mean", 128.0, "sigma", 40.0, nullptr), 0);
    VipsImage* bands = nullptr;
    ASSERT_EQ(vips_bandjoin_const1(noise, &bands, tint, nullptr), 0);
    VipsImage* colour = nullptr;
    ASSERT_EQ(vips_bandjoin_const1(bands, &colour, 255.0 - tint, nullptr), 0);
    VipsImage* bytes = nullptr;
    // Noise around 128 with a sigma of 40 can fall outside 0 to 255; the cast clips it to bytes.
    ASSERT_EQ(vips_cast_uchar(colour, &bytes, nullptr), 0);
    ASSERT_EQ(vips_jpegsave(bytes, path.c_str(), "Q", 98, nullptr), 0);
    // The references are dropped only after the save, which is when libvips computes the pixels.
    for (VipsImage* image : {noise, bands, colour, bytes}) g_object_unref(image);
}

using MainWindowCachedThumbnails = testing::MainWindowFixture;

TEST_F(MainWindowCachedThumbnails, TheGridShowsLevelsTheCacheGenerated) {
    ASSERT_EQ(VIPS_INIT("quillmarsh_ui_tests"), 0);

    const fs::path folder = platform::testing::makeScratchFolder("cached") / "Walk";
    fs::create_directories(folder);
    std::vector<platform::URL> photos;
    for (int i = 1; i <= 6; ++i) {
        const fs::path path = folder / fmt::format("DSC_{:04}.jpg", i);
        makeNoisyJPEG(path, 40.0 * i);
        // Guards the premise of the test: a photo small enough to be shown directly would say
        // nothing about generated levels.
        ASSERT_GE(fs::file_size(path), 204800u);
        photos.push_back(platform::URL::fileURL(path.string()));
    }

    applyDarkAppearance();
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    // Resized only after the first round of events, because a newly shown window fits itself to
    // the screen.
    window.resize(1440, 900);
    FolderManager::shared().navigateTo(platform::URL::fileURL(folder.string(), true));

    GridController& grid = window.grid()->controller();
    auto thumbnailsShown = [&] {
        // Without this check a list that is still empty would pass the loop below and count as
        // fully shown.
        if (grid.items().size() != 6) return false;
        for (const MGGridItem& item : grid.items())
            if (!grid.store().imageFor(item, grid.desiredPixelSize(), false).image) return false;
        return true;
    };
    // Each step moves the test clock and then lets Qt handle its events. The limit is 600 steps of
    // 0.05, or 30 seconds of test time, so a missing thumbnail ends in a failure and not in a
    // hang.
    for (int step = 0; step < 600 && !thumbnailsShown(); ++step) {
        time.advanceAndRun(0.05);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(thumbnailsShown());

    auto& cache = MultiResolutionCache::shared();
    // The level has to cover device pixels: a cell of 200 on a screen with a ratio of 2 needs 400.
    const CacheLevel level = levelCovering(window.grid()->cellSize() * window.devicePixelRatioF());
    for (const platform::URL& photo : photos)
        EXPECT_TRUE(cache.isCacheValid(photo, level, cache.xmpTransform(photo))) << photo.path();

    // Brings the window up to date before the picture is taken, without waiting for a scheduled
    // refresh.
    window.refreshNow();
    QCoreApplication::processEvents();
    const fs::path shots = fs::path(QM_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(
        QString::fromStdString((shots / "main-window-cached-thumbnails.png").string())));
}

}  // namespace
}  // namespace quillmarsh
