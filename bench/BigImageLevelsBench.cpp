// The levels of a 20,000 x 20,000 PNG (400 megapixels, 1.2 GB of samples;
// a flat colour written by the image library at run time) beside the image
// library's own thumbnailer making a 512-pixel picture of the same file
// (`vipsthumbnail FILE --size 512`, the anchor). Each side runs in a process
// of its own, so that its peak resident memory (wait4's maxrss, the whole
// process) is its own alone: the cache's single 512-pixel level (what a grid
// cell asks for), all four levels in one batch (what the folder walk asks
// for), then the anchor, in turns, `--rounds` times. Prints each side's
// median wall time and largest peak beside the anchor's, with the ratios.
// Goal: the 512-pixel level within 1.5 x the anchor's time and 1.5 x its
// peak; the four levels (four HEIF encodes, the largest 2048 pixels) have
// none. Each of ours also prints its peak above its resident memory at its
// start (what the level's decode and encode hold).
//
//   bench_BigImageLevelsBench [--rounds=N] [--side=PIXELS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "bench/LevelAnchor.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/Memory.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillmarsh::MultiResolutionCache;
using R = MultiResolutionCache::Resolution;

struct Run {
    double ms = 0;
    long peakKB = 0;   // the child's maxrss
    long startKB = 0;  // its resident memory before the work (ours only)
};

// Runs `argv` with its output in `out`; false when it cannot start or fails.
bool spawnAndWait(std::vector<std::string> argv, const fs::path& out, Run& run) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = qmbench::BenchClock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    run.ms = qmbench::msSince(start);
    run.peakKB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The child: one generation through the cache, on a fresh cache root. Prints
// its resident memory at the start.
int runChild(const std::string& what, const fs::path& file, const fs::path& root) {
    platform::Memory::configureAllocator();  // as the program starts
    std::error_code ignored;
    fs::remove_all(root, ignored);
    MultiResolutionCache::Collaborators c;
    c.cacheDirectory = root;
    c.pauseBackground = [](double) {};
    c.log = [](std::string line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    MultiResolutionCache cache(std::move(c));
    std::printf("%ld\n", levelanchor::statusKilobytes("VmRSS:"));
    const platform::URL url = platform::URL::fileURL(file.string());
    const quillmarsh::XMPTransformState state;
    if (what == "single") {
        auto made = cache.generateLevel(url, R::small, state);
        if (!made) {
            std::fprintf(stderr, "failed: %s\n", made.error().description().c_str());
            return 1;
        }
    } else {
        auto made = cache.levelsForBatch(url, {R::tiny, R::small, R::medium, R::large}, state);
        if (!made || made->size() != 4) {
            std::fprintf(stderr, "failed: %s\n",
                         made ? "not every level" : made.error().description().c_str());
            return 1;
        }
    }
    return 0;
}

double megabytes(long kilobytes) {
    return double(kilobytes) * 1024 / 1e6;
}

long firstNumber(const fs::path& file) {
    long value = 0;
    std::ifstream(file) >> value;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], argv[3], argv[4]);
    int rounds = 3;
    int side = 20000;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--side=", 7) == 0) side = std::max(16, std::atoi(argv[i] + 7));
    }
    std::string pattern = (fs::temp_directory_path() / "qm-bigimage-bench-XXXXXX").string();
    qmbench::check(::mkdtemp(pattern.data()) != nullptr, "a temporary folder");
    const fs::path folder = pattern;
    const fs::path file = folder / "huge.png";
    const fs::path out = folder / "out.txt";
    Run made;
    qmbench::check(spawnAndWait({"vips", "black", file.string(), std::to_string(side),
                                 std::to_string(side), "--bands", "3"},
                                out, made),
                   "vips black (the image library's command line)");
    // Dated an hour back, as a photo that arrived long ago: the cache watches
    // young files for growth first.
    const timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimes(file.c_str(), times);
    std::printf("%d x %d PNG of %.1f MB, made in %.0f ms\n", side, side,
                double(fs::file_size(file)) / 1e6, made.ms);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<double> singleMs, batchMs, anchorMs;
    long singlePeak = 0, batchPeak = 0, anchorPeak = 0, singleOver = 0, batchOver = 0;
    for (int round = 0; round < rounds; ++round) {
        Run single, batch, anchor;
        qmbench::check(
            spawnAndWait({self, "--child", "single", file.string(), (folder / "cache").string()},
                         out, single),
            "our 512-pixel level");
        single.startKB = firstNumber(out);
        qmbench::check(
            spawnAndWait({self, "--child", "batch", file.string(), (folder / "cache").string()},
                         out, batch),
            "our four levels");
        batch.startKB = firstNumber(out);
        qmbench::check(spawnAndWait({"vipsthumbnail", file.string(), "--size", "512", "-o",
                                     (folder / "anchor.jpg").string()},
                                    out, anchor),
                       "vipsthumbnail");
        std::printf(
            "round %d: ours 512 %.0f ms %.0f MB, ours 4 levels %.0f ms %.0f MB, "
            "vipsthumbnail %.0f ms %.0f MB\n",
            round + 1, single.ms, megabytes(single.peakKB), batch.ms, megabytes(batch.peakKB),
            anchor.ms, megabytes(anchor.peakKB));
        singleMs.push_back(single.ms);
        batchMs.push_back(batch.ms);
        anchorMs.push_back(anchor.ms);
        singlePeak = std::max(singlePeak, single.peakKB);
        batchPeak = std::max(batchPeak, batch.peakKB);
        anchorPeak = std::max(anchorPeak, anchor.peakKB);
        singleOver = std::max(singleOver, single.peakKB - single.startKB);
        batchOver = std::max(batchOver, batch.peakKB - batch.startKB);
    }
    const double anchor = qmbench::median(anchorMs);
    qmbench::printRow("512-pixel level (median)", qmbench::median(singleMs), anchor, "<= 1.5", 0);
    qmbench::printRow("all four levels (median)", qmbench::median(batchMs), anchor, "none", 0);
    std::printf(
        "peak resident: ours 512 %.0f MB (%.0f above its start), ours 4 levels %.0f MB "
        "(%.0f above its start), vipsthumbnail %.0f MB; ratios %.2f (budget <= 1.5) "
        "and %.2f (budget none)\n",
        megabytes(singlePeak), megabytes(singleOver), megabytes(batchPeak), megabytes(batchOver),
        megabytes(anchorPeak), double(singlePeak) / double(anchorPeak),
        double(batchPeak) / double(anchorPeak));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
