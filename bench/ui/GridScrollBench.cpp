// What a user waits for after a fast scroll: the grid over a folder of 10,000
// photos, its first screen shown, is scrolled in quick steps to its middle, each step drawn, and the
// time from the last step until every cell in view has its picture is
// measured, first with no levels made and then with the levels made (a new
// grid, nothing in its store; the cache may still hold them in memory). Anchors in the same run:
// the image library shrinking the cells' files itself, and decoding their level files.
// Also the main thread's time per scroll step (goal: one frame, 16.7 ms)
// against a frame at rest.
//
//   bench_GridScrollBench [--folder=PATH] [--window=WxH]
//     a folder of photos instead of the generated one; the window's size (1440x900)
#include <fmt/format.h>
#include <vips/vips.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSize>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtMainExecutor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;
using Clock = std::chrono::steady_clock;

constexpr int imageCount = 10000;
constexpr int scrollSteps = 40;
constexpr double timeoutSeconds = 120;

bool makeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    VipsImage* noise = nullptr;
    if (vips_gaussnoise(&noise, 1600, 1200, nullptr) != 0) return false;
    VipsImage* image = nullptr;
    const int rc = vips_cast_uchar(noise, &image, nullptr);
    g_object_unref(noise);
    if (rc != 0) return false;
    const fs::path first = folder / "IMG_00000.jpg";
    const int saved = vips_jpegsave(image, first.c_str(), "Q", 85, nullptr);
    g_object_unref(image);
    if (saved != 0) return false;
    // Dated an hour back, as photos already on the disk: a file written
    // seconds ago is watched for a moment in case it is still arriving.
    const auto hourAgo = fs::last_write_time(first) - std::chrono::hours(1);
    fs::last_write_time(first, hourAgo);
    for (int i = 1; i < imageCount; ++i) {
        std::error_code error;
        const fs::path link = folder / fmt::format("IMG_{:05}.jpg", i);
        fs::create_hard_link(first, link, error);
        if (error) fs::copy_file(first, link);
    }
    return true;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void waitForCacheWork() {
    for (;;) {
        const auto work = MultiResolutionCache::shared().workQueueSummary();
        if (work.queued == 0 && work.generating == 0) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// How long the main thread spent on each scroll step (the new offset and its
// frame, which asks for the new cells' pictures), and on a frame at rest.
struct StepTimes {
    double longest = 0;
    double mean = 0;
    double atRest = 0;
};

// Seconds from the last scroll step until the cells in view have pictures;
// the files of those cells go to `shown`.
double scrollToMiddle(SelectionManager& selection, const std::vector<BrowserItem>& items,
                      QSize window, std::vector<fs::path>& shown, StepTimes& steps) {
    GridViewHost nobody;
    SkiaGridView grid(selection, GridCommands::none(), nobody);
    grid.resize(window);
    grid.show();
    grid.setItems(items, 1, {});
    grid.currentFrame();
    GridController& controller = grid.controller();
    // The folder's first screen is shown and its levels written, as when a
    // user opens a folder and then jumps into it.
    while (!controller.visibleCellsHavePictures()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        grid.currentFrame();
    }
    waitForCacheWork();
    const double middle = controller.layout().maxScroll() / 2;
    steps = {};
    for (int step = 1; step <= scrollSteps; ++step) {
        const auto stepStart = Clock::now();
        controller.setScrollOffset(middle * step / scrollSteps);
        grid.currentFrame();
        const double spent = seconds(stepStart);
        steps.longest = std::max(steps.longest, spent);
        steps.mean += spent / scrollSteps;
        QCoreApplication::processEvents();
    }
    const auto start = Clock::now();
    while (!controller.visibleCellsHavePictures()) {
        if (seconds(start) > timeoutSeconds) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        grid.currentFrame();
    }
    const double waited = seconds(start);
    constexpr int restFrames = 20;
    const auto restStart = Clock::now();
    for (int i = 0; i < restFrames; ++i) grid.currentFrame();
    steps.atRest = seconds(restStart) / restFrames;
    const auto [first, last] = controller.layout().visibleRange();
    shown.clear();
    for (std::int64_t i = first; i <= last; ++i)
        shown.emplace_back(controller.items()[i].url.path());
    return waited;
}

// Seconds for the image library to shrink the files to `pixels`, or to
// decode them as they are.
double anchor(const std::vector<fs::path>& files, int pixels) {
    const auto start = Clock::now();
    for (const fs::path& file : files) {
        VipsImage* image = pixels > 0 ? nullptr : vips_image_new_from_file(file.c_str(), nullptr);
        if (pixels > 0 && vips_thumbnail(file.c_str(), &image, pixels, nullptr) != 0) return -1;
        if (!image) return -1;
        double average = 0;
        vips_avg(image, &average, nullptr);
        g_object_unref(image);
    }
    return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-scroll-{}", getpid());
    for (const char* sub : {"data", "cache", "config", "runtime"})
        fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    fs::path folder = root / "Photos";
    QSize window(1440, 900);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int width = 0, height = 0;
        if (arg.starts_with("--folder="))
            folder = arg.substr(9);
        else if (arg.starts_with("--window=") &&
                 std::sscanf(argv[i] + 9, "%dx%d", &width, &height) == 2 && width > 0 &&
                 height > 0)
            window = QSize(width, height);
    }
    if (folder.parent_path() == root && !makeFolder(folder)) {
        fmt::print(stderr, "could not make the image folder\n");
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".xmp")
            files.push_back(entry.path());
    std::ranges::sort(files);
    QApplication app(argc, argv);
    auto executor = platform::qt::QtMainExecutor::install();
    platform::UserDefaults defaults(root / "config" / "defaults.json");
    auto selection = SelectionManager::create(defaults);
    std::vector<BrowserItem> items;
    for (const fs::path& file : files)
        items.push_back(BrowserItem::image(testing::imageFile(file.string())));

    std::vector<fs::path> shown;
    StepTimes coldSteps, cachedSteps;
    const double cold = scrollToMiddle(*selection, items, window, shown, coldSteps);
    const std::vector<fs::path> coldShown = shown;
    // The levels of the first scroll are written before the second.
    waitForCacheWork();
    const double cached = scrollToMiddle(*selection, items, window, shown, cachedSteps);
    // The level files of the cells in view, as the cache finds them.
    std::vector<fs::path> levels;
    for (const fs::path& file : shown) {
        const auto found = MultiResolutionCache::shared().cachedLevelURLs(
            platform::URL::fileURL(file.string()), {CacheLevel::small});
        if (const auto it = found.find(CacheLevel::small); it != found.end())
            levels.emplace_back(it->second.path());
    }
    const double coldAnchor = anchor(coldShown, 512);
    const double cachedAnchor = anchor(levels, 0);
    fs::remove_all(root);
    if (cold < 0 || cached < 0) {
        fmt::print(stderr, "the cells in view did not get their pictures\n");
        return 1;
    }
    fmt::print(
        "fast scroll to the middle of {} photos, levels cold: {:.0f} ms until the {} cells in "
        "view have pictures; anchor (library shrinking them to 512 px): {:.0f} ms; ratio "
        "{:.2f}\n",
        items.size(), cold * 1000, coldShown.size(), coldAnchor * 1000, cold / coldAnchor);
    fmt::print(
        "the same with the levels made: {:.0f} ms; anchor (library decoding {} level "
        "files): {:.0f} ms; ratio {:.2f}\n",
        cached * 1000, levels.size(), cachedAnchor * 1000,
        cachedAnchor > 0 ? cached / cachedAnchor : 0.0);
    for (const auto& [name, steps] : {std::pair{"cold", coldSteps}, {"made", cachedSteps}})
        fmt::print(
            "scroll steps on the main thread, levels {}: longest {:.1f} ms, mean {:.1f} ms "
            "(goal: within one frame, 16.7 ms); anchor (a frame at rest): {:.1f} ms; ratio "
            "{:.2f}\n",
            name, steps.longest * 1000, steps.mean * 1000, steps.atRest * 1000,
            steps.atRest > 0 ? steps.longest / steps.atRest : 0.0);
    TexturePreloader::shared().shutdown();
    return 0;
}
