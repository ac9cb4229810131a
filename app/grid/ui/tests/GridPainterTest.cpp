#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "app/grid/GridController.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "app/grid/ui/GridPainter.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A grid of rated, labelled, edited, selected, missing, HDR and preview-only
// photos and folders; most with a picture (an opaque one, some a translucent
// one), a few without.
struct MarkedGrid {
    platform::testing::TestTimeScope time;
    GridController grid{{}, GridCommands::none(), GridPictureSource::none()};
    GridPainterFonts fonts;

    static BitmapImage picture(int w, int h, bool translucent) {
        auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = pixels->data() + (std::size_t(y) * w + x) * 4;
                p[0] = static_cast<std::uint8_t>(x * 255 / w);
                p[1] = static_cast<std::uint8_t>((x * y) % 251);
                p[2] = static_cast<std::uint8_t>(y * 255 / h);
                p[3] = translucent ? static_cast<std::uint8_t>(60 + (x + y) % 150) : 255;
            }
        return {w, h, pixels};
    }

    MarkedGrid(double thumb, double width, double height, bool sections = false,
               bool withPictures = true) {
        grid.setViewSize(width, height);
        grid.setThumbnailSize(thumb);
        std::vector<MGGridItem> cells;
        for (int i = 0; i < 60; ++i) {
            MGGridItem item = i % 11 == 5
                                  ? testing::folderItem(fmt::format("Folder {}", i))
                                  : testing::image(fmt::format("IMG_{:05}_long_name.jpg", i));
            item.rating = i % 6;
            item.editsMask = i % 3 == 0 ? 1 : 0;
            item.isHDR = i % 4 == 1;
            item.isOriginalMissing = i % 9 == 2;
            item.isPreviewOnly = i % 7 == 3;
            item.hasMask = i % 8 == 4;
            item.isWebPublished = i % 10 == 6;
            item.subCount = i % 2 == 0 ? 12 : -1;
            if (i % 5 == 1) item.labelColor = 0xFFE03030;
            cells.push_back(item);
        }
        if (sections)
            grid.setItems(cells, {{"Monday", 17}, {"Tuesday", 43}});
        else
            grid.setItems(cells);
        grid.cancelLayoutAnimation();
        grid.setSelectedItemID(grid.items()[7].itemID);
        if (withPictures) deliverPictures();
    }

    void deliverPictures() {
        const BitmapImage opaque = picture(512, 384, false), tall = picture(300, 512, false),
                          translucent = picture(400, 400, true);
        for (std::size_t i = 0; i < grid.items().size(); ++i) {
            if (i % 13 == 12) continue;  // no picture: the tile
            ThumbnailStore::Delivery d;
            d.url = grid.items()[i].url;
            d.pixelSize = 512;
            d.image = i % 6 == 2 ? translucent : i % 4 == 3 ? tall : opaque;
            grid.store().setThumbnail(std::move(d));
        }
        time.advanceAndRun(1);
    }

    // Onto an image holding `before` (an earlier frame's pixels) when given.
    QImage paint(double ratio, GridPaintCache* cache, QColor before = {}) {
        QImage image(static_cast<int>(grid.layout().viewWidth * ratio),
                     static_cast<int>(grid.layout().viewHeight * ratio), QImage::Format_RGB32);
        if (before.isValid()) image.fill(before);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        paintGridDrawList(painter, grid.buildFrame(fonts), fonts, cache);
        return image;
    }
};

// A widget that paints with `paint`.
struct Painted final : QWidget {
    std::function<void(QPainter&)> paint;
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint(painter);
    }
};

struct Difference {
    int largest = 0;  // largest difference of a channel
    int pixels = 0;   // pixels that differ at all
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            d.largest = std::max(d.largest, m);
            d.pixels += m > 0;
        }
    return d;
}

// Frames painted through the cache, first filling it and then from it while
// the grid scrolls by whole and fractional points, at one and two device
// pixels a point, look as frames painted directly. At one pixel a point the
// anti-aliased edges of a few text glyphs and marks differ by blending
// rounding (a mark's pixels are blended twice: into its sprite, then onto
// the frame): at most 2 of 255 on at most 0.1 % of the pixels.
TEST(GridPainterTest, FramesFromTheCacheMatchFramesPaintedDirectly) {
    platform::qt::ensureTestApplication();
    for (const auto& [ratio, sections] :
         {std::pair{1.0, false}, {2.0, false}, {1.0, true}, {2.0, true}}) {
        MarkedGrid view(290, 1300, 800, sections);
        GridPaintCache cache;
        for (double scroll : {0.0, 9.0, 9.0, 18.5, 310.25, 18.5, 700.5}) {
            view.grid.setScrollOffset(scroll);
            const QImage direct = view.paint(ratio, nullptr);
            const QImage cached = view.paint(ratio, &cache);
            ASSERT_EQ(direct.size(), cached.size());
            const Difference d = compare(direct, cached);
            EXPECT_LE(d.largest, 2) << "ratio " << ratio << " scroll " << scroll;
            EXPECT_LE(d.pixels, direct.width() * direct.height() / 1000)
                << "ratio " << ratio << " scroll " << scroll;
        }
        EXPECT_GT(cache.entries(), 50u);  // the frames came from the cache
    }
}

// The background is left uncleared only under what covers it opaquely (a
// picture's plain pixels, the inside of a tile): no pixel of what the image
// held before shows through, with tiles or pictures, at fractional offsets.
TEST(GridPainterTest, NothingOfTheFormerFrameShowsThroughFramesFromTheCache) {
    platform::qt::ensureTestApplication();
    for (const auto& [ratio, pictures] :
         {std::pair{1.0, false}, {2.0, false}, {1.0, true}, {2.0, true}}) {
        MarkedGrid view(290, 1300, 800, false, pictures);
        GridPaintCache cache;
        for (double scroll : {0.0, 18.5, 310.25}) {
            view.grid.setScrollOffset(scroll);
            const QImage direct = view.paint(ratio, nullptr);
            view.paint(ratio, &cache);  // marks seen once are drawn straight, then kept
            const QImage overMagenta = view.paint(ratio, &cache, Qt::magenta);
            const QImage overGreen = view.paint(ratio, &cache, Qt::green);
            EXPECT_EQ(compare(overMagenta, overGreen).pixels, 0)
                << "ratio " << ratio << " pictures " << pictures << " scroll " << scroll;
            const Difference d = compare(direct, overMagenta);
            EXPECT_LE(d.largest, 2) << "ratio " << ratio << " scroll " << scroll;
            EXPECT_LE(d.pixels, direct.width() * direct.height() / 1000)
                << "ratio " << ratio << " scroll " << scroll;
        }
    }
}

// A frame scrolled by whole points draws no sprite anew (its marks kept from
// their second frame).
TEST(GridPainterTest, ScrollingReusesTheCellsSprites) {
    platform::qt::ensureTestApplication();
    for (double ratio : {1.0, 2.0}) {
        MarkedGrid view(290, 1300, 800);
        GridPaintCache cache;
        view.grid.setScrollOffset(9.0);
        view.paint(ratio, &cache);  // marks seen once are drawn straight
        const std::size_t once = cache.entries();
        view.paint(ratio, &cache);
        const std::size_t made = cache.entries();
        EXPECT_GT(made, once) << "ratio " << ratio;
        for (double scroll : {10.0, 12.0, 19.0}) {
            view.grid.setScrollOffset(scroll);
            view.paint(ratio, &cache);
            EXPECT_EQ(cache.entries(), made) << "ratio " << ratio << " scroll " << scroll;
        }
    }
}

// Pictures alone, opaque and translucent, at fractional places and sizes:
// the same pixels through the cache.
TEST(GridPainterTest, CachedPicturesAreThePicturesPaintedDirectly) {
    platform::qt::ensureTestApplication();
    for (double thumb : {290.0, 173.3}) {
        MarkedGrid view(thumb, 1300, 800);
        GridPaintCache cache;
        for (double scroll : {0.0, 7.3, 7.3}) {
            view.grid.setScrollOffset(scroll);
            GridDrawList list = view.grid.buildFrame(view.fonts);
            std::erase_if(list.ops, [](const GridDrawOp& op) {
                return op.shape != GridDrawOp::Shape::image;
            });
            ASSERT_GT(list.find(GridDrawRole::picture).size(), 8u);
            QImage direct(1300, 800, QImage::Format_RGB32), cached = direct;
            {
                QPainter painter(&direct);
                paintGridDrawList(painter, list, view.fonts, nullptr);
            }
            {
                QPainter painter(&cached);
                paintGridDrawList(painter, list, view.fonts, &cache);
            }
            EXPECT_EQ(compare(direct, cached).largest, 0)
                << "thumb " << thumb << " scroll " << scroll;
        }
    }
}

// The lattice's hairlines, filled as whole device pixels through the cache:
// the same pixels as the lines drawn directly, on plain and doubled pixels.
TEST(GridPainterTest, CachedLatticeLinesAreTheLinesDrawnDirectly) {
    platform::qt::ensureTestApplication();
    for (double ratio : {1.0, 2.0}) {
        MarkedGrid view(290, 1300, 800);
        for (double scroll : {0.0, 18.5}) {
            view.grid.setScrollOffset(scroll);
            GridDrawList list = view.grid.buildFrame(view.fonts);
            std::erase_if(list.ops,
                          [](const GridDrawOp& op) { return op.role != GridDrawRole::lattice; });
            ASSERT_GT(list.ops.size(), 6u);
            const auto paint = [&](GridPaintCache* cache) {
                QImage image(static_cast<int>(1300 * ratio), static_cast<int>(800 * ratio),
                             QImage::Format_RGB32);
                image.setDevicePixelRatio(ratio);
                QPainter painter(&image);
                paintGridDrawList(painter, list, view.fonts, cache);
                return image;
            };
            GridPaintCache cache;
            EXPECT_EQ(compare(paint(nullptr), paint(&cache)).pixels, 0)
                << "ratio " << ratio << " scroll " << scroll;
        }
    }
}

// Where the painter writes an image plainly, the background, the lattice and
// the tiles' insides and sides go straight into its pixels: the same pixels
// as the painter draws them (here made to, by a clip of the whole image), on
// opaque and premultiplied images, with tiles and pictures, at fractional
// offsets and doubled pixels, over an earlier frame.
TEST(GridPainterTest, FramesWrittenStraightIntoTheImageAreThoseThePainterDraws) {
    platform::qt::ensureTestApplication();
    for (const auto& [ratio, pictures] :
         {std::pair{1.0, false}, {2.0, false}, {1.0, true}, {2.0, true}}) {
        for (const QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            MarkedGrid view(290, 1300, 800, false, pictures);
            GridPaintCache cache;
            for (double scroll : {0.0, 18.5, 310.25}) {
                view.grid.setScrollOffset(scroll);
                const GridDrawList list = view.grid.buildFrame(view.fonts);
                const auto paint = [&](bool clipped) {
                    QImage image(static_cast<int>(1300 * ratio), static_cast<int>(800 * ratio),
                                 format);
                    image.fill(QColor(200, 40, 90, 255));
                    image.setDevicePixelRatio(ratio);
                    QPainter painter(&image);
                    if (clipped) painter.setClipRect(QRect(0, 0, 1300, 800));
                    paintGridDrawList(painter, list, view.fonts, &cache);
                    return image;
                };
                paint(true);  // marks seen once are drawn straight, then kept
                const QImage painted = paint(true);
                EXPECT_EQ(compare(paint(false), painted).pixels, 0)
                    << "ratio " << ratio << " pictures " << pictures << " format " << format
                    << " scroll " << scroll;
            }
        }
    }
}

// A widget painted over part of an image writes that part only.
TEST(GridPainterTest, APartOfAWidgetPaintedThroughTheCacheWritesOnlyThatPart) {
    platform::qt::ensureTestApplication();
    MarkedGrid view(290, 1300, 800, false, false);
    GridPaintCache cache;
    Painted widget;
    widget.resize(1300, 800);
    widget.paint = [&](QPainter& painter) {
        paintGridDrawList(painter, view.grid.buildFrame(view.fonts), view.fonts, &cache);
    };
    const QRegion part = QRegion(100, 50, 400, 300) + QRegion(700, 420, 333, 211);
    // The region's top left is drawn at the offset.
    const auto render = [&](const QRegion& region, QPoint offset) {
        QImage image(1400, 900, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        widget.render(&image, offset, region);
        return image;
    };
    const QPoint corner = part.boundingRect().topLeft();
    render(QRegion(widget.rect()), {});  // the sprites made
    const QImage whole = render(QRegion(widget.rect()), QPoint(37, 11) - corner);
    const QImage parted = render(part, QPoint(37, 11));
    // Inside, anti-aliased edges cut by the region may differ by rounding.
    int largest = 0;
    for (int y = 0; y < parted.height(); ++y)
        for (int x = 0; x < parted.width(); ++x) {
            const QRgb p = parted.pixel(x, y);
            if (!part.contains(QPoint(x - 37, y - 11) + corner)) {
                ASSERT_EQ(p, QColor(Qt::magenta).rgb()) << x << "," << y;
                continue;
            }
            const QRgb q = whole.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    EXPECT_LE(largest, 2);
}

// A widget's painter stands at the widget's place on the window's pixels:
// frames painted by a widget drawn at an offset match too.
TEST(GridPainterTest, AWidgetAtAnOffsetPaintsTheSameThroughTheCache) {
    platform::qt::ensureTestApplication();
    for (double ratio : {1.0, 2.0}) {
        MarkedGrid view(290, 1300, 800);
        view.grid.setScrollOffset(18.5);
        GridPaintCache cache;
        Painted widget;
        widget.resize(1300, 800);
        GridPaintCache* use = nullptr;
        widget.paint = [&](QPainter& painter) {
            paintGridDrawList(painter, view.grid.buildFrame(view.fonts), view.fonts, use);
        };
        const auto render = [&] {
            QImage image(static_cast<int>(1400 * ratio), static_cast<int>(900 * ratio),
                         QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            widget.render(&image, QPoint(37, 11));
            return image;
        };
        const QImage direct = render();
        use = &cache;
        render();
        const QImage cached = render();
        const Difference d = compare(direct, cached);
        EXPECT_LE(d.largest, 2) << "ratio " << ratio;
        EXPECT_LE(d.pixels, direct.width() * direct.height() / 1000) << "ratio " << ratio;
        EXPECT_GT(cache.entries(), 50u);
    }
}

// Pictures that arrive after a frame at rest come drawn ahead on the threads
// that convert them: where the cells stand on whole device pixels, the frame
// that first shows them draws no sprite itself, and looks as the frame
// painted directly.
TEST(GridPainterTest, ArrivingPicturesAreDrawnAheadOfTheFrameThatShowsThem) {
    platform::qt::ensureTestApplication();
    for (const auto& [scroll, ratio] : {std::pair{18.0, 1.0}, {18.5, 2.0}}) {
        const double thumb = 290;
        MarkedGrid view(thumb, 1300, 800, false, false);
        view.grid.setScrollOffset(scroll);
        GridPaintCache cache;
        view.grid.store().setPreparer([prepared = cache.prepared()](const GridTextureRef& picture) {
            prepared->prepare(picture);
        });
        view.paint(ratio, &cache);  // the tiles and marks, seen once
        view.paint(ratio, &cache);  // and kept
        view.deliverPictures();
        const std::size_t drawn = cache.drawnHere();
        const QImage cached = view.paint(ratio, &cache);
        EXPECT_EQ(cache.drawnHere(), drawn) << "thumb " << thumb << " ratio " << ratio;
        ASSERT_GT(view.grid.buildFrame(view.fonts).find(GridDrawRole::picture).size(), 8u);
        const Difference d = compare(view.paint(ratio, nullptr), cached);
        EXPECT_LE(d.largest, 2) << "thumb " << thumb << " ratio " << ratio;
        EXPECT_LE(d.pixels, cached.width() * cached.height() / 1000)
            << "thumb " << thumb << " ratio " << ratio;
    }
}

// The cache stays within its budget, dropping what was used least recently.
TEST(GridPainterTest, TheCacheKeepsToItsBudget) {
    platform::qt::ensureTestApplication();
    MarkedGrid view(290, 1300, 800);
    GridPaintCache cache(std::size_t{2} << 20, std::size_t{64} << 10);
    for (double scroll = 0; scroll < 2000; scroll += 97.3) {
        view.grid.setScrollOffset(scroll);
        view.paint(1, &cache);
        EXPECT_LE(cache.bytes(), (std::size_t{2} << 20) + (std::size_t{64} << 10));
    }
    EXPECT_GT(cache.entries(), 10u);
}

}  // namespace
}  // namespace quillmarsh
