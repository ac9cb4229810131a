// From process start to the main window drawn with a folder of 1,000 images
// listed in its grid: the program is started headless on the folder and saves
// its window once the listing is shown; the time to that picture is measured.
// Each run starts with fresh settings, so nothing is restored from an earlier one.
// The same for 1,000 camera-size JPEGs, first with no levels made (anchor: the
// image library shrinking the first screen's files to 256 pixels itself), then
// with the levels the first run left (anchor: the library decoding those
// cached level files).
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProgramRun.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int imageCount = 1000;
constexpr int runs = 7;

bool makeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    VipsImage* image = nullptr;
    if (vips_black(&image, 160, 120, "bands", 3, nullptr) != 0) return false;
    const fs::path first = folder / "IMG_0000.jpg";
    int rc = vips_jpegsave(image, first.c_str(), nullptr);
    g_object_unref(image);
    if (rc != 0) return false;
    for (int i = 1; i < imageCount; ++i) {
        fs::copy_file(first, folder / fmt::format("IMG_{:04}.jpg", i),
                      fs::copy_options::overwrite_existing);
    }
    return true;
}

constexpr int cameraWidth = 6000;
constexpr int cameraHeight = 4000;
constexpr int firstScreen = 60;  // cells of a full-screen window, about

// One camera-size JPEG under 1,000 names (hard links: the disk holds it once).
bool makeCameraFolder(const fs::path& folder) {
    fs::create_directories(folder);
    VipsImage* noise = nullptr;
    if (vips_gaussnoise(&noise, cameraWidth, cameraHeight, nullptr) != 0) return false;
    VipsImage* image = nullptr;
    const int rc = vips_cast_uchar(noise, &image, nullptr);
    g_object_unref(noise);
    if (rc != 0) return false;
    const fs::path first = folder / "DSC_0000.jpg";
    const int saved = vips_jpegsave(image, first.c_str(), "Q", 85, nullptr);
    g_object_unref(image);
    if (saved != 0) return false;
    for (int i = 1; i < imageCount; ++i) {
        std::error_code error;
        fs::create_hard_link(first, folder / fmt::format("DSC_{:04}.jpg", i), error);
        if (error) fs::copy_file(first, folder / fmt::format("DSC_{:04}.jpg", i));
    }
    return true;
}

// Seconds for the image library to shrink (or, cached, decode) these files.
double anchor(const std::vector<fs::path>& files, bool shrink) {
    const auto start = Clock::now();
    for (const fs::path& file : files) {
        VipsImage* image = nullptr;
        const int rc = shrink ? vips_thumbnail(file.c_str(), &image, 256, nullptr)
                       : (image = vips_image_new_from_file(file.c_str(), nullptr)) ? 0
                                                                                   : -1;
        if (rc != 0 || !image) return -1;
        double average = 0;
        vips_avg(image, &average, nullptr);  // every pixel decoded
        g_object_unref(image);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from spawning the program until its picture exists; negative on failure.
// `keepCache` starts with the cache the run of that number left.
double oneRun(const fs::path& root, const fs::path& folder, int run, bool keepCache = false) {
    const fs::path home = root / fmt::format("run-{}", run);
    const fs::path shot = home / "window.png";
    fs::remove(shot);
    bench::prepareHome(home, keepCache);
    const auto start = Clock::now();
    const pid_t pid = bench::startProgram(QM_APP_PATH, home, folder,
                                          {"QUILLMARSH_SCREENSHOT=" + shot.string()});
    if (pid < 0) return -1;
    double seconds = -1;
    int status = 0;
    while (true) {
        std::error_code error;
        if (fs::file_size(shot, error) > 0 && !error) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waitpid(pid, &status, 0);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-start-{}", getpid());
    const fs::path folder = root / "Photos";
    if (!makeFolder(folder)) {
        fmt::print(stderr, "could not make the image folder\n");
        return 1;
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        double t = oneRun(root, folder, run);
        if (t < 0) {
            fmt::print(stderr, "run {} failed\n", run);
            continue;
        }
        times.push_back(t);
        fmt::print("run {}: {:.0f} ms\n", run, t * 1000);
    }
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    fmt::print("start to window with {} images listed: median {:.0f} ms, best {:.0f} ms\n",
               imageCount, times[times.size() / 2] * 1000, times.front() * 1000);

    const fs::path camera = root / "Camera";
    if (!makeCameraFolder(camera)) {
        fmt::print(stderr, "could not make the camera-size folder\n");
        return 1;
    }
    std::vector<fs::path> shown;
    for (int i = 0; i < firstScreen; ++i) shown.push_back(camera / fmt::format("DSC_{:04}.jpg", i));
    const int cameraRun = runs;
    const double cold = oneRun(root, camera, cameraRun);
    std::vector<double> cached;
    for (int run = 0; run < 3; ++run)
        if (const double t = oneRun(root, camera, cameraRun, true); t >= 0) cached.push_back(t);
    std::vector<fs::path> levels;
    for (const auto& entry :
         fs::recursive_directory_iterator(root / fmt::format("run-{}", cameraRun) / "cache"))
        if (entry.path().filename().string().starts_with("256") &&
            entry.path().extension() == ".heic" &&
            levels.size() < static_cast<std::size_t>(firstScreen))
            levels.push_back(entry.path());
    // The cells the window showed are the ones the first run made levels for.
    shown.resize(std::min(shown.size(), std::max<std::size_t>(levels.size(), 1)));
    const double coldAnchor = anchor(shown, true);
    const double cachedAnchor = anchor(levels, false);
    const double plainStart = times[times.size() / 2];
    fs::remove_all(root);
    if (cold < 0 || cached.empty() || coldAnchor < 0) return 1;
    std::sort(cached.begin(), cached.end());
    fmt::print(
        "camera-size JPEGs, levels cold: {:.0f} ms to the first screen of thumbnails; "
        "anchor (library shrinking {} files to 256 px): {:.0f} ms; ratio {:.2f}\n",
        cold * 1000, shown.size(), coldAnchor * 1000, cold / coldAnchor);
    const double median = cached[cached.size() / 2];
    fmt::print(
        "camera-size JPEGs, levels cached: median {:.0f} ms, {:.0f} ms beyond the start on "
        "small images; anchor (library decoding the {} cached 256-px levels): {:.0f} ms; ratio "
        "of the time beyond the start {:.2f}\n",
        median * 1000, (median - plainStart) * 1000, levels.size(), cachedAnchor * 1000,
        cachedAnchor > 0 ? (median - plainStart) / cachedAnchor : 0.0);
    return 0;
}
