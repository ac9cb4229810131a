// Indexing a folder of photos in the background while the grid scrolls: one
// indexing thread takes the photos one at a time as the indexer's pump does
// (the picture decoded to 1024 px, the Vision analysis, the faces with their
// descriptors through the model helper), while the main thread builds the
// frames of a scrolling 2560 x 1440 grid (about 60 cells), one per 16.7 ms.
// Reported: the indexing time per photo and in all; the CPU of our process
// and of the model helper over the indexing, as cores and as a share of the
// machine; the grid's frame times while indexing. Anchors in the same run:
// the same models run directly by a bare Node.js script on the first photos'
// pixels (bench/models/anchor.js, four threads), and the same scroll with no
// indexing.
// Usage: bench_ModelIndexingBench [FOLDER_OF_JPEGS] [COUNT] [HELPER_NICENESS]
// (default: the test photographs of platform/tests/photos, 1000, the
// runner's own)
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/grid/tests/GridTestSupport.hpp"
#include "app/search/SearchVision.hpp"
#include "bench/GridBenchView.hpp"
#include "bench/models/ModelBenchSupport.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/Processors.hpp"
#include "platform/SensitivityAnalyzer.hpp"
#include "platform/TextRecognizer.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int anchorPictures = 60;  // the anchor's pixels are written to disk
constexpr auto framePeriod = std::chrono::microseconds(16'667);

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// User plus system CPU seconds of a process (all its threads).
double cpuSeconds(int pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Frames {
    std::vector<double> ms;    // building each frame
    std::vector<double> wake;  // from the frame's due time to its start
    void report(const char* name) const {
        if (ms.empty()) return;
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / sorted.size();
        const auto at = [&](double q) {
            return sorted[std::min(sorted.size() - 1, std::size_t(q * sorted.size()))];
        };
        fmt::print(
            "  {:34} {:6} frames   mean {:6.3f} ms   median {:6.3f}   p99 {:6.3f}   max {:6.3f}   "
            "late (>16.7 ms) {}\n",
            name, sorted.size(), mean, at(0.5), at(0.99), sorted.back(),
            std::count_if(sorted.begin(), sorted.end(), [](double f) { return f > 16.667; }));
        auto wakes = wake;
        std::sort(wakes.begin(), wakes.end());
        fmt::print(
            "  {:34} {:6} frames   wake-up delay median {:6.3f} ms   p99 {:6.3f}   max {:6.3f}\n",
            "", wakes.size(), wakes[wakes.size() / 2],
            wakes[std::min(wakes.size() - 1, std::size_t(0.99 * wakes.size()))], wakes.back());
    }
};

// Builds one grid frame per period until `keepGoing` says stop.
template <class KeepGoing>
Frames scroll(quillmarsh::bench::ScrollingGridView& view, KeepGoing keepGoing) {
    quillmarsh::testing::FixedFonts fonts;
    Frames frames;
    auto next = Clock::now();
    while (keepGoing(frames.ms.size())) {
        const auto start = Clock::now();
        frames.wake.push_back(std::chrono::duration<double, std::milli>(start - next).count());
        view.scrollOn();
        const auto frame = view.grid.buildFrame(fonts);
        frames.ms.push_back(since(start) * 1000);
        if (frame.ops.empty()) fmt::print("  an empty frame\n");
        next += framePeriod;
        std::this_thread::sleep_until(next);
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path source =
        argc > 1 ? fs::path(argv[1]) : fs::path(QM_SOURCE_DIR) / "platform/tests/photos";
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 1000;
    if (!platform::prepareImageLibrary()) return 1;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".jpg" || entry.path().extension() == ".JPG")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    if (files.size() > count) files.resize(count);
    if (files.empty()) return 1;

    const fs::path scratch =
        fs::temp_directory_path() / fmt::format("qm-bench-indexing-{}", getpid());
    auto options = quillmarsh::bench::benchRunnerOptions(scratch, 4);
    if (!options) return 1;
    if (argc > 3) options->niceness = std::stoi(argv[3]);
    fmt::print("model helper niceness: +{}\n", options->niceness);
    platform::ModelRunner runner(*options);
    platform::FaceEngine faces(runner);
    platform::PictureClassifier labels(runner);
    platform::FeaturePrinter prints(runner);
    platform::TextRecognizer text;
    quillmarsh::SearchVision::Analysers analysers{text, faces, labels, prints, {}};

    // The anchor's pixels, scaled as the engines send them, and a warm helper.
    for (std::size_t i = 0; i < files.size() && i < anchorPictures; ++i) {
        auto picture = platform::ImageSource::thumbnail(files[i], 1024);
        if (!picture) continue;
        quillmarsh::bench::writeAnchorPixels(scratch / "pixels", i, *picture);
        if (i == 0) {
            quillmarsh::SearchVision::analyze(*picture, analysers);
            faces.detect(*picture);
        }
    }

    quillmarsh::bench::ScrollingGridView view(5000, 5000);
    const std::size_t restFrames = 600;
    const Frames atRest = scroll(view, [&](std::size_t n) { return n < restFrames; });

    // The indexing thread, the grid scrolling on the main thread meanwhile.
    std::atomic<bool> indexing = true;
    std::atomic<int> failed = 0;
    double decoding = 0, analysing = 0, facing = 0;  // the indexing thread's, read after the join
    const int helper = runner.helperPid();
    const double ourCPU0 = cpuSeconds(getpid()), helperCPU0 = cpuSeconds(helper);
    const auto started = Clock::now();
    std::thread indexer([&] {
        for (const auto& file : files) {
            auto step = Clock::now();
            auto picture = platform::ImageSource::thumbnail(file, 1024);
            decoding += since(step);
            if (!picture) {
                ++failed;
                continue;
            }
            step = Clock::now();
            quillmarsh::SearchVision::analyze(*picture, analysers);
            analysing += since(step);
            step = Clock::now();
            if (!faces.detect(*picture)) ++failed;
            facing += since(step);
        }
        indexing = false;
    });
    const Frames whileIndexing = scroll(view, [&](std::size_t) { return indexing.load(); });
    indexer.join();
    const double wall = since(started);
    const double ourCPU = cpuSeconds(getpid()) - ourCPU0;
    const double helperCPU = runner.helperPid() == helper ? cpuSeconds(helper) - helperCPU0 : -1;

    const auto command =
        fmt::format("node {} {} {} 4 1", quillmarsh::bench::modelAnchorScript.string(),
                    quillmarsh::bench::modelRunnerFolder.string(), (scratch / "pixels").string());
    auto anchor = quillmarsh::bench::runModelAnchor(command);
    const double anchorPerPhoto = anchor["faces"] + anchor["objects"] + anchor["content"];
    const unsigned cores = platform::usableProcessors();

    fmt::print("{} photos of {} indexed in the background ({} failed), {} cores\n", files.size(),
               source.string(), failed.load(), cores);
    fmt::print(
        "  indexing: {:.1f} s in all, {:.0f} ms/photo   anchor {:.0f} ms/photo (faces {:.0f} + "
        "labels {:.0f} + "
        "content {:.0f}, {} photos)   ratio {:.2f}\n",
        wall, wall * 1000 / files.size(), anchorPerPhoto, anchor["faces"], anchor["objects"],
        anchor["content"], std::min<std::size_t>(files.size(), anchorPictures),
        anchorPerPhoto > 0 ? wall * 1000 / files.size() / anchorPerPhoto : 0.0);
    fmt::print(
        "  of which per photo: decoding to 1024 px {:.0f} ms, Vision analysis (labels, text, "
        "print, boxes) {:.0f} ms, "
        "faces with descriptors {:.0f} ms\n",
        decoding * 1000 / files.size(), analysing * 1000 / files.size(),
        facing * 1000 / files.size());
    fmt::print("  anchor: {}\n", command);
    fmt::print(
        "  CPU while indexing: our process {:.2f} cores, model helper {:.2f} cores, together "
        "{:.1f}% of the machine\n",
        ourCPU / wall, helperCPU / wall, (ourCPU + helperCPU) / wall / cores * 100);
    atRest.report("grid frames, no indexing (anchor)");
    whileIndexing.report("grid frames while indexing");
    std::error_code error;
    fs::remove_all(scratch, error);
    return 0;
}
