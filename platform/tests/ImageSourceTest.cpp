#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <string>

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
