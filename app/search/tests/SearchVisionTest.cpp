#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <exiv2/exiv2.hpp>
#include <fstream>
#include <iterator>

#include "app/cache/tests/CacheFixture.hpp"
#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchVision.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/TextRecognizer.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

TEST(SearchVisionTest, SearchTextKeepsEachWordOnceInItsFirstSpelling) {
    struct Case {
        std::vector<std::string> labels;
        std::map<std::string, std::vector<std::string>> translations;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"golden retriever", "dog"},
         {{"dog", {"cane"}}},
         "golden retriever golden retriever dog cane"},
        {{"tv", "tv stand"}, {}, "tv tv stand stand"},
        {{"Dog", "dog"}, {}, "Dog"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(SearchVision::searchText(c.labels, c.translations), c.expected);
    }
}

TEST(SearchVisionTest, AnOriginalServesOnlyWhileItShowsTheCachedFrame) {
    EXPECT_TRUE(SearchVision::aspectsAgree(1.5, 1.52));
    EXPECT_TRUE(SearchVision::aspectsAgree(1.52, 1.5));
    EXPECT_FALSE(SearchVision::aspectsAgree(1.5, 1.53));
    EXPECT_TRUE(SearchVision::aspectsAgree(0.75, 0.75));
}

TEST(SearchVisionTest, ADecodedFileIsTurnedByTheSidecarsRotation) {
    // Red then blue, left to right.
    const platform::ImageThumbnail wide{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
    const auto turned = SearchVision::turnedBy(wide, XMPOrientation(false, 1));
    EXPECT_EQ(turned.width, 1);
    EXPECT_EQ(turned.height, 2);
    EXPECT_EQ(turned.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    const auto mirrored = SearchVision::turnedBy(wide, XMPOrientation(true, 0));
    EXPECT_EQ(mirrored.rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(SearchVision::turnedBy(wide, {}).rgba, wide.rgba);
}

// A cached level turned a quarter against its photo is thrown away by the
// cache's geometry check, and the next level is looked at instead.
class SearchVisionLevelsTest : public cachetest::CacheFixture {
protected:
    void TearDown() override {
        platform::SharedInstance<MultiResolutionCache>::replace(previousCache);
        cachetest::CacheFixture::TearDown();
    }
    std::shared_ptr<MultiResolutionCache> previousCache =
        platform::SharedInstance<MultiResolutionCache>::pointer();
};

TEST_F(SearchVisionLevelsTest, ALevelTurnedAgainstItsPhotoIsPassedOver) {
    using cachetest::R;
    const auto url = photo("wide.jpg", 3000, 2000);
    std::shared_ptr<MultiResolutionCache> cache = makeCache();
    generateAll(*cache, url, {R::small, R::medium, R::large});
    platform::SharedInstance<MultiResolutionCache>::replace(cache);
    const auto turned = [&](R level, int width, int height) {
        const auto path = cache->levelURL(url, level, cache->xmpTransform(url)).path();
        platform::testing::TestImage recipe;
        recipe.width = width;
        recipe.height = height;
        platform::testing::writeTestImage(path, recipe);
        return path;
    };
    // The analysis takes the medium level first, the people pass the large one.
    const auto medium = turned(R::medium, 683, 1024);
    const auto analysed = SearchVision::analysisImage(url);
    ASSERT_TRUE(analysed);
    EXPECT_EQ(analysed->width, 2048);
    EXPECT_EQ(analysed->height, 1365);
    EXPECT_FALSE(std::filesystem::exists(medium));
    const auto large = turned(R::large, 1365, 2048);
    const auto people = SearchVision::peopleImage(url);
    ASSERT_TRUE(people);
    EXPECT_EQ(people->width, 512);
    EXPECT_EQ(people->height, 341);
    EXPECT_FALSE(std::filesystem::exists(large));
}

// Without a cache level the people pass has no picture, and an original is
// not taken for the coverage pass: its frame cannot be checked against one.
TEST_F(SearchVisionLevelsTest, WithoutACacheLevelThePeoplePassesHaveNoPicture) {
    const auto url = photo("wide.jpg", 3000, 2000);
    std::shared_ptr<MultiResolutionCache> cache = makeCache();
    platform::SharedInstance<MultiResolutionCache>::replace(cache);
    EXPECT_FALSE(SearchVision::peopleImage(url));
    EXPECT_FALSE(SearchVision::originalImage(url, 2048, {}));
    generateAll(*cache, url, {cachetest::R::large});
    EXPECT_TRUE(SearchVision::peopleImage(url));
    EXPECT_TRUE(SearchVision::originalImage(url, 2048, {}));
}

// A red JPEG of 3000 x 2000 pixels that embeds a blue preview of the size
// given (none for 0 x 0).
platform::URL photoWithPreview(const char* name, int previewWidth, int previewHeight) {
    const auto folder = platform::testing::makeScratchFolder("vision-preview");
    const auto solid = [](const std::filesystem::path& path, int width, int height,
                          std::vector<double> rgb) {
        VipsImage* black = nullptr;
        VipsImage* coloured = nullptr;
        ASSERT_EQ(vips_black(&black, width, height, "bands", 3, nullptr), 0);
        std::vector<double> one(3, 1.0);
        ASSERT_EQ(vips_linear(black, &coloured, one.data(), rgb.data(), 3, "uchar", TRUE, nullptr),
                  0);
        ASSERT_EQ(vips_image_write_to_file(coloured, path.c_str(), nullptr), 0);
        g_object_unref(coloured);
        g_object_unref(black);
    };
    const auto file = folder / name;
    solid(file, 3000, 2000, {255, 0, 0});
    if (previewWidth > 0) {
        const auto preview = folder / (std::string(name) + ".preview.jpg");
        solid(preview, previewWidth, previewHeight, {0, 0, 255});
        std::ifstream in(preview, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        auto image = Exiv2::ImageFactory::open(file.string());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                                bytes.size());
        image->setExifData(exif);
        image->writeMetadata();
    }
    return platform::URL::fileURL(file.string());
}

// Without a cache level the file's own preview is analysed when its long edge
// reaches 512 pixels; a smaller one is passed over for the file itself.
TEST(SearchVisionTest, TheFallbackTakesAPreviewOfHalfTheSizeElseTheFileDecoded) {
    struct Case {
        const char* name;
        int previewWidth;
        int previewHeight;
        int width;
        int height;
        bool blue;  // the preview, else the red picture
    };
    const Case cases[] = {
        {"large-preview.jpg", 600, 400, 600, 400, true},
        {"small-preview.jpg", 160, 120, 1024, 683, false},
        {"no-preview.jpg", 0, 0, 1024, 683, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture =
            SearchVision::fallbackImage(photoWithPreview(c.name, c.previewWidth, c.previewHeight));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_GT(picture->rgba[c.blue ? 2 : 0], 200);
        EXPECT_LT(picture->rgba[c.blue ? 0 : 2], 60);
    }
}

TEST(SearchVisionTest, ADocumentIsAnalysedOnItsFirstPageAt1024Pixels) {
    const auto file = platform::testing::makeScratchFolder("vision-pdf") / "page.pdf";
    // A 200 x 100 point page, its left half black, then a white second page.
    auto* surface = cairo_pdf_surface_create(file.c_str(), 200, 100);
    auto* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, 100, 100);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    const auto url = platform::URL::fileURL(file.string());
    EXPECT_FALSE(SearchVision::fallbackImage(url));  // nothing renders documents
    const auto picture = SearchVision::fallbackImage(url, VectorDocumentRenderer::renderPage);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::max(picture->width, picture->height), SearchVision::fallbackPixels);
    EXPECT_NEAR(picture->width, 2 * picture->height, 2);
    const auto grey = [&](int x, int y) {
        return picture->rgba[(static_cast<std::size_t>(y) * picture->width + x) * 4];
    };
    EXPECT_LT(grey(picture->width / 4, picture->height / 2), 20);
    EXPECT_GT(grey(picture->width * 3 / 4, picture->height / 2), 235);
}

TEST(SearchVisionTest, TextInAPictureIsRecognised) {
    platform::TextRecognizer recognizer;
    if (!recognizer.isAvailable()) GTEST_SKIP() << "no text models installed";
    VipsImage* text = nullptr;
    ASSERT_EQ(vips_text(&text, "TRENO PER MILANO", "dpi", 300, "font", "DejaVu Sans 16", nullptr),
              0);
    // Dark text on white with a margin, opaque, as a photo of a sign.
    VipsImage* inverted = nullptr;
    VipsImage* framed = nullptr;
    VipsImage* rgb = nullptr;
    VipsImage* rgba = nullptr;
    vips_invert(text, &inverted, nullptr);
    vips_embed(inverted, &framed, 30, 30, vips_image_get_width(inverted) + 60,
               vips_image_get_height(inverted) + 60, "extend", VIPS_EXTEND_WHITE, nullptr);
    VipsImage* bands[3] = {framed, framed, framed};
    vips_bandjoin(bands, &rgb, 3, nullptr);
    vips_bandjoin_const1(rgb, &rgba, 255, nullptr);
    std::size_t size = 0;
    auto* bytes = static_cast<std::uint8_t*>(vips_image_write_to_memory(rgba, &size));
    platform::ImageThumbnail picture{vips_image_get_width(rgba), vips_image_get_height(rgba),
                                     std::vector<std::uint8_t>(bytes, bytes + size)};
    g_free(bytes);
    for (auto* image : {text, inverted, framed, rgb, rgba}) g_object_unref(image);
    // Without the model helper the faces count 0, there is no print, the
    // text is read and the analysis is partial.
    platform::ModelRunner::Options noHelper;
    noHelper.script = platform::testing::makeScratchFolder("no-helper") / "runner.js";
    platform::ModelRunner runner(noHelper);
    platform::FaceEngine faces(runner);
    platform::PictureClassifier labels(runner);
    platform::FeaturePrinter prints(runner);
    SearchVision::Analysers analysers{recognizer, faces, labels, prints, {}};
    const auto record = SearchVision::analyze(picture, analysers);
    EXPECT_EQ(record.ocrText, "TRENO PER MILANO");
    EXPECT_FALSE(record.featurePrint);
    EXPECT_EQ(record.faceCount, 0);
    EXPECT_TRUE(record.tags.empty());
    EXPECT_TRUE(record.partial);
}

}  // namespace
}  // namespace quillmarsh
