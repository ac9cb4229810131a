/*
 * Turns small pictures on disk by a quarter and checks that format, bands and orientation tag
 * survive, and that a failed turn leaves the file's bytes alone. The pictures are drawn with
 * libvips in a scratch folder, passed to ImageRotationService, then decoded afresh and sampled
 * near the corners, so the stored pixels are judged and not just the service's answer. Failures
 * are judged by the returned error together with the log line caught on standard output. Pictures
 * are written before anything is decoded, because the writing helper is what initialises the image
 * library.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/ImageRotationService.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/RasterImageFile.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using RotationError = ImageRotationService::RotationError;

// A picture whose top-left quarter is red and the rest grey, so that where
// the red went tells how it turned.
void writePicture(const fs::path& path, int width, int height, int bands,
                  std::optional<int> orientation, const std::string& options = "") {
    // An ASSERT here only leaves this helper; the calling test goes on and fails later at its own
    // checks.
    ASSERT_TRUE(platform::prepareImageLibrary());
    // Every band starts at 128, alpha included, so a four-band picture is half transparent
    // throughout. The cast widens the product before it can overflow an int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bands, 128);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Three bands are written per red pixel, so bands must be at least 3. At 50 by 30 the
            // red covers columns 0 to 24 and rows 0 to 14.
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bands];
            p[0] = 255;
            p[1] = p[2] = 0;
        }
    // libvips takes its own copy of the pixels, so the image does not depend on the vector
    // afterwards.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                       bands, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    if (orientation) vips_image_set_int(image, "orientation", *orientation);
    // The suffix picks the format and a bracketed tail sets save options: "a.jpg" with "[Q=70]" is
    // written as a JPEG of quality 70 under the name a.jpg.
    ASSERT_EQ(vips_image_write_to_file(image, (path.string() + options).c_str(), nullptr), 0)
        << vips_error_buffer();
    g_object_unref(image);
}

// What a decoded file looks like. The corners run clockwise, so a clockwise quarter moves the red
// from index 0 to 1 and a counter-clockwise one from 0 to 3.
struct Look {
    int width = 0;
    int height = 0;
    bool redAt[4] = {};  // top-left, top-right, bottom-right, bottom-left
};

// Opens the file through a source, so libvips finds the format from the content and a misleading
// name does no harm. An unreadable file fails the test and gives an all-zero Look.
Look look(const fs::path& path) {
    Look l;
    VipsSource* source = vips_source_new_from_file(path.c_str());
    VipsImage* image = source ? vips_image_new_from_source(source, "", nullptr) : nullptr;
    // The image keeps its own reference to the source, so this one can be dropped before any pixel
    // is decoded.
    if (source) g_object_unref(source);
    if (!image) {
        ADD_FAILURE() << vips_error_buffer();
        // The libvips error buffer accumulates; without clearing, this text would turn up in the
        // next failure message.
        vips_error_clear();
        return l;
    }
    l.width = vips_image_get_width(image);
    l.height = vips_image_get_height(image);
    // The points lie one pixel inside each corner, in the order of redAt. A 32 by 48 picture is
    // sampled at (1,1), (30,1), (30,46) and (1,46).
    const int xs[4] = {1, l.width - 2, l.width - 2, 1};
    const int ys[4] = {1, 1, l.height - 2, l.height - 2};
    for (int i = 0; i < 4; ++i) {
        double* values = nullptr;
        int n = 0;
        vips_getpoint(image, &values, &n, xs[i], ys[i], nullptr);
        // The limits are loose because JPEG shifts colours a little. The grey of 128 still fails
        // the first one, and a fourth band is ignored.
        l.redAt[i] = n >= 3 && values[0] > 200 && values[1] < 60;
        // vips_getpoint allocates the array and the caller frees it; after a failed call it is
        // still null, which g_free accepts.
        g_free(values);
    }
    g_object_unref(image);
    return l;
}

// An unreadable file gives an empty string, so a missing file and an empty one compare as equal.
std::string bytesOf(const fs::path& path) {
    auto data = platform::FileSystem::readFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string{};
}

class ImageRotationServiceTest : public ::testing::Test {
protected:
    void SetUp() override { folder = platform::testing::makeScratchFolder("rotation"); }
    URL at(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // The turn fails with `error` and logs `line`.
    void expectFailure(ImageRotationService& service, const std::string& name,
                       bool counterclockwise, RotationError error, const std::string& line) {
        ::testing::internal::CaptureStdout();
        const auto turned = service.rotate(at(name), counterclockwise);
        // The logger buffers its lines. They must be flushed while standard output is still
        // captured, or the expected line would be missing from `logged`.
        BufferedLogger::shared().flushSynchronously();
        const std::string logged = ::testing::internal::GetCapturedStdout();
        // Drains what is still queued on the test loop, so that whatever the caller compares
        // afterwards has settled.
        time.runUntilIdle();
        ASSERT_FALSE(turned);
        EXPECT_EQ(turned.error(), error);
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
};

// The tag must stay as it was because the pixels themselves are turned; changing both would show
// the photo turned twice. Width and height swap, so 50 by 30 becomes 30 by 50.
TEST_F(ImageRotationServiceTest, PixelsTurnAsTheUserSeesThemAndTheMetadataStays) {
    struct Case {
        const char* name;
        int width, height, bands;
        std::optional<int> orientation;
        bool counterclockwise;
        int redCorner;  // where the top-left red quarter ends up in the stored pixels
    };
    const Case cases[] = {
        {"whole.jpg", 48, 32, 3, 6, false, 1},    // lossless: whole MCUs
        {"partial.jpg", 50, 30, 3, {}, true, 3},  // re-encoded
        {"alpha.png", 30, 20, 4, {}, false, 1},
        {"mirrored.jpg", 48, 32, 3, 2, false, 3},  // pixels turn the other way
        {"photo.tif", 20, 10, 3, {}, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePicture(folder / c.name, c.width, c.height, c.bands, c.orientation, "");
        ASSERT_TRUE(ImageRotationService().rotate(at(c.name), c.counterclockwise));
        const Look after = look(folder / c.name);
        EXPECT_EQ(after.width, c.height);
        EXPECT_EQ(after.height, c.width);
        // Checks that the other three corners are grey as well, so a picture that came out red all
        // over would fail.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.redAt[i], i == c.redCorner) << i;
        auto source = platform::ImageSource::open(folder / c.name);
        ASSERT_TRUE(source);
        // A missing tag and the value 1 both mean upright, so the two count as equal.
        EXPECT_EQ(source->orientation().value_or(1), c.orientation.value_or(1));
        EXPECT_FALSE(
            fs::exists(folder / (std::string(ImageRotationService::stagingPrefix) + c.name)));
    }
}

// The format the file's content is in, as the image library names its
// loader, and its bands.
std::pair<std::string, int> formatOf(const fs::path& path) {
    VipsSource* source = vips_source_new_from_file(path.c_str());
    VipsImage* image = source ? vips_image_new_from_source(source, "", nullptr) : nullptr;
    if (source) g_object_unref(source);
    const char* loader = nullptr;
    std::string format;
    int bands = 0;
    // The string belongs to the image, so it is copied into `format` before the image is released
    // below.
    if (image && vips_image_get_string(image, "vips-loader", &loader) == 0 && loader)
        format = loader;
    if (image) bands = vips_image_get_bands(image);
    if (image) g_object_unref(image);
    vips_error_clear();
    // Cuts the variant off the loader's name, so "jpegload_source" becomes "jpegload". Without an
    // underscore, find gives npos and the whole name stays.
    return {format.substr(0, format.find('_')), bands};
}

TEST_F(ImageRotationServiceTest, AMisnamedFileIsTurnedInTheFormatItsContentIsIn) {
    struct Case {
        const char* written;  // the name the picture is made under, giving its format
        const char* name;     // the name it then has
        int width, height, bands;
        const char* format;
    };
    const Case cases[] = {
        {"a.png", "alpha.jpg", 30, 20, 4, "pngload"},  // would lose its alpha as a JPEG
        {"b.png", "no-extension", 30, 20, 3, "pngload"},
        {"c.jpg", "partial.png", 50, 30, 3, "jpegload"},  // re-encoded: not whole MCUs
        {"d.tif", "scan.webp", 20, 10, 3, "tiffload"},
        {"e.bmp", "old.jpg", 20, 10, 3, "magickload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePicture(folder / c.written, c.width, c.height, c.bands, std::nullopt);
        // The picture had to be written under a truthful suffix, since libvips chooses the format
        // by it; only now does it get the misleading name.
        fs::rename(folder / c.written, folder / c.name);
        ASSERT_TRUE(ImageRotationService().rotate(at(c.name), false));
        // The band count shows that alpha survived: the PNG named alpha.jpg must still have 4
        // bands.
        EXPECT_EQ(formatOf(folder / c.name), std::make_pair(std::string(c.format), c.bands));
        const Look after = look(folder / c.name);
        EXPECT_EQ(after.width, c.height);
        EXPECT_EQ(after.height, c.width);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.redAt[i], i == 1) << i;
    }
    // Five cases leave five files. The renames removed the first names, so a higher count would
    // mean a staging file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 5);
}

TEST_F(ImageRotationServiceTest, AJPEGOfWholeMCUsTurnsWithoutReencoding) {
    writePicture(folder / "a.jpg", 32, 16, 3, {}, "[Q=70]");
    const auto bytes = bytesOf(folder / "a.jpg");
    // The view only borrows from `bytes`, which therefore has to stay unchanged while the view is
    // in use.
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    EXPECT_EQ(platform::RasterImageFile::estimatedJPEGQuality(view), 70);
    // One turn here and three in the loop make a full circle. The loop stops at the first failed
    // turn, so an empty result is never dereferenced and the ASSERT reports it.
    auto four = platform::RasterImageFile::losslessJPEGTurn(view, 1);
    for (int i = 0; i < 3 && four; ++i)
        four = platform::RasterImageFile::losslessJPEGTurn(*four, 1);
    ASSERT_TRUE(four);
    EXPECT_EQ(std::string(four->begin(), four->end()), bytes);  // four turns give the same bytes
    // 17 rows are not a multiple of the 8-pixel JPEG block, so the last row fills only part of one
    // and a lossless turn is refused.
    writePicture(folder / "b.jpg", 32, 17, 3, {});
    const auto odd = bytesOf(folder / "b.jpg");
    EXPECT_FALSE(platform::RasterImageFile::losslessJPEGTurn(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(odd.data()),
                                      odd.size()),
        1));
}

TEST_F(ImageRotationServiceTest, AFailedTurnLeavesTheFileAndUndoesTheGridsTurn) {
    std::vector<std::int64_t> requested;
    // The observer writes into `requested`, which is declared first and so outlives the
    // subscription.
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observe<ImageRotationRequested>(
            [&](const ImageRotationRequested& e) { requested.push_back(e.quarterTurns); });
    std::vector<std::string> watched;
    ImageRotationService::Services services;
    services.stopMonitoring = [&](const URL&) { watched.push_back("stop"); };
    services.startMonitoring = [&](const URL&) { watched.push_back("start"); };
    ImageRotationService service(services);
    struct Case {
        const char* name;
        const char* contents;
        RotationError error;
        const char* line;
    };
    // Folders where both staging places would be make the write itself fail.
    const fs::path blockers[] = {folder / ".__temp_rotation__blocked.png",
                                 platform::Paths::caches() / "RotationStaging" / "blocked.png"};
    // The inner folder keeps each blocker from being empty, so it can neither be replaced by a
    // file nor removed by a plain delete.
    for (const fs::path& blocker : blockers) fs::create_directories(blocker / "inside");
    writePicture(folder / "blocked.png", 4, 2, 3, std::nullopt);
    // Each case fails at a different step: decoding, creating the destination, and writing to the
    // staging place.
    const Case cases[] = {
        {"broken.jpg", "\xFF\xD8\xFFnot really", RotationError::cannotReadImage,
         "ROTATION FAILED: Cannot read image"},
        {"drawing.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='2'><rect width='4' "
         "height='2'/></svg>",
         RotationError::cannotWriteImage, "ROTATION FAILED: Cannot create destination"},
        {"blocked.png", nullptr, RotationError::cannotWriteImage,
         "ROTATION FAILED: Cannot write temp file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service and the observer serve all cases, so the records of the previous one have to
        // go first.
        requested.clear();
        watched.clear();
        // Null contents mean the picture already exists: blocked.png is a valid image that fails
        // only when it is staged.
        if (c.contents) testing::writeFile(folder / c.name, c.contents);
        const std::string before = bytesOf(folder / c.name);
        expectFailure(service, c.name, true, c.error, c.line);
        EXPECT_EQ(bytesOf(folder / c.name), before);
        // A counter-clockwise turn is announced as -1 and taken back by 1, which brings the total
        // to zero. Monitoring has to resume even though the turn failed.
        EXPECT_EQ(requested, (std::vector<std::int64_t>{-1, 1}));
        EXPECT_EQ(watched, (std::vector<std::string>{"stop", "start"}));
    }
    for (const fs::path& blocker : blockers) fs::remove_all(blocker);
    // One blocker lay in this folder, so it is removed before counting; what remains is the three
    // files of the cases.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 3);
}

TEST_F(ImageRotationServiceTest, AJPEGOfWholeMCUsIsTurnedWithoutReencoding) {
    writePicture(folder / "a.jpg", 48, 32, 3, {}, "[Q=70]");
    const auto bytes = bytesOf(folder / "a.jpg");
    const auto lossless = platform::RasterImageFile::losslessJPEGTurn(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()),
        1);
    ASSERT_TRUE(lossless);
    ASSERT_TRUE(ImageRotationService().rotate(at("a.jpg"), false));
    // Re-encoding would change the bytes, so equality with the direct lossless turn shows which
    // way the service took. It also ties a clockwise turn to the argument 1.
    EXPECT_EQ(bytesOf(folder / "a.jpg"), std::string(lossless->begin(), lossless->end()));
}

TEST_F(ImageRotationServiceTest, AMirroredPhotoTurnsItsPixelsTheOtherWay) {
    // Orientations 2, 4, 5 and 7 mirror the stored pixels: a clockwise turn of
    // the photo as shown is a counter-clockwise turn of its pixels.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string name = "o" + std::to_string(orientation) + ".jpg";
        writePicture(folder / name, 48, 32, 3, orientation);
        ASSERT_TRUE(ImageRotationService().rotate(at(name), false));
        // Orientation 2 shows the stored picture flipped left to right, so the red appears top
        // right. A clockwise turn moves it to the bottom right as shown, which is the bottom left
        // as stored: corner 3.
        const bool mirrored =
            orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
        const Look after = look(folder / name);
        const int redCorner = mirrored ? 3 : 1;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.redAt[i], i == redCorner) << i;
    }
}

TEST_F(ImageRotationServiceTest, WhatCannotBeReadIsToldSoEvenWithNowhereToStage) {
    // Neither beside the photos nor in the cache folder can a file be made.
    const fs::path staging = platform::Paths::caches() / "RotationStaging";
    fs::remove_all(staging);
    fs::create_directories(staging.parent_path());
    // A plain file where the staging folder belongs keeps that folder from being created. Its
    // parent is made first, or this write could fail.
    testing::writeFile(staging, "in the way");
    struct Case {
        const char* name;
        const char* line;
        RotationError error;
    };
    const Case cases[] = {
        {"broken.jpg", "ROTATION FAILED: Cannot read image", RotationError::cannotReadImage},
        {"fine.png", "ROTATION FAILED: no writable staging location",
         RotationError::cannotWriteImage},
    };
    // The hex escape ends at the "n" because that is no hex digit; text beginning with a letter
    // from a to f would be swallowed by it.
    testing::writeFile(folder / "broken.jpg", "\xFF\xD8\xFFnot really");
    writePicture(folder / "fine.png", 4, 2, 3, std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder that is not empty takes the staging name beside the photo. The broken file must
        // still be reported as unreadable, so the reading error wins over the staging one.
        fs::create_directories(
            folder / (std::string(ImageRotationService::stagingPrefix) + c.name) / "inside");
        ImageRotationService service;
        expectFailure(service, c.name, false, c.error, c.line);
    }
    // The cache folder lies outside the scratch folder, so the obstacle is taken away by hand.
    fs::remove(staging);
}

// A rename cannot cross file systems, so the staged content has to be copied over and the staged
// file then removed.
TEST_F(ImageRotationServiceTest, AStagedFileFromAnotherFileSystemReplacesTheOriginalWhole) {
    const fs::path other = "/dev/shm";
    struct stat here {
    }, there{};
    // Without a second device the replacement could be a simple rename and the test would prove
    // nothing, so it is skipped.
    if (::stat(folder.c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system to stage on";
    // This folder is shared by the whole machine; the process id keeps runs at the same time
    // apart.
    const fs::path staged = other / ("qm-rotation-" + std::to_string(::getpid()));
    testing::writeFile(folder / "photo.jpg", "original");
    testing::writeFile(staged, "turned");
    fs::permissions(folder / "photo.jpg", fs::perms(0640));
    EXPECT_EQ(ImageRotationService::replaceOriginal(staged, folder / "photo.jpg"), std::nullopt);
    EXPECT_EQ(bytesOf(folder / "photo.jpg"), "turned");
    // The original's 0640 must win over whatever permissions the staged file was created with.
    EXPECT_EQ(fs::status(folder / "photo.jpg").permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::exists(staged));
    // Only the photo is left, so no intermediate copy stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);

    // The first call used up the staged file. A second one must report an error and leave the
    // photo as it is.
    EXPECT_NE(ImageRotationService::replaceOriginal(staged, folder / "photo.jpg"),
              std::nullopt);  // nothing staged
    EXPECT_EQ(bytesOf(folder / "photo.jpg"), "turned");
}

}  // namespace
}  // namespace quillmarsh
