// What a user waits for after a fast scroll: the grid over a folder of
// 10,000 distinct photos in a 2560 x 1440 window, its first screen shown, is
// scrolled in quick steps to its middle, each step painted, and the time from
// the last step until every cell on the screen shows its picture is measured
// as a user sees it: the grid (with the main window's overlay scroll bar, as
// the program shows it) is painted into an image at every refresh of a
// 60 Hz display (the event loop sleeping between), and a cell counts once none of the points read
// in its picture area shows the placeholder tile's colour. First with no levels made and then with
// the levels made (a new grid, nothing in its store; the cache may still hold them in memory); the
// times at which the first cell and half of them showed are printed too. The generated photos are
// small files, which the cache would show as they are (below "BTCacheMinBytes"): the bench turns
// that off so that every cell has levels made, and the second case runs only once every cell it
// will show has a valid small level file. Anchors in the same run: the image library shrinking the
// cells' files itself, and decoding their level files, each on as many threads as the cache runs at
// once, of the pool class its visible work runs on. Also the main thread's time per scroll step
// (goal: half a frame, 8 ms) against a frame at rest: the new offset and its frame painted, which
// builds the frame (asking for the new cells' pictures) as the program's paint does; beside it the
// main thread's own processor time in those steps and the time it waited in the scheduler's run
// queue for a core (the rest it was blocked), and the floor of a painted step timed right after
// each step: the painted frame filled once, the least a frame of new cells writes (its spikes are
// the machine's, not the grid's).
//
//   bench_GridScrollBench [--folder=PATH] [--window=WxH] [--frame=PNG]
//     a folder of photos instead of the generated one (made once, see
//     photoFolder()); the window's size (2560x1440); where to save the frame
//     that first shows every cell's picture with the levels made
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <vips/vips.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/sidebarsections/ui/ScrollbarView.hpp"
#include "bench/LevelAnchor.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Memory.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtMainExecutor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;
using Clock = std::chrono::steady_clock;

constexpr int imageCount = 10000;
constexpr int scrollSteps = 40;
constexpr double timeoutSeconds = 120;

// The photos: 10,000 distinct 1200 x 900 JPEGs (each a crop of a smooth
// coloured field at its own place and tint, with grain from another place),
// so that each is its own file in the page cache. Made once into a shared
// folder under the temporary directory and kept for later runs.
fs::path photoFolder() { return fs::temp_directory_path() / "qm-bench-scroll-photos-v2"; }

bool makeFolder(const fs::path& folder) {
    const fs::path done = folder.string() + ".complete";  // beside it, not among the photos
    if (fs::exists(done)) return true;
    fs::create_directories(folder);
    const auto memory = [](VipsImage* in) {
        VipsImage* out = vips_image_copy_memory(in);
        g_object_unref(in);
        return out;
    };
    VipsImage* bands[3] = {};
    for (VipsImage*& band : bands) {
        VipsImage *noise = nullptr, *blurred = nullptr;
        if (vips_gaussnoise(&noise, 1800, 1350, "sigma", 40.0, nullptr) != 0) return false;
        const int rc = vips_gaussblur(noise, &blurred, 10.0, nullptr);
        g_object_unref(noise);
        if (rc != 0) return false;
        band = blurred;
    }
    VipsImage* joined = nullptr;
    if (vips_bandjoin(bands, &joined, 3, nullptr) != 0) return false;
    for (VipsImage* band : bands) g_object_unref(band);
    VipsImage* field = memory(joined);
    VipsImage* grainSource = nullptr;
    if (vips_gaussnoise(&grainSource, 1600, 1200, "sigma", 8.0, "mean", 0.0, nullptr) != 0)
        return false;
    VipsImage* grain = memory(grainSource);
    if (!field || !grain) return false;
    // Dated an hour back, as photos already on the disk: a file written
    // seconds ago is watched for a moment in case it is still arriving.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto makeSome = [&] {
        for (int i = next++; i < imageCount && !failed; i = next++) {
            const fs::path file = folder / fmt::format("IMG_{:05}.jpg", i);
            VipsImage *crop = nullptr, *grainCrop = nullptr, *sum = nullptr, *tinted = nullptr,
                      *out = nullptr;
            // The blurred field varies about 1.4 around 128: stretched about
            // its mean and moved to the photo's own tint, it stays inside the
            // byte range (a gain on the raw value saturates every photo white).
            const double gain[3] = {25.0 + 8 * std::sin(i * 0.7), 25.0 + 8 * std::sin(i * 1.3),
                                    25.0 + 8 * std::sin(i * 2.1)};
            const double tint[3] = {128.0 + 60 * std::cos(i * 0.9), 128.0 + 60 * std::cos(i * 1.7),
                                    128.0 + 60 * std::cos(i * 0.4)};
            const double offset[3] = {tint[0] - gain[0] * 128.0, tint[1] - gain[1] * 128.0,
                                      tint[2] - gain[2] * 128.0};
            bool ok = vips_crop(field, &crop, (i * 37) % 600, (i * 53) % 450, 1200, 900, nullptr) == 0 &&
                      vips_crop(grain, &grainCrop, (i * 71) % 400, (i * 29) % 300, 1200, 900,
                                nullptr) == 0 &&
                      vips_linear(crop, &tinted, gain, offset, 3, nullptr) == 0 &&
                      vips_add(tinted, grainCrop, &sum, nullptr) == 0 &&
                      vips_cast_uchar(sum, &out, nullptr) == 0 &&
                      vips_jpegsave(out, file.c_str(), "Q", 85, nullptr) == 0;
            for (VipsImage* im : {crop, grainCrop, sum, tinted, out})
                if (im) g_object_unref(im);
            std::error_code error;
            if (ok) fs::last_write_time(file, hourAgo, error);
            if (!ok || error) failed = true;
        }
    };
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t) makers.emplace_back(makeSome);
    for (std::thread& t : makers) t.join();
    g_object_unref(field);
    g_object_unref(grain);
    if (failed) return false;
    std::ofstream(done) << imageCount << "\n";
    return true;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The calling thread's own processor time, in seconds: a step's work apart
// from the time it waited for a core the cache's threads held.
double threadCPU() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time the calling thread has waited in the scheduler's run queue, ready
// but without a core, in seconds (the kernel's schedstat of the thread).
// The file stays open, read again from its start: opened and parsed through
// a stream, each read took about 12 us of the steps it measures (2 us now).
double threadRunQueueWait() {
    thread_local const int stat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128] = {};
    if (stat < 0 || ::pread(stat, text, sizeof text - 1, 0) <= 0) return 0;
    double running = 0, waiting = 0;
    if (std::sscanf(text, "%lf %lf", &running, &waiting) != 2) return 0;
    return waiting * 1e-9;
}

// One turn of the event loop: it sleeps until an event or the display's next
// refresh (the timer), as the program's loop does, rather than spinning.
class Display {
public:
    Display() {
        refresh_.setInterval(16);
        QObject::connect(&refresh_, &QTimer::timeout, [this] { due_ = true; });
        refresh_.start();
    }
    // Waits for events; true when a refresh is due (and takes it).
    bool turn() {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return std::exchange(due_, false);
    }

private:
    QTimer refresh_;
    bool due_ = false;
};

void waitForCacheWork() {
    Display display;
    for (;;) {
        const auto work = MultiResolutionCache::shared().workQueueSummary();
        if (work.queued == 0 && work.generating == 0) return;
        display.turn();
    }
}

// Drops the queued work for the photos and waits for the work in flight.
void stopCacheWork(const fs::path& folder) {
    MultiResolutionCache::shared().dropQueuedWork(folder.string());
    waitForCacheWork();
}

// How long the main thread spent on each scroll step, and on a frame at rest:
// the new offset and its frame painted, which builds it and so asks for the new
// cells' pictures, as a scroll step of the program does.
struct StepTimes {
    struct Times {
        double longest = 0;
        double mean = 0;
        double atRest = 0;
        double longestCPU = 0;  // the main thread's own processor time
        double meanCPU = 0;
        double longestStepQueued = 0;  // the longest step's wait for a core
        double meanQueued = 0;
    };
    Times painted;
    Times filled;  // the floor: the painted frame filled once
};

// When the cells on the screen first showed their pictures, in seconds from
// the last scroll step, sorted.
struct ShownTimes {
    std::vector<double> times;
    double first() const { return times.empty() ? -1 : times.front(); }
    double half() const { return times.empty() ? -1 : times[(times.size() - 1) / 2]; }
    double all() const { return times.empty() ? -1 : times.back(); }
};

// The grid as the screen shows it: its frame built and painted into `into`.
void paint(SkiaGridView& grid, QImage& into) {
    grid.render(&into);
}

// A cell on the screen: its file and the points of its picture area read to
// see whether its picture shows.
struct ScreenCell {
    fs::path file;
    std::vector<QPoint> points;
};

std::vector<ScreenCell> screenCells(GridController& controller) {
    const GridLayout& layout = controller.layout();
    const auto [first, last] = layout.visibleRange();
    std::vector<ScreenCell> cells;
    for (std::int64_t i = first; i <= last; ++i) {
        const GridRect r = layout.cellRect(i);
        if (r.bottom() < 0 || r.y > layout.viewHeight) continue;
        ScreenCell cell{controller.items()[i].url.path(), {}};
        // The middle of the picture area and four points around it, within
        // any picture fitted into the cell; those off the screen are left out.
        const GridPoint c = r.centre();
        const double d = 0.15 * r.width;
        for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {-d, -d}, {d, -d}, {-d, d}, {d, d}}) {
            const QPoint at(static_cast<int>(c.x + dx), static_cast<int>(c.y + dy));
            if (at.y() >= 0 && at.y() < layout.viewHeight) cell.points.push_back(at);
        }
        if (!cell.points.empty()) cells.push_back(std::move(cell));
    }
    return cells;
}

// Whether the painted frame shows the cell's picture: some point it reads is
// not the placeholder tile's colour.
bool showsPicture(const QImage& frame, const ScreenCell& cell, QRgb tile) {
    for (const QPoint& at : cell.points)
        if ((frame.pixel(at) & 0xFFFFFF) != (tile & 0xFFFFFF)) return true;
    return false;
}

// Seconds from the last scroll step until every cell on the screen shows its
// picture (-1 past the time-out); the cells' files go to `shown`.
double scrollToMiddle(SelectionManager& selection, const std::vector<BrowserItem>& items,
                      QSize window, std::vector<fs::path>& shown, StepTimes& steps,
                      ShownTimes& times, const std::string& framePNG = {}) {
    GridViewHost nobody;
    SkiaGridView grid(selection, GridCommands::none(), nobody);
    grid.resize(window);
    // The main window's overlay scroll bar in place of the plain one, as the
    // program shows the grid.
    auto* bar = new ScrollbarView();
    grid.setOverlayScrollbar(bar, [bar](double content, double visible, double offset) {
        bar->setMetrics(content, visible, offset);
    });
    // Painted only by the bench, once a refresh: not also into a window, nor
    // by Qt into the shown widget's backing store at each turn of the event
    // loop (the bench's renders paint it all the same).
    grid.setAttribute(Qt::WA_DontShowOnScreen);
    grid.show();
    grid.setUpdatesEnabled(false);
    grid.setItems(items, 1, {});
    // The tile a cell shows until its picture arrives.
    const auto tiles = grid.currentFrame().find(GridDrawRole::placeholder);
    if (tiles.empty()) return -1;
    const QRgb tile = tiles.front()->color;
    GridController& controller = grid.controller();
    QImage frame(window, QImage::Format_RGB32);
    const auto allShown = [&] {
        paint(grid, frame);
        for (const ScreenCell& cell : screenCells(controller))
            if (!showsPicture(frame, cell, tile)) return false;
        return true;
    };
    Display display;
    // The folder's first screen is shown and its levels written, as when a
    // user opens a folder and then jumps into it.
    while (!allShown())
        while (!display.turn()) {
        }
    waitForCacheWork();
    const double middle = controller.layout().maxScroll() / 2;
    steps = {};
    // The main thread's clocks: wall time, its own processor time and its
    // wait in the run queue; `note` adds what was spent since a reading.
    struct Reading {
        Clock::time_point at = Clock::now();
        double cpu = threadCPU();
        double queued = threadRunQueueWait();
    };
    const auto note = [](StepTimes::Times& times, const Reading& from) {
        const double spent = seconds(from.at), cpu = threadCPU() - from.cpu,
                     queued = threadRunQueueWait() - from.queued;
        if (spent > times.longest) times.longestStepQueued = queued;
        times.longest = std::max(times.longest, spent);
        times.mean += spent / scrollSteps;
        times.meanQueued += queued / scrollSteps;
        times.longestCPU = std::max(times.longestCPU, cpu);
        times.meanCPU += cpu / scrollSteps;
    };
    for (int step = 1; step <= scrollSteps; ++step) {
        const Reading stepStart;
        controller.setScrollOffset(middle * step / scrollSteps);
        paint(grid, frame);
        note(steps.painted, stepStart);
        const Reading fillStart;
        frame.fill(step % 2 ? Qt::darkGray : Qt::gray);  // the next step paints it whole
        note(steps.filled, fillStart);
        QCoreApplication::processEvents();
    }
    const auto start = Clock::now();
    const std::vector<ScreenCell> cells = screenCells(controller);
    std::vector<double> shownAt(cells.size(), -1);
    for (std::size_t left = cells.size(); left > 0;) {
        const double now = seconds(start);
        if (now > timeoutSeconds) return -1;
        paint(grid, frame);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (shownAt[i] < 0 && showsPicture(frame, cells[i], tile)) {
                shownAt[i] = now;
                --left;
            }
        while (left > 0 && !display.turn()) {
        }
    }
    const double waited = seconds(start);
    if (!framePNG.empty() && !frame.save(QString::fromStdString(framePNG)))
        fmt::print("could not save the frame to {}\n", framePNG);
    times.times = shownAt;
    std::ranges::sort(times.times);
    constexpr int restFrames = 20;
    const auto restStart = Clock::now();
    for (int i = 0; i < restFrames; ++i) paint(grid, frame);
    steps.painted.atRest = seconds(restStart) / restFrames;
    shown.clear();
    for (const ScreenCell& cell : cells) shown.push_back(cell.file);
    return waited;
}

// The valid small level files the cache holds for `files`, as it finds them.
std::vector<fs::path> smallLevelFiles(const std::vector<fs::path>& files) {
    std::vector<fs::path> levels;
    for (const fs::path& file : files) {
        const auto found = MultiResolutionCache::shared().cachedLevelURLs(
            platform::URL::fileURL(file.string()), {CacheLevel::small});
        if (const auto it = found.find(CacheLevel::small); it != found.end())
            levels.emplace_back(it->second.path());
    }
    return levels;
}

// Seconds for the image library to shrink the files to `pixels`, or to
// decode them as they are, on `threads` threads taking the files in turn (as
// many as the cache runs at once); with `encodeInto`, each shrunk picture is
// also written there as HEIF with the cache's encoder settings, as a cold
// cell's level is.
double anchor(const std::vector<fs::path>& files, int pixels, int threads,
              const fs::path& encodeInto = {}) {
    const auto start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const fs::path& file = files[i];
            VipsImage* image =
                pixels > 0 ? nullptr : vips_image_new_from_file(file.c_str(), nullptr);
            if (pixels > 0 && vips_thumbnail(file.c_str(), &image, pixels, nullptr) != 0)
                image = nullptr;
            if (!image) {
                failed = true;
                return;
            }
            if (!encodeInto.empty()) {
                // Read once: the shrink reads its file in order, and the encode reads the
                // picture again.
                VipsImage* held = vips_image_copy_memory(image);
                g_object_unref(image);
                image = held;
                if (!image) {
                    failed = true;
                    return;
                }
            }
            double average = 0;
            vips_avg(image, &average, nullptr);
            if (!encodeInto.empty() &&
                !levelanchor::writeHEIF(image, encodeInto / fmt::format("{}.heic", i)))
                failed = true;
            g_object_unref(image);
        }
    };
    // On the class of pool threads the cache's visible work runs on, so that
    // the image library's workers these start (kept for its later calls, the
    // cache's among them) are of the kind the cache's own calls start.
    std::latch done(threads);
    for (int t = 0; t < threads; ++t)
        platform::DispatchQueue::global(platform::QoS::userInitiated).async([&] {
            work();
            done.count_down();
        });
    done.wait();
    return failed ? -1 : seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    platform::Memory::configureAllocator();  // as the program starts
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-scroll-{}", getpid());
    for (const char* sub : {"data", "cache", "config", "runtime"})
        fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    fs::path folder = photoFolder();
    QSize window(2560, 1440);
    std::string framePNG;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int width = 0, height = 0;
        if (arg.starts_with("--folder="))
            folder = arg.substr(9);
        else if (arg.starts_with("--frame="))
            framePNG = arg.substr(8);
        else if (arg.starts_with("--window=") &&
                 std::sscanf(argv[i] + 9, "%dx%d", &width, &height) == 2 && width > 0 &&
                 height > 0)
            window = QSize(width, height);
    }
    if (folder == photoFolder() && !makeFolder(folder)) {
        fmt::print(stderr, "could not make the image folder\n");
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".xmp" &&
            !entry.path().filename().string().starts_with("."))
            files.push_back(entry.path());
    std::ranges::sort(files);
    QApplication app(argc, argv);
    auto executor = platform::qt::QtMainExecutor::install();
    platform::UserDefaults defaults(root / "config" / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    std::vector<BrowserItem> items;
    for (const fs::path& file : files)
        items.push_back(BrowserItem::image(testing::imageFile(file.string())));

    // Every photo gets its levels, however small its file.
    platform::UserDefaults::standard().set(std::string(CacheDefaults::cacheMinBytes.key()),
                                           platform::Value(std::int64_t{0}));
    std::vector<fs::path> shown;
    StepTimes coldSteps, cachedSteps;
    ShownTimes coldTimes, cachedTimes;
    const double cold = scrollToMiddle(*selection, items, window, shown, coldSteps, coldTimes);
    const std::vector<fs::path> coldShown = shown;
    // The levels of the first scroll are written before the second, which
    // shows the same cells: it runs only once each has its small level file.
    waitForCacheWork();
    const std::vector<fs::path> levels = smallLevelFiles(coldShown);
    if (cold < 0 || levels.size() < coldShown.size()) {
        stopCacheWork(folder);
        fs::remove_all(root);
        TexturePreloader::shared().shutdown();
        // On standard output: the session log has taken standard error.
        if (cold < 0)
            fmt::print("the cells in view did not get their pictures\n");
        else
            fmt::print(
                "after the cold scroll only {} of the {} cells in view have a valid small "
                "level file: the case with the levels made would repeat cold work\n",
                levels.size(), coldShown.size());
        return 1;
    }
    const double cached =
        scrollToMiddle(*selection, items, window, shown, cachedSteps, cachedTimes, framePNG);
    // The cache's work for cells beyond the view ends before the anchors run,
    // and before the process does (an encode cut off by the exit crashes).
    stopCacheWork(folder);
    const int threads = MultiResolutionCache::maxConcurrentWork();
    const double coldAnchor = anchor(coldShown, 512, threads);
    fs::create_directories(root / "anchor-levels");
    const double coldEncodeAnchor = anchor(coldShown, 512, threads, root / "anchor-levels");
    const double cachedAnchor = anchor(levels, 0, threads);
    fs::remove_all(root);
    if (cached < 0) {
        fmt::print("the cells in view did not get their pictures\n");
        return 1;
    }
    fmt::print(
        "fast scroll to the middle of {} photos in a {}x{} window, levels cold: {:.0f} ms until "
        "the {} cells on the screen show their pictures (the first at {:.0f} ms, half at {:.0f} "
        "ms); anchor (vips_thumbnail(file, 512) + vips_avg of each, on {} threads, as many as "
        "the cache runs): {:.0f} ms; ratio {:.2f}; anchor with each 512-pixel picture written "
        "as HEIF (bare libheif, x265 preset={}, quality 85, 4:2:0, libheif's threads): {:.0f} "
        "ms; ratio {:.2f} (goal: at most 1)\n",
        items.size(), window.width(), window.height(), cold * 1000, coldShown.size(),
        coldTimes.first() * 1000, coldTimes.half() * 1000, threads, coldAnchor * 1000,
        cold / coldAnchor, platform::ImageDestination::heifEncoderPreset, coldEncodeAnchor * 1000,
        cold / coldEncodeAnchor);
    fmt::print(
        "the same with the levels made: {:.0f} ms (the first at {:.0f} ms, half at {:.0f} ms); "
        "anchor (vips_image_new_from_file + vips_avg of the {} level files, on {} threads): "
        "{:.0f} ms; ratio {} (goal: at most 1)\n",
        cached * 1000, cachedTimes.first() * 1000, cachedTimes.half() * 1000, levels.size(),
        threads, cachedAnchor * 1000,
        cachedAnchor <= 0 ? std::string("-") : fmt::format("{:.2f}", cached / cachedAnchor));
    for (const auto& [name, steps] : {std::pair{"cold", coldSteps}, {"made", cachedSteps}}) {
        const StepTimes::Times& times = steps.painted;
        fmt::print(
            "scroll steps on the main thread (the new offset, its frame built and painted), "
            "levels {}: longest {:.1f} ms, mean {:.1f} ms (goal: half a frame, 8 ms), of which "
            "the main thread's own processor time longest {:.1f} ms, mean {:.1f} ms, and its "
            "wait for a core (the scheduler's run-queue delay) {:.1f} ms in the longest step, "
            "mean {:.1f} ms; anchor (a frame at rest, built and painted with nothing changed): "
            "{:.1f} ms; ratio {:.2f}\n",
            name, times.longest * 1000, times.mean * 1000, times.longestCPU * 1000,
            times.meanCPU * 1000, times.longestStepQueued * 1000, times.meanQueued * 1000,
            times.atRest * 1000, times.atRest > 0 ? times.longest / times.atRest : 0.0);
    }
    for (const auto& [name, steps] : {std::pair{"cold", coldSteps}, {"made", cachedSteps}})
        fmt::print(
            "floor of a painted step, levels {}: the {}x{} frame filled once after each step "
            "(QImage::fill): longest {:.1f} ms, mean {:.1f} ms, of which processor time longest "
            "{:.1f} ms, mean {:.1f} ms\n",
            name, window.width(), window.height(), steps.filled.longest * 1000,
            steps.filled.mean * 1000, steps.filled.longestCPU * 1000, steps.filled.meanCPU * 1000);
    TexturePreloader::shared().shutdown();
    std::fflush(stdout);  // the figures stand before the process winds down
    return 0;
}
