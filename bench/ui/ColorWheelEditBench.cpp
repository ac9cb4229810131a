// A colour-wheel edit to a new frame: one puck drag step through the face's
// model and the wheels model, the owner's live write of the payload's wheel
// text, and a repaint of the wheel face into an image; beside its anchor, the
// bare write of the same wheel text.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/palettes/PNWEColorWheelFaceModel.hpp"
#include "app/palettes/PNWEColorWheelsVM.hpp"
#include "app/palettes/ui/PNWEColorWheelFace.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;

void BM_ColorWheelEditToFrame(benchmark::State& state) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto vm = std::make_shared<PNWEColorWheelsVM>();
    std::string text;
    vm->bind(
        nullptr,
        [&text](std::vector<float> values) {
            const std::vector<double> wide(values.begin(), values.end());
            text = cameraraw::colorWheelsText(wide).value_or("");
        },
        nullptr);
    PNWEColorWheelFaceModel face(*vm, 1);
    QImage frame(160, 140, QImage::Format_ARGB32_Premultiplied);
    face.puckDown({52, 52});
    std::size_t step = 0;
    for (auto _ : state) {
        face.puckDragged({52.0 + static_cast<double>(step % 40), 52});
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        PNWEColorWheelFace::paintFace(painter, *vm, 1);
        painter.end();
        benchmark::DoNotOptimize(text.data());
        // The commits that the quiet time schedules, outside the measure.
        if (++step % 256 == 0) {
            state.PauseTiming();
            time.advanceAndRun(1);
            face.puckDown({52, 52});
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ColorWheelEditToFrame)->Unit(benchmark::kMicrosecond);

void BM_ColorWheelEditAnchorBareTextWrite(benchmark::State& state) {
    std::vector<double> values(cameraraw::neutralColorWheelValues.begin(),
                               cameraraw::neutralColorWheelValues.end());
    std::size_t step = 0;
    for (auto _ : state) {
        values[1] = static_cast<double>(1 + step++ % 40) / 44;
        auto text = cameraraw::colorWheelsText(values);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ColorWheelEditAnchorBareTextWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The face is painted into an image: no display needed unless asked for.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
