/*
 * Checks the conversion of photos and vector documents from end to end: real files go in, and the
 * written files are read back with general image, metadata and PDF libraries. The fixture plays
 * the browser, the presenter and the developing cache. Its convert helper builds a run from the
 * current browser state, performs it and then drains the main loop, so the recorded progress and
 * alerts can be read at once. Other tests look at what comes before a run: sorting the selection,
 * the dialog's remembered choices, and which formats are offered.
 */
#include <cairo-pdf.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poppler.h>
#include <vips/vips.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/FileCommandsDefaults.hpp"
#include "app/filecommands/ImageConvertService.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/ImageSource.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Writes a flat grey photo in the format that the path's extension names. Orientation 6 means the
// picture must be turned a quarter clockwise for viewing, so a 64 × 40 file shows as 40 × 64. A
// failed ASSERT in here ends this helper only, not the calling test.
void writePhoto(const fs::path& path, int width, int height, bool withExif) {
    ASSERT_TRUE(platform::prepareImageLibrary());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 90);
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       3, VIPS_FORMAT_UCHAR);
    if (withExif) {
        vips_image_set_string(image, "exif-ifd0-Make", "Brand");
        vips_image_set_int(image, "orientation", 6);
    }
    ASSERT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
}

// A photo whose left half is dark and right half light.
void writeHalves(const fs::path& path, int width, int height) {
    ASSERT_TRUE(platform::prepareImageLibrary());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // The three channels get the same value, 40 left of the middle and 200 from there on, so the
    // mean is about 120 and a crop to the right half shows plainly in it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = x < width / 2 ? 40 : 200;
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       3, VIPS_FORMAT_UCHAR);
    ASSERT_EQ(vips_image_write_to_file(image, path.c_str(), "Q", 95, nullptr), 0)
        << vips_error_buffer();
    g_object_unref(image);
}

// The default, 0 × 0 with a mean of -1, stands for a file that could not be read, so later size
// comparisons fail instead of crashing.
struct Picture {
    int width = 0;
    int height = 0;
    double mean = -1;  // of the colour bands, 0 to 255
};

Picture pictureOf(const fs::path& path) {
    Picture picture;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) return picture;
    picture.width = vips_image_get_width(image);
    picture.height = vips_image_get_height(image);
    VipsImage* colour = nullptr;
    // Takes at most the first three bands, which leaves out the alpha of an RGBA file; a one-band
    // grey file gives its one band.
    if (vips_extract_band(image, &colour, 0, "n", std::min(3, vips_image_get_bands(image)),
                          nullptr) == 0) {
        vips_avg(colour, &picture.mean, nullptr);
        g_object_unref(colour);
    }
    g_object_unref(image);
    return picture;
}

Picture pictureOf(const BitmapImage& bitmap) {
    Picture picture{bitmap.width, bitmap.height, 0};
    double sum = 0;
    // Pixels are four bytes each with alpha last, so indexes 3, 7, 11 and so on are skipped. The
    // sum therefore covers three bytes a pixel, which the division below relies on.
    for (std::size_t i = 0; i < bitmap.pixels->size(); ++i)
        if (i % 4 != 3) sum += (*bitmap.pixels)[i];
    picture.mean = sum / (static_cast<double>(bitmap.width) * bitmap.height * 3);
    return picture;
}

// Returns -1 when the document cannot be opened, which no expected page count equals. Poppler
// takes a URI, and GLib makes one only from an absolute path.
int pdfPages(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!document) return -1;
    const int pages = poppler_document_get_n_pages(document);
    g_object_unref(document);
    return pages;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

class ImageConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("convert");
        FolderCommandScope::setBrowserStateProvider([this] { return state; });
        state.currentDirectory = URL::fileURL(folder.string());
        // Packs both numbers into one: 2 of 2 is kept as 202. This stays readable as long as
        // totals are below 100.
        presenter.progress = [this](int done, int total) {
            progress.push_back(done * 100 + total);
        };
        presenter.dismissProgress = [this] { ++dismissed; };
        presenter.showResult = [this](const ConvertResultAlert& a, const std::vector<URL>&) {
            alerts.push_back(a);
        };
    }
    void TearDown() override {
        FolderCommandScope::setBrowserStateProvider({});
        // The defaults outlive a test, so what the dialog test stores is removed here, even after
        // a failed test.
        for (const auto& key :
             {FileCommandsDefaults::convertFormat.key(), FileCommandsDefaults::convertQuality.key(),
              FileCommandsDefaults::convertLongEdge.key(),
              FileCommandsDefaults::convertKeepMetadata.key()})
            platform::UserDefaults::standard().removeObject(key);
    }
    URL at(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // Picks the format from what can be written here. A format that is not offered fails the test
    // and gives an empty destination, as a value has to be returned.
    ConvertDestination destination(platform::ConvertedFormat format) const {
        for (const auto& d : ImageConvertService::writableDestinations())
            if (d.format == format) return d;
        ADD_FAILURE() << "not writable";
        return {};
    }
    // A longEdge of 0 keeps the full size, and no into folder means next to the originals. The
    // scope is taken from the browser state at this moment, so the folder has to be set before the
    // call.
    ImageConvertService::RunResult convert(std::vector<URL> urls, ConvertDestination to,
                                           int longEdge = 0, std::optional<URL> into = std::nullopt,
                                           bool isVector = false) {
        ImageConvertService::Run run{FolderCommandScope("Convert", urls), urls, into, to, isVector};
        run.longEdge = longEdge;
        auto result = ImageConvertService::runConversion(
            run, presenter, [this](const URL& url, int longEdge) {
                ++renders;
                return exportCache().renderDevelopedForExport(url, longEdge);
            });
        // Presenter calls that were posted to the main loop arrive here, before the caller looks
        // at alerts or progress.
        time.runUntilIdle();
        return result;
    }
    // An image cache of its own, developing on the real engine.
    MultiResolutionCache& exportCache() {
        // Made at first use and then kept, so tests that develop nothing need no cache. Its files
        // go to a separate scratch folder and stay out of the listings of the folder under test.
        if (!cache) {
            MultiResolutionCache::Collaborators c;
            c.cacheDirectory = platform::testing::makeScratchFolder("convert-cache");
            c.pauseBackground = [](double) {};
            cache = std::make_unique<MultiResolutionCache>(std::move(c));
        }
        return *cache;
    }

    // Members are destroyed in reverse order, so the cache at the end goes before the time scope
    // at the start.
    platform::testing::TestTimeScope time;
    fs::path folder;
    FolderCommandScope::BrowserState state;
    ConvertPresenter presenter;
    std::vector<int> progress;
    int dismissed = 0;
    int renders = 0;  // photos the convert helper had developed
    std::vector<ConvertResultAlert> alerts;
    std::unique_ptr<MultiResolutionCache> cache;
};

TEST_F(ImageConvertTest, NewFilesTakeTheFirstFreeNameAndNeverTheOriginals) {
    for (const char* name : {"beach.jpg", "a.png", "a.tif", "photo.final.jpg", "noext.png"})
        writePhoto(folder / name, 8, 6, false);
    // Written with an extension because libvips picks the format from it, then renamed. The rename
    // also frees noext.png for the conversion below.
    fs::rename(folder / "noext.png", folder / "noext");
    const auto jpeg = destination(platform::ConvertedFormat::jpeg);
    const auto png = destination(platform::ConvertedFormat::png);
    // Converting to the same format aims at the original's own name, which is taken, so counting
    // starts at 2; the second run finds beach 2.jpg taken as well.
    EXPECT_EQ(convert({at("beach.jpg")}, jpeg).written.at(0).lastPathComponent(), "beach 2.jpg");
    EXPECT_EQ(convert({at("beach.jpg")}, jpeg).written.at(0).lastPathComponent(), "beach 3.jpg");
    fs::create_directory(folder / "out");
    // Two sources with the same stem meet in one run, so one gets a.jpg and the other a 2.jpg. The
    // listing puts a 2.jpg first because a space sorts before a dot.
    const auto both =
        convert({at("a.png"), at("a.tif")}, jpeg, 0, URL::fileURL((folder / "out").string()));
    EXPECT_EQ(names(folder / "out"), (std::vector<std::string>{"a 2.jpg", "a.jpg"}));
    EXPECT_EQ(both.written.size(), 2u);
    // Only the last extension is replaced, so the inner .final stays in the name.
    EXPECT_EQ(convert({at("photo.final.jpg")}, png).written.at(0).lastPathComponent(),
              "photo.final.png");
    EXPECT_EQ(convert({at("noext")}, png).written.at(0).lastPathComponent(), "noext.png");
    EXPECT_EQ(alerts.back().message, "1 file converted to PNG");
    EXPECT_EQ(alerts.back().informative, "They are next to the originals, which were not touched.");
    EXPECT_EQ(alerts.back().revealButton, "Show in File Manager");
    // Nothing written into a chosen folder: it still says where, with nothing to show.
    const auto none = ImageConvertService::resultAlert(
        {}, {"a.png"}, "PNG", URL::fileURL((folder / "out").string(), true));
    EXPECT_FALSE(none.revealButton);
    EXPECT_EQ(none.informative,
              "They are in “out”.\n1 could not be converted and were left alone: a.png");
}

TEST_F(ImageConvertTest, PhotosAreWrittenAtTheirSizeWithTheirFactsAndFailuresLeaveNothing) {
    writePhoto(folder / "shot.jpg", 64, 40, true);
    testing::writeFile(folder / "corrupt.jpg", "not an image");
    std::vector<URL> urls{at("shot.jpg"), at("corrupt.jpg")};
    const auto result = convert(urls, destination(platform::ConvertedFormat::jpeg), 32);
    ASSERT_EQ(result.written.size(), 1u);
    EXPECT_EQ(result.failed, std::vector<std::string>{"corrupt.jpg"});
    EXPECT_EQ(names(folder), (std::vector<std::string>{"corrupt.jpg", "shot 2.jpg", "shot.jpg"}));
    // The file's orientation is in the pixels now: 40 × 64 shrunk to 20 × 32.
    auto image = Exiv2::ImageFactory::open((folder / "shot 2.jpg").string());
    image->readMetadata();
    const auto& exif = image->exifData();
    // With the turn already made in the pixels, a kept 6 would make viewers turn the picture
    // again.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"))->toLong(), 1);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Brand");
    EXPECT_EQ(*platform::imageLongEdge(folder / "shot 2.jpg"), 32);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].warning);
    EXPECT_EQ(alerts[0].informative,
              "They are next to the originals, which were not touched.\n1 could not be converted "
              "and were left alone: "
              "corrupt.jpg");
    // A single report arrives, 2 of 2, so the failed file counts as done too.
    EXPECT_EQ(progress, std::vector<int>{202});

    const auto heic = convert({at("shot.jpg")}, destination(platform::ConvertedFormat::heic), 16);
    ASSERT_EQ(heic.written.size(), 1u);
    EXPECT_EQ(platform::imageLongEdge(heic.written[0].path()), 16);

    // The scope is built while the folder is still current; only the run itself comes after the
    // user has left.
    ImageConvertService::Run late{FolderCommandScope("Convert", {at("shot.jpg")}),
                                  {at("shot.jpg")},
                                  std::nullopt,
                                  destination(platform::ConvertedFormat::png)};
    state.currentDirectory = URL::fileURL("/elsewhere");  // the user left the folder
    EXPECT_FALSE(ImageConvertService::runConversion(late, presenter).ran);
    time.runUntilIdle();
    EXPECT_FALSE(fs::exists(folder / "shot.png"));
    // Two conversions and the run that was refused: the progress display is dismissed in that case
    // too.
    EXPECT_EQ(dismissed, 3);
}

// A photo is written as the browser shows it: its sidecar's crop and develop
// are in the pixels, and a RAW file is developed rather than read as sensor data.
TEST_F(ImageConvertTest, PhotosAreWrittenWithTheirDevelopAndCrop) {
    writeHalves(folder / "halves.jpg", 200, 100);
    // A photo without develop settings is developed too.
    ASSERT_EQ(
        convert({at("halves.jpg")}, destination(platform::ConvertedFormat::png)).written.size(),
        1u);
    // Counted by the callback in convert, so this shows that the photo went through the developing
    // cache and was not merely re-encoded.
    EXPECT_EQ(renders, 1);
    // Measured before the table below, which uses this mean as the base for the brighter case.
    const Picture plain = pictureOf(folder / "halves.png");
    ASSERT_EQ(std::pair(plain.width, plain.height), std::pair(200, 100));
    fs::remove(folder / "halves.png");
    struct Case {
        std::string name;
        std::string settings;
        int width, height;
        double minimumMean;
    };
    // Cropping from 0.5 to 1 leaves 100 of 200 columns, all from the light half, so the mean must
    // rise from about 120 to near 200. One stop more exposure must lift it by at least 20 with the
    // size unchanged.
    const Case cases[] = {
        {"cropped to the light half",
         R"(crs:HasCrop="True" crs:CropLeft="0.5" crs:CropTop="0" crs:CropRight="1" )"
         R"(crs:CropBottom="1")",
         100, 100, 180},
        {"exposed a stop brighter", R"(crs:Exposure2012="+1.00")", 200, 100, plain.mean + 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the sidecar of the case before, so the settings do not add up.
        testing::writeFile(folder / "halves.xmp", testing::packet(c.settings));
        const auto result = convert({at("halves.jpg")}, destination(platform::ConvertedFormat::png));
        ASSERT_EQ(result.written.size(), 1u);
        const Picture written = pictureOf(result.written[0].path());
        EXPECT_EQ(std::pair(written.width, written.height), std::pair(c.width, c.height));
        EXPECT_GE(written.mean, c.minimumMean);
        fs::remove(result.written[0].path());
    }

    rawbridge::testing::DngRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.white = 4095;
    // One value for all 96 × 64 sensor samples, about 22 percent of the white level, gives an even
    // picture whose mean can be compared.
    recipe.samples.assign(96 * 64, 900);
    rawbridge::testing::writeFile(folder / "flat.dng", rawbridge::testing::makeDng(recipe));
    const auto raw = convert({at("flat.dng")}, destination(platform::ConvertedFormat::png));
    ASSERT_EQ(raw.written.size(), 1u);
    const Picture written = pictureOf(raw.written[0].path());
    const auto engine = exportCache().renderDevelopedForExport(at("flat.dng"), 96);
    ASSERT_TRUE(engine);
    const Picture developed = pictureOf(*engine);
    EXPECT_EQ(std::pair(written.width, written.height), std::pair(developed.width, developed.height));
    // Guards the comparison after it, which two black pictures would pass as well.
    EXPECT_GT(developed.mean, 40);
    EXPECT_NEAR(written.mean, developed.mean, 2.0);
}

// A RAW file's camera facts survive the develop: its Exif, GPS and IPTC are
// read from the RAW itself, without its sensor layout, turned to orientation 1
// and sized as written; without "keep metadata" nothing of them is written.
TEST_F(ImageConvertTest, ARawFileKeepsItsCameraFactsButNotItsLayout) {
    rawbridge::testing::DngRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.white = 4095;
    recipe.orientation = 6;
    recipe.make = "Brand";
    recipe.model = "Sensor 9";
    recipe.exposureTime = {{1, 125}};
    recipe.samples.assign(96 * 64, 900);
    rawbridge::testing::writeFile(folder / "facts.dng", rawbridge::testing::makeDng(recipe));
    {
        platform::ImageSource::prepareMetadataLibrary();
        auto raw = Exiv2::ImageFactory::open((folder / "facts.dng").string());
        raw->readMetadata();
        // Facts beyond those set in the recipe are written into the finished file, so that the
        // Photo, GPS and IPTC groups are covered too.
        raw->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:05:06 07:08:09";
        raw->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        raw->exifData()["Exif.GPSInfo.GPSLatitude"] = "45/1 30/1 0/1";
        raw->iptcData()["Iptc.Application2.City"] = "Quillmarsh";
        raw->writeMetadata();
    }
    // The metadata library reads no HEIF Exif here; the image library hands its block over.
    const auto kept = [](const fs::path& path) {
        std::map<std::string, std::string> found;
        if (path.extension() == ".heic") {
            VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
            const void* data = nullptr;
            size_t length = 0;
            if (image && vips_image_get_typeof(image, "exif-data") &&
                vips_image_get_blob(image, "exif-data", &data, &length) == 0) {
                // The TIFF bytes start after whatever header the block has.
                const std::string_view block(static_cast<const char*>(data), length);
                // A missing mark gives npos, the largest value, so min picks the byte-order mark
                // that is there. With neither present, start is npos and the length test below
                // skips the decoding.
                const std::size_t start = std::min(block.find("II*"), block.find("MM"));
                Exiv2::ExifData exif;
                if (start < length)
                    Exiv2::ExifParser::decode(exif, static_cast<const Exiv2::byte*>(data) + start,
                                              length - start);
                for (const auto& datum : exif) found[datum.key()] = datum.toString();
            }
            // The blob belongs to the image, so the image is released only after the decoding.
            if (image) g_object_unref(image);
            return found;
        }
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        for (const auto& datum : image->exifData()) found[datum.key()] = datum.toString();
        for (const auto& datum : image->iptcData()) found[datum.key()] = datum.toString();
        return found;
    };
    struct Case {
        platform::ConvertedFormat format;
        bool keepMetadata;
    };
    for (const Case c : {Case{platform::ConvertedFormat::jpeg, true},
                         Case{platform::ConvertedFormat::tiff, true},
                         Case{platform::ConvertedFormat::png, true},
                         Case{platform::ConvertedFormat::heic, true},
                         Case{platform::ConvertedFormat::jpeg, false}}) {
        // Format number times ten plus the flag, so the two JPEG cases can be told apart in a
        // failure message.
        SCOPED_TRACE(static_cast<int>(c.format) * 10 + c.keepMetadata);
        ImageConvertService::Run run{FolderCommandScope("Convert", {at("facts.dng")}),
                                     {at("facts.dng")},
                                     std::nullopt,
                                     destination(c.format)};
        run.keepMetadata = c.keepMetadata;
        const auto result = ImageConvertService::runConversion(
            run, presenter, [this](const URL& url, int longEdge) {
                return exportCache().renderDevelopedForExport(url, longEdge);
            });
        ASSERT_EQ(result.written.size(), 1u);
        const fs::path written = result.written[0].path();
        const Picture picture = pictureOf(written);
        ASSERT_LT(picture.width, picture.height);  // turned upright
        // Not const: reading a missing key with [] adds an empty string, so the comparison fails
        // without crashing. Keys checked with contains must not be read with [] before, since that
        // would add them.
        auto facts = kept(written);
        if (!c.keepMetadata) {
            for (const char* key : {"Exif.Image.Make", "Exif.Image.Model",
                                    "Exif.Photo.DateTimeOriginal", "Exif.GPSInfo.GPSLatitude",
                                    "Iptc.Application2.City"})
                EXPECT_FALSE(facts.contains(key)) << key;
            fs::remove(written);
            continue;
        }
        EXPECT_EQ(facts["Exif.Image.Make"], "Brand");
        EXPECT_EQ(facts["Exif.Image.Model"], "Sensor 9");
        EXPECT_EQ(facts["Exif.Photo.ExposureTime"], "1/125");
        EXPECT_EQ(facts["Exif.Photo.DateTimeOriginal"], "2024:05:06 07:08:09");
        EXPECT_EQ(facts["Exif.GPSInfo.GPSLatitudeRef"], "N");
        EXPECT_EQ(facts["Exif.GPSInfo.GPSLatitude"], "45/1 30/1 0/1");
        // The RAW's own width and height would be swapped after the turn, so these must be those
        // of the written file.
        EXPECT_EQ(facts["Exif.Photo.PixelXDimension"], std::to_string(picture.width));
        EXPECT_EQ(facts["Exif.Photo.PixelYDimension"], std::to_string(picture.height));
        EXPECT_EQ(facts["Exif.Image.Orientation"], "1");
        if (c.format == platform::ConvertedFormat::jpeg ||
            c.format == platform::ConvertedFormat::tiff) {
            EXPECT_EQ(facts["Iptc.Application2.City"], "Quillmarsh");
        }
        // The sensor's layout and colour tags stay behind.
        for (const char* key : {"Exif.Image.CFAPattern", "Exif.Image.DNGVersion",
                                "Exif.Image.WhiteLevel", "Exif.Image.AsShotNeutral",
                                "Exif.Image.NewSubfileType"})
            EXPECT_FALSE(facts.contains(key)) << key;
        // A TIFF describes its own pixels with tags of this kind, so there they must hold the
        // written file's width and 8 bits, not the sensor's values.
        if (c.format != platform::ConvertedFormat::tiff) {
            EXPECT_FALSE(facts.contains("Exif.Image.StripOffsets"));
            EXPECT_FALSE(facts.contains("Exif.Image.ImageWidth"));
        } else {
            EXPECT_EQ(facts["Exif.Image.ImageWidth"], std::to_string(picture.width));
            EXPECT_EQ(facts["Exif.Image.BitsPerSample"].substr(0, 1), "8");
        }
        fs::remove(written);
    }
}

TEST_F(ImageConvertTest, EveryOfferedFormatWritesAFileThatReadsBack) {
    writePhoto(folder / "shot.jpg", 40, 20, false);
    const auto offered = ImageConvertService::writableDestinations();
    EXPECT_GE(offered.size(), 4u);  // JPEG, PNG, TIFF and GIF at least
    for (const auto& destination : offered) {
        SCOPED_TRACE(destination.title);
        // The 40 × 20 photo is asked for at long edge 16, so reading back 16 shows both that the
        // file opens and that it was resized.
        const auto result = convert({at("shot.jpg")}, destination, 16);
        ASSERT_EQ(result.written.size(), 1u);
        EXPECT_EQ(result.written[0].pathExtension(), destination.ext);
        EXPECT_EQ(platform::imageLongEdge(result.written[0].path()), 16);
    }
}

TEST_F(ImageConvertTest, VectorDocumentsBecomePDFsWithTheirPages) {
    // The file has PDF content under an .ai name, with two pages to show that later pages are not
    // dropped.
    cairo_surface_t* surface = cairo_pdf_surface_create((folder / "two.ai").c_str(), 200, 100);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < 2; ++page) {
        cairo_rectangle(cr, 10, 10, 50, 50);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // The PDF is finished when its surface is destroyed, so this has to come before the conversion
    // reads it.
    cairo_surface_destroy(surface);
    testing::writeFile(folder / "logo.svg",
                       "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect "
                       "width='40' height='20'/></svg>");
    // The leading hyphen makes a name that a command-line tool could take for an option; it must
    // convert like the others.
    testing::writeFile(folder / "-box.eps",
                       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\nnewpath 0 0 moveto 20 0 "
                       "lineto 20 10 lineto "
                       "closepath fill\nshowpage\n");
    // Not a real document: it must be listed as failed and leave no PDF, while the files beside it
    // still convert.
    testing::writeFile(folder / "layout.idml", "PK not really");
    const auto result = convert({at("two.ai"), at("logo.svg"), at("-box.eps"), at("layout.idml")},
                                ImageConvertService::vectorDestination(), 0, std::nullopt, true);
    EXPECT_EQ(result.failed, std::vector<std::string>{"layout.idml"});
    EXPECT_EQ(pdfPages(folder / "two.pdf"), 2);
    EXPECT_EQ(pdfPages(folder / "logo.pdf"), 1);
    EXPECT_EQ(pdfPages(folder / "-box.pdf"), 1);
    EXPECT_FALSE(fs::exists(folder / "layout.pdf"));
}

// The name search has no upper bound: past ten thousand taken names the
// next one is still found.
TEST_F(ImageConvertTest, ANewNameIsFoundHoweverManyAreTaken) {
    testing::writeFile(folder / "beach.jpg", "original");
    // Takes beach 2.jpg to beach 10001.jpg, which is 10000 names, so the first free number is
    // 10002.
    for (int n = 2; n <= 10001; ++n)
        std::ofstream(folder / fmt::format("beach {}.jpg", n)).put('x');
    const auto reserved = ImageConvertService::reserveOutputURL(at("beach.jpg"), folder, "jpg");
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->lastPathComponent(), "beach 10002.jpg");
    // Reserving creates the file empty, which holds the name until the content is written.
    EXPECT_EQ(fs::file_size(reserved->path()), 0u);
}

TEST_F(ImageConvertTest, TheCommandSortsTheSelectionBeforeAnyDialog) {
    // None of the names used here is written to disk, so the kind has to be told from the
    // extension, in either letter case: d.PDF is dropped from the request below because it already
    // is a PDF.
    EXPECT_TRUE(std::holds_alternative<ConvertBeep>(beginConvertCommand({})));
    const auto mixed = beginConvertCommand({at("a.jpg"), at("b.jpg"), at("c.svg")});
    ASSERT_TRUE(std::holds_alternative<ConvertRefusal>(mixed));
    EXPECT_NE(std::get<ConvertRefusal>(mixed).message.find("has 2 photos and 1 vector documents."),
              std::string::npos);
    const auto svg = beginConvertCommand({at("c.svg"), at("d.PDF")});
    ASSERT_TRUE(std::holds_alternative<ConvertDialogRequest>(svg));
    EXPECT_EQ(std::get<ConvertDialogRequest>(svg).urls, std::vector<URL>{at("c.svg")});
    const auto pdf = beginConvertCommand({at("d.pdf")});
    EXPECT_EQ(std::get<ConvertRefusal>(pdf).title, "These documents are already PDF");
}

TEST_F(ImageConvertTest, TheDialogOpensOnTheRememberedChoicesAndSumsThemUp) {
    auto& defaults = platform::UserDefaults::standard();
    // A long edge of 3000 and the format org.unknown are not on offer, so the dialog falls back to
    // full size and to JPEG.
    defaults.set(FileCommandsDefaults::convertQuality.key(), 0.7);
    defaults.set(FileCommandsDefaults::convertLongEdge.key(), std::int64_t{3000});
    defaults.set(FileCommandsDefaults::convertFormat.key(), "org.unknown");
    const auto formats = ImageConvertService::writableDestinations();
    auto made = ConvertDialogModel::make({{at("a.jpg"), at("b.jpg"), at("c.jpg")}, false}, formats);
    ASSERT_TRUE(std::holds_alternative<ConvertDialogModel>(made));
    ConvertDialogModel model = std::get<ConvertDialogModel>(made);
    EXPECT_EQ(model.qualityIndex, 1u);  // "High"
    // A remembered quality selects the choice within 0.001 of it as stored, else "High".
    for (const auto& [stored, index] :
         {std::pair{1.0, 0u}, std::pair{1.5, 1u}, std::pair{0.8505, 1u}, std::pair{-2.0, 1u}}) {
        defaults.set(FileCommandsDefaults::convertQuality.key(), stored);
        // Built anew for each stored value, because model keeps the choices it was opened with; it
        // is checked further after the loop.
        const auto opened =
            ConvertDialogModel::make({{at("a.jpg"), at("b.jpg"), at("c.jpg")}, false}, formats);
        EXPECT_EQ(std::get<ConvertDialogModel>(opened).qualityIndex, index) << stored;
    }
    EXPECT_EQ(model.sizeIndex, 0u);     // "Full size"
    EXPECT_EQ(model.format().title, "JPEG");
    EXPECT_TRUE(model.qualityEnabled());
    // PNG is not lossy, so the quality choice is off and the summary does not mention it.
    model.formatIndex = 1;  // PNG
    model.sizeIndex = 2;
    EXPECT_FALSE(model.qualityEnabled());
    EXPECT_EQ(model.summary(), "3 files → PNG · Long edge 2048 px · next to the originals");
    EXPECT_EQ(model.messageText(), "Convert 3 files");
    EXPECT_EQ(model.height(), 25 * 4 + 20 + 16 + 6 * 5);

    auto vector = std::get<ConvertDialogModel>(ConvertDialogModel::make(
        {{at("c.svg")}, true}, {ImageConvertService::vectorDestination()}));
    EXPECT_EQ(vector.messageText(), "Convert “c.svg”");
    EXPECT_EQ(vector.height(), 25 * 2 + 16 + 6 * 2);
    // Stores PDF as the format and 0 as the long edge, replacing the 3000 from above. A photo
    // dialog opened next does not offer PDF and so falls back to JPEG.
    vector.remember();
    EXPECT_EQ(defaults.stringForKey(FileCommandsDefaults::convertFormat.key()), "com.adobe.pdf");
    EXPECT_EQ(defaults.integerForKey(FileCommandsDefaults::convertLongEdge.key()), 0);
    EXPECT_EQ(
        std::get<ConvertDialogModel>(ConvertDialogModel::make({{at("a.jpg")}, false}, formats))
            .format()
            .title,
        "JPEG");
    EXPECT_TRUE(std::holds_alternative<ConvertRefusal>(
        ConvertDialogModel::make({{at("a.jpg")}, false}, {})));
}

// The encoder check is passed in as a function, so the result does not depend on what this machine
// has installed. Refusing AVIF alone leaves nine formats, with JPEG 2000 at index 4; refusing
// everything leaves an empty list, not an error.
TEST(ImageConvertFormats, AFormatWithoutItsEncoderIsNotOffered) {
    const auto without = ImageConvertService::writableDestinations(
        [](platform::ConvertedFormat f) { return f != platform::ConvertedFormat::avif; });
    EXPECT_EQ(without.size(), 9u);
    EXPECT_EQ(without[4].title, "JPEG 2000");
    for (const auto& d : without)
        EXPECT_EQ(d.lossy, d.title == "JPEG" || d.title == "HEIC" || d.title == "JPEG 2000");
    EXPECT_TRUE(ImageConvertService::writableDestinations([](platform::ConvertedFormat) {
                    return false;
                }).empty());
}

}  // namespace
}  // namespace quillmarsh
