// Publishing exports beside libvips' own tools on the same file, in one run;
// each row prints ours, the anchor, the ratio and the budget.
//     - `web` export of a 24-MP JPEG without cached levels (decoded and
//       shrunk through the image library, as the develop render does for a
//       photo without settings) and with its levels (the cache's level files
//       decoded). Anchor: vipsthumbnail --size 2048 -o out.jpg[Q=85,strip].
//       Budget <= 1.5 x anchor without levels; below the anchor with them.
//     - `fullRes` export of the same file. Anchor: vips copy to
//       out.jpg[Q=95,strip] plus three vipsthumbnail calls (512, 256, 1024).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "app/publishing/PublishExporter.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quillmarsh::BitmapImage;
using quillmarsh::CacheLevel;
using quillmarsh::PublishExporter;
using quillmarsh::PublishSizeOption;

// A 6000 x 4000 photo-like picture: smooth gradients with fine texture.
void writePhoto(const fs::path& path) {
    platform::ImageThumbnail picture;
    picture.width = 6000;
    picture.height = 4000;
    picture.rgba.resize(std::size_t(picture.width) * picture.height * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* p = &picture.rgba[(std::size_t(y) * picture.width + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 255 / picture.width + (noise >> 28)) & 255);
            p[1] = static_cast<std::uint8_t>((y * 255 / picture.height + (noise >> 27)) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) / 40 + (noise >> 29)) & 255);
            p[3] = 255;
        }
    if (!platform::ImageDestination::writeJPEG(picture, path, 0.9)) std::abort();
}

std::optional<BitmapImage> decodedBitmap(const fs::path& path, int longEdge) {
    auto picture = platform::ImageSource::thumbnail(path, longEdge);
    if (!picture) return std::nullopt;
    return quillmarsh::bitmapFrom(std::move(*picture));
}

double timedExport(PublishExporter::Sources sources, const fs::path& photo, const fs::path& work,
                   PublishSizeOption size, platform::testing::TestMainLoop& loop) {
    auto exporter = PublishExporter::create(std::move(sources), work);
    bool done = false;
    const auto start = Clock::now();
    exporter->exportAll({platform::URL::fileURL(photo.string())}, size, {},
                        [&](std::vector<PublishExporter::Result> results) {
                            done = results.size() == 1 && results[0].has_value();
                        });
    loop.runUntilIdle();
    const double ms = msSince(start);
    if (!done) std::fprintf(stderr, "export failed\n");
    exporter->cleanup();
    loop.runUntilIdle();
    return ms;
}

double timedCommands(const std::vector<std::string>& commands) {
    const auto start = Clock::now();
    for (const auto& command : commands)
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return msSince(start);
}

}  // namespace

int main() {
    auto loop = platform::testing::TestMainLoop::install();
    const fs::path scratch = platform::testing::makeScratchFolder("publish-export-bench");
    const fs::path photo = scratch / "IMG_24MP.jpg";
    writePhoto(photo);
    // The cache's four levels of the photo, as files the cached path decodes.
    std::map<CacheLevel, fs::path> levels;
    for (auto [level, edge] : {std::pair{CacheLevel::tiny, 256}, std::pair{CacheLevel::small, 512},
                               std::pair{CacheLevel::medium, 1024}, std::pair{CacheLevel::large, 2048}}) {
        auto picture = platform::ImageSource::thumbnail(photo, edge);
        levels[level] = scratch / ("level" + std::to_string(edge) + ".jpg");
        if (!picture || !platform::ImageDestination::writeJPEG(*picture, levels[level], 0.9)) std::abort();
    }

    PublishExporter::Sources rendered;
    rendered.render = [](const platform::URL& url, int longEdge) { return decodedBitmap(url.path(), longEdge); };
    PublishExporter::Sources cached = rendered;
    cached.cachedLevel = [&levels](const platform::URL&, CacheLevel level) {
        return decodedBitmap(levels.at(level), 100000);
    };

    const std::string in = photo.string();
    const std::string out = (scratch / "anchor.jpg").string();
    auto thumbnail = [&](int size, double quality) {
        return "vipsthumbnail --size " + std::to_string(size) + " -o '" + out + "[Q=" +
               std::to_string(int(quality * 100)) + ",strip]' '" + in + "'";
    };
    // One warm-up of each, so the file is in the page cache for both sides.
    timedExport(rendered, photo, scratch / "work", PublishSizeOption::web, *loop);
    timedCommands({thumbnail(2048, 0.85)});

    const double anchorWeb = timedCommands({thumbnail(2048, 0.85)});
    qmbench::printRow("web export, no cached levels",
                      timedExport(rendered, photo, scratch / "work", PublishSizeOption::web, *loop),
                      anchorWeb, "<= 1.5x", 1);
    qmbench::printRow("web export, cached levels",
                      timedExport(cached, photo, scratch / "work", PublishSizeOption::web, *loop),
                      anchorWeb, "< 1x", 1);
    const double anchorFull = timedCommands({"vips copy '" + in + "' '" + out + "[Q=95,strip]'",
                                             thumbnail(512, 0.7), thumbnail(256, 0.7),
                                             thumbnail(1024, 0.95)});
    qmbench::printRow(
        "fullRes export, no cached levels",
        timedExport(rendered, photo, scratch / "work", PublishSizeOption::fullRes, *loop),
        anchorFull, "none set", 1);
    return 0;
}
