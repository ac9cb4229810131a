// One 8-bit level file written by the HEIF writer (YCbCr 4:2:0 made on the
// encode's threads) against the level generation's anchor writing the same
// RGB pixels through bare libheif, which converts them itself
// (bench/LevelAnchor.hpp; both with the encoder's default threads and the
// same preset and quality): the two files are byte for byte the same, so the
// difference is the conversion (and the anchor's copy out of its image).
//
//   bench_HEIFLevelWriteBench [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/LevelAnchor.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"

namespace {

namespace fs = std::filesystem;

// A photo-like RGB picture: gradients with fine noise.
std::vector<std::uint8_t> levelPixels(int width, int height) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    std::uint32_t s = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = std::uint8_t(x * 255 / width + (s >> 30));
            p[1] = std::uint8_t(y * 255 / height + (s >> 30));
            p[2] = std::uint8_t(((x / 40 + y / 30) % 5) * 50 + (s >> 30));
        }
    return rgb;
}

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ours and the anchor in alternate rounds, each figure the mean of its own.
void BM_LevelWrite(benchmark::State& state) {
    const int width = int(state.range(0)), height = width * 2 / 3;
    const auto rgb = levelPixels(width, height);
    VipsImage* image = vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3,
                                                  VIPS_FORMAT_UCHAR);
    if (!image) return state.SkipWithError("no image");
    const fs::path folder = fs::temp_directory_path();
    const fs::path ours = folder / ("qm-level-ours-" + std::to_string(getpid()) + ".heic");
    const fs::path anchor = folder / ("qm-level-anchor-" + std::to_string(getpid()) + ".heic");
    double oursTime = 0, anchorTime = 0;
    for (auto _ : state) {
        const double a = secondsOf([&] {
            return bool(platform::writeHEIFFile(ours, platform::HEIFCodec::hevc, rgb, width, height,
                                                3, 85, std::nullopt,
                                                platform::ImageDestination::heifEncoderPreset));
        });
        const double b = secondsOf([&] { return levelanchor::writeHEIF(image, anchor); });
        if (a < 0 || b < 0) state.SkipWithError("write failed");
        oursTime += a;
        anchorTime += b;
        state.SetIterationTime(a);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = oursTime / n * 1000;
    state.counters["anchor_ms"] = anchorTime / n * 1000;
    state.counters["ratio"] = oursTime / anchorTime;
    g_object_unref(image);
    state.SetLabel("anchor: bare libheif from RGB, same preset and quality, default threads");
    fs::remove(ours);
    fs::remove(anchor);
}
BENCHMARK(BM_LevelWrite)
    ->Arg(2048)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (vips_init(argv[0]) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
