// Converting 24-megapixel JPEGs into PNG and HEIC at full size, as the
// Convert command writes them, against `vips copy` of the same files into the
// same formats (HEIC at the same quality). Photos with develop settings (a
// crop and an exposure in their sidecars) and the RAW file
// QM_BENCH_CONVERT_RAW (default the camera sample of
// platform/testing/CameraSample.hpp) go through the
// run as the command starts it, against the image cache's bare developed
// render of the same files (copies of QM_BENCH_CONVERT_PHOTO when set, else
// of the first originals). QM_BENCH_CONVERT_COUNT sets how many files (100
// by default); QM_BENCH_CONVERT_KEEP a folder that keeps the developed files.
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

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/ImageConvertService.hpp"
#include "platform/ConvertedImageFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestMainLoop.hpp"

// POSIX leaves this declaration to the program. BM_AnchorVipsCopy passes it to posix_spawnp so the
// child process gets the same environment as the benchmark.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// atoi yields 0 for text that doesn't start with a number, so an unset variable, "abc", "0" and
// "-5" all end at 100, while "12" gives 12. The result is at least 1, which the code below relies
// on for a first file.
int fileCount() {
    const char* text = std::getenv("QM_BENCH_CONVERT_COUNT");
    const int count = text ? std::atoi(text) : 100;
    return count > 0 ? count : 100;
}

// Owns one folder per process, named by pid so parallel runs don't collide. The inputs sit in
// "in"; the output folders, the developed copies and the render cache are siblings of it, so the
// destructor's single remove_all clears them together.
struct Originals {
    Originals()
        : root(fs::temp_directory_path() / ("qm-bench-convert-" + std::to_string(getpid()))) {
        fs::create_directories(root / "in");
        // libvips must be initialised before its first operation, so this stays ahead of vips_xyz.
        platform::prepareImageLibrary();
        // A 6000 × 4000 photo-like picture: gradients under fine noise.
        VipsImage* xyz = nullptr;
        VipsImage* noise = nullptr;
        VipsImage* sum = nullptr;
        VipsImage* picture = nullptr;
        // Each pixel of xyz holds its own coordinates: band 0 runs from 0 to 5999 across, band 1
        // from 0 to 3999 down. Their sum becomes the third colour band below.
        vips_xyz(&xyz, 6000, 4000, nullptr);
        vips_gaussnoise(&noise, 6000, 4000, "sigma", 20.0, nullptr);
        VipsImage* bands[3];
        vips_extract_band(xyz, &bands[0], 0, nullptr);
        vips_extract_band(xyz, &bands[1], 1, nullptr);
        vips_add(bands[0], bands[1], &bands[2], nullptr);
        VipsImage* rgb = nullptr;
        vips_bandjoin(bands, &rgb, 3, nullptr);
        // The noise has a single band, which libvips adds to all three colour bands alike. The sum
        // is floating point, hence the cast to 8 bits before the JPEG is saved.
        vips_add(rgb, noise, &sum, nullptr);
        vips_cast_uchar(sum, &picture, nullptr);
        // libvips evaluates lazily: the pixels are computed during this write, so the images may
        // be released only after it.
        vips_image_write_to_file(picture, (root / "in" / "IMG_0000.jpg").c_str(), "Q", 90, nullptr);
        for (VipsImage* i : {xyz, noise, bands[0], bands[1], bands[2], rgb, sum, picture})
            g_object_unref(i);
        // IMG_0000 already exists, so copying starts at 1, and a count of 1 copies nothing. The
        // copies are byte-identical, so each file costs the same to decode.
        for (int i = 1; i < fileCount(); ++i)
            fs::copy_file(root / "in" / "IMG_0000.jpg",
                          root / "in" / fmt::format("IMG_{:04}.jpg", i));
        // The directory order is unspecified, so files[0] need not be IMG_0000. That doesn't
        // matter while the contents are identical.
        for (const auto& e : fs::directory_iterator(root / "in")) files.push_back(e.path());
    }
    ~Originals() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::vector<fs::path> files;
};

// Built on the first call and destroyed at exit. The benchmarks call it before their loops, so
// making the pictures is not timed.
Originals& originals() {
    static Originals shared;
    return shared;
}

// Empties the folder so that each iteration writes to names that don't exist yet. Callers run this
// inside the timed loop, so the clearing counts in their time.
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
            // Equal to the long side of the generated pictures, so the conversion keeps their full
            // size.
            options.longEdge = 6000;
            // Corresponds to the [Q=85] that the vips anchor gets for HEIC. PNG is lossless and
            // keeps the default options.
            if (format == platform::ConvertedFormat::heic) options.quality = 0.85;
            auto written = platform::writeConvertedImage(
                file, out / file.filename().replace_extension(ext), format, options);
            if (!written) state.SkipWithError(written.error().c_str());
        }
    }
    // Lets the report show files per second: one iteration over 100 files counts as 100 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.files.size()));
}

// Starts one vips process per file and waits for it before the next, so process start-up is part
// of the measured time.
void BM_AnchorVipsCopy(benchmark::State& state, const char* ext, const char* options) {
    Originals& in = originals();
    for (auto _ : state) {
        const fs::path out = freshOutput(std::string("vips-") + ext);
        for (const fs::path& file : in.files) {
            // libvips reads save options from a bracketed suffix on the file name, as in
            // "IMG_0000.heic[Q=85]", so they are appended to the target instead of being a
            // separate argument.
            std::string target = (out / file.filename().replace_extension(ext)).string() + options;
            std::string source = file.string();
            // The array points into source and target, which must therefore live until the spawn
            // returns. The closing nullptr marks the end of the arguments.
            std::vector<char*> argv{const_cast<char*>("vips"), const_cast<char*>("copy"),
                                    source.data(), target.data(), nullptr};
            pid_t child = 0;
            // Searches PATH for vips and returns an error number directly instead of setting
            // errno, so any nonzero value is a failure.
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

// The developed inputs: copies of the originals with a sidecar each, and the RAW file.
struct DevelopedOriginals {
    DevelopedOriginals() {
        const fs::path folder = originals().root / "developed";
        fs::create_directories(folder);
        // The crop keeps 0.1 to 0.9 of each side, so a 6000 × 4000 picture becomes 4800 × 3200. An
        // exposure of +0.50 is half a stop, about 1.41 times the light.
        const std::string sidecar =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
            "crs:HasCrop=\"True\" crs:CropLeft=\"0.1\" crs:CropTop=\"0.1\" crs:CropRight=\"0.9\" "
            "crs:CropBottom=\"0.9\" crs:Exposure2012=\"+0.50\"/></rdf:RDF></x:xmpmeta>";
        const char* photoOriginal = std::getenv("QM_BENCH_CONVERT_PHOTO");
        // At most ten photos are developed: 100 originals give 10, 3 originals give 3.
        const int count = std::min<int>(10, static_cast<int>(originals().files.size()));
        for (int i = 0; i < count; ++i) {
            const fs::path photo = folder / originals().files[i].filename();
            // A photo named by the variable is copied under each original's name, so the list then
            // repeats that one photo.
            fs::copy_file(photoOriginal ? fs::path(photoOriginal) : originals().files[i], photo);
            (void)platform::FileSystem::writeAtomically(fs::path(photo).replace_extension("xmp"),
                                                        sidecar);
            photos.push_back(platform::URL::fileURL(photo.string()));
        }
        const char* raw = std::getenv("QM_BENCH_CONVERT_RAW");
        const fs::path rawOriginal =
            raw ? fs::path(raw) : fs::path(platform::testing::cameraRawSample);
        // Without a RAW file the list stays empty, and haveInputs then skips the RAW benchmarks
        // while the photo ones still run.
        if (fs::exists(rawOriginal)) {
            fs::copy_file(rawOriginal, folder / rawOriginal.filename());
            this->raw.push_back(platform::URL::fileURL((folder / rawOriginal.filename()).string()));
        }
        quillmarsh::MultiResolutionCache::Collaborators c;
        c.cacheDirectory = originals().root / "cache";
        // Returns at once, so no call to this hook adds waiting time to a render.
        c.pauseBackground = [](double) {};
        cache = std::make_unique<quillmarsh::MultiResolutionCache>(std::move(c));
    }
    std::vector<platform::URL> photos;
    std::vector<platform::URL> raw;
    std::unique_ptr<quillmarsh::MultiResolutionCache> cache;
};

// The constructor calls originals(), so that static is finished first and destroyed last. The
// cache is therefore gone before its directory is deleted.
DevelopedOriginals& developedOriginals() {
    static DevelopedOriginals shared;
    return shared;
}

// The photo list holds at least one file, so only the RAW list can be empty here. Callers must
// return on false, before entering their loops.
bool haveInputs(benchmark::State& state, const std::vector<platform::URL>& files) {
    if (files.empty()) state.SkipWithError("no RAW file");
    return !files.empty();
}

void BM_ConvertDeveloped(benchmark::State& state, bool raw, platform::ConvertedFormat format,
                         const char* ext) {
    DevelopedOriginals& in = developedOriginals();
    const auto& files = raw ? in.raw : in.photos;
    if (!haveInputs(state, files)) return;
    platform::testing::TestTimeScope time;
    // The provider is static state and is set before the loop builds a FolderCommandScope. It is
    // replaced by an empty one after the loop so it doesn't outlast this benchmark.
    quillmarsh::FolderCommandScope::setBrowserStateProvider(
        [] { return quillmarsh::FolderCommandScope::BrowserState{}; });
    // Picks the service's own entry for the format; if several match, the last one wins.
    quillmarsh::ConvertDestination destination;
    for (const auto& d : quillmarsh::ImageConvertService::writableDestinations())
        if (d.format == format) destination = d;
    for (auto _ : state) {
        const fs::path out = freshOutput(std::string("developed-") + ext);
        quillmarsh::ImageConvertService::Run run{quillmarsh::FolderCommandScope("Convert", {}),
                                                 files, platform::URL::fileURL(out.string()),
                                                 destination};
        // The service picks the long edge and calls back for the pixels, which come from the same
        // cache that BM_AnchorDevelopedRender uses.
        const auto result = quillmarsh::ImageConvertService::runConversion(
            run, {}, [&](const platform::URL& url, int longEdge) {
                return in.cache->renderDevelopedForExport(url, longEdge);
            });
        time.runUntilIdle();
        // Files that fail are noticed only by count: 10 inputs with 9 written marks the run as
        // failed.
        if (result.written.size() != files.size()) state.SkipWithError("a file failed");
        // QM_BENCH_CONVERT_KEEP names a folder that keeps the new files for a look.
        if (const char* keep = std::getenv("QM_BENCH_CONVERT_KEEP"))
            for (const auto& url : result.written)
                fs::copy_file(url.path(), fs::path(keep) / fs::path(url.path()).filename(),
                              fs::copy_options::overwrite_existing);
    }
    quillmarsh::FolderCommandScope::setBrowserStateProvider({});
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

// What the run did with these files before it rendered them developed: the
// image library's shrink of the original, the develop and crop ignored (of
// the photos alone: the image library reads no camera RAW file).
void BM_ConvertUndeveloped(benchmark::State& state) {
    const auto& files = developedOriginals().photos;
    for (auto _ : state) {
        const fs::path out = freshOutput("undeveloped");
        for (const auto& url : files) {
            platform::ConvertOptions options;
            // Asking for the photo's own long edge keeps its size; 30000 is used when the size
            // can't be read.
            options.longEdge = platform::imageLongEdge(url.path()).value_or(30000);
            options.quality = 0.85;
            auto written = platform::writeConvertedImage(
                url.path(), out / fs::path(url.path()).filename().replace_extension("jpg"),
                platform::ConvertedFormat::jpeg, options);
            if (!written) state.SkipWithError(written.error().c_str());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

// Renders without encoding or writing a file, so the gap to BM_ConvertDeveloped shows what the
// rest of the run costs.
void BM_AnchorDevelopedRender(benchmark::State& state, bool raw) {
    DevelopedOriginals& in = developedOriginals();
    const auto& files = raw ? in.raw : in.photos;
    if (!haveInputs(state, files)) return;
    for (auto _ : state) {
        for (const auto& url : files) {
            const auto size = platform::ImageSourceProperties::read(url.path());
            // Takes the longer side, 6000 for 6000 × 4000, and falls back to 6000 if either
            // dimension is missing.
            const int edge = size && size->pixelWidth && size->pixelHeight
                                 ? static_cast<int>(std::max(*size->pixelWidth, *size->pixelHeight))
                                 : 6000;
            auto image = in.cache->renderDevelopedForExport(url, edge);
            if (!image) state.SkipWithError("render failed");
            benchmark::DoNotOptimize(image);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

BENCHMARK_CAPTURE(BM_ConvertToFormat, png, platform::ConvertedFormat::png, "png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Benchmarks run in the order they are registered, which puts each anchor right after the
// conversion it is compared with.
BENCHMARK_CAPTURE(BM_AnchorVipsCopy, png, "png", "")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConvertToFormat, heic, platform::ConvertedFormat::heic, "heic")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AnchorVipsCopy, heic, "heic", "[Q=85]")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_ConvertUndeveloped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ConvertDeveloped, photosJpeg, false, platform::ConvertedFormat::jpeg, "jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_AnchorDevelopedRender, photos, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// The RAW list holds at most one file, so two iterations make two conversions in all.
BENCHMARK_CAPTURE(BM_ConvertDeveloped, rawJpeg, true, platform::ConvertedFormat::jpeg, "jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_AnchorDevelopedRender, raw, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

// Inputs are built on first use, so a run narrowed with --benchmark_filter prepares only what the
// chosen benchmarks need.
BENCHMARK_MAIN();
