/*
 * Drives TiledImageView through fitting, tile painting, zooming, rotation keys and reloading,
 * using JPEGs written to scratch folders, and compares tile textures with their source pixels.
 * Painting and loading take turns: a grab paints and asks for missing tiles, runUntilIdle lets the
 * loads finish, and a second grab paints with them, so the tests go through that sequence before
 * they look at pixels or counters. Rotation is checked through replaceable hooks that record calls
 * in place of changing a file. A reload is started by posting CacheInvalidated to the default
 * notification center.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <filesystem>
#include <mutex>

#include "app/cache/CacheNotifications.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "app/viewers/ui/TiledImageView.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

TEST(TiledImageView, FitsTheImageDrawsItsTilesAndZoomsIntoFinerLevels) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("tiled-view");
    // 3000 x 2000 with a grid of coloured squares, 250 pixels each.
    platform::ImageThumbnail pixels{3000, 2000, std::vector<std::uint8_t>(3000 * 2000 * 4, 255)};
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 3000; ++x) {
            auto* p = &pixels.rgba[(static_cast<std::size_t>(y) * 3000 + x) * 4];
            // Squares whose column and row add up to an even number are dark, so the top left one,
            // 0 + 0, has red 40 and its neighbours 240.
            const bool dark = ((x / 250) + (y / 250)) % 2 == 0;
            p[0] = dark ? 40 : 240;
            p[1] = static_cast<std::uint8_t>(x * 255 / 3000);
            p[2] = static_cast<std::uint8_t>(y * 255 / 2000);
        }
    const fs::path path = root / "large.jpg";
    ASSERT_TRUE(testing::writeTestJPEG(pixels, path));
    auto document = TileLoader::openDocument(platform::URL::fileURL(path.string()));
    ASSERT_TRUE(document);
    auto cache = std::make_shared<TileCache>();
    {
        TiledImageView view(*document, cache);
        view.resize(800, 600);
        view.show();
        // The width is the tighter side: 800 / 3000 = 0.267 against 600 / 2000 = 0.3. Of that, 95%
        // is used, about 0.253, so the image covers 760 x 507 pixels of the view.
        EXPECT_NEAR(view.imageTransform().scale, 800.0f / 3000 * 0.95f, 1e-6);
        time.runUntilIdle();
        view.grab();  // the first paint asks for the missing tiles
        time.runUntilIdle();
        QImage shot = view.grab().toImage();
        EXPECT_EQ(view.missingTiles(), 0);
        EXPECT_GT(view.drawnTiles(), 0);
        fs::create_directories(fs::path(QM_BINARY_DIR) / "screenshots");
        shot.save(QString::fromStdString(
            (fs::path(QM_BINARY_DIR) / "screenshots" / "tiled-view.png").string()));
        // The fitted image leaves margins of the clear grey above and below; the
        // corner square is dark.
        EXPECT_EQ(QColor(shot.pixel(400, 5)), QColor(38, 38, 38));
        // With margins of 20 and about 47 pixels, this point lies near (99, 53) in the image,
        // inside the first 250 pixel square. The bound of 90 leaves room above red 40 for JPEG
        // loss and scaling.
        EXPECT_LT(QColor(shot.pixel(45, 60)).red(), 90);
        // Kept to compare with the level after zooming; a finer level has a lower number.
        const std::int64_t coarse = view.tileManager().visibleTiles().front().key.level;

        for (int i = 0; i < 4; ++i) {
            QKeyEvent zoom(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier);
            QApplication::sendEvent(&view, &zoom);
        }
        // The zoom needs tiles of another level, so the paint, load and paint sequence runs again
        // before the counters are read.
        time.runUntilIdle();
        view.grab();
        time.runUntilIdle();
        view.grab();
        EXPECT_LT(view.tileManager().visibleTiles().front().key.level, coarse);
        EXPECT_EQ(view.missingTiles(), 0);
        EXPECT_LE(cache->currentMemoryUsage(), cache->maxMemoryUsage());
    }
    // The view has been destroyed by the end of the block; whatever it left queued runs here,
    // while the document and the test clock still exist.
    time.runUntilIdle();
}

TEST(TiledImageView, CtrlBracketsTurnTheFileAndAFailureWarns) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("tiled-turn");
    platform::ImageThumbnail pixels{600, 400, std::vector<std::uint8_t>(600 * 400 * 4, 128)};
    const fs::path path = root / "turn.jpg";
    ASSERT_TRUE(testing::writeTestJPEG(pixels, path));
    auto document = TileLoader::openDocument(platform::URL::fileURL(path.string()));
    ASSERT_TRUE(document);
    TiledImageView view(*document, std::make_shared<TileCache>());
    // Held by the rotate hook while it records a call; the test body reads the results after the
    // loop has gone idle.
    std::mutex lock;
    std::vector<bool> turns;  // counter-clockwise, in order
    bool fail = false;
    // Records the direction and leaves turn.jpg as it is, so the keys can be tested without a real
    // rotation.
    view.rotationHooks.rotate =
        [&](const platform::URL& url,
            bool counterclockwise) -> std::expected<void, ImageRotationService::RotationError> {
        EXPECT_EQ(url.path(), path.string());
        std::lock_guard guard(lock);
        turns.push_back(counterclockwise);
        if (fail) return std::unexpected(ImageRotationService::RotationError::unsupportedFormat);
        return {};
    };
    std::vector<std::pair<std::string, std::string>> alerts;
    view.rotationHooks.alert = [&](const std::string& message, const std::string& text) {
        alerts.emplace_back(message, text);
    };
    // Running the loop after each key finishes one turn before the next is asked for, which fixes
    // the order of the entries in turns.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&view, &event);
        time.runUntilIdle();
    };
    const float scale = view.imageTransform().scale;
    ::testing::internal::CaptureStdout();
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    const std::string turned = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(turned.find("Image rotated clockwise: turn.jpg\n"), std::string::npos) << turned;
    EXPECT_NE(turned.find("Image rotated counter-clockwise: turn.jpg\n"), std::string::npos);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_BracketRight, Qt::NoModifier);
    // A new key event starts out accepted. Clearing that first means a true isAccepted below comes
    // from the view's own handling.
    plain.ignore();
    QApplication::sendEvent(&view, &plain);
    time.runUntilIdle();
    EXPECT_TRUE(plain.isAccepted()) << "taken, not passed on";
    // The right bracket gives false, clockwise, and the left one true. The bracket without Ctrl
    // has added no third entry.
    EXPECT_EQ(turns, (std::vector<bool>{false, true}));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(view.imageTransform().scale, scale) << "the view's own transform is not turned";

    // From here the hook still records the call but returns an error, which must reach both
    // standard output and the alert hook.
    fail = true;
    ::testing::internal::CaptureStdout();
    press(Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "Error rotating image: " +
                  rotationErrorDescription(ImageRotationService::RotationError::unsupportedFormat) +
                  "\n"),
              std::string::npos);
    // Stops the test when there is no alert, since the lines below index the first entry.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Rotation Failed");
    EXPECT_EQ(alerts[0].second,
              "Could not rotate image: " +
                  rotationErrorDescription(ImageRotationService::RotationError::unsupportedFormat));
}

TEST(TiledImageView, ARotationWhoseViewIsGoneDoesNothing) {
    platform::testing::TestTimeScope time;
    bool called = false;
    TiledRotationHooks hooks;
    hooks.rotate = [&](const platform::URL&,
                       bool) -> std::expected<void, ImageRotationService::RotationError> {
        called = true;
        return {};
    };
    // The temporary shared_ptr is the sole owner and dies at the end of this statement, so the
    // weak pointer has already expired when the rotation is asked for.
    std::weak_ptr<const void> gone = std::make_shared<int>(0);
    rotateTiledDocument(platform::URL::fileURL("/p/a.jpg"), false, gone, hooks);
    time.runUntilIdle();
    EXPECT_FALSE(called);
}

TEST(TiledImageView, AChangedFileIsOpenedAnewIntoAFreshTileCacheAndFitted) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto root = platform::testing::makeScratchFolder("tiled-reload");
    const fs::path path = root / "changing.jpg";
    ASSERT_TRUE(
        testing::writeTestJPEG({900, 600, std::vector<std::uint8_t>(900 * 600 * 4, 200)}, path));
    const auto url = platform::URL::fileURL(path.string());
    auto document = TileLoader::openDocument(url);
    ASSERT_TRUE(document);
    // Holding the first cache keeps its address in use, so a later cache can't compare equal to it
    // by chance.
    auto first = std::make_shared<TileCache>();
    TiledImageView view(*document, first);
    std::vector<platform::Date> dates;
    view.onFileModificationDate = [&](platform::Date date) { dates.push_back(date); };
    view.resize(400, 400);
    view.show();
    time.runUntilIdle();
    // Loads the tiles of the old picture first, so that stale ones would be there to show after
    // the reload.
    view.grab();
    time.runUntilIdle();
    const auto notify = [&](const platform::URL& changed) {
        platform::NotificationCenter::defaultCenter().post(CacheInvalidated{changed});
        time.runUntilIdle();
    };
    // A notice about another file must leave the view alone: no date is reported and the cache
    // stays the same.
    notify(platform::URL::fileURL((root / "other.jpg").string()));
    EXPECT_TRUE(dates.empty());
    EXPECT_EQ(view.tileCache(), first);

    // The file turned to portrait: the view shows the new shape, fitted again.
    ASSERT_TRUE(
        testing::writeTestJPEG({600, 900, std::vector<std::uint8_t>(600 * 900 * 4, 60)}, path));
    // The new file is in place before the notice goes out, because the view opens it again in
    // response.
    notify(url);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_NE(view.tileCache(), first);
    // Taken after the reload, so that it refers to the newly opened document; the first pyramid
    // level has the full image size.
    const auto& level = view.tileManager().imageDocument().pyramidLevels.front();
    EXPECT_EQ(level.width, 600);
    EXPECT_EQ(level.height, 900);
    // Height now limits the fit: 400 / 900 = 0.444 is less than 400 / 600 = 0.667, and 95% of it
    // is about 0.422.
    EXPECT_NEAR(view.imageTransform().scale, 400.0f / 900 * 0.95f, 1e-6);
    view.grab();
    time.runUntilIdle();
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(view.missingTiles(), 0);
    // The centre of the view lies inside the image, which covers about 253 x 380 pixels. The new
    // grey is 60 and the old one 200, so 100 tells them apart.
    EXPECT_LT(QColor(shot.pixel(200, 200)).red(), 100) << "the new pixels, not the old tiles";
}

TEST(TiledImageView, TileTexturesDrawAsTheirRGBATilesOverTheClearGrey) {
    platform::qt::ensureTestApplication();
    // Colours with alpha 0, 1, 128, 254 and 255, edge tiles and full ones.
    for (const auto& [w, h] : {std::pair{256, 256}, std::pair{88, 44}}) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const std::size_t n = i / 4;
            // The casts wrap at 256, which gives varied colours, also under alpha 0, where they
            // must not show in the result.
            bytes[i] = static_cast<std::uint8_t>(n * 7);
            bytes[i + 1] = static_cast<std::uint8_t>(n * 13 + 5);
            bytes[i + 2] = static_cast<std::uint8_t>(n / 3);
            const std::uint8_t alphas[] = {0, 1, 128, 254, 255, 255, 255};
            // Neither width is a multiple of 7, so the alphas shift from row to row: in the 256
            // wide tile, row 0 starts with alpha 0 and row 1, at n = 256, with 255.
            bytes[i + 3] = alphas[n % 7];
        }
        const BitmapImage rgba{w, h, std::make_shared<const std::vector<std::uint8_t>>(bytes)};
        const BitmapImage texture = tileTexture(rgba);
        ASSERT_EQ(texture.width, w);
        ASSERT_EQ(texture.pixels->size(), bytes.size());
        // QImage uses this buffer without copying it, so rgba has to outlive source. The format is
        // straight RGBA, which makes it the reference for the texture.
        const QImage source(rgba.pixels->data(), w, h, w * 4, QImage::Format_RGBA8888);
        // Unscaled, and scaled smoothly at fractional places as the view draws.
        for (const auto& [target, smooth] :
             {std::pair{QRectF(10, 20, w, h), false}, std::pair{QRectF(10, 20, w, h), true},
              std::pair{QRectF(3.4, 7.6, w * 1.4, h * 1.4), true},
              std::pair{QRectF(0.5, 1.25, w * 0.7, h * 0.7), true}}) {
            const auto draw = [&](const QImage& image) {
                // Large enough for the biggest target: 3.4 + 256 * 1.4 = 361.8 across and 366
                // down.
                QImage frame(400, 400, QImage::Format_RGB32);
                QPainter painter(&frame);
                // A new QImage has uninitialised pixels, so the whole frame is filled before
                // drawing; otherwise the comparison would also cover random values around the
                // tile.
                painter.fillRect(frame.rect(), QColor::fromRgbF(0.15, 0.15, 0.15));
                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                painter.drawImage(target, image);
                return frame;
            };
            // Compares whole frames for exact equality, with no tolerance for rounding in the
            // blend or the smooth scaling.
            EXPECT_EQ(draw(tileImage(texture)), draw(source))
                << w << " " << target.width() << " " << smooth;
        }
    }
}

}  // namespace
}  // namespace quillmarsh
