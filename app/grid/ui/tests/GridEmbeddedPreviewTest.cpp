#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <vector>

#include "app/grid/ui/GridEmbeddedPreview.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"

namespace quillmarsh {
namespace {

using rawbridge::testing::TiffBuilder;

TEST(GridEmbeddedPreviewTest, TheStoredJPEGIsFittedIntoTheCell) {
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
    tiff.addBlobOffset(ifd, 513, blob);
    tiff.add(ifd, 514, TiffBuilder::LONG, {static_cast<std::int64_t>(jpeg.size())});
    const auto bytes = tiff.build(ifd);
    const auto folder = platform::testing::makeScratchFolder("embedded-preview");
    std::ofstream(folder / "a.cr2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder / "none.cr2") << "not a raw file";

    struct Case {
        const char* name;
        int maxPixels;
        int width;  // 0: no preview
        int height;
    };
    const Case cases[] = {{"a.cr2", 256, 256, 170},
                          {"a.cr2", 1024, 600, 400},
                          {"none.cr2", 256, 0, 0},
                          {"missing.cr2", 256, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preview =
            embeddedPreview(platform::URL::fileURL((folder / c.name).string()), c.maxPixels);
        ASSERT_EQ(preview.has_value(), c.width > 0);
        if (!preview) continue;
        EXPECT_EQ(preview->width, c.width);
        EXPECT_EQ(preview->height, c.height);
        EXPECT_GT((*preview->pixels)[0], 200);  // red
    }
}

}  // namespace
}  // namespace quillmarsh
