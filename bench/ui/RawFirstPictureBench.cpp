// What a grid cell of a RAW file shows first: the time from the grid's
// request of a 512-pixel picture of a RAW file without levels to the
// delivery of the file's embedded preview, which shows while the develop of
// its levels runs, and to the final level. The request goes through the
// grid's own picture requests and the program's shared image cache, one
// copy of the Debian RAW sample at a time (each a new file to the cache),
// with the main queue running on the event loop as in the program.
// Anchor in the same run: LibRaw's own thumbnail read plus the same JPEG
// decoder fitting it into 512 pixels. Goal: the embedded preview within
// 0.3 s of the request.
//
//   bench_RawFirstPictureBench [--count=N]   N copies (default 8)
#include <fmt/format.h>
#include <libraw/libraw.h>
#include <sys/time.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/grid/GridThumbnailRequests.hpp"
#include "app/grid/MGGridItem.hpp"
#include "app/grid/ui/GridEmbeddedPreview.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/qt/QtMainExecutor.hpp"
#include "platform/testing/CameraSample.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmarsh;
using Clock = std::chrono::steady_clock;

const fs::path rawSample = platform::testing::cameraRawSample;
constexpr int cellPixels = 512;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ProgramPictures final : GridThumbnailRequests::Pictures {
    std::optional<BitmapImage> embeddedPreview(const platform::URL& url, int maxPixels) override {
        return quillmarsh::embeddedPreview(url, maxPixels);
    }
    std::optional<BitmapImage> remotePlaceholder(int) override { return std::nullopt; }
    std::optional<BitmapImage> fileTypePlaceholder(const platform::URL&, int) override {
        return std::nullopt;
    }
};

// Seconds from the request to the first picture and to the final one.
struct Arrivals {
    std::optional<double> preview;
    std::optional<double> final;
};

Arrivals requestOnce(GridThumbnailRequests& requests, const fs::path& file) {
    MGGridItem item;
    item.url = platform::URL::fileURL(file.string());
    item.itemID = file.string();
    item.name = file.filename().string();
    std::mutex mutex;
    std::condition_variable changed;
    Arrivals arrivals;
    const auto start = Clock::now();
    requests.requestPicture(item, cellPixels, [&](ThumbnailStore::Delivery delivery) {
        const double at = secondsSince(start);
        std::lock_guard lock(mutex);
        if (!delivery.isFinal) {
            if (delivery.image && !arrivals.preview) arrivals.preview = at;
        } else if (!arrivals.final) {
            arrivals.final = at;
        }
        changed.notify_all();
    });
    // The answers come back through the main queue: run it while waiting.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (arrivals.final || Clock::now() > deadline) return arrivals;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// LibRaw reading the thumbnail and the same decoder fitting it into the cell.
double anchorOnce(const fs::path& file) {
    const auto start = Clock::now();
    libraw_data_t* raw = libraw_init(0);
    if (!raw) std::abort();
    if (libraw_open_file(raw, file.c_str()) != LIBRAW_SUCCESS || libraw_unpack_thumb(raw) != 0) {
        std::fprintf(stderr, "LibRaw read no thumbnail of %s\n", file.c_str());
        std::exit(1);
    }
    QByteArray data = QByteArray::fromRawData(raw->thumbnail.thumb,
                                              static_cast<qsizetype>(raw->thumbnail.tlength));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    reader.setScaledSize(size.scaled(cellPixels, cellPixels, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    libraw_close(raw);
    if (image.isNull()) std::abort();
    return secondsSince(start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int count = 8;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--count=", 8) == 0) count = std::max(1, std::atoi(argv[i] + 8));
    if (!fs::exists(rawSample)) {
        std::puts("the RAW sample is not installed (rawtran-doc)");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto executor = platform::qt::QtMainExecutor::install();
    const fs::path folder = fs::temp_directory_path() / fmt::format("qm-raw-first-{}", getpid());
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = folder / fmt::format("IMG_{:04}.CR2", i);
        fs::copy_file(rawSample, copy);
        // Dated in the past, so the cache takes each as a settled file.
        const timeval times[2] = {{1'600'000'000 + i, 0}, {1'600'000'000 + i, 0}};
        ::utimes(copy.c_str(), times);
        files.push_back(copy);
    }
    GridThumbnailRequests requests(std::make_shared<ProgramPictures>(), {});
    std::vector<double> previews, finals, anchors;
    int missing = 0;
    for (int i = 0; i < count; ++i) {
        anchors.push_back(anchorOnce(files[std::size_t(i)]));
        const Arrivals a = requestOnce(requests, files[std::size_t(i)]);
        if (a.preview)
            previews.push_back(*a.preview);
        else
            ++missing;
        if (a.final) finals.push_back(*a.final);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const double p = median(previews), anchor = median(anchors);
    fmt::print(
        "RAW first picture ({} copies, {} px): embedded preview p50 {:.3f} s max {:.3f} s "
        "({} without one), final level p50 {:.3f} s; anchor (LibRaw thumbnail + decode) p50 "
        "{:.3f} s, ratio {:.2f}; goal: preview within 0.3 s: {}\n",
        count, cellPixels, p,
        previews.empty() ? 0 : *std::max_element(previews.begin(), previews.end()), missing,
        median(finals), anchor, anchor > 0 ? p / anchor : 0,
        !previews.empty() && missing == 0 && p <= 0.3 ? "met" : "not met");
    return 0;
}
