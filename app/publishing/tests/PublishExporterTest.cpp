/*
 * Exports photos through PublishExporter into a scratch folder and measures the JPEG files that
 * come out. ExporterFakes stands in for the photo library: it answers with scripted cache levels,
 * renders and sizes, and notes the renders asked for. The fixture's run() makes a new exporter,
 * starts one export and drives the test main loop until the result callback has fired, so a test
 * can read the results on the next line. The cleanup tests drive the exporter themselves, because
 * they need work in progress or a folder already gone. Downscaling is checked last, as a plain
 * function on pixels.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <latch>
#include <map>

#include "app/log/tests/LogCapture.hpp"
#include "app/publishing/PublishExporter.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::BitmapImage;
using quillmarsh::CacheLevel;
using quillmarsh::PublishError;
using quillmarsh::PublishExporter;
using quillmarsh::PublishExportError;
using quillmarsh::PublishSizeOption;
using platform::URL;

// A flat picture at four bytes a pixel, each byte 200. The cast widens the product to size_t
// before it is multiplied: 3000 by 2000 needs 24,000,000 bytes.
BitmapImage exporterPicture(int width, int height) {
    return {width, height,
            std::make_shared<const std::vector<std::uint8_t>>(std::size_t(width) * height * 4, 200)};
}

// Keeps two failures apart in a size comparison: {0, 0} means no URL was given, {-1, -1} means
// there is a URL but no size can be read from its file.
std::pair<int, int> exporterFileSize(const std::optional<URL>& url) {
    if (!url) return {0, 0};
    auto size = platform::ImageSource::pixelSize(url->path());
    return size ? std::pair{size->width, size->height} : std::pair{-1, -1};
}

// Scripted cache levels and renders, counting the renders.
struct ExporterFakes {
    // Shared by all photos, since the lookup ignores the URL. Empty means no level is cached.
    std::map<CacheLevel, BitmapImage> levels;
    std::map<std::string, BitmapImage> renders;  // by file name; missing: undecodable
    std::pair<std::int64_t, std::int64_t> oriented{0, 0};
    // File name and requested long edge in call order, failed renders included.
    std::vector<std::pair<std::string, int>> renderCalls;
    // Runs inside the render, after the call is noted and before the picture is looked up, so a
    // test can cancel or block at that exact point.
    std::function<void(const URL&)> onRender;

    // The lambdas keep a pointer to this object, so it must outlive the exporter. Assigning fresh
    // contents to it is fine, as its address stays the same.
    PublishExporter::Sources sources() {
        PublishExporter::Sources s;
        s.cachedLevel = [this](const URL&, CacheLevel level) -> std::optional<BitmapImage> {
            const auto it = levels.find(level);
            return it == levels.end() ? std::nullopt : std::optional(it->second);
        };
        s.render = [this](const URL& url, int longEdge) -> std::optional<BitmapImage> {
            renderCalls.emplace_back(url.lastPathComponent(), longEdge);
            if (onRender) onRender(url);
            const auto it = renders.find(url.lastPathComponent());
            return it == renders.end() ? std::nullopt : std::optional(it->second);
        };
        s.orientedSize = [this](const URL&) { return oriented; };
        return s;
    }
};

class PublishExporterTest : public ::testing::Test {
protected:
    // Replaces the exporter of an earlier run. The callbacks write to locals by reference, so the
    // loop has to go idle before this returns. A missing answer fails the test and gives back an
    // empty list.
    std::vector<PublishExporter::Result> run(PublishSizeOption size, std::vector<URL> urls,
                                             std::vector<std::string>* progress = nullptr) {
        exporter = PublishExporter::create(fakes.sources(), scratch / "work");
        std::optional<std::vector<PublishExporter::Result>> results;
        exporter->exportAll(
            std::move(urls), size,
            [progress](std::size_t index, const PublishExporter::ItemProgress& item) {
                // The messages read "0 started" or "0 finished", with the photo's position in the
                // list first.
                if (progress)
                    progress->push_back(std::to_string(index) + (item.finished ? " finished" : " started"));
            },
            [&](std::vector<PublishExporter::Result> r) { results = std::move(r); });
        time.runUntilIdle();
        EXPECT_TRUE(results.has_value());
        return results.value_or(std::vector<PublishExporter::Result>{});
    }
    // Writes a real 64 by 48 JPEG, for exports that read the source file itself and not a render.
    URL photoFile(const std::string& name) {
        platform::ImageThumbnail pixels{64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 90)};
        const auto path = scratch / name;
        EXPECT_TRUE(platform::ImageDestination::writeJPEG(pixels, path, 0.9));
        return URL::fileURL(path.string());
    }

    // Declared first, so it is destroyed last, after the exporter. The exporter in turn goes
    // before the fakes its sources point to.
    platform::testing::TestTimeScope time;
    std::filesystem::path scratch = platform::testing::makeScratchFolder("exporter");
    ExporterFakes fakes;
    std::shared_ptr<PublishExporter> exporter;
};

// Renditions follow the main picture's proportions, rounded: 300 by 200 at 256 gives 170.67, so
// 171. None is larger than the main picture, which is why the 300-wide one gets a 300-wide
// thumbnail. The 1024 and 2048 copies appear only when the main picture is larger than that: 1500
// by 1000 has a 1024 copy but no 2048 one, and a 2048-wide web picture has no 2048 copy of itself.
TEST_F(PublishExporterTest, RenditionsBySizeAndCachedLevels) {
    const std::map<CacheLevel, BitmapImage> allLevels = {
        {CacheLevel::tiny, exporterPicture(256, 171)},
        {CacheLevel::small, exporterPicture(512, 341)},
        {CacheLevel::medium, exporterPicture(1024, 683)},
        {CacheLevel::large, exporterPicture(2048, 1365)},
    };
    using Size = std::pair<int, int>;
    const Size none{0, 0};
    const struct {
        const char* name;
        PublishSizeOption size;
        bool cached;
        std::optional<BitmapImage> render;
        // Expected pixel sizes of the written files; none stands for a URL that must be absent.
        Size main, thumb, thumb256, image1024, image2048;
        // Web size asks for a long edge of 2048 and full size for 100000. Full size renders even
        // when the levels are cached, while web size with cached levels renders nothing.
        std::vector<std::pair<std::string, int>> renders;
    } cases[] = {
        {"cached web", PublishSizeOption::web, true, std::nullopt, {2048, 1365}, {512, 341},
         {256, 171}, {1024, 683}, none, {}},
        {"rendered web", PublishSizeOption::web, false, exporterPicture(800, 600), {800, 600},
         {512, 384}, {256, 192}, none, none, {{"IMG_1.CR3", 2048}}},
        {"small web", PublishSizeOption::web, false, exporterPicture(300, 200), {300, 200},
         {300, 200}, {256, 171}, none, none, {{"IMG_1.CR3", 2048}}},
        {"full size", PublishSizeOption::fullRes, false, exporterPicture(1500, 1000), {1500, 1000},
         {512, 341}, {256, 171}, {1024, 683}, none, {{"IMG_1.CR3", 100000}}},
        {"full size over cached levels", PublishSizeOption::fullRes, true,
         exporterPicture(3000, 2000), {3000, 2000}, {512, 341}, {256, 171}, {1024, 683},
         {2048, 1365}, {{"IMG_1.CR3", 100000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Also empties renderCalls, which is compared with this case's list alone.
        fakes = {};
        if (c.cached) fakes.levels = allLevels;
        // Without an entry a render fails, so the cached case can succeed only from the levels.
        if (c.render) fakes.renders["IMG_1.CR3"] = *c.render;
        // No such file is written: with these sizes the pixels come from the fakes, and only the
        // name is used.
        const auto results = run(c.size, {URL::fileURL((scratch / "IMG_1.CR3").string())});
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]) << results[0].error().description();
        const auto& out = *results[0];
        EXPECT_EQ(out.filename, "IMG_1.jpg");
        EXPECT_EQ(out.fileURL.lastPathComponent(), "IMG_1.jpg");
        EXPECT_EQ(exporterFileSize(out.fileURL), c.main);
        EXPECT_EQ((std::pair{out.width, out.height}), c.main);
        EXPECT_EQ(exporterFileSize(out.thumbURL), c.thumb);
        EXPECT_EQ(exporterFileSize(out.thumb256URL), c.thumb256);
        EXPECT_EQ(exporterFileSize(out.image1024URL), c.image1024);
        EXPECT_EQ(exporterFileSize(out.image2048URL), c.image2048);
        EXPECT_EQ(out.byteSize, static_cast<std::int64_t>(std::filesystem::file_size(out.fileURL.path())));
        EXPECT_EQ(fakes.renderCalls, c.renders);
        // The removal is queued, so the loop runs before the next case replaces the exporter.
        exporter->cleanup();
        time.runUntilIdle();
    }
}

// The source's name equals that of the thumbnail rendition, so a careless path would overwrite one
// with the other. Three different sizes show where each value comes from: the file is 64 by 48,
// the render 512 by 341, and the reported size is the 4000 by 6000 of orientedSize.
TEST_F(PublishExporterTest, OriginalsAreCopiedWithTheirOrientedSize) {
    const URL source = photoFile("thumb.jpg");  // named like a rendition
    fakes.oriented = {4000, 6000};
    fakes.renders["thumb.jpg"] = exporterPicture(512, 341);
    auto results = run(PublishSizeOption::original, {source});
    ASSERT_TRUE(results[0]) << results[0].error().description();
    auto out = *results[0];
    EXPECT_EQ(out.filename, "thumb.jpg");
    const auto copied = platform::FileSystem::readFile(out.fileURL.path());
    const auto original = platform::FileSystem::readFile(source.path());
    ASSERT_TRUE(copied && original);
    EXPECT_EQ(*copied, *original);
    EXPECT_NE(out.fileURL, out.thumbURL);
    EXPECT_EQ(exporterFileSize(out.thumbURL), (std::pair{512, 341}));
    // Half of 341 is 170.5, which rounds up to 171.
    EXPECT_EQ(exporterFileSize(out.thumb256URL), (std::pair{256, 171}));
    EXPECT_FALSE(out.image1024URL || out.image2048URL);  // never rendered for originals
    EXPECT_EQ((std::pair{out.width, out.height}), (std::pair{4000, 6000}));
    EXPECT_EQ(out.byteSize, static_cast<std::int64_t>(std::filesystem::file_size(source.path())));

    // Second run with cached levels. The tiny level is left out, yet nothing may be rendered for
    // it.
    fakes.renderCalls.clear();
    fakes.levels = {{CacheLevel::small, exporterPicture(512, 300)},
                    {CacheLevel::medium, exporterPicture(1024, 600)},
                    {CacheLevel::large, exporterPicture(2048, 1200)}};
    results = run(PublishSizeOption::original, {source});
    ASSERT_TRUE(results[0]);
    out = *results[0];
    EXPECT_TRUE(fakes.renderCalls.empty());
    // The heights 600 and 1200 match the cached levels and not the proportions of the scripted
    // render, which would give 682 and 1364.
    EXPECT_EQ(exporterFileSize(out.image1024URL), (std::pair{1024, 600}));
    EXPECT_EQ(exporterFileSize(out.image2048URL), (std::pair{2048, 1200}));

    // A rendition keeps the pixels' colour profile and nothing else.
    auto rendition = platform::ImageSource::open(out.thumbURL.path());
    ASSERT_TRUE(rendition);
    EXPECT_FALSE(rendition->hasMetadata());
    auto properties = platform::ImageSourceProperties::read(out.thumbURL.path());
    ASSERT_TRUE(properties);
    EXPECT_TRUE(properties->profileName.has_value());
}

// The result list keeps one entry per photo in the order given, whether it succeeded, failed or
// was cancelled.
TEST_F(PublishExporterTest, FailuresStayPerPhotoAndCancelSkipsTheRest) {
    fakes.renders["a.jpg"] = exporterPicture(100, 80);
    fakes.renders["c.jpg"] = exporterPicture(100, 80);
    std::vector<std::string> progress;
    auto results = run(PublishSizeOption::web,
                       {URL::fileURL("/p/a.jpg"), URL::fileURL("/p/broken.jpg"), URL::fileURL("/p/c.jpg")},
                       &progress);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0] && results[2]);
    ASSERT_FALSE(results[1]);
    // No render is scripted for this name. The photo still reports "finished", so progress alone
    // does not tell success.
    EXPECT_EQ(results[1].error().description(), "“broken.jpg” couldn't be rendered.");
    EXPECT_EQ(progress, (std::vector<std::string>{"0 started", "0 finished", "1 started",
                                                  "1 finished", "2 started", "2 finished"}));

    // Cancelled while the second of five renders: it finishes, the rest are skipped.
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"})
        fakes.renders[name] = exporterPicture(40, 30);
    // Cancels from inside the render. run() has stored the new exporter by then, so the call
    // reaches the one at work.
    fakes.onRender = [this](const URL& url) {
        if (url.lastPathComponent() == "2.jpg") exporter->cancel();
    };
    progress.clear();
    std::vector<URL> five;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"})
        five.push_back(URL::fileURL(std::string("/p/") + name));
    results = run(PublishSizeOption::web, five, &progress);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0] && results[1]);
    // Skipped photos have a result but no progress messages, not even "started".
    for (int i = 2; i < 5; ++i) {
        ASSERT_FALSE(results[i]);
        EXPECT_EQ(results[i].error().kind, PublishError::Kind::cancelled);
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"0 started", "0 finished", "1 started", "1 finished"}));

    // An empty list still calls the completion, or run() would fail here.
    EXPECT_TRUE(run(PublishSizeOption::web, {}, &progress).empty());
}

// Two exports are queued and cleanup is called while the first is held in its render, which makes
// the order certain without any timing.
TEST_F(PublishExporterTest, CleanupRemovesThePrivateFolderAfterQueuedExports) {
    fakes.renders["a.jpg"] = exporterPicture(40, 30);
    fakes.renders["b.jpg"] = exporterPicture(40, 30);
    exporter = PublishExporter::create(fakes.sources(), scratch / "private");
    struct stat parent{};
    ASSERT_EQ(::stat((scratch / "private").c_str(), &parent), 0);
    // The mask drops the file type bits, leaving read, write and search for the owner alone.
    EXPECT_EQ(parent.st_mode & 0777, 0700u);
    EXPECT_TRUE(exporter->workDir().filename().string().starts_with("publish-"));
    EXPECT_TRUE(std::filesystem::is_directory(exporter->workDir()));

    // The exporter is busy rendering "b.jpg" while "a.jpg" waits behind it.
    std::latch rendering(1), release(1);
    fakes.onRender = [&](const URL& url) {
        if (url.lastPathComponent() != "b.jpg") return;
        rendering.count_down();
        release.wait();
    };
    std::optional<std::vector<PublishExporter::Result>> begun, results;
    // The progress callback is left empty, which the exporter has to accept.
    exporter->exportAll({URL::fileURL("/p/b.jpg")}, PublishSizeOption::web, {},
                        [&](auto r) { begun = std::move(r); });
    // Waits until the render has begun. Otherwise cleanup could come first and cancel "b.jpg" too.
    rendering.wait();
    exporter->exportAll({URL::fileURL("/p/a.jpg")}, PublishSizeOption::web, {},
                        [&](auto r) { results = std::move(r); });
    // Must return while the render is still blocked: release is counted down only afterwards, so a
    // cleanup that waited would hang the test. The second call has to be harmless.
    exporter->cleanup();
    exporter->cleanup();
    release.count_down();
    time.runUntilIdle();
    ASSERT_TRUE(begun && results);
    // Cleaning up lets what had begun finish and cancels what had not; the
    // folder goes after both.
    EXPECT_TRUE((*begun)[0]);
    ASSERT_FALSE((*results)[0]);
    EXPECT_EQ((*results)[0].error().kind, PublishError::Kind::cancelled);
    EXPECT_FALSE(std::filesystem::exists(exporter->workDir()));
}

// A work folder that cannot be removed, here one that is gone already, is
// named in the log.
TEST_F(PublishExporterTest, AFailedCleanupIsLogged) {
    exporter = PublishExporter::create(fakes.sources(), scratch / "work");
    std::filesystem::remove_all(exporter->workDir());
    // Captures from here on, just before the cleanup that fails.
    quillmarsh::testing::LogCapture log;
    exporter->cleanup();
    time.runUntilIdle();
    // The folder's name must be in the line; the reason after the dash is left open.
    EXPECT_NE(log.text().find("PUBLISH EXPORT: cleanup of " +
                              exporter->workDir().filename().string() + " — "),
              std::string::npos)
        << log.text();
}

// 1000 by 1 at 256 gives a height of 0.256, which is held at 1 so that the picture keeps a row. A
// picture already within the limit gives no result instead of a copy.
TEST(PublishExporterValues, Downscaling) {
    const platform::ImageThumbnail line{1000, 1, std::vector<std::uint8_t>(4000, 7)};
    const auto scaled = PublishExporter::downscaled(line, 256);
    ASSERT_TRUE(scaled);
    EXPECT_EQ((std::pair{scaled->width, scaled->height}), (std::pair{256, 1}));
    const platform::ImageThumbnail square{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 7)};
    EXPECT_FALSE(PublishExporter::downscaled(square, 256));
}

}  // namespace
