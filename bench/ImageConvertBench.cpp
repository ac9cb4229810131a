// Converting 24-megapixel JPEGs into PNG and HEIC at full size, as the
// Convert command writes them, against `vips copy` of the same files into the
// same formats (HEIC at the same quality). QM_BENCH_CONVERT_COUNT sets how
// many files (100 by default).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ConvertedImageFile.hpp"
#include "platform/ImageSource.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int fileCount() {
    const char* text = std::getenv("QM_BENCH_CONVERT_COUNT");
    const int count = text ? std::atoi(text) : 100;
    return count > 0 ? count : 100;
}

struct Originals {
    Originals()
        : root(fs::temp_directory_path() / ("qm-bench-convert-" + std::to_string(getpid()))) {
        fs::create_directories(root / "in");
        platform::prepareImageLibrary();
        // A 6000 × 4000 photo-like picture: gradients under fine noise.
        VipsImage* xyz = nullptr;
        VipsImage* noise = nullptr;
        VipsImage* sum = nullptr;
        VipsImage* picture = nullptr;
        vips_xyz(&xyz, 6000, 4000, nullptr);
        vips_gaussnoise(&noise, 6000, 4000, "sigma", 20.0, nullptr);
        VipsImage* bands[3];
        vips_extract_band(xyz, &bands[0], 0, nullptr);
        vips_extract_band(xyz, &bands[1], 1, nullptr);
        vips_add(bands[0], bands[1], &bands[2], nullptr);
        VipsImage* rgb = nullptr;
        vips_bandjoin(bands, &rgb, 3, nullptr);
        vips_add(rgb, noise, &sum, nullptr);
        vips_cast_uchar(sum, &picture, nullptr);
        vips_image_write_to_file(picture, (root / "in" / "IMG_0000.jpg").c_str(), "Q", 90, nullptr);
        for (VipsImage* i : {xyz, noise, bands[0], bands[1], bands[2], rgb, sum, picture})
            g_object_unref(i);
        for (int i = 1; i < fileCount(); ++i)
            fs::copy_file(root / "in" / "IMG_0000.jpg",
                          root / "in" / fmt::format("IMG_{:04}.jpg", i));
        for (const auto& e : fs::directory_iterator(root / "in")) files.push_back(e.path());
    }
    ~Originals() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<fs::path> files;
};

Originals& originals() {
    static Originals shared;
    return shared;
}

fs::path freshOutput(const std::string& name) {
    const fs::path out = originals().root / name;
    fs::remove_all(out);
    fs::create_directories(out);
    return out;
}

void BM_ConvertToFormat(benchmark::State& state, platform::ConvertedFormat format,
                        const char* ext) {
    Originals& in = originals();
    for (auto _ : state) {
        const fs::path out = freshOutput(std::string("ours-") + ext);
        for (const fs::path& file : in.files) {
            platform::ConvertOptions options;
            options.longEdge = 6000;
            if (format == platform::ConvertedFormat::heic) options.quality = 0.85;
            auto written = platform::writeConvertedImage(
                file, out / file.filename().replace_extension(ext), format, options);
            if (!written) state.SkipWithError(written.error().c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.files.size()));
}

void BM_AnchorVipsCopy(benchmark::State& state, const char* ext, const char* options) {
    Originals& in = originals();
    for (auto _ : state) {
        const fs::path out = freshOutput(std::string("vips-") + ext);
        for (const fs::path& file : in.files) {
            std::string target = (out / file.filename().replace_extension(ext)).string() + options;
            std::string source = file.string();
            std::vector<char*> argv{const_cast<char*>("vips"), const_cast<char*>("copy"),
                                    source.data(), target.data(), nullptr};
            pid_t child = 0;
            if (posix_spawnp(&child, "vips", nullptr, nullptr, argv.data(), environ) != 0) {
                state.SkipWithError("vips is not installed");
                return;
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.files.size()));
}

BENCHMARK_CAPTURE(BM_ConvertToFormat, png, platform::ConvertedFormat::png, "png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AnchorVipsCopy, png, "png", "")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConvertToFormat, heic, platform::ConvertedFormat::heic, "heic")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AnchorVipsCopy, heic, "heic", "[Q=85]")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
