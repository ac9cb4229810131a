/*
 * Writes small files named .cr2 and checks what embeddedPreview finds in each: a JPEG embedded in
 * a hand-built TIFF, an Exif thumbnail stored in a PNG, plain text, and no file at all. Size and
 * colour together show which picture was returned and whether it was fitted to the limit.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <vector>

#include "app/grid/ui/GridEmbeddedPreview.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace quillmarsh {
namespace {

using rawbridge::testing::TiffBuilder;

TEST(GridEmbeddedPreviewTest, TheEmbeddedOrElseStoredPreviewIsFittedIntoTheCell) {
    platform::qt::ensureTestApplication();
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "JPEG"));
    TiffBuilder tiff;
    const int ifd = tiff.addIfd();
    const int blob = tiff.addBlob(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    // Entry 513 leads to the JPEG's bytes and 514 gives their count; the two must describe the
    // same blob for the preview to be cut out whole.
    tiff.addBlobOffset(ifd, 513, blob);
    tiff.add(ifd, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(jpeg.size())});
    const auto bytes = tiff.build(ifd);
    const auto folder = platform::testing::makeScratchFolder("embedded-preview");
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before it is read.
    std::ofstream(folder / "a.cr2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder / "none.cr2") << "not a raw file";
    // A file the RAW library cannot read (a PNG) that stores a thumbnail of
    // its own (blue) beside its picture (red): the stored thumbnail, never
    // the picture.
    const auto encoded = [](const QImage& picture, const char* format) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&out, format));
        return bytes;
    };
    {
        const QByteArray main = encoded(photo, "PNG");
        std::ofstream(folder / "stored.cr2", std::ios::binary).write(main.data(), main.size());
        // Differs from the main picture in size and colour, so returning the 600 × 400 red picture
        // by mistake fails both checks.
        QImage small(160, 120, QImage::Format_RGB32);
        small.fill(Qt::blue);
        const QByteArray thumbnail = encoded(small, "JPEG");
        // Exiv2 goes by the content and not the extension, so it opens this .cr2 as the PNG it is.
        // The metadata is read first, then changed as a copy, and reaches the file only with
        // writeMetadata.
        auto file = Exiv2::ImageFactory::open((folder / "stored.cr2").string());
        file->readMetadata();
        Exiv2::ExifData exif = file->exifData();
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumbnail.data()), thumbnail.size());
        file->setExifData(exif);
        file->writeMetadata();
    }

    struct Case {
        const char* name;
        int maxPixels;
        int width;  // 0: no preview
        int height;
        bool red = true;  // else blue
    };
    // The limit bounds the longer side and never enlarges. At 256 the 600 × 400 preview becomes
    // 256 wide and 400 × 256 / 600 = 170.67, cut to 170, high; at 1024 it keeps its size, as does
    // the 160 × 120 thumbnail.
    const Case cases[] = {{"a.cr2", 256, 256, 170},
                          {"a.cr2", 1024, 600, 400},
                          {"stored.cr2", 1024, 160, 120, false},
                          {"none.cr2", 256, 0, 0},
                          {"missing.cr2", 256, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview =
            embeddedPreview(platform::URL::fileURL((folder / c.name).string()), c.maxPixels);
        // An unreadable or missing file must give an empty result; the ASSERT also guards the
        // dereferences below.
        ASSERT_EQ(preview.has_value(), c.width > 0);
        if (!preview) continue;
        EXPECT_EQ(preview->width, c.width);
        EXPECT_EQ(preview->height, c.height);
        const auto& pixels = *preview->pixels;
        // Looks at the first pixel only: byte 0 is red and byte 2 blue. The wide margins allow for
        // JPEG loss.
        EXPECT_GT(pixels[c.red ? 0 : 2], 200);
        EXPECT_LT(pixels[c.red ? 2 : 0], 60);
    }
}

}  // namespace
}  // namespace quillmarsh
