// Frame time of the grid as the widget paints it: a 2560 x 1440 view of about
// 60 cells with 512-pixel pictures, built and painted with QPainter into an
// image while it scrolls, beside its anchor: the bare QPainter drawing of the
// same pictures into the same cells. The painter keeps each cell's scaled
// picture and its marks between frames, so a warm frame is set beside the
// anchor that copies pictures already scaled to their cells (what a warm
// frame's pictures cost); a cold frame (its cache emptied first, as after a
// jump) and a frame painted without the cache (every op drawn straight) are
// set beside the anchor that scales every picture in every frame. A frame
// whose pictures have just arrived (its cache emptied, then every picture
// drawn ahead untimed, as the threads that convert pictures draw them) is set
// beside the unscaled anchor too: its pictures are copied, its marks drawn.
//
// Qt's raster engine hands every fill of more than about a hundred spans to
// QThreadPool::globalInstance() and waits for it, unless the painting thread
// is one of that pool's threads. So each case runs twice, both sides alike:
//   /oneCore   the loop runs on a thread of Qt's pool, every fill inline on
//              that one thread (the goal: CPU per frame, and its ratio);
//   /qtPool    the loop runs on the main thread and Qt spreads the fills over
//              its pool (as the widget paints).
// Times are wall time and the CPU time of the whole process (every thread).
//
//   bench_GridPaintBench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/grid/GridController.hpp"
#include "app/grid/tests/GridTestSupport.hpp"
#include "app/grid/ui/GridPainter.hpp"
#include "bench/GridBenchReport.hpp"
#include "bench/GridBenchView.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;

struct PaintedGrid : bench::ScrollingGridView {
    PaintedGrid() : ScrollingGridView(400, 400) { platform::qt::ensureTestApplication(); }
    GridPainterFonts fonts;
    GridPaintCache cache;
    QImage target{2560, 1440, QImage::Format_RGB32};
};

enum class Threads { oneCore, qtPool };

// Runs `body` on the main thread, or on a thread of Qt's pool so that the
// raster engine does its fills inline.
void runOn(Threads threads, const std::function<void()>& body) {
    if (threads == Threads::qtPool) return body();
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        body();
        done.release();
    });
    done.acquire();
}

enum class Cache { warm, cold, arrived, none };

void gridFrame(benchmark::State& state, Threads threads, Cache use) {
    PaintedGrid view;
    state.SetLabel(use == Cache::warm || use == Cache::arrived
                       ? "anchor: each cell's picture copied unscaled (AnchorScaledImages)"
                       : "anchor: QPainter::drawImage of each cell's picture (AnchorBareImages)");
    runOn(threads, [&] {
        for (auto _ : state) {
            view.scrollOn();
            if (use == Cache::cold || use == Cache::arrived) view.cache.clear();
            if (use == Cache::arrived) {
                state.PauseTiming();
                const GridDrawList ahead = view.grid.buildFrame(view.fonts);
                view.cache.prepared()->setRestingCell(ahead.restingCell, ahead.scale, 1);
                for (const GridDrawOp* op : ahead.find(GridDrawRole::picture))
                    view.cache.prepared()->prepare(op->image);
                state.ResumeTiming();
            }
            QPainter painter(&view.target);
            paintGridDrawList(painter, view.grid.buildFrame(view.fonts), view.fonts,
                              use == Cache::none ? nullptr : &view.cache);
        }
    });
}

void anchorBareImages(benchmark::State& state, Threads threads) {
    PaintedGrid view;
    const auto texture = GridTexture::make(view.picture, true);
    state.SetLabel("the anchor: QPainter::fillRect + drawImage(QRectF, QImage) per cell");
    runOn(threads, [&] {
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
    });
}

// Each cell's picture scaled once, outside the loop, to the size and place
// in its cell that the grid's own frame gives it, then copied unscaled: what
// a warm frame draws from the pictures it keeps.
void anchorScaledImages(benchmark::State& state, Threads threads) {
    PaintedGrid view;
    const auto texture = GridTexture::make(view.picture, true);
    const GridTexture::Level& level = texture->levelFor(290);
    const GridDrawList frame = view.grid.buildFrame(view.fonts);
    const auto pictured = std::ranges::find_if(frame.ops, [](const GridDrawOp& op) {
        return op.shape == GridDrawOp::Shape::image && op.cell >= 0;
    });
    if (pictured == frame.ops.end()) {
        state.SkipWithError("the grid's frame draws no picture");
        return;
    }
    const GridRect cell = view.grid.cellRect(pictured->cell);
    const double dx = pictured->rect.x - cell.x, dy = pictured->rect.y - cell.y;
    const QImage scaled = QImage(level.pixels->data(), level.width, level.height, level.width * 4,
                                 QImage::Format_RGBA8888_Premultiplied)
                              .scaled(static_cast<int>(std::lround(pictured->rect.width)),
                                      static_cast<int>(std::lround(pictured->rect.height)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    state.SetLabel(fmt::format(
        "the anchor: QPainter::fillRect + drawImage(QPoint, QImage) per cell, unscaled ({}x{})",
        scaled.width(), scaled.height()));
    runOn(threads, [&] {
        for (auto _ : state) {
            view.scrollOn();
            QPainter painter(&view.target);
            painter.fillRect(view.target.rect(), Qt::black);
            const auto [first, last] = view.grid.layout().visibleRange();
            for (std::int64_t i = first; i <= last; ++i) {
                const GridRect r = view.grid.cellRect(i);
                painter.drawImage(QPoint(static_cast<int>(std::lround(r.x + dx)),
                                         static_cast<int>(std::lround(r.y + dy))),
                                  scaled);
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Painting into images needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::qt::ensureTestApplication();
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    benchmark::AddCustomContext(
        "Qt pool", fmt::format("QThreadPool::globalInstance(), {} threads (of {} cores); /oneCore "
                               "paints on one of its threads, so fills run inline",
                               poolThreads, QThread::idealThreadCount()));
    const std::vector<std::pair<const char*, Threads>> modes = {{"oneCore", Threads::oneCore},
                                                                {"qtPool", Threads::qtPool}};
    std::vector<bench::AnchoredFigure> pairs;
    for (const auto& [name, threads] : modes) {
        const std::string figure = fmt::format("BM_GridFramePaint/{}", name);
        const std::string cold = fmt::format("BM_GridFramePaintCold/{}", name);
        const std::string arrived = fmt::format("BM_GridFramePaintArrived/{}", name);
        const std::string direct = fmt::format("BM_GridFramePaintUncached/{}", name);
        const std::string anchor = fmt::format("BM_GridFramePaintAnchorBareImages/{}", name);
        const std::string scaled = fmt::format("BM_GridFramePaintAnchorScaledImages/{}", name);
        for (auto* b : {benchmark::RegisterBenchmark(figure.c_str(), gridFrame, threads, Cache::warm),
                        benchmark::RegisterBenchmark(cold.c_str(), gridFrame, threads, Cache::cold),
                        benchmark::RegisterBenchmark(arrived.c_str(), gridFrame, threads,
                                                     Cache::arrived),
                        benchmark::RegisterBenchmark(direct.c_str(), gridFrame, threads, Cache::none),
                        benchmark::RegisterBenchmark(anchor.c_str(), anchorBareImages, threads),
                        benchmark::RegisterBenchmark(scaled.c_str(), anchorScaledImages, threads)})
            b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
        // A warm frame draws the pictures it keeps, and a frame of arrived
        // pictures those drawn ahead, as the unscaled anchor; the cold and
        // uncached frames scale them, as the bare one.
        pairs.push_back({figure, scaled});
        pairs.push_back({cold, anchor});
        pairs.push_back({arrived, scaled});
        pairs.push_back({direct, anchor});
    }
    return bench::runAnchoredBenchmarks(argc, argv, std::move(pairs));
}
