/*
 * Checks what can be learned from an image file besides its pixels: size, colour model, profile
 * name, orientation, and the TIFF, Exif and GPS entries. ImageSourceProperties::read gives them as
 * typed optional fields, ImageSource::propertyDictionary as nested maps of Values. The tests write
 * an image with writeTestImage, often change its metadata with editExif or patch its bytes, and
 * then read it back. An entry that cannot be used has to come back as missing while the rest of
 * the file still reads; a file that is no image has to be an error.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/testing/CameraSample.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ColorModel;

// One format to try: the file to write, the colour model to write it in, and the text that read()
// must report for that model.
struct FormatCase {
    const char* name;
    ColorModel model;
    const char* colorModel;
};

// The extension chooses the format, since writeTestImage gets no other hint of it. Grey, CMYK and
// Lab appear beside RGB where the table pairs them with a format.
const FormatCase formatCases[] = {
    {"rgb.jpg", ColorModel::rgb, "RGB"},    {"gray.jpg", ColorModel::gray, "Gray"},
    {"cmyk.jpg", ColorModel::cmyk, "CMYK"}, {"rgb.png", ColorModel::rgb, "RGB"},
    {"gray.png", ColorModel::gray, "Gray"}, {"rgb.tif", ColorModel::rgb, "RGB"},
    {"cmyk.tif", ColorModel::cmyk, "CMYK"}, {"lab.tif", ColorModel::lab, "Lab"},
    {"rgb.heic", ColorModel::rgb, "RGB"},   {"rgb.webp", ColorModel::rgb, "RGB"},
    {"rgb.dng", ColorModel::rgb, "RGB"},
};

class ImageSourcePropertiesTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so this initializer runs again and
    // hands every test its folder.
    fs::path folder = testing::makeScratchFolder("imageproperties");
};

TEST_F(ImageSourcePropertiesTest, PixelSizeAndColorModelOfEachFormat) {
    for (const FormatCase& c : formatCases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        // The recipe holds width, height, colour model and the path of a profile; an empty path
        // embeds none, which is why profileName must be missing below.
        testing::writeTestImage(path, {45, 30, c.model, {}});
        auto properties = ImageSourceProperties::read(path);
        ASSERT_TRUE(properties) << properties.error().description();
        // HEIF is coded in larger tiles; the image's own size must come back.
        EXPECT_EQ(properties->pixelWidth, 45);
        EXPECT_EQ(properties->pixelHeight, 30);
        EXPECT_EQ(properties->colorModel, c.colorModel);
        EXPECT_FALSE(properties->profileName);
        // An absent orientation and the value 1 both mean upright, so either is accepted here.
        EXPECT_EQ(properties->orientation.value_or(1), 1);
    }
}

TEST_F(ImageSourcePropertiesTest, EmbeddedProfileGivesItsDescription) {
    // The profile is written once and embedded in all four formats. The text given here is the
    // description that profileName has to return.
    const fs::path profile = testing::writeTestProfile(folder / "test.icc", "Quillmarsh Test RGB");
    for (const char* name : {"p.jpg", "p.png", "p.tif", "p.webp"}) {
        SCOPED_TRACE(name);
        testing::writeTestImage(folder / name, {40, 30, ColorModel::rgb, profile});
        auto properties = ImageSourceProperties::read(folder / name);
        ASSERT_TRUE(properties) << properties.error().description();
        EXPECT_EQ(properties->profileName, "Quillmarsh Test RGB");
    }
}

TEST_F(ImageSourcePropertiesTest, ExifAndTIFFEntriesOfJPEGHEICAndTIFFBasedRaw) {
    // The order matters: camera.heic is converted from camera.jpg, so the JPEG has to be written
    // and given its Exif first.
    for (const char* name : {"camera.jpg", "camera.heic", "camera.dng", "camera.nef"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        if (fs::path(name).extension() == ".heic") {
            // The HEIC gets its metadata through the conversion; the other formats are edited in
            // place. All of them must then give the same answers.
            testing::convertTestImage(folder / "camera.jpg", path);
        } else {
            testing::writeTestImage(path);
            testing::editExif(path, testing::addCameraExif);
        }
        auto properties = ImageSourceProperties::read(path);
        ASSERT_TRUE(properties) << properties.error().description();
        EXPECT_EQ(properties->orientation, 6);
        // The groups are optional themselves, so their presence is asserted before anything inside
        // them is read.
        ASSERT_TRUE(properties->tiff);
        EXPECT_EQ(properties->tiff->make, "Halvard");
        EXPECT_EQ(properties->tiff->model, "H-7");
        EXPECT_EQ(properties->tiff->dateTime, "2021:05:05 09:00:00");
        ASSERT_TRUE(properties->exif);
        EXPECT_EQ(properties->exif->dateTimeOriginal, "2021:05:03 10:00:00");
        EXPECT_EQ(properties->exif->dateTimeDigitized, "2021:05:04 10:00:00");
        // The tag can hold several numbers, and all of them come back in their order.
        EXPECT_EQ(properties->exif->isoSpeedRatings, (std::vector<std::int64_t>{200, 400}));
        // value_or turns a missing number into 0, so an absent entry shows as a plain mismatch
        // instead of reading an empty optional.
        EXPECT_DOUBLE_EQ(properties->exif->fNumber.value_or(0), 2.8);
        EXPECT_DOUBLE_EQ(properties->exif->exposureTime.value_or(0), 0.004);
        EXPECT_DOUBLE_EQ(properties->exif->focalLength.value_or(0), 50.0);
        EXPECT_EQ(properties->exif->lensModel, "Halvard 50mm f/1.8");
        EXPECT_EQ(properties->exif->colorSpace, 1);
    }
}

TEST_F(ImageSourcePropertiesTest, EntriesOfTheWrongShapeCountAsMissing) {
    const fs::path path = folder / "odd.jpg";
    testing::writeTestImage(path);
    testing::editExif(path, [](Exiv2::ExifData& exif) {
        // In UTF-8 the byte E9 opens a sequence of three bytes. Here the text ends after it, so
        // the value is not valid text and must be dropped.
        exif["Exif.Image.Make"] = "Caf\xE9";                            // Latin-1, not UTF-8
        exif["Exif.Photo.ISOSpeedRatings"] = Exiv2::AsciiValue("200");  // text, not numbers
        // A fraction with denominator 0 has no value, so it has to count as missing rather than
        // come out as infinity.
        exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 0);
        // The one sound entry among the bad ones, which shows that they do not take the rest of
        // the Exif with them.
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    });
    auto properties = ImageSourceProperties::read(path);
    ASSERT_TRUE(properties) << properties.error().description();
    // The group itself is still there; the unusable make is missing inside it.
    ASSERT_TRUE(properties->tiff);
    EXPECT_FALSE(properties->tiff->make);
    ASSERT_TRUE(properties->exif);
    EXPECT_FALSE(properties->exif->isoSpeedRatings);
    EXPECT_FALSE(properties->exif->fNumber);
    EXPECT_TRUE(properties->exif->exposureTime);
}

// A camera file that only the metadata library knows (here an Olympus-style
// header over TIFF data): its size from the main directory, its model from the
// Exif colour space.
TEST_F(ImageSourcePropertiesTest, RawThatOnlyTheMetadataLibraryKnows) {
    const fs::path path = folder / "P0001.ORF";
    testing::writeTestImage(path, {64, 48, ColorModel::rgb, {}});
    // The Exif is added while the file still has its plain TIFF header, before the next step
    // changes it.
    testing::editExif(path, testing::addCameraExif);
    {
        // Opening for both reading and writing keeps the content; for writing alone it would empty
        // the file. The block closes the stream, so the change is on disk before read().
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // Bytes 2 and 3 of a TIFF hold its magic number. Replacing just those leaves the byte
        // order before them and the directory offset after them intact, so the directories can
        // still be found.
        file.seekp(2);
        file.write("RO", 2);
    }
    auto properties = ImageSourceProperties::read(path);
    ASSERT_TRUE(properties) << properties.error().description();
    EXPECT_EQ(properties->pixelWidth, 64);
    EXPECT_EQ(properties->pixelHeight, 48);
    EXPECT_EQ(properties->colorModel, "RGB");
    ASSERT_TRUE(properties->tiff);
    EXPECT_EQ(properties->tiff->model, "H-7");
}

// Only headers are read: damage after them changes nothing.
TEST_F(ImageSourcePropertiesTest, DamagedPixelDataStillGivesTheHeader) {
    for (const char* name : {"cut.jpg", "cut.png"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        testing::writeTestImage(path, {640, 480, ColorModel::rgb, {}});
        // Cuts off the last quarter of the file; 4000 bytes would become 3000. The size fields
        // stand near the start and survive.
        fs::resize_file(path, fs::file_size(path) * 3 / 4);
        auto properties = ImageSourceProperties::read(path);
        ASSERT_TRUE(properties) << properties.error().description();
        EXPECT_EQ(properties->pixelWidth, 640);
        EXPECT_EQ(properties->pixelHeight, 480);
    }
}

// A JPEG's Exif block that does not decode counts as none, as a second
// block after it does not replace it; the markers still give the header.
TEST_F(ImageSourcePropertiesTest, DamagedExifBlockOfAJPEGCountsAsNone) {
    const fs::path path = folder / "damaged-exif.jpg";
    testing::writeTestImage(path, {64, 48, ColorModel::rgb, {}});
    // A second file supplies a sound Exif block, to be placed behind the damaged one.
    const fs::path camera = folder / "camera-exif.jpg";
    testing::writeTestImage(camera);
    testing::editExif(camera, testing::addCameraExif);
    std::string bytes, good;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::ifstream other(camera, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(other), {});
    }
    // The camera file's own Exif segment (APP1 right after its start).
    const std::size_t app1 = good.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    // The length is stored high byte first. The casts matter where char is signed, since a byte
    // above 7F would otherwise turn negative. Bytes 01 and 20 give 1 << 8 | 32 = 288.
    const std::size_t length = static_cast<unsigned char>(good[app1 + 2]) << 8 |
                               static_cast<unsigned char>(good[app1 + 3]);
    // A segment's length counts its own two bytes but not the two of the marker, hence the + 2: a
    // length of 288 means 290 bytes to copy.
    const std::string cameraSegment = good.substr(app1, length + 2);
    // A segment with the Exif signature but eight X where the TIFF header belongs. It has 2 + 2 +
    // 6 + 8 = 18 bytes, and its length field says 16, without the marker. The count is passed
    // because the text contains zero bytes. The literal is split after \x10 because the E of Exif
    // would otherwise be read as another hex digit.
    const std::string damaged = std::string(
        "\xFF\xE1\x00\x10"
        "Exif\0\0"
        "XXXXXXXX",
        18);
    // Offset 2 lies right behind the start marker of the JPEG. The damaged block goes first, so a
    // reader that fell through to the next block would find the camera's entries.
    bytes.insert(2, damaged + cameraSegment);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    auto properties = ImageSourceProperties::read(path);
    ASSERT_TRUE(properties) << properties.error().description();
    EXPECT_EQ(properties->pixelWidth, 64);
    EXPECT_EQ(properties->pixelHeight, 48);
    EXPECT_EQ(properties->colorModel, "RGB");
    // The second block holds orientation 6, make and dates; none of them may show up.
    EXPECT_FALSE(properties->orientation);
    EXPECT_FALSE(properties->tiff);
    EXPECT_FALSE(properties->exif);
}

TEST_F(ImageSourcePropertiesTest, FilesThatAreNoImageFailToOpen) {
    const fs::path jpeg = folder / "whole.jpg";
    testing::writeTestImage(jpeg);
    // value() throws if the file could not be read, which ends the test before the table below
    // uses the bytes.
    const Data bytes = FileSystem::readFile(jpeg).value();
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty.jpg", ""},
        {"text.jpg", "not an image at all"},
        {"header.jpg", std::string(bytes.begin(), bytes.begin() + 20)},
        {"IMG_0001.CR2", "II*\0garbage that is no camera file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(FileSystem::writeAtomically(folder / c.name, c.content));
        auto properties = ImageSourceProperties::read(folder / c.name);
        ASSERT_FALSE(properties);
        EXPECT_EQ(properties.error().kind, ImageSourceError::Kind::cannotOpen);
        // The error carries the path that was asked for, so that a caller can report it.
        EXPECT_EQ(properties.error().path, folder / c.name);
    }
    // A path that does not exist and one that is a folder fail too, without a check on the kind of
    // error.
    EXPECT_FALSE(ImageSourceProperties::read(folder / "missing.jpg"));
    EXPECT_FALSE(ImageSourceProperties::read(folder));
}

TEST_F(ImageSourcePropertiesTest, NameThatIsNotUTF8IsRead) {
    const fs::path path = folder / "caf\xE9.jpg";
    // The byte E9 in the name is not valid UTF-8. Linux allows it, so the path has to reach the
    // decoders as raw bytes. Without a recipe the test image is 40 pixels wide.
    testing::writeTestImage(path);
    auto properties = ImageSourceProperties::read(path);
    ASSERT_TRUE(properties) << properties.error().description();
    EXPECT_EQ(properties->pixelWidth, 40);
}

// Counts the entries of /proc/self/fd, which Linux keeps for the descriptors of the running
// process. Listing the folder needs a descriptor of its own, so the result is one too high,
// equally in both calls, and the comparison still holds.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(ImageSourcePropertiesTest, ReadingKeepsNoFileOpen) {
    for (const char* name : {"a.jpg", "a.png", "a.tif", "a.heic", "a.webp"})
        testing::writeTestImage(folder / name);
    // The first read may open things that the libraries keep. It is done before the first count,
    // so they are not taken for a leak.
    ASSERT_TRUE(ImageSourceProperties::read(folder / "a.jpg"));  // library set-up
    const std::size_t before = openDescriptorCount();
    // Fifty reads in all, so one descriptor left open per read would raise the count by 50.
    for (int round = 0; round < 10; ++round)
        for (const char* name : {"a.jpg", "a.png", "a.tif", "a.heic", "a.webp"})
            ASSERT_TRUE(ImageSourceProperties::read(folder / name));
    EXPECT_EQ(openDescriptorCount(), before);
}

// The value of `name` in the group `group` of a property dictionary.
const Value* dictionaryEntry(const ValueMap& properties, const char* group, const char* name) {
    auto it = properties.find(group);
    // A missing group and a group that is not a map give the same null as a missing name. The
    // pointer returned further down points into the given dictionary, so it is valid only as long
    // as that is.
    if (it == properties.end() || !it->second.get<ValueMap>()) return nullptr;
    const ValueMap& nested = *it->second.get<ValueMap>();
    auto found = nested.find(name);
    return found == nested.end() ? nullptr : &found->second;
}

TEST_F(ImageSourcePropertiesTest, PropertyDictionaryNamesGroupsAndConvertsValues) {
    const fs::path path = folder / "dictionary.jpg";
    const fs::path profile = testing::writeTestProfile(folder / "d.icc", "Quillmarsh Test RGB");
    testing::writeTestImage(path, {60, 40, ColorModel::rgb, profile});
    testing::editExif(path, [](Exiv2::ExifData& exif) {
        // Starts from the common camera entries and adds to them, so the checks below can use both
        // sets.
        testing::addCameraExif(exif);
        exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(-1, 3);
        exif["Exif.Photo.FocalLengthIn35mmFilm"] = uint16_t(75);
        exif["Exif.Photo.LensSerialNumber"] = "L-42";
        exif["Exif.Photo.WhiteBalance"] = uint16_t(0);
        exif["Exif.Photo.SubjectDistance"] = Exiv2::URational(1, 0);  // no number
        exif["Exif.Image.Software"] = "\xff\xfe";                     // not UTF-8
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
        Exiv2::URationalValue latitude;
        // Degrees, minutes and seconds as fractions: 33 + 54 / 60 + 36 / 3600 = 33.91. For the
        // longitude the seconds are 1800 / 100 = 18, so 18 + 25 / 60 + 18 / 3600 = 18.42166...
        latitude.read("33/1 54/1 36/1");
        exif["Exif.GPSInfo.GPSLatitude"] = latitude;
        Exiv2::URationalValue longitude;
        longitude.read("18/1 25/1 1800/100");
        exif["Exif.GPSInfo.GPSLongitude"] = longitude;
        exif["Exif.GPSInfo.GPSSatellites"] = "7";
    });
    auto properties = ImageSource::propertyDictionary(path);
    ASSERT_TRUE(properties) << properties.error().description();
    // On a map the brackets insert an empty Value for an absent key, so a missing entry fails the
    // comparison instead of crashing.
    EXPECT_EQ((*properties)["PixelWidth"], Value(60));
    EXPECT_EQ((*properties)["PixelHeight"], Value(40));
    EXPECT_EQ((*properties)["Depth"], Value(8));
    EXPECT_EQ((*properties)["ColorModel"], Value("RGB"));
    EXPECT_EQ((*properties)["Orientation"], Value(6));
    EXPECT_EQ((*properties)["ProfileName"], Value("Quillmarsh Test RGB"));

    // A const view of the same map for the lookups in its groups.
    const ValueMap& p = *properties;
    EXPECT_EQ(*dictionaryEntry(p, "{TIFF}", "Make"), Value("Halvard"));
    EXPECT_EQ(*dictionaryEntry(p, "{TIFF}", "Orientation"), Value(6));
    // Entries that cannot be converted are left out, not stored empty: this text, and the distance
    // of 1 / 0 further down.
    EXPECT_EQ(dictionaryEntry(p, "{TIFF}", "Software"), nullptr);
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "ExposureTime"), Value(0.004));
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "FNumber"), Value(2.8));
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "ISOSpeedRatings"),
              Value(ValueArray{Value(200), Value(400)}));
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "FocalLenIn35mmFilm"), Value(75));
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "DateTimeOriginal"), Value("2021:05:03 10:00:00"));
    EXPECT_EQ(*dictionaryEntry(p, "{Exif}", "WhiteBalance"), Value(0));
    EXPECT_EQ(dictionaryEntry(p, "{Exif}", "SubjectDistance"), nullptr);
    const Value* bias = dictionaryEntry(p, "{Exif}", "ExposureBiasValue");
    // Both the pointer and the type are checked before the number is read. -1/3 has no exact
    // double, hence the comparison within a margin.
    ASSERT_TRUE(bias && bias->real());
    EXPECT_NEAR(*bias->real(), -1.0 / 3.0, 1e-12);
    // The lens entries were written as Exif.Photo tags but are served in a group of their own.
    EXPECT_EQ(*dictionaryEntry(p, "{ExifAux}", "LensModel"), Value("Halvard 50mm f/1.8"));
    EXPECT_EQ(*dictionaryEntry(p, "{ExifAux}", "LensSerialNumber"), Value("L-42"));
    EXPECT_EQ(*dictionaryEntry(p, "{GPS}", "LatitudeRef"), Value("S"));
    // The value stays positive although the reference is S; the hemisphere is told by LatitudeRef
    // alone.
    EXPECT_NEAR(*dictionaryEntry(p, "{GPS}", "Latitude")->real(), 33.91, 1e-9);
    EXPECT_NEAR(*dictionaryEntry(p, "{GPS}", "Longitude")->real(), 18.42166666666, 1e-9);
    // A tag without a name of ours keeps the library's, without its prefix.
    EXPECT_EQ(*dictionaryEntry(p, "{GPS}", "Satellites"), Value("7"));
}

TEST_F(ImageSourcePropertiesTest, PropertyDictionaryOfBareFilesAndFailures) {
    const fs::path plain = folder / "plain.png";
    testing::writeTestImage(plain, {20, 10, ColorModel::gray, {}});
    auto properties = ImageSource::propertyDictionary(plain);
    ASSERT_TRUE(properties) << properties.error().description();
    // The whole map is compared, so an extra key fails as well: no empty groups, no orientation
    // and no profile name for a file that has none.
    EXPECT_EQ(*properties, (ValueMap{{"PixelWidth", Value(20)},
                                     {"PixelHeight", Value(10)},
                                     {"Depth", Value(8)},
                                     {"ColorModel", Value("Gray")}}));
    const fs::path text = folder / "notes.txt";
    std::ofstream(text) << "not an image";
    EXPECT_FALSE(ImageSource::propertyDictionary(text));
    EXPECT_FALSE(ImageSource::propertyDictionary(folder / "missing.jpg"));
    EXPECT_FALSE(ImageSource::propertyDictionary(folder));
}

TEST_F(ImageSourcePropertiesTest, EmbeddedThumbnailIsTheSmallestPreviewReachingTheSize) {
    const fs::path raw = platform::testing::cameraRawSample;
    // The test is not skipped as a whole without the sample, because the second half needs no
    // camera file.
    if (fs::exists(raw)) {
        auto thumb = ImageSource::embeddedThumbnail(raw, 96);
        ASSERT_TRUE(thumb) << thumb.error().description();
        // The preview comes back shrunk to the requested size, measured on its longer edge.
        EXPECT_EQ(std::max(thumb->width, thumb->height), 96);
    }
    const fs::path plain = folder / "no-preview.png";
    testing::writeTestImage(plain, {300, 200, ColorModel::rgb, {}});
    EXPECT_FALSE(ImageSource::embeddedThumbnail(plain, 96));  // never the image itself
}

TEST_F(ImageSourcePropertiesTest, PropertyDictionaryOfACameraRawFile) {
    const fs::path raw = platform::testing::cameraRawSample;
    if (!fs::exists(raw)) GTEST_SKIP() << "rawtran-doc is not installed";
    auto properties = ImageSource::propertyDictionary(raw);
    ASSERT_TRUE(properties) << properties.error().description();
    // The entry is asserted before it is used, since dictionaryEntry gives null for a missing one.
    const Value* make = dictionaryEntry(*properties, "{TIFF}", "Make");
    ASSERT_TRUE(make);
    EXPECT_EQ(make->string(), "Canon");
    EXPECT_TRUE(dictionaryEntry(*properties, "{Exif}", "ExposureTime"));
    // The width has to be that of the camera's picture, not of a small embedded preview. A key
    // that is absent makes at() throw, and a value that is no integer counts as 0 and fails.
    EXPECT_GT(properties->at("PixelWidth").integer().value_or(0), 3000);
}

}  // namespace
}  // namespace platform
