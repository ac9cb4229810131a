// Header reading of 2,000 small JPEGs with Exif (warm page cache): the
// metadata reader against the same tags read through the metadata library
// alone, and the memo's answer for unchanged files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <vips/vips.h>

#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/ImageMetadataReader.hpp"
#include "platform/ImageSource.hpp"

namespace {

namespace fs = std::filesystem;

// File numbers reach 1999, which fits the four digits of the name pattern.
constexpr int fileCount = 2000;

// Builds a temporary folder of small JPEGs that share one picture but differ in their Exif values,
// and deletes it at exit. paths_ and urls_ are filled together, so the same index means the same
// file in both. Any setup call that reports failure aborts, since no benchmark could run without
// the files.
class Corpus {
public:
    Corpus() {
        // mkdtemp overwrites the XXXXXX in place, so it needs a mutable string, and it creates a
        // new folder that no earlier run has filled.
        std::string pattern = (fs::temp_directory_path() / "qm-metadata-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        if (vips_init("bench") != 0) std::abort();
        VipsImage* black = nullptr;
        VipsImage* image = nullptr;
        vips_black(&black, 320, 240, "bands", 3, nullptr);
        vips_cast(black, &image, VIPS_FORMAT_UCHAR, nullptr);
        const fs::path first = folder_ / "IMG_0000.JPG";
        if (vips_jpegsave(image, first.c_str(), nullptr) != 0) std::abort();
        g_object_unref(black);
        g_object_unref(image);
        // Done before the first ImageFactory::open below, so the metadata library is prepared when
        // the loop starts using it.
        platform::ImageSource::prepareMetadataLibrary();
        for (int i = 0; i < fileCount; ++i) {
            const fs::path path = folder_ / fmt::format("IMG_{:04}.JPG", i);
            // By the time file 1 is copied, the first file already carries its tags. Each copy
            // inherits them, and the assignments below replace every one.
            if (i > 0) fs::copy_file(first, path);
            auto file = Exiv2::ImageFactory::open(path.string());
            file->readMetadata();
            Exiv2::ExifData& exif = file->exifData();
            exif["Exif.Image.Make"] = "Halvard";
            exif["Exif.Image.Model"] = "H-7";
            // Cycles through the eight Exif orientations: i = 7 gives 8, i = 8 gives 1 again. The
            // uint16_t makes Exiv2 store a short, the type Exif uses for this tag.
            exif["Exif.Image.Orientation"] = uint16_t(1 + i % 8);
            // Days stay within 1 to 28, so they are valid in any month. For i = 1999 this gives
            // day 12 at 10:33:19.
            exif["Exif.Photo.DateTimeOriginal"] =
                fmt::format("2021:05:{:02} 10:{:02}:{:02}", 1 + i % 28, i / 60 % 60, i % 60);
            // Runs from 100 to 3200 in steps of 100; i = 33 gives 200.
            exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100 + i % 32 * 100);
            // Exif stores these values as fractions: 28/10 is f/2.8, and 1/250 below is the
            // exposure in seconds.
            exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
            exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
            exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
            exif["Exif.Photo.LensModel"] = "Halvard 50mm f/1.8";
            // Until this call the tags exist only in memory.
            file->writeMetadata();
            paths_.push_back(path);
            urls_.push_back(platform::URL::fileURL(path.string()));
        }
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const std::vector<fs::path>& paths() const { return paths_; }
    const std::vector<platform::URL>& urls() const { return urls_; }

private:
    fs::path folder_;
    std::vector<fs::path> paths_;
    std::vector<platform::URL> urls_;
};

// Created on the first call, which each benchmark makes before its loop, so building the files
// isn't timed.
const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

void BM_ReaderReadMetadata(benchmark::State& state) {
    const auto& urls = corpus().urls();
    quillmarsh::ImageMetadataReader reader;
    // This untimed pass brings the files into the page cache, so the loop doesn't measure the
    // disk.
    for (const auto& url : urls) benchmark::DoNotOptimize(reader.readMetadata(url));  // warm
    for (auto _ : state)
        for (const auto& url : urls) benchmark::DoNotOptimize(reader.readMetadata(url));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ReaderReadMetadata)->Unit(benchmark::kMillisecond);

// The reference: the same tags and the pixel size through the metadata library.
void BM_Exiv2Reference(benchmark::State& state) {
    const auto& paths = corpus().paths();
    // Corpus writes nine of these eleven tags. Exif.Image.DateTime and
    // Exif.Photo.DateTimeDigitized are absent, so their lookups end at exif.end() and add nothing.
    const char* keys[] = {"Exif.Image.Make",
                          "Exif.Image.Model",
                          "Exif.Image.Orientation",
                          "Exif.Image.DateTime",
                          "Exif.Photo.DateTimeOriginal",
                          "Exif.Photo.DateTimeDigitized",
                          "Exif.Photo.ISOSpeedRatings",
                          "Exif.Photo.FNumber",
                          "Exif.Photo.ExposureTime",
                          "Exif.Photo.FocalLength",
                          "Exif.Photo.LensModel"};
    for (auto _ : state) {
        for (const auto& path : paths) {
            auto image = Exiv2::ImageFactory::open(path.string(), false);
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            // Collects the pixel size and the text lengths in one number, so that the lookups and
            // conversions have a result DoNotOptimize can keep alive.
            long found = image->pixelWidth() + image->pixelHeight();
            for (const char* key : keys) {
                auto it = exif.findKey(Exiv2::ExifKey(key));
                if (it != exif.end()) found += static_cast<long>(it->toString().size());
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_Exiv2Reference)->Unit(benchmark::kMillisecond);

// Unchanged files: a stat and a memo lookup each.
void BM_ReaderCachedMetadataHit(benchmark::State& state) {
    const auto& urls = corpus().urls();
    quillmarsh::ImageMetadataReader reader;
    // The memo belongs to this reader, so the pass that fills it must use the same object as the
    // timed loop.
    for (const auto& url : urls) benchmark::DoNotOptimize(reader.cachedMetadata(url));
    for (auto _ : state)
        for (const auto& url : urls) benchmark::DoNotOptimize(reader.cachedMetadata(url));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_ReaderCachedMetadataHit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
