/*
 * Checks the metadata that ImageSource::open serves and the pixels that its decoding functions
 * return. The metadata tests build files with Exif, IPTC or XMP blocks and compare xmpPacket(),
 * the stored text, with embeddedXMP(), which can also be made from the other blocks. The pixel
 * tests mostly compute the expected result with libvips or lcms2 directly and compare it with what
 * ImageSource gives. The fixtures call the C interfaces of libheif, libvips and lcms2, whose
 * objects have to be released by hand, so the order of the release calls matters when these
 * helpers are changed.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <sys/stat.h>
// clang-format off
#include <vips/vips.h>
#include <vips/vector.h>  // needs vips.h first
// clang-format on

#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/RadianceFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder with one tiny JPEG in it. The metadata tests use that JPEG;
// others write their own files beside it.
class ImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing::makeScratchFolder("imagesource");
        jpeg = folder / "IMG_0001.JPG";
        testing::writeTinyJPEG(jpeg);
    }

    // Adds an orientation, an artist and a keyword to the fixture's JPEG. It rewrites the file, so
    // it has to run before the test opens it with ImageSource or embeds a packet. The metadata is
    // read first because writeMetadata stores the whole set, and what had not been loaded would be
    // lost.
    void addExifAndIPTC() {
        auto image = Exiv2::ImageFactory::open(jpeg.string());
        image->readMetadata();
        // The cast gives the entry the 16-bit type that the tag has. The value 6 means that the
        // picture has to be turned a quarter clockwise to stand upright.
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
    // With nothing to convert, no packet is made up.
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

    // The file has no XMP block of its own. The packet is made from the others: the orientation
    // becomes tiff:Orientation and the IPTC keyword becomes dc:subject.
    auto packet = source->embeddedXMP();
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    // The parser returns 0 on success. The packet is printed on failure, as its text is what one
    // needs to see.
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0) << *packet;
    auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    // findKey returns end() for a key that is absent, and reading through that is undefined, hence
    // the ASSERT before the value is used.
    ASSERT_NE(orientation, xmp.end()) << *packet;
    EXPECT_EQ(orientation->toLong(), 6);
    auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(subject, xmp.end()) << *packet;
    // A subject is a list; toString(0) takes its first item.
    EXPECT_EQ(subject->toString(0), "harbour");
}

TEST_F(ImageSourceTest, OwnPacketIsReturnedAsWritten) {
    addExifAndIPTC();
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>";
    // Embedded after the Exif and IPTC are in place, so the file holds all three and a mix-up
    // would show.
    testing::embedXMPPacket(jpeg, packet);

    auto source = ImageSource::open(jpeg);
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_EQ(source->embeddedXMP(), packet);  // the Exif is not mixed in
    // The orientation still comes from the Exif, although the packet that is served does not
    // mention it.
    EXPECT_EQ(source->orientation(), 6);
}

// The metadata library decodes a TIFF's packet without keeping its text; the
// text is read from the file, so that a merge starts from it.
TEST_F(ImageSourceTest, TIFFPacketTextIsTheStoredOne) {
    // The text has marks that a newly written packet would not keep: single quotes next to double
    // ones, a foreign toolkit name and uneven line breaks. Equality below therefore shows that the
    // stored text was read.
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
    // The artist would appear as dc:creator if the Exif were converted, and the test looks for its
    // absence at the end.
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
    // embeddedXMP() returns an optional, which has to be checked before it is parsed.
    ASSERT_TRUE(packet);
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *packet), 0) << *packet;
    auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
    ASSERT_NE(rating, xmp.end()) << *packet;
    EXPECT_EQ(rating->toLong(), 4);
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator")), xmp.end()) << *packet;
}

// An 8-bit RGB picture for the codec, each pixel filled by `paint`.
std::unique_ptr<heif_image, decltype(&heif_image_release)> codecPicture(
    int width, int height, const std::function<void(int x, int y, std::uint8_t* rgb)>& paint) {
    // libheif hands its objects out through pointers to pointers. The raw pointer starts as null,
    // so a failed call leaves something that can be tested.
    heif_image* raw = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw);
    // Ownership passes to the smart pointer at once, so the early return below releases the image
    // too.
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, &heif_image_release);
    // Covers both a picture that could not be made and a plane that could not be added. The caller
    // gets null and must test for it.
    if (!image ||
        heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code !=
            heif_error_Ok)
        return {nullptr, &heif_image_release};
    int stride = 0;
    // A row in memory may be longer than width * 3 bytes, as the codec can pad it. Rows are
    // therefore found by stride: pixel (5, 2) starts at 2 * stride + 15.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) paint(x, y, plane + y * stride + x * 3);
    return image;
}

// A small HEIC whose primary image carries an Exif block naming an artist
// and, unless empty, `packet` as its XMP block (deflated when `compressed`).
void writeHEICWithXMP(const fs::path& path, const std::string& packet, bool compressed = false) {
    // The steps depend on each other: the encoder comes from the context, encoding yields the
    // handle of the primary image, the metadata is attached to that handle, and the file is
    // written last. The smart pointers release everything, also when an ASSERT leaves the function
    // early.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        &heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    ASSERT_EQ(
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code,
        heif_error_Ok);
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           &heif_encoder_release);
    // The picture is a plain grey of 120, because the tests that use this file look at its
    // metadata.
    const auto image = codecPicture(
        64, 64, [](int, int, std::uint8_t* rgb) { std::fill_n(rgb, 3, std::uint8_t{120}); });
    ASSERT_TRUE(image);
    heif_image_handle* rawHandle = nullptr;
    ASSERT_EQ(
        heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &rawHandle)
            .code,
        heif_error_Ok);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Ada";
    // Packs the entries as a TIFF structure in little-endian order, which begins with the letters
    // II and an asterisk. The test of a damaged block searches for exactly that start.
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    ASSERT_EQ(heif_context_add_exif_metadata(context.get(), handle.get(), blob.data(),
                                             static_cast<int>(blob.size()))
                  .code,
              heif_error_Ok);
    // An empty packet adds no block at all, so the file then has Exif alone.
    if (!packet.empty()) {
        ASSERT_EQ(
            heif_context_add_XMP_metadata2(
                context.get(), handle.get(), packet.data(), static_cast<int>(packet.size()),
                compressed ? heif_metadata_compression_deflate : heif_metadata_compression_off)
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
        // Two names, so that the second round does not read the first round's file.
        const fs::path heic = folder / (compressed ? "IMG_0004.HEIC" : "IMG_0002.HEIC");
        writeHEICWithXMP(heic, packet, compressed);
        auto source = ImageSource::open(heic);
        ASSERT_TRUE(source) << source.error().description();
        // The stored bytes, inflated where needed, have to equal the text that was passed in,
        // including the packet markers around it.
        EXPECT_EQ(source->xmpPacket(), packet);
        auto embedded = source->embeddedXMP();
        ASSERT_TRUE(embedded);
        Exiv2::XmpData xmp;
        ASSERT_EQ(Exiv2::XmpParser::decode(xmp, *embedded), 0) << *embedded;
        // The rating stands in the packet alone, so finding it shows that the packet was used
        // rather than the Exif.
        auto rating = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"));
        ASSERT_NE(rating, xmp.end()) << *embedded;
        EXPECT_EQ(rating->toLong(), 4);
    }

    // Without an XMP block the Exif is served as before.
    const fs::path plain = folder / "IMG_0003.HEIC";
    writeHEICWithXMP(plain, "");
    auto exifOnly = ImageSource::open(plain);
    ASSERT_TRUE(exifOnly) << exifOnly.error().description();
    // xmpPacket() reports stored packets only; the Exif that this file does have must not appear
    // here.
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
    // The camera entries reach the HEIC through the conversion, so the two files cover an Exif
    // block attached by hand and one carried over from a JPEG.
    testing::convertTestImage(cameraJPEG, camera);
    struct Case {
        fs::path path;
        // Empty for the file whose Exif names an artist and nothing else; the comparison of
        // optionals below covers both cases.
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
        // Searched for inside the text instead of compared, since a creator is a list and the
        // other entry a plain text.
        EXPECT_NE(entry->toString().find(c.value), std::string::npos) << *packet;
    }
    // A damaged Exif block leaves the file readable, without Exif.
    const fs::path damaged = folder / "IMG_0007.HEIC";
    {
        std::ifstream in(artist, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Finds the start of the TIFF structure inside the Exif block.
        const auto at = bytes.find("II*");
        ASSERT_NE(at, std::string::npos);
        // Three bytes are replaced by three others, so the file keeps its length and the offsets
        // stored in the HEIF container still hold.
        bytes.replace(at, 3, "XYZ");
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    auto source = ImageSource::open(damaged);
    // Opening must succeed although the Exif block cannot be decoded.
    ASSERT_TRUE(source) << source.error().description();
    EXPECT_FALSE(source->orientation());
}

// An 8-bit HEIF is decoded by its codec straight into RGBA: the same pixels
// the image library gives (which asks the same codec), for an opaque and a
// translucent level file of odd size, a camera's HEIC and a turned one.
TEST_F(ImageSourceTest, EightBitHEIFsDecodeToTheLibrarysPixels) {
    ImageThumbnail picture{37, 23, std::vector<std::uint8_t>(37 * 23 * 4)};
    // Fills all four channels with quickly changing values, alpha included. Index 1 gives 7919 >>
    // 3 = 989, stored as 221; index 3, the first alpha, gives 2969, stored as 153.
    for (std::size_t i = 0; i < picture.rgba.size(); ++i)
        picture.rgba[i] = std::uint8_t((i * 7919) >> 3);
    ImageThumbnail opaque = picture;
    // Sets alpha to 255 and leaves the colours alone, so the two level files differ in
    // transparency.
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    const fs::path level = folder / "level.heic";
    const fs::path translucent = folder / "alpha.heic";
    ASSERT_TRUE(ImageDestination::writeHEIF(opaque, level, 0.85));
    ASSERT_TRUE(ImageDestination::writeHEIF(picture, translucent, 0.85));
    const fs::path camera = folder / "camera.heic";
    const fs::path cameraJPEG = folder / "camera.jpg";
    testing::writeTestImage(cameraJPEG);
    testing::editExif(cameraJPEG, testing::addCameraExif);
    testing::convertTestImage(cameraJPEG, camera);
    const fs::path turned = folder / "turned.heic";
    {
        std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            &heif_context_free);
        // The left half is red and the right half blue, with green growing by 12 per row up to
        // 228. The sides and the ends differ, so a missing or wrong turn changes the pixels.
        const auto image = codecPicture(40, 20, [](int x, int y, std::uint8_t* rgb) {
            rgb[0] = x < 20 ? 240 : 10;
            rgb[1] = std::uint8_t(y * 12);
            rgb[2] = x < 20 ? 10 : 240;
        });
        ASSERT_TRUE(image);
        heif_encoder* encoder = nullptr;
        ASSERT_EQ(
            heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder)
                .code,
            heif_error_Ok);
        heif_encoding_options* options = heif_encoding_options_alloc();
        // The turn is recorded in the file, so decoders have to apply it: 40 x 20 comes out as 20
        // x 40.
        options->image_orientation = heif_orientation_rotate_90_cw;
        ASSERT_EQ(
            heif_context_encode_image(context.get(), image.get(), encoder, options, nullptr).code,
            heif_error_Ok);
        heif_encoding_options_free(options);
        // Released by hand, after the encoding and before the context goes out of scope.
        heif_encoder_release(encoder);
        ASSERT_EQ(heif_context_write_to_file(context.get(), turned.c_str()).code, heif_error_Ok);
    }
    for (const fs::path& path : {level, translucent, camera, turned}) {
        SCOPED_TRACE(path.filename().string());
        auto decoded = ImageSource::decode(path);
        ASSERT_TRUE(decoded) << decoded.error().description();
        // From here on the image library decodes the same file, to give the expected pixels.
        VipsImage* library = vips_image_new_from_file(path.c_str(), nullptr);
        ASSERT_TRUE(library) << vips_error_buffer();
        const int width = vips_image_get_width(library);
        const int height = vips_image_get_height(library);
        const int bands = vips_image_get_bands(library);
        std::size_t size = 0;
        // Returns a buffer of its own, which has to be freed with g_free. The image can therefore
        // be released before the bytes are used.
        auto* bytes = static_cast<std::uint8_t*>(vips_image_write_to_memory(library, &size));
        // The loop below steps through the buffer by bytes, which is right only for 8-bit samples.
        ASSERT_EQ(vips_image_get_format(library), VIPS_FORMAT_UCHAR);
        g_object_unref(library);
        ASSERT_TRUE(bytes);
        std::vector<std::uint8_t> expected;
        // Brings the library's pixels to RGBA: the first three bands are copied, and the fourth
        // too if there are four; otherwise alpha is 255. With three bands, pixel 10 starts at byte
        // 30.
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            expected.insert(expected.end(), bytes + i * bands, bytes + i * bands + 3);
            expected.push_back(bands == 4 ? bytes[i * bands + 3] : 255);
        }
        g_free(bytes);
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        // Exact equality with no margin: both sides decode with the same codec, so any difference
        // comes from the conversion to RGBA.
        EXPECT_TRUE(decoded->rgba == expected);
    }
    EXPECT_EQ(ImageSource::decode(turned)->width, 20);  // turned as the file says
}

// A JPEG's thumbnail is the library's own thumbnail of the file, turned as
// its Exif says, whether it is decoded whole first (shrunk less than four
// times) or streamed at a reduced size.
// A 600 x 400 gradient JPEG whose Exif says to turn it a quarter.
void writeTurnedGradient(const fs::path& path) {
    // vips_xyz makes an image whose samples are their own coordinates. The cast to 8 bits clips,
    // so column 300 becomes 255 and the ramp is flat from there on.
    VipsImage *x = nullptr, *y = nullptr, *bytes = nullptr, *rgb = nullptr;
    ASSERT_EQ(vips_xyz(&x, 600, 400, nullptr), 0);
    ASSERT_EQ(vips_cast_uchar(x, &bytes, nullptr), 0);
    VipsImage* bands[3] = {bytes, bytes, bytes};
    ASSERT_EQ(vips_extract_band(bytes, &y, 1, nullptr), 0);
    bands[1] = y;
    ASSERT_EQ(vips_bandjoin(bands, &rgb, 3, nullptr), 0);
    ASSERT_EQ(vips_jpegsave(rgb, path.c_str(), "Q", 90, nullptr), 0);
    // Each call above handed over a reference that has to be dropped. The array of bands merely
    // borrows its pointers and is not released.
    for (VipsImage* image : {x, y, bytes, rgb}) g_object_unref(image);
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    // Added after the picture is saved, so the pixels stay 600 x 400 in the file and a reader that
    // follows the Exif gets 400 x 600.
    file->exifData()["Exif.Image.Orientation"] = uint16_t(6);
    file->writeMetadata();
}

TEST_F(ImageSourceTest, JPEGThumbnailsAreTheLibrarysOwnTurnedAsTheFileSays) {
    const fs::path turned = folder / "turned.jpg";
    // An ASSERT inside a helper leaves just the helper. This wrapper stops the test as well, so it
    // does not go on with a file that was not written.
    ASSERT_NO_FATAL_FAILURE(writeTurnedGradient(turned));
    // The longer edge is 600, so these shrink by 1, 2, 3.97, 6 and 15 times. 151 lies just below
    // the factor of four at which the path changes, and 100 beyond it.
    for (int size : {600, 300, 151, 100, 40}) {
        SCOPED_TRACE(size);
        auto ours = ImageSource::thumbnail(turned, size);
        ASSERT_TRUE(ours) << ours.error().description();
        VipsImage* library = nullptr;
        // Width and height are both given, so the picture is fitted into a square of that size;
        // VIPS_SIZE_DOWN forbids enlarging.
        ASSERT_EQ(vips_thumbnail(turned.c_str(), &library, size, "height", size, "size",
                                 VIPS_SIZE_DOWN, nullptr),
                  0);
        const int width = vips_image_get_width(library);
        const int height = vips_image_get_height(library);
        std::size_t length = 0;
        auto* bytes = static_cast<std::uint8_t*>(vips_image_write_to_memory(library, &length));
        g_object_unref(library);
        ASSERT_TRUE(bytes);
        std::vector<std::uint8_t> expected;
        // The file has no alpha, so three bytes are taken per pixel and an opaque one is added.
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            expected.insert(expected.end(), bytes + i * 3, bytes + i * 3 + 3);
            expected.push_back(255);
        }
        g_free(bytes);
        // The stored picture is wider than high, so this holds only if the turn was applied. At
        // size 300 the result is 200 x 300.
        EXPECT_LT(width, height);  // upright
        EXPECT_EQ(ours->width, width);
        EXPECT_EQ(ours->height, height);
        EXPECT_TRUE(ours->rgba == expected);
    }
}

// Thumbnails made side by side run on fewer threads each: they come out as
// one made alone, whether read whole or streamed, and so do scaled copies.
TEST_F(ImageSourceTest, PicturesMadeSideBySideMatchOneMadeAlone) {
    const fs::path turned = folder / "turned.jpg";
    ASSERT_NO_FATAL_FAILURE(writeTurnedGradient(turned));
    // One size on each path: 300 shrinks twice and is decoded whole, 100 shrinks six times and is
    // streamed.
    for (int size : {300, 100}) {
        SCOPED_TRACE(size);
        const auto alone = ImageSource::thumbnail(turned, size);
        ASSERT_TRUE(alone) << alone.error().description();
        // The reference for the scaled copies, made before the threads start, while nothing else
        // runs.
        const auto smaller = ImageSource::scaled(*alone, alone->width / 3, alone->height / 3);
        ASSERT_TRUE(smaller) << smaller.error().description();
        constexpr int sides = 6;
        // All slots exist before the threads start. Each thread writes to its own index and the
        // vectors do not grow, so no lock is needed. A slot left empty means that the call failed
        // there.
        std::vector<std::optional<ImageThumbnail>> thumbnails(sides), scaled(sides);
        {
            // A jthread joins when it is destroyed. The end of this block therefore waits for all
            // six, and the slots are complete before they are read.
            std::vector<std::jthread> threads;
            for (int i = 0; i < sides; ++i)
                threads.emplace_back([&, i] {
                    // A failure is not asserted inside the thread but shows as an empty slot,
                    // which the loop after the block reports.
                    if (auto made = ImageSource::thumbnail(turned, size)) thumbnails[i] = *made;
                    if (auto made =
                            ImageSource::scaled(*alone, alone->width / 3, alone->height / 3))
                        scaled[i] = *made;
                });
        }
        for (int i = 0; i < sides; ++i) {
            // Both optionals are checked before they are compared with the results made alone.
            ASSERT_TRUE(thumbnails[i] && scaled[i]);
            EXPECT_TRUE(thumbnails[i]->rgba == alone->rgba);
            EXPECT_TRUE(scaled[i]->rgba == smaller->rgba);
        }
    }
}

// A wide-gamut profile (Adobe RGB primaries, gamma 2.2) and the colour sRGB
// (200, 40, 40) written in it, uniform, as each decoder path reads it.
TEST_F(ImageSourceTest, PicturesWithAWideGamutProfileComeOutInSRGB) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    // The profile keeps its own copy of the curve, so the curve can be freed here. All three array
    // entries point to this one object, so it is freed once.
    cmsFreeToneCurve(gamma);
    // Saved as a file because the writers below take the profile by its path.
    ASSERT_TRUE(cmsSaveProfileToFile(wide, (folder / "wide.icc").c_str()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Goes from sRGB to the wide profile: it yields the numbers that stand for the same red there.
    // Decoding has to undo this.
    cmsHTRANSFORM toWide =
        cmsCreateTransform(srgb, TYPE_RGB_8, wide, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::uint8_t red[3] = {200, 40, 40};
    std::uint8_t stored[3] = {};
    cmsDoTransform(toWide, red, stored, 1);
    cmsDeleteTransform(toWide);
    cmsCloseProfile(srgb);
    cmsCloseProfile(wide);
    // Makes sure that the test can fail: a decoder that ignored the profile would return the
    // stored numbers, which are off by more than 10 in red, while the checks below allow 4.
    ASSERT_GT(std::abs(int(stored[0]) - 200), 10) << "the fixture must differ from sRGB";

    // Writes one uniform square picture in the stored colour, as 8 or 16 bits, with the profile
    // embedded. The extension chooses between JPEG and TIFF, and interlace applies to the JPEG
    // alone.
    const auto write = [&](const fs::path& path, int edge, bool deep, bool interlace) {
        std::vector<std::uint16_t> samples(std::size_t(edge) * edge * 3);
        // i % 3 picks the channel. Multiplying by 257 spreads 8 bits over the 16-bit range: 255
        // becomes 65535 and 200 becomes 51400.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = deep ? std::uint16_t(stored[i % 3] * 257) : stored[i % 3];
        VipsImage* image = nullptr;
        // The samples are copied, so the vector need not outlive the image. The length is in
        // bytes, two for each sample.
        VipsImage* raw = vips_image_new_from_memory_copy(samples.data(), samples.size() * 2, edge,
                                                         edge, 3, VIPS_FORMAT_USHORT);
        ASSERT_TRUE(raw);
        // The 8-bit values already lie between 0 and 255, so the cast to uchar clips nothing; a
        // deep picture keeps its type.
        ASSERT_EQ(vips_cast(raw, &image, deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR, nullptr),
                  0);
        // Each step makes a new image from the last one. The old reference is dropped and the new
        // one takes its place, so one image is left to release after saving.
        g_object_unref(raw);
        raw = image;
        // States how the numbers are to be read. The bare samples from memory do not say whether
        // they are 8-bit or 16-bit RGB.
        ASSERT_EQ(vips_copy(raw, &image, "interpretation",
                            deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB, nullptr),
                  0);
        g_object_unref(raw);
        const std::string profile = (folder / "wide.icc").string();
        const int status =
            path.extension() == ".jpg"
                ? vips_jpegsave(image, path.c_str(), "profile", profile.c_str(), "interlace",
                                interlace ? TRUE : FALSE, "Q", 98, nullptr)
                : vips_tiffsave(image, path.c_str(), "profile", profile.c_str(), nullptr);
        // Released before the status is checked, so a failed save does not leave the image behind.
        g_object_unref(image);
        ASSERT_EQ(status, 0) << vips_error_buffer();
    };
    write(folder / "wide.jpg", 300, false, false);
    // A large progressive JPEG read at 64 pixels, one sixteenth of its edge, for the case called
    // first pass below.
    write(folder / "wide-progressive.jpg", 1024, false, true);
    write(folder / "wide16.tif", 300, true, false);

    struct Case {
        const char* name;
        std::function<std::expected<ImageThumbnail, ImageSourceError>()> decode;
    };
    // Five ways to the same colour: small and whole, 8-bit and 16-bit, baseline and progressive.
    // The calls are stored as functions, so each runs inside its own trace and a failure names its
    // case.
    const Case cases[] = {
        {"thumbnail", [&] { return ImageSource::thumbnail(folder / "wide.jpg", 64); }},
        {"first pass", [&] { return ImageSource::thumbnail(folder / "wide-progressive.jpg", 64); }},
        {"decode", [&] { return ImageSource::decode(folder / "wide.jpg"); }},
        {"deep thumbnail",
         [&] { return ImageSource::thumbnail(folder / "wide16.tif", 64, SampleDepth::source); }},
        {"deep decode",
         [&] { return ImageSource::decode(folder / "wide16.tif", SampleDepth::source); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = c.decode();
        ASSERT_TRUE(picture) << picture.error().description();
        // The picture is uniform, so one pixel is enough; the middle keeps clear of effects at the
        // edges.
        const std::size_t middle =
            (std::size_t(picture->height / 2) * picture->width + picture->width / 2) * 4;
        // The 8-bit samples are compared for the deep cases as well, and alpha is left out. The
        // margin of 4 allows for the rounding in two colour conversions and for JPEG loss.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(int(picture->rgba[middle + channel]), int(red[channel]), 4) << channel;
    }
}

// Links named like images to a FIFO and to an endless device are refused
// before anything opens them.
TEST_F(ImageSourceTest, PixelSizeOfALinkToAFIFOOrADeviceIsRefusedAtOnce) {
    // Opening a FIFO for reading waits until someone writes to it, and nobody does here, so a call
    // that opened it would hang the test.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "pipe", folder / "x.jpg");
    // The device delivers zeros without end, so reading it to its end would not finish.
    fs::create_symlink("/dev/zero", folder / "zero.jpg");
    for (const char* name : {"x.jpg", "zero.jpg"}) {
        SCOPED_TRACE(name);
        const auto size = ImageSource::pixelSize(folder / name);
        EXPECT_FALSE(size);
    }
}

TEST_F(ImageSourceTest, UnreadableFilesAreErrors) {
    std::ofstream(folder / "notes.jpg") << "not an image";
    // One file that does not exist and one whose content is plain text under an image's name; both
    // have to give the same kind of error.
    for (const fs::path& path : {folder / "missing.jpg", folder / "notes.jpg"}) {
        auto source = ImageSource::open(path);
        ASSERT_FALSE(source) << path;
        EXPECT_EQ(source.error().kind, ImageSourceError::Kind::cannotOpen);
        // The message has to name the file, as it may be all that a user gets to see.
        EXPECT_NE(source.error().description().find(path.string()), std::string::npos);
    }
}

// A file of floating-point samples keeps its range; one of integers is
// left to decode(), which reads it at its depth.
TEST_F(ImageSourceTest, FloatingPointSamplesDecodeInLinearLightWithTheirRange) {
    const fs::path hdr = folder / "bright.hdr";
    // Two pixels side by side; the first goes up to 4.0, beyond the white level of 1.0, which an
    // 8-bit picture could not hold.
    ASSERT_TRUE(
        platform::testing::writeRadianceFile(hdr, {{4.0f, 0.5f, 0.25f}, {1.0f, 1.0f, 1.0f}}, 2, 1));
    const auto linear = ImageSource::decodeLinear(hdr);
    ASSERT_TRUE(linear) << linear.error().description();
    EXPECT_EQ(linear->width, 2);
    EXPECT_EQ(linear->height, 1);
    ASSERT_EQ(linear->rgba.size(), 8u);
    // Alpha is added as 1.0 to each pixel, as the format stores none.
    const std::vector<float> expected{4.0f, 0.5f, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The three colours of a pixel share one exponent, set by the largest. With 4.0 a step is 8 /
    // 256 = 1/32, so 0.5 is 16 steps and 0.25 is 8, both exact. The margin of 0.02 is smaller than
    // one such step.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(linear->rgba[i], expected[i], 0.02) << i;  // RGBE steps of 1/32 by 4

    std::ofstream(folder / "notes.hdr") << "not an image";
    const fs::path jpeg = folder / "turned.jpg";
    ASSERT_NO_FATAL_FAILURE(writeTurnedGradient(jpeg));
    // Neither garbage nor an 8-bit JPEG has floating-point samples, so both are errors here,
    // although the JPEG itself is sound.
    for (const fs::path& path : {folder / "notes.hdr", jpeg})
        EXPECT_FALSE(ImageSource::decodeLinear(path)) << path;
}

// The library's compiled vector code frees its code memory without a lock,
// which crashed operations ending side by side on several threads.
TEST(ImageLibraryStart, LeavesTheLibrarysCompiledVectorCodeOff) {
    // The switch belongs to the whole process, so it is read after the library has been prepared.
    ASSERT_TRUE(prepareImageLibrary());
    EXPECT_FALSE(vips_vector_isenabled());
}

}  // namespace
}  // namespace platform
