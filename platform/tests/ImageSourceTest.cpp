#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing::makeScratchFolder("imagesource");
        jpeg = folder / "IMG_0001.JPG";
        testing::writeTinyJPEG(jpeg);
    }

    void addExifAndIPTC() {
        auto image = Exiv2::ImageFactory::open(jpeg.string());
        image->readMetadata();
        image->exifData()["Exif.Image.Orientation"] = uint16_t(6);
        image->exifData()["Exif.Image.Artist"] = "Ada";
        image->iptcData()["Iptc.Application2.Keywords"] = "harbour";
        image->writeMetadata();
    }

    fs::path folder;
    fs::path jpeg;
};

TEST_F(ImageSourceTest, FileWithoutMetadataHasNoXMP) {
    auto source = ImageSource::open(jpeg);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_FALSE(source->embeddedXMP());
    EXPECT_FALSE(source->orientation());
    EXPECT_FALSE(source->hasMetadata());
}

TEST_F(ImageSourceTest, ExifAndIPTCAreServedAsXMP) {
    addExifAndIPTC();
    auto source = ImageSource::open(jpeg);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_EQ(source->orientation(), 6);
    EXPECT_TRUE(source->hasMetadata());

    auto packet = source->embeddedXMP();
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0) << *packet;
    auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    ASSERT_NE(orientation, xmp.end()) << *packet;
    EXPECT_EQ(orientation->toLong(), 6);
    auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(subject, xmp.end()) << *packet;
    EXPECT_EQ(subject->toString(0), "harbour");
}

TEST_F(ImageSourceTest, OwnPacketIsReturnedAsWritten) {
    addExifAndIPTC();
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>";
    testing::embedXMPPacket(jpeg, packet);

    auto source = ImageSource::open(jpeg);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_EQ(source->embeddedXMP(), packet);  // the Exif is not mixed in
    EXPECT_EQ(source->orientation(), 6);
}

// The metadata library decodes a TIFF's packet without keeping its text; the
// text is read from the file, so that a merge starts from it.
TEST_F(ImageSourceTest, TIFFPacketTextIsTheStoredOne) {
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other 1.0\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n <rdf:Description "
        "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/>\n</rdf:RDF>"
        "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    const fs::path tiff = folder / "scan.tif";
    testing::writeTestImage(tiff);
    ASSERT_TRUE(ImageDestination::embedXMP(tiff, packet));
    auto source = ImageSource::open(tiff);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_EQ(source->xmpPacket(), packet);
}

TEST_F(ImageSourceTest, PacketOfATIFFIsServedRatherThanItsExif) {
    const fs::path tiff = folder / "scan.tif";
    testing::writeTestImage(tiff);
    testing::editExif(tiff, [](Exiv2::ExifData& exif) { exif["Exif.Image.Artist"] = "Ada"; });
    testing::embedXMPPacket(
        tiff,
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>");

    auto source = ImageSource::open(tiff);
    ASSERT_TRUE(source) << source.error().description();
    auto packet = source->embeddedXMP();
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0) << *packet;
    auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
    ASSERT_NE(rating, xmp.end()) << *packet;
    EXPECT_EQ(rating->toLong(), 4);
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator")), xmp.end()) << *packet;
}

// A small HEIC whose primary image carries an Exif block naming an artist
// and, unless empty, `packet` as its XMP block (deflated when `compressed`).
void writeHEICWithXMP(const fs::path& path, const std::string& packet, bool compressed = false) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
                  .code,
              heif_error_Ok);
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           &heif_encoder_release);
    heif_image* rawImage = nullptr;
    ASSERT_EQ(heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage)
                  .code,
              heif_error_Ok);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    ASSERT_EQ(heif_image_add_plane(image.get(), heif_channel_interleaved, 64, 64, 8).code,
              heif_error_Ok);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y) std::fill_n(plane + y * stride, 64 * 3, std::uint8_t{120});
    heif_image_handle* rawHandle = nullptr;
    ASSERT_EQ(
        heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle)
            .code,
        heif_error_Ok);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ada";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    ASSERT_EQ(heif_context_add_exif_metadata(context.get(), handle.get(), blob.data(),
                                             static_cast<int>(blob.size()))
                  .code,
              heif_error_Ok);
    if (!packet.empty()) {
        ASSERT_EQ(heif_context_add_XMP_metadata2(context.get(), handle.get(), packet.data(),
                                                 static_cast<int>(packet.size()),
                                                 compressed ? heif_metadata_compression_deflate
                                                            : heif_metadata_compression_off)
                      .code,
                  heif_error_Ok);
    }
    ASSERT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
}

TEST_F(ImageSourceTest, PacketOfAHEICIsItsXMPBlockRatherThanItsExif) {
    const std::string packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // The metadata library serialises a plain block anew and cannot read a
    // deflated one; both are served as stored.
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "deflated" : "plain");
        const fs::path heic = folder / (compressed ? "IMG_0004.HEIC" : "IMG_0002.HEIC");
        writeHEICWithXMP(heic, packet, compressed);
        auto source = ImageSource::open(heic);
        ASSERT_TRUE(source) << source.error().description();
        EXPECT_EQ(source->xmpPacket(), packet);
        auto embedded = source->embeddedXMP();
        ASSERT_TRUE(embedded);
        Exiv2::XmpData xmp;
        ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *embedded), 0) << *embedded;
        auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
        ASSERT_NE(rating, xmp.end()) << *embedded;
        EXPECT_EQ(rating->toLong(), 4);
    }

    // Without an XMP block the Exif is served as before.
    const fs::path plain = folder / "IMG_0003.HEIC";
    writeHEICWithXMP(plain, "");
    auto exifOnly = ImageSource::open(plain);
    ASSERT_TRUE(exifOnly) << exifOnly.error().description();
    EXPECT_FALSE(exifOnly->xmpPacket());
}

TEST_F(ImageSourceTest, ExifOfHEICsWrittenByLibheifIsRead) {
    // The metadata library finds no Exif in these files; libheif's block is read instead.
    const fs::path artist = folder / "IMG_0005.HEIC";
    writeHEICWithXMP(artist, "");
    const fs::path camera = folder / "IMG_0006.HEIC";
    const fs::path cameraJPEG = folder / "camera.jpg";
    testing::writeTestImage(cameraJPEG);
    testing::editExif(cameraJPEG, testing::addCameraExif);
    testing::convertTestImage(cameraJPEG, camera);
    struct Case {
        fs::path path;
        std::optional<int> orientation;
        const char* key;
        const char* value;
    };
    for (const Case& c : {Case{artist, std::nullopt, "Xmp.dc.creator", "Ada"},
                          Case{camera, 6, "Xmp.tiff.Make", "Halvard"}}) {
        SCOPED_TRACE(c.path.filename().string());
        auto source = ImageSource::open(c.path);
        ASSERT_TRUE(source) << source.error().description();
        EXPECT_TRUE(source->hasMetadata());
        EXPECT_EQ(source->orientation(), c.orientation);
        auto packet = source->embeddedXMP();
        ASSERT_TRUE(packet);
        Exiv2::XmpData xmp;
        ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0) << *packet;
        auto entry = xmp.findKey(Exiv2::XmpKey(c.key));
        ASSERT_NE(entry, xmp.end()) << *packet;
        EXPECT_NE(entry->toString().find(c.value), std::string::npos) << *packet;
    }
    // A damaged Exif block leaves the file readable, without Exif.
    const fs::path damaged = folder / "IMG_0007.HEIC";
    {
        std::ifstream in(artist, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const auto at = bytes.find("II*");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 3, "XYZ");
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    auto source = ImageSource::open(damaged);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_FALSE(source->orientation());
}

TEST_F(ImageSourceTest, UnreadableFilesAreErrors) {
    std::ofstream(folder / "notes.jpg") << "not an image";
    for (const fs::path& path : {folder / "missing.jpg", folder / "notes.jpg"}) {
        auto source = ImageSource::open(path);
        ASSERT_FALSE(source) << path;
        EXPECT_EQ(source.error().kind, ImageSourceError::Kind::cannotOpen);
        EXPECT_NE(source.error().description().find(path.string()), std::string::npos);
    }
}

}  // namespace
}  // namespace platform
