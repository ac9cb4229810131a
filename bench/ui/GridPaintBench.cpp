// Frame time of the grid as the widget paints it: a 2560 x 1440 view of about
// 60 cells with 512-pixel pictures, built and painted with QPainter into an
// image while it scrolls, beside its anchor: the bare QPainter drawing of the
// same pictures into the same cells.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QImage>
#include <QPainter>
#include <memory>

#include "app/grid/GridController.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "app/grid/ui/GridPainter.hpp"
#include "bench/GridBenchView.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;

struct PaintedGrid : bench::ScrollingGridView {
    PaintedGrid() : ScrollingGridView(400, 400) { platform::qt::ensureTestApplication(); }
    GridPainterFonts fonts;
    QImage target{2560, 1440, QImage::Format_RGB32};
};

void BM_GridFramePaint(benchmark::State& state) {
    PaintedGrid view;
    for (auto _ : state) {
        view.scrollOn();
        QPainter painter(&view.target);
        paintGridDrawList(painter, view.grid.buildFrame(view.fonts), view.fonts);
    }
}
BENCHMARK(BM_GridFramePaint)->Unit(benchmark::kMillisecond);

void BM_GridFramePaintAnchorBareImages(benchmark::State& state) {
    PaintedGrid view;
    const auto texture = GridTexture::make(view.picture, true);
    for (auto _ : state) {
        view.scrollOn();
        QPainter painter(&view.target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.fillRect(view.target.rect(), Qt::black);
        const auto [first, last] = view.grid.layout().visibleRange();
        const GridTexture::Level& level = texture->levelFor(290);
        const QImage image(level.pixels->data(), level.width, level.height, level.width * 4,
                           QImage::Format_RGBA8888_Premultiplied);
        for (std::int64_t i = first; i <= last; ++i) {
            const GridRect r = view.grid.cellRect(i);
            painter.drawImage(QRectF(r.x, r.y, r.width, r.height * 0.75), image);
        }
    }
}
BENCHMARK(BM_GridFramePaintAnchorBareImages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
