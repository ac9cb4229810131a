// The image cache against the libraries' own calls on the same files, side
// by side: all four levels of generated 24-MP JPEGs and of the Debian RAW
// sample (through the develop engine) as HEIF at quality 0.85 (the JPEGs
// distinct pictures, bench/support/DistinctJPEGs.hpp), against the
// anchor of bench/LevelAnchor.hpp (decoded once by libvips or by LibRaw at
// half size, encoded by bare libheif calls at our encoder settings and
// depths), ours and the anchor image by image in turn;
// requestLevelFile on a valid level against the bare system calls of its
// check; requestLevels over a folder whose every level is valid, and the
// thumbnail scheduler's walk of that folder. The RAW
// case also prints, per image, where the time goes: LibRaw's unpack alone,
// the anchor without its encodes, our develop without the level files and
// the largest level's encode alone.
//
//   bench_ImageCacheBench [--count=N] [benchmark options]
//
// N photos are generated at bench time (default 200; fewer on a busy machine).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vips/vips.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/RawDevelopEngine.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "bench/LevelAnchor.hpp"
#include "bench/support/DistinctJPEGs.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/Memory.hpp"
#include "platform/Processors.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/CameraSample.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::MultiResolutionCache;
using R = MultiResolutionCache::Resolution;

int photoCount = 200;
const fs::path rawSample = platform::testing::cameraRawSample;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void setModificationTime(const fs::path& path, double unixSeconds) {
    timeval times[2] = {{static_cast<time_t>(unixSeconds), 0},
                        {static_cast<time_t>(unixSeconds), 0}};
    ::utimes(path.c_str(), times);
}

// Dated an hour back, as photos that finished arriving long ago: the cache
// watches files younger than a few seconds for growth first.
void settle(const fs::path& path) {
    setModificationTime(path, double(::time(nullptr)) - 3600);
}

class Corpus {
public:
    Corpus() {
        std::string pattern = (fs::temp_directory_path() / "qm-cache-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        if (vips_init("bench") != 0) std::abort();
        // A smooth scene with fine noise: about the size of a real 24-MP JPEG.
        VipsImage *x = nullptr, *scene = nullptr, *noise = nullptr, *sum = nullptr,
                  *bytes = nullptr, *colour = nullptr;
        vips_xyz(&x, 6000, 4000, nullptr);
        vips_linear1(x, &scene, 0.02, 10.0, nullptr);
        vips_gaussnoise(&noise, 6000, 4000, "sigma", 12.0, nullptr);
        VipsImage* planes[2] = {nullptr, nullptr};
        vips_extract_band(scene, &planes[0], 0, nullptr);
        vips_add(planes[0], noise, &sum, nullptr);
        VipsImage* rgb[3] = {sum, noise, planes[0]};
        vips_bandjoin(rgb, &colour, 3, nullptr);
        vips_cast_uchar(colour, &bytes, nullptr);
        const fs::path first = folder_ / "photos" / "DSC_0000.jpg";
        fs::create_directories(first.parent_path());
        if (vips_jpegsave(bytes, first.c_str(), "Q", 90, nullptr) != 0) std::abort();
        for (VipsImage* image : {x, scene, noise, sum, bytes, colour, planes[0]})
            g_object_unref(image);
        first_ = first;
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }
    const fs::path& first() const { return first_; }
    // The others are made on first use (the request benchmarks need only one
    // photo): each a picture of its own, the first's brightness moved tile by tile.
    const std::vector<fs::path>& photos() {
        if (photos_.empty()) {
            std::vector<fs::path> others;
            for (int i = 1; i < photoCount; ++i)
                others.push_back(folder_ / "photos" / fmt::format("DSC_{:04}.jpg", i));
            if (!bench::writeDistinctJPEGs(first_, others)) std::abort();
            photos_.push_back(first_);
            photos_.insert(photos_.end(), others.begin(), others.end());
            for (const fs::path& path : photos_) settle(path);
        }
        return photos_;
    }

private:
    fs::path folder_;
    fs::path first_;
    std::vector<fs::path> photos_;
};

Corpus& corpus() {
    static Corpus instance;
    return instance;
}

std::unique_ptr<MultiResolutionCache> freshCache(
    const fs::path& root, quillmarsh::MultiResolutionCache::DevelopEngine engine = {}) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    MultiResolutionCache::Collaborators c;
    c.cacheDirectory = root;
    c.developEngine = std::move(engine);
    c.pauseBackground = [](double) {};
    c.log = [](std::string) {};
    return std::make_unique<MultiResolutionCache>(std::move(c));
}

// Ours (one batch per image: decoded once at 2048, the rest drawn from it;
// RAW files through the develop engine the program installs) and the anchor
// (bench/LevelAnchor.hpp) over the same files, image by image in turn, so
// that both see the machine alike. Seconds of each side, and each side's
// largest peak of resident memory over an image's start, in KiB.
struct Generated {
    double ours = 0, anchor = 0;
    double oursCPU = 0, anchorCPU = 0;  // every thread's, in seconds
    long oursPeak = 0, anchorPeak = 0;
};

Generated generateInTurn(const std::vector<fs::path>& files, const fs::path& root,
                         const fs::path& out, bool raw) {
    auto cache = freshCache(root, quillmarsh::rawDevelopEngine());
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::create_directories(out);
    const std::vector<R> levels = {R::tiny, R::small, R::medium, R::large};
    Generated g;
    for (const fs::path& file : files) {
        long base = levelanchor::resetPeak();
        auto start = std::chrono::steady_clock::now();
        double cpu = levelanchor::processCpuSeconds();
        auto made = cache->levelsForBatch(platform::URL::fileURL(file.string()), levels,
                                          quillmarsh::XMPTransformState{});
        if (!made || made->size() != 4) std::abort();
        g.ours += seconds(start);
        const double oursEnd = levelanchor::processCpuSeconds();
        g.oursCPU += oursEnd - cpu;
        cpu = oursEnd;
        g.oursPeak = std::max(g.oursPeak, levelanchor::peakKilobytes() - base);
        base = levelanchor::resetPeak();
        start = std::chrono::steady_clock::now();
        if (!(raw ? levelanchor::rawLevels(file, out) : levelanchor::jpegLevels(file, out)))
            std::abort();
        g.anchor += seconds(start);
        g.anchorCPU += levelanchor::processCpuSeconds() - cpu;
        g.anchorPeak = std::max(g.anchorPeak, levelanchor::peakKilobytes() - base);
    }
    return g;
}

// Where a RAW file's levels go, stage by stage over the same files: LibRaw's
// open and unpack alone (one thread: the library's floor under both sides),
// the anchor without its encodes, our develop of the four sizes without the
// level files, and the largest level's encode alone (the encoder's floor
// under the four written side by side).
struct RawStages {
    double unpack = 0, anchorDecode = 0, oursDevelop = 0, largestEncode = 0;
};

RawStages rawStages(const std::vector<fs::path>& files, const fs::path& out) {
    RawStages stages;
    auto start = std::chrono::steady_clock::now();
    for (const fs::path& file : files) {
        auto raw = std::make_unique<LibRaw>();
        if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS)
            std::abort();
    }
    stages.unpack = seconds(start);
    start = std::chrono::steady_clock::now();
    for (const fs::path& file : files)
        if (!levelanchor::rawLevels(file, out, false)) std::abort();
    stages.anchorDecode = seconds(start);
    const std::int64_t edges[] = {2048, 1024, 512, 256};
    start = std::chrono::steady_clock::now();
    std::optional<cameraraw::MGDevelopedImage> largest;
    for (const fs::path& file : files)
        if (!(largest =
                  cameraraw::MGRawDevelopRenderer::developLevels(file.string(), edges, {}, 1)[0]))
            std::abort();
    stages.oursDevelop = seconds(start);
    const quillmarsh::BitmapImage bitmap = quillmarsh::bitmapOfDeveloped(*largest);
    platform::ImageThumbnail level{bitmap.width, bitmap.height, *bitmap.pixels};
    if (bitmap.deepPixels) level.rgba16 = *bitmap.deepPixels;
    start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path path = out / fmt::format("largest_{}.heic", i);
        if (!(level.isDeep() ? platform::ImageDestination::writeHEIF10(level, path, 0.85)
                             : platform::ImageDestination::writeHEIF(level, path, 0.85)))
            std::abort();
    }
    stages.largestEncode = seconds(start);
    return stages;
}

void LevelGeneration(benchmark::State& state, bool raw) {
    std::vector<fs::path> files;
    if (raw) {
        if (!fs::exists(rawSample)) {
            state.SkipWithError("the RAW sample is not installed (rawtran-doc)");
            return;
        }
        const fs::path copies = corpus().folder() / "raw";
        fs::create_directories(copies);
        for (int i = 0; i < std::min(photoCount, 10); ++i) {
            const fs::path path = copies / fmt::format("IMG_{:04}.CR2", i);
            if (!fs::exists(path)) fs::copy_file(rawSample, path);
            settle(path);
            files.push_back(path);
        }
    } else {
        files = corpus().photos();
    }
    Generated g;
    for (auto _ : state) {
        g = generateInTurn(files, corpus().folder() / "cache", corpus().folder() / "anchor", raw);
        state.SetIterationTime(g.ours);
    }
    const double ours = g.ours, anchor = g.anchor;
    state.SetLabel(levelanchor::call() + (raw ? " from LibRaw half_size" : " from vips_thumbnail") +
                   ", image by image in turn with ours");
    state.counters["images"] = double(files.size());
    state.counters["ours_s"] = ours;
    state.counters["anchor_s"] = anchor;
    state.counters["ratio"] = ours / anchor;  // goal <= 1.0
    state.counters["ours_peak_MB_over_start"] = double(g.oursPeak) / 1024;
    state.counters["anchor_peak_MB_over_start"] = double(g.anchorPeak) / 1024;
    // Both sides spend most of their processor time in the same encoder: our
    // processor time spread over every usable processor is the floor of our
    // wall time, which the goal cannot lie below.
    const double count = double(files.size());
    state.counters["per_image_ours_cpu_s"] = g.oursCPU / count;
    state.counters["per_image_anchor_cpu_s"] = g.anchorCPU / count;
    state.counters["cpu_floor_ratio"] = g.oursCPU / platform::usableProcessors() / anchor;
    if (raw) {
        const RawStages stages = rawStages(files, corpus().folder() / "anchor");
        state.counters["per_image_ours_s"] = ours / count;
        state.counters["per_image_anchor_s"] = anchor / count;
        state.counters["per_image_libraw_unpack_s"] = stages.unpack / count;
        state.counters["per_image_anchor_without_encode_s"] = stages.anchorDecode / count;
        state.counters["per_image_ours_develop_without_encode_s"] = stages.oursDevelop / count;
        state.counters["per_image_largest_level_encode_s"] = stages.largestEncode / count;
    }
}
BENCHMARK_CAPTURE(LevelGeneration, jpeg24MP, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(LevelGeneration, cr2, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

struct ValidFolder {
    std::unique_ptr<MultiResolutionCache> cache;
    std::vector<platform::URL> images;
};

// `count` small photos sharing one date and size, every level valid: the
// levels of the first are copied into the folder of each of the others.
ValidFolder& validFolder(std::size_t count) {
    static ValidFolder folder = [count] {
        platform::UserDefaults::standard().set("BTCacheMinBytes", platform::Value(0));
        ValidFolder f;
        const fs::path photos = corpus().folder() / "walk";
        fs::create_directories(photos);
        const fs::path first = photos / "W_00000.jpg";
        fs::copy_file(corpus().first(), first);
        setModificationTime(first, 1'700'000'000.0);
        f.cache = freshCache(corpus().folder() / "walk-cache");
        f.images.push_back(platform::URL::fileURL(first.string()));
        if (!f.cache->levelsForBatch(f.images[0], {R::tiny, R::small, R::medium, R::large},
                                     f.cache->xmpTransform(f.images[0])))
            std::abort();
        const fs::path levels =
            f.cache->cacheDirectory() / MultiResolutionCache::cacheDirectoryName(f.images[0]);
        for (std::size_t i = 1; i < count; ++i) {
            const fs::path path = photos / fmt::format("W_{:05}.jpg", i);
            fs::create_hard_link(first, path);
            f.images.push_back(platform::URL::fileURL(path.string()));
            // Hard links: 10,000 folders of levels take no room of their own.
            const fs::path target = f.cache->cacheDirectory() /
                                    MultiResolutionCache::cacheDirectoryName(f.images.back());
            fs::create_directory(target);
            for (const auto& entry : fs::directory_iterator(levels))
                fs::create_hard_link(entry.path(), target / entry.path().filename());
        }
        // Each image's sidecar look-up is made once, as on its first visit.
        for (const platform::URL& url : f.images) (void)f.cache->xmpTransform(url);
        return f;
    }();
    return folder;
}

// requestLevelFile on a valid level: transform, fingerprint, validity check,
// answered on the calling thread. Goal: under 20 us.
void RequestValidLevel(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    std::size_t i = 0, answered = 0;
    for (auto _ : state) {
        f.cache->requestLevelFile(
            f.images[i++ % f.images.size()], R::small, 0, MultiResolutionCache::Lane::visible, 0,
            false, [&](MultiResolutionCache::LevelFileResult r) { answered += r.has_value(); });
    }
    if (answered != std::size_t(state.iterations())) state.SkipWithError("a level was not valid");
    state.SetLabel("anchor: RequestValidLevelAnchor (stat source, stat level, read record)");
}
BENCHMARK(RequestValidLevel)->Unit(benchmark::kMicrosecond);

// The anchor: the bare calls the check needs (two stats, the record read).
void RequestValidLevelAnchor(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    std::size_t i = 0;
    for (auto _ : state) {
        const platform::URL& url = f.images[i++ % f.images.size()];
        const fs::path folder =
            f.cache->cacheDirectory() / MultiResolutionCache::cacheDirectoryName(url);
        struct stat info {};
        ::stat(url.path().c_str(), &info);
        ::stat((folder / "512.heic").c_str(), &info);
        auto record = platform::FileSystem::readFile(folder / "metadata.json");
        benchmark::DoNotOptimize(record);
    }
    state.SetLabel("stat source, stat level, read record");
}
BENCHMARK(RequestValidLevelAnchor)->Unit(benchmark::kMicrosecond);

// The files a walk of the valid folder looks at, their names made beforehand.
struct WalkNames {
    std::string source, folder, record, levelFolder;
    std::vector<std::string> levels;
};
const std::vector<WalkNames>& walkNames(const ValidFolder& f) {
    static const std::vector<WalkNames> names = [&f] {
        std::vector<WalkNames> all;
        for (const platform::URL& url : f.images) {
            const fs::path levels =
                f.cache->cacheDirectory() / MultiResolutionCache::cacheDirectoryName(url);
            WalkNames n{url.path(),
                        fs::path(url.path()).parent_path().string(),
                        (levels / "metadata.json").string(),
                        levels.string(),
                        {}};
            for (const char* level : {"256.heic", "512.heic", "1024.heic", "2048.heic"})
                n.levels.push_back((levels / level).string());
            all.push_back(std::move(n));
        }
        return all;
    }();
    return names;
}

int bareStats(std::initializer_list<const std::string*> paths) {
    int found = 0;
    for (const std::string* path : paths) {
        struct stat info {};
        found += ::stat(path->c_str(), &info) == 0;
    }
    return found;
}

// The bare stats a walk of the valid folder cannot do without, the names
// made beforehand (see FolderAllValid), in milliseconds.
struct WalkAnchors {
    double all = 0, looks = 0, four = 0;
};
WalkAnchors walkAnchors(benchmark::State& state, const std::vector<WalkNames>& names) {
    WalkAnchors a;
    std::size_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (const WalkNames& n : names) {
        found += bareStats({&n.source, &n.folder, &n.levels[0], &n.levels[1], &n.levels[2],
                            &n.levels[3], &n.record});
    }
    a.all = seconds(start) * 1000;
    if (found != names.size() * 7) state.SkipWithError("a level file is missing");
    start = std::chrono::steady_clock::now();
    for (const WalkNames& n : names) found += bareStats({&n.source, &n.folder, &n.levelFolder});
    a.looks = seconds(start) * 1000;
    start = std::chrono::steady_clock::now();
    for (const WalkNames& n : names)
        found += bareStats({&n.source, &n.folder, &n.levelFolder, &n.record});
    a.four = seconds(start) * 1000;
    return a;
}

void reportAnchors(benchmark::State& state, double oursMs, const WalkAnchors& a) {
    state.counters["walk_ms"] = oursMs;
    state.counters["anchor_ms"] = a.all;
    state.counters["ratio"] = a.all > 0 ? oursMs / a.all : 0;
    state.counters["anchor3_ms"] = a.looks;
    state.counters["ratio3"] = a.looks > 0 ? oursMs / a.looks : 0;
    state.counters["anchor4_ms"] = a.four;
    state.counters["ratio4"] = a.four > 0 ? oursMs / a.four : 0;
}

// A folder of 10,000 images whose every level is valid, asked for all levels.
// The anchor: the bare system calls such a walk cannot do without, the names
// made beforehand: per image a stat of the source (its version) and of its
// folder (sidecars added or removed), of its four level files and of its
// record (parsed once, then known by its stamp). anchor4: the four stats the
// walk makes once the image folders' looks are remembered (source, its
// folder, the image folder, the record); anchor3 without the record.
// first_ms is the first walk (records parsed, level files looked at).
void FolderAllValid(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    const std::vector<WalkNames>& names = walkNames(f);
    double ours = 0, first = -1;
    WalkAnchors anchors;
    for (auto _ : state) {
        std::size_t complete = 0;
        auto start = std::chrono::steady_clock::now();
        for (const platform::URL& url : f.images)
            f.cache->requestLevels(
                url, {}, MultiResolutionCache::Lane::prefetch, 0, false,
                [&](MultiResolutionCache::LevelURLs l) { complete += l.size() == 4; });
        ours = seconds(start);
        if (first < 0) first = ours;
        if (complete != f.images.size()) state.SkipWithError("a level was not valid");
        anchors = walkAnchors(state, names);
        state.SetIterationTime(ours);
    }
    state.counters["files"] = double(f.images.size());
    reportAnchors(state, ours * 1000, anchors);
    state.counters["first_ms"] = first * 1000;
    state.SetLabel(
        "anchor: stat of source, its folder, four levels and record per image; "
        "anchor3: stat of source, its folder and the image folder; "
        "anchor4: anchor3 and the record");
}
BENCHMARK(FolderAllValid)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Main-queue blocks run when the bench drains them.
struct QuietMain final : platform::MainExecutor {
    void wake() override {}
};

// The thumbnail scheduler's walk of the same folder for its small levels,
// every file checked against the cache (no file needs work), beside the same
// anchors: what the program does on opening a folder whose levels are made.
void SchedulerWalkAllValid(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    const std::vector<WalkNames>& names = walkNames(f);
    platform::DispatchQueue::setMainExecutor(std::make_shared<QuietMain>());
    auto governor = std::make_shared<quillmarsh::BTBackgroundGovernor>(
        quillmarsh::BTBackgroundGovernor::Probes{}, [](std::string) {});
    std::atomic<std::size_t> requested{0};
    double ours = 0;
    WalkAnchors anchors;
    for (auto _ : state) {
        quillmarsh::ThumbnailScheduler::Collaborators c;
        c.isKnownUndecodable = [](const platform::URL&) { return false; };
        c.needsNoWork = [&f](const platform::URL& url, R level) {
            return f.cache->needsNoWork(url, level);
        };
        c.requestLevels = [&requested](const platform::URL&, std::vector<R>,
                                       MultiResolutionCache::LevelsCompletion done) {
            ++requested;
            done({});
        };
        c.failedAttempts = [](const platform::URL&) { return 0; };
        c.dropQueuedPrefetchWork = [] {};
        c.dropQueuedWork = [](const std::string&) {};
        c.cacheBusy = [] { return false; };
        c.isPriorityImageQueued = [] { return false; };
        c.governor = [&governor]() -> quillmarsh::BTBackgroundGovernor& { return *governor; };
        c.log = [](std::string) {};
        auto scheduler = std::make_shared<quillmarsh::ThumbnailScheduler>(std::move(c));
        const platform::URL folder = f.images.front().deletingLastPathComponent();
        auto start = std::chrono::steady_clock::now();
        scheduler->setFolder(folder, f.images, R::small);
        while (!platform::DispatchQueue::waitUntilIdleOrMainWork())
            platform::DispatchQueue::main().runPending();
        ours = seconds(start);
        if (scheduler->pendingCount() != 0) state.SkipWithError("the walk did not finish");
        anchors = walkAnchors(state, names);
        state.SetIterationTime(ours);
    }
    if (requested != 0) state.SkipWithError("a file was taken for one needing work");
    state.counters["files"] = double(f.images.size());
    reportAnchors(state, ours * 1000, anchors);
    state.SetLabel("anchors as FolderAllValid's");
}
BENCHMARK(SchedulerWalkAllValid)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // Settings and caches of the run stay in a folder of their own.
    std::string home = (fs::temp_directory_path() / "qm-cache-bench-home-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        setenv(name, home.c_str(), 1);
    platform::Memory::configureAllocator();  // as the program starts
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count=", 8) == 0)
            photoCount = std::max(1, std::atoi(argv[i] + 8));
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
namespace {
// The steps of one request of the walk, each beside the bare stats it makes.
void StepTransform(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.cache->xmpTransform(f.images[i++ % f.images.size()]));
    state.SetLabel("anchor: StepTransformAnchor");
}
BENCHMARK(StepTransform)->Unit(benchmark::kMicrosecond);
void StepTransformAnchor(benchmark::State& state) {
    const std::vector<WalkNames>& names = walkNames(validFolder(10'000));
    std::size_t i = 0;
    for (auto _ : state) {
        const WalkNames& n = names[i++ % names.size()];
        benchmark::DoNotOptimize(bareStats({&n.source, &n.folder}));
    }
    state.SetLabel("stat of source and its folder");
}
BENCHMARK(StepTransformAnchor)->Unit(benchmark::kMicrosecond);
void StepValid(benchmark::State& state) {
    ValidFolder& f = validFolder(10'000);
    // Every image is a link to the first: one state, its packet's.
    const quillmarsh::XMPTransformState transform = f.cache->xmpTransform(f.images[0]);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.cache->isCacheValid(f.images[i++ % f.images.size()], R::small, transform));
    state.SetLabel("anchor: StepValidAnchor");
}
BENCHMARK(StepValid)->Unit(benchmark::kMicrosecond);
void StepValidAnchor(benchmark::State& state) {
    const std::vector<WalkNames>& names = walkNames(validFolder(10'000));
    std::size_t i = 0;
    for (auto _ : state) {
        const WalkNames& n = names[i++ % names.size()];
        benchmark::DoNotOptimize(bareStats({&n.levelFolder, &n.source, &n.record}));
    }
    state.SetLabel("stat of the image folder, the source and the record");
}
BENCHMARK(StepValidAnchor)->Unit(benchmark::kMicrosecond);
void StepFingerprint(benchmark::State& state) {
    quillmarsh::XMPTransformState s;
    for (auto _ : state) benchmark::DoNotOptimize(s.cacheFingerprint());
}
BENCHMARK(StepFingerprint)->Unit(benchmark::kMicrosecond);
}  // namespace
