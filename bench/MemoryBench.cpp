// The program's resident memory and processor use on a first visit of a large
// folder: it is started headless on 10,000 camera-size JPEGs (each a picture
// of its own, every other one progressive) with no levels made
// and watched until every photo has a level file, at most --seconds
// (peak resident size over the whole visit, cores used on average beside
// the cores the program was given — the processors this benchmark may run on,
// which it inherits — and the most of its threads seen set to run elsewhere,
// photos with levels and level files made, and beside the program's own
// memory the peak of the picture models' helper it starts); then started
// again on the same folder with the levels that run left (the anchor: its
// peak); then, on a folder of 200 photos, left until their levels are made
// and the process is quiet, when its resident size is read.
//
//   bench_MemoryBench [--folder=PATH] [--seconds=N]
//
// --folder uses a folder of the user's photos instead of the generated one;
// --seconds bounds the first visit (default 900).
#include <fmt/format.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProgramRun.hpp"
#include "bench/support/DistinctJPEGs.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int bigFolderCount = 10000;
constexpr int smallFolderCount = 200;

// A camera-size JPEG of 8-pixel blocks of grey noise: the photos made from
// it (makeFolder) move its brightness tile by tile, each photo its own way.
// About 340 KB each, above the size the cache shows as it is, 10,000 of them
// take 3.4 GB; their pixels cost a decode what a photo's do, their
// entropy-coded data and encodes are lighter.
bool makePicture(const fs::path& path) {
    VipsImage* noise = nullptr;
    if (vips_gaussnoise(&noise, 750, 500, "sigma", 4.0, "mean", 120.0, nullptr) != 0) return false;
    VipsImage* blocks = nullptr;
    int rc = vips_resize(noise, &blocks, 8.0, "kernel", VIPS_KERNEL_NEAREST, nullptr);
    g_object_unref(noise);
    if (rc != 0) return false;
    VipsImage* bands = nullptr;
    VipsImage* copies[3] = {blocks, blocks, blocks};
    rc = vips_bandjoin(copies, &bands, 3, nullptr);
    g_object_unref(blocks);
    if (rc != 0) return false;
    VipsImage* bytes = nullptr;
    rc = vips_cast_uchar(bands, &bytes, nullptr);
    g_object_unref(bands);
    if (rc != 0) return false;
    rc = vips_jpegsave(bytes, path.c_str(), "Q", 88, nullptr);
    g_object_unref(bytes);
    return rc == 0;
}

// `count` photos, each a picture of its own made from `base`
// (bench/support/DistinctJPEGs.hpp; every other one progressive).
bool makeFolder(const fs::path& folder, const fs::path& base, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> names;
    for (int i = 0; i < count; ++i) names.push_back(folder / fmt::format("DSC_{:05}.jpg", i));
    return bench::writeDistinctJPEGs(base, names);
}

std::optional<long> residentKiB(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return std::nullopt;
}

// User and system time of the process, in seconds.
std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The "Cpus_allowed_list:" line of a status file, "" when it has none.
std::string allowedCPUs(const fs::path& status) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Cpus_allowed_list:")) return line.substr(18);
    return {};
}

// The processors this process may run on, and so the program it starts.
int givenCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return CPU_COUNT(&set);
}

// The threads of `pid` whose processors are not those it was started with.
int threadsRunningElsewhere(pid_t pid, const std::string& given) {
    int count = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        const std::string allowed = allowedCPUs(task.path() / "status");
        if (!allowed.empty() && allowed != given) ++count;
    }
    return count;
}

// The processes `pid` started, and theirs (the picture models' helper).
std::vector<pid_t> descendants(pid_t pid) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // (process, its parent)
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent) parents.emplace_back(std::stoi(name), parent);
    }
    std::vector<pid_t> found{pid};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [process, parent] : parents)
            if (parent == found[i]) found.push_back(process);
    found.erase(found.begin());
    return found;
}

long descendantsKiB(pid_t pid) {
    long sum = 0;
    for (const pid_t child : descendants(pid)) sum += residentKiB(child).value_or(0);
    return sum;
}

// The level files in the cache, and the photos that have at least one (the
// cache keeps one folder per photo).
struct Levels {
    std::size_t files = 0;
    std::size_t photos = 0;
};

Levels levelsIn(const fs::path& cache) {
    Levels levels;
    std::set<fs::path> photos;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(cache, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().extension() == ".heic") {
            ++levels.files;
            photos.insert(it->path().parent_path());
        }
    levels.photos = photos.size();
    return levels;
}

struct Watch {
    long peakKiB = 0;
    long lastKiB = 0;
    long helperPeakKiB = 0;  // the processes the program started, sampled once a second
    double cores = 0;  // on average over the watch
    int threadsElsewhere = 0;  // the most seen at once off the given processors
    Levels levels;
    double seconds = 0;
    bool exited = false;
    bool levelsMade = false;  // every photo wanted had a level before the time ran out
};

// Samples the process every 50 ms for `seconds`, or, with `untilQuiet`, until
// it has used under a tenth of a core for 5 s, or, with `photosWanted`, until
// that many photos have a level file (looked at every 5 s; at most `seconds`).
Watch watch(pid_t pid, const fs::path& cache, double seconds, bool untilQuiet,
            std::size_t photosWanted) {
    Watch w;
    const std::string given = allowedCPUs("/proc/self/status");
    int samples = 0;
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds(pid).value_or(0);
    double quietSince = -1;
    double lastCpu = cpuStart;
    auto lastCheck = start;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            w.exited = true;
            break;
        }
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        if (auto rss = residentKiB(pid)) {
            w.peakKiB = std::max(w.peakKiB, *rss);
            w.lastKiB = *rss;
        }
        if (++samples % 20 == 0) {  // about once a second
            w.threadsElsewhere = std::max(w.threadsElsewhere, threadsRunningElsewhere(pid, given));
            w.helperPeakKiB = std::max(w.helperPeakKiB, descendantsKiB(pid));
        }
        if (photosWanted > 0 && samples % 100 == 0 && levelsIn(cache).photos >= photosWanted) {
            w.levelsMade = true;
            break;
        }
        if (untilQuiet && now - lastCheck >= std::chrono::seconds(1)) {
            const double cpu = cpuSeconds(pid).value_or(lastCpu);
            const double used =
                (cpu - lastCpu) / std::chrono::duration<double>(now - lastCheck).count();
            lastCpu = cpu;
            lastCheck = now;
            if (used < 0.1) {
                if (quietSince < 0) quietSince = elapsed;
                if (elapsed - quietSince >= 5) break;
            } else {
                quietSince = -1;
            }
        }
        if (elapsed >= seconds) break;
    }
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!w.exited) w.cores = (cpuSeconds(pid).value_or(cpuStart) - cpuStart) / w.seconds;
    w.levels = levelsIn(cache);
    return w;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

std::optional<Watch> run(const fs::path& home, const fs::path& folder, bool keepCache,
                         double seconds, bool untilQuiet, std::size_t photosWanted = 0) {
    bench::prepareHome(home, keepCache);
    const pid_t pid = bench::startProgram(QM_APP_PATH, home, folder);
    if (pid < 0) return std::nullopt;
    Watch w = watch(pid, home / "cache", seconds, untilQuiet, photosWanted);
    if (w.exited) return std::nullopt;
    stop(pid);
    return w;
}

double mib(long kib) { return double(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    std::optional<fs::path> userFolder;
    double seconds = 900;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--folder=")) userFolder = arg.substr(9);
        else if (arg.starts_with("--seconds=")) seconds = std::stod(arg.substr(10));
    }
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-memory-{}", getpid());
    fs::create_directories(root);
    const fs::path base = root / "base.jpg";
    if (!makePicture(base)) {
        fmt::print(stderr, "could not make the picture\n");
        return 1;
    }
    const fs::path big = userFolder.value_or(root / "Big");
    const fs::path small = root / "Small";
    if ((!userFolder && !makeFolder(big, base, bigFolderCount)) ||
        !makeFolder(small, base, smallFolderCount)) {
        fmt::print(stderr, "could not write the photos\n");
        return 1;
    }

    std::size_t photos = 0;
    for (const auto& entry : fs::directory_iterator(big))
        if (entry.is_regular_file()) ++photos;
    const auto cold = run(root / "home-big", big, false, seconds, false, photos);
    const auto warm = run(root / "home-big", big, true, std::min(seconds, 20.0), false);
    const auto idle = run(root / "home-small", small, false, 600, true);
    fs::remove_all(root);
    if (!cold || !warm || !idle) {
        fmt::print(stderr, "a run of the program failed\n");
        return 1;
    }
    const int cores = givenCores();
    fmt::print("folder: {}\n", userFolder ? userFolder->string()
                                          : fmt::format("{} camera-size JPEGs", bigFolderCount));
    fmt::print(
        "cold first visit, {:.0f} s: peak {:.0f} MiB (goal 800; the picture models' helper "
        "beside it: peak {:.0f} MiB), {:.1f} cores on average, the program given {} "
        "(sched_getaffinity), at most {} of its threads seen set to other processors; {} of {} "
        "photos with levels{}, {} level files\n",
        cold->seconds, mib(cold->peakKiB), mib(cold->helperPeakKiB), cold->cores, cores,
        cold->threadsElsewhere, cold->levels.photos, photos,
        cold->levelsMade ? "" : " (the time ran out first)", cold->levels.files);
    fmt::print("warm start, {:.0f} s (anchor): peak {:.0f} MiB; cold/warm {:.2f}\n",
               warm->seconds, mib(warm->peakKiB), double(cold->peakKiB) / double(warm->peakKiB));
    fmt::print(
        "{} photos, levels made and the process quiet after {:.0f} s: {:.0f} MiB (goal 500), "
        "peak {:.0f} MiB (the picture models' helper: peak {:.0f} MiB); {} photos with levels, "
        "{} level files\n",
        smallFolderCount, idle->seconds, mib(idle->lastKiB), mib(idle->peakKiB),
        mib(idle->helperPeakKiB), idle->levels.photos, idle->levels.files);
    return 0;
}
