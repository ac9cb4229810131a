// From process start to the main window's first painted frame, with and
// without a folder of 1,000 images listed in its grid, beside a bare Qt
// program (bench_ListedWindowAnchor) that opens a window listing the same
// folder (names and stat, sorted, in a list view), measured the same way.
//
// The listed window: the first frame, painted and handed to the screen, in
// which the grid holds every item of the folder it was started on (its scan
// done); without a folder, the first frame. Both programs print a line
// ("launch-mark listed-frame") right after that frame; the time from spawning
// to reading that line is the figure. Each run has fresh settings, data and
// cache folders of its own; the two programs take turns, so both see the same
// load. After the listing, the time until the cells in view have their
// pictures is given beside the image library shrinking those files to 256 px.
// The listed start is also split by the program's own step marks (main
// reached, application made, hooks, window built, services started, shown,
// folder opened, list handed to the grid, taken, first paint).
//
// Goal: the listed window within 150 ms and 2.5 x the anchor's. Beside it the
// floor: our own first frame without a folder plus the anchor's cost of
// listing the folder (its listed start less its plain one).
//
// bench_StartupBench [FOLDER]: the folder to list (default: 1,000 small JPEGs
// made here).
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ProgramRun.hpp"
#include "bench/support/BenchTiming.hpp"

namespace {

using qmbench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int imageCount = 1000;
constexpr int runs = 9;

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

struct Marks {
    double listed = -1;    // ms from spawn to the listed frame's line
    double pictures = -1;  // ms from spawn to the pictures line
    int cells = 0;         // cells in view when their pictures were shown
    bool cleanExit = true;
    // The program's own step lines before the listed frame: name, ms since
    // its start (the last of each name).
    std::map<std::string, double> steps;
    double listedAt = -1;  // the listed frame's own time, ms since its start
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `program` (on `folder`, none when empty) in its own fresh `home`,
// reads its marks until the listed frame (and, with `pictures`, the pictures
// frame, for at most 60 s), then ends it with SIGTERM.
std::optional<Marks> oneRun(const fs::path& program, const fs::path& home, const fs::path& folder,
                            bool pictures) {
    bench::prepareHome(home, false);
    int output = -1;
    const auto start = Clock::now();
    const double startSeconds =
        std::chrono::duration<double>(start.time_since_epoch()).count();
    const pid_t pid = bench::startProgram(
        program, home, folder,
        {"QUILLMARSH_LAUNCH_MARKS=1", fmt::format("QUILLMARSH_LAUNCH_START={:.6f}", startSeconds)},
        &output);
    if (pid < 0) return std::nullopt;
    Marks marks;
    std::string pending;
    bool open = true;
    while (open && millisecondsSince(start) < 60000 &&
           (marks.listed < 0 || (pictures && marks.pictures < 0))) {
        pollfd wait{output, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(output, buffer, sizeof buffer);
        if (got <= 0) {
            open = false;
            break;
        }
        const double now = millisecondsSince(start);
        pending.append(buffer, std::size_t(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.starts_with("launch-mark listed-frame") && marks.listed < 0) {
                marks.listed = now;
                if (auto at = line.find("at="); at != std::string::npos)
                    marks.listedAt = std::atof(line.c_str() + at + 3);
            }
            if (constexpr std::string_view step = "launch-mark step ";
                line.starts_with(step) && marks.listed < 0) {
                const auto space = line.rfind(' ');
                if (space > step.size())
                    marks.steps[line.substr(step.size(), space - step.size())] =
                        std::atof(line.c_str() + space + 1);
            }
            if (line.starts_with("launch-mark pictures-frame") && marks.pictures < 0) {
                marks.pictures = now;
                if (auto at = line.find("cells="); at != std::string::npos)
                    marks.cells = std::atoi(line.c_str() + at + 6);
            }
        }
    }
    // Read to the end, so that the lines written while quitting find a reader.
    kill(pid, SIGTERM);
    for (const auto quit = Clock::now(); open && millisecondsSince(quit) < 10000;) {
        pollfd wait{output, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char buffer[4096];
        open = read(output, buffer, sizeof buffer) > 0;
    }
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    marks.cleanExit = WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    if (!marks.cleanExit)
        fmt::print(stderr, "{} ended by signal {}\n", program.filename().string(),
                   WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (marks.listed < 0) return std::nullopt;
    return marks;
}

// Milliseconds for the image library to shrink these files to 256 px, every
// pixel decoded.
double shrinkAnchor(const std::vector<fs::path>& files) {
    const auto start = Clock::now();
    for (const fs::path& file : files) {
        VipsImage* image = nullptr;
        if (vips_thumbnail(file.c_str(), &image, 256, nullptr) != 0 || !image) return -1;
        double average = 0;
        vips_avg(image, &average, nullptr);
        g_object_unref(image);
    }
    return millisecondsSince(start);
}

struct Series {
    std::vector<double> ours, anchor;
    int failed = 0, crashed = 0;
};

void printSeries(const std::string& what, const Series& s, const std::string& anchorCommand) {
    const double ours = median(s.ours);
    const double anchor = median(s.anchor);
    fmt::print(
        "{}: median {:.0f} ms (best {:.0f}, {} runs); anchor `{}`: median {:.0f} ms (best "
        "{:.0f}); ratio {:.2f}{}\n",
        what, ours, s.ours.empty() ? -1.0 : *std::min_element(s.ours.begin(), s.ours.end()),
        s.ours.size(), anchorCommand, anchor,
        s.anchor.empty() ? -1.0 : *std::min_element(s.anchor.begin(), s.anchor.end()),
        anchor > 0 ? ours / anchor : 0.0,
        s.failed || s.crashed
            ? fmt::format(" ({} runs without the frame, {} ended by a crash)", s.failed, s.crashed)
            : std::string());
}

}  // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argc > 0 ? argv[0] : "bench") != 0) return 1;
    const fs::path root = fs::temp_directory_path() / fmt::format("qm-bench-start-{}", getpid());
    fs::path folder = root / "Photos";
    if (argc > 1) {
        folder = fs::absolute(argv[1]);
    } else if (!makeFolder(folder)) {
        fmt::print(stderr, "could not make the image folder\n");
        return 1;
    }
    std::size_t listed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) listed += entry.is_regular_file();

    const std::string anchorPlain = QM_ANCHOR_PATH;
    const std::string anchorListed = anchorPlain + " " + folder.string();
    Series plain, withFolder;
    std::vector<double> picturesBeyond;
    int cells = 0;
    // Where the listed start's time goes, from the program's step lines.
    struct Phase {
        const char* what;
        const char* from;
        const char* to;  // nullptr: the listed frame
        std::vector<double> ms;
    };
    std::vector<Phase> phases{
        {"to main (the program and its libraries loaded)", nullptr, "main", {}},
        {"main to the application made", "main", "application", {}},
        {"application to the hooks installed", "application", "hooks", {}},
        {"hooks to the window built", "hooks", "window", {}},
        {"window built to the services started", "window", "launch-services", {}},
        {"services started to shown", "launch-services", "shown", {}},
        {"shown to the folder opened", "shown", "open-request-done", {}},
        {"folder opened to the grid's list (scan and hand-over)",
         "open-request-done",
         "grid-items",
         {}},
        {"the grid taking the list", "grid-items", "grid-items-set", {}},
        {"list taken to the listed frame (first paint)", "grid-items-set", nullptr, {}},
    };
    for (int run = 0; run < runs; ++run) {
        const fs::path home = root / fmt::format("run-{}", run);
        auto measure = [&](Series& series, bool ours, const fs::path& on, bool pictures) {
            auto marks = oneRun(ours ? QM_APP_PATH : QM_ANCHOR_PATH, home, on, pictures);
            if (!marks) {
                ++series.failed;
                return marks;
            }
            if (!marks->cleanExit) ++series.crashed;
            (ours ? series.ours : series.anchor).push_back(marks->listed);
            return marks;
        };
        measure(plain, false, {}, false);
        measure(plain, true, {}, false);
        measure(withFolder, false, folder, false);
        auto marks = measure(withFolder, true, folder, true);
        if (marks && marks->pictures > 0) {
            picturesBeyond.push_back(marks->pictures - marks->listed);
            cells = marks->cells;
        }
        for (Phase& phase : phases) {
            if (!marks) break;
            const auto from = phase.from ? marks->steps.find(phase.from) : marks->steps.end();
            const auto to = phase.to ? marks->steps.find(phase.to) : marks->steps.end();
            const double start = phase.from ? (from == marks->steps.end() ? -1 : from->second) : 0;
            const double end =
                phase.to ? (to == marks->steps.end() ? -1 : to->second) : marks->listedAt;
            if (start >= 0 && end >= start) phase.ms.push_back(end - start);
        }
        fmt::print("run {}: plain {:.0f} / anchor {:.0f} ms; {} items {:.0f} / anchor {:.0f} ms\n",
                   run, plain.ours.empty() ? -1.0 : plain.ours.back(),
                   plain.anchor.empty() ? -1.0 : plain.anchor.back(), listed,
                   withFolder.ours.empty() ? -1.0 : withFolder.ours.back(),
                   withFolder.anchor.empty() ? -1.0 : withFolder.anchor.back());
    }
    printSeries("start to the first frame, no folder", plain, anchorPlain);
    printSeries(fmt::format("start to the window with {} items listed", listed), withFolder,
                anchorListed);
    // What the listed start cannot go below as the window is built: its own
    // first frame without a folder, plus what listing the folder costs the
    // anchor.
    if (!plain.ours.empty() && !plain.anchor.empty() && !withFolder.anchor.empty()) {
        const double listing = median(withFolder.anchor) - median(plain.anchor);
        const double least = median(plain.ours) + listing;
        fmt::print(
            "  floor: our first frame without a folder {:.0f} ms + the anchor's listing {:.0f} ms "
            "= {:.0f} ms, {:.2f} x the anchor\n",
            median(plain.ours), listing, least, least / median(withFolder.anchor));
    }
    fmt::print("  where our listed start goes (medians of its own step marks, ms):");
    for (const Phase& phase : phases) fmt::print(" {} {:.0f};", phase.what, median(phase.ms));
    fmt::print("\n");

    // The cells in view are the first in name order, the grid's order on a
    // fresh start.
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    names.resize(std::min(names.size(), std::size_t(std::max(cells, 0))));
    const double shrink = names.empty() ? -1 : shrinkAnchor(names);
    if (!picturesBeyond.empty() && shrink > 0) {
        const double beyond = median(picturesBeyond);
        fmt::print(
            "pictures of the {} cells in view, after the listing: median {:.0f} ms; anchor "
            "(vips_thumbnail of those {} files to 256 px, one after another): {:.0f} ms; ratio "
            "{:.2f}\n",
            cells, beyond, names.size(), shrink, beyond / shrink);
    } else {
        fmt::print("pictures of the cells in view: not shown within 60 s\n");
    }
    fs::remove_all(root);
    const double ours = median(withFolder.ours);
    const double anchor = median(withFolder.anchor);
    fmt::print("goal (listed window within 150 ms and 2.5 x the anchor): {}\n",
               ours > 0 && ours <= 150 && anchor > 0 && ours <= 2.5 * anchor ? "met" : "not met");
    return plain.ours.empty() || withFolder.ours.empty() ? 1 : 0;
}
