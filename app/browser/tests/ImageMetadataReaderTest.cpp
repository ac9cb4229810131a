/*
 * Checks how image metadata is derived, read and memoized. The first tests call pure helpers with
 * tables of inputs; the later ones write real image files to a scratch folder and read them back
 * through ImageMetadataReader. Two subclasses override readMetadata, one to count the reads and
 * one to hold them, which shows when cachedMetadata goes to the file and when it answers from the
 * memo. Some tests change state of the whole process, the TZ variable and the shared reader, and
 * put it back before they end.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <semaphore>
#include <thread>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using platform::testing::ColorModel;

// Reads the fields as local time, because EXIF date texts carry no zone and are parsed as local
// time too. Expected and actual dates thus shift together on machines in different zones. std::tm
// counts years from 1900 and months from 0, so May 2021 becomes 121 and 4.
platform::Date localDate(int year, int month, int day, int hour) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    // A negative value lets mktime work out whether daylight saving applies on that date. The 0
    // left by the initializer would mean standard time and move summer dates by an hour in zones
    // that have it.
    parts.tm_isdst = -1;
    return platform::Date::fromUnixTime(static_cast<double>(std::mktime(&parts)));
}

URL urlOf(const fs::path& path) {
    return URL::fileURL(path.string());
}

// Width and height are the stored sides; the orientation then decides whether they swap. EXIF 6
// shows 4000x3000 as 3000x4000, so "3:4". A sidecar orientation replaces the EXIF one, even when
// it is the identity, and the unknown value 42 turns nothing. The class compares the exact sides
// while the ratio name allows a small difference: 3000x3001 is "Portrait" and yet "1:1". A ratio
// without a name becomes a decimal, 97/211 = 0.46. A zero side gives "Unknown" and "Invalid"
// instead of a division.
TEST(ImageEXIFMetadataFacetTest, OrientationAndAspectRatioOfTheDisplayedSize) {
    const struct {
        std::int64_t width, height;
        int exif;
        std::optional<XMPOrientation> sidecar;
        const char* orientation;
        const char* ratio;
    } cases[] = {
        {4000, 3000, 6, std::nullopt, "Portrait", "3:4"},
        {4000, 3000, 6, XMPOrientation::identity(), "Landscape", "4:3"},
        {4000, 3000, 1, XMPOrientation::quarterTurnClockwise(), "Portrait", "3:4"},
        {4000, 3000, 5, std::nullopt, "Portrait", "3:4"},
        {4000, 3000, 42, std::nullopt, "Landscape", "4:3"},
        {1920, 1080, 1, std::nullopt, "Landscape", "16:9"},
        {1280, 1024, 1, std::nullopt, "Landscape", "5:4"},
        {3000, 3001, 1, std::nullopt, "Portrait", "1:1"},
        {2000, 3000, 1, std::nullopt, "Portrait", "2:3"},
        {97, 211, 1, std::nullopt, "Portrait", "0.46:1"},
        {2100, 900, 1, std::nullopt, "Landscape", "21:9"},
        {500, 500, 8, std::nullopt, "Square", "1:1"},
        {0, 100, 1, std::nullopt, "Unknown", "Invalid"},
    };
    for (const auto& c : cases) {
        // The expectations below don't say which row they belong to, so the trace adds it to a
        // failure.
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " exif " << c.exif);
        ImageEXIFMetadata metadata;
        metadata.width = c.width;
        metadata.height = c.height;
        metadata.orientation = c.exif;
        EXPECT_EQ(metadata.orientationClass(c.sidecar), c.orientation);
        EXPECT_EQ(metadata.orientationName(c.sidecar), c.orientation);
        EXPECT_EQ(metadata.aspectRatioName(c.sidecar), c.ratio);
    }
}

// The order shows in "LabRGB", which holds two known names and counts as RGB because that test
// comes before the one for Lab. Matching respects case, so "rgb" is unknown, and an unknown text
// gets the same name as an absent one.
TEST(ImageEXIFMetadataFacetTest, ColorModeNameTestsSubstringsInOrder) {
    const struct {
        std::optional<std::string> colorSpace;
        const char* name;
    } cases[] = {
        {std::nullopt, "No Color Mode"},
        {"RGB", "RGB"},
        {"CMYK", "CMYK"},
        {"Gray", "Grayscale"},
        {"Grey", "Grayscale"},
        {"Lab", "Lab"},
        {"LabRGB", "RGB"},
        {"rgb", "No Color Mode"},
        {"XYZ", "No Color Mode"},
    };
    for (const auto& c : cases) {
        ImageEXIFMetadata metadata;
        metadata.colorSpace = c.colorSpace;
        EXPECT_EQ(metadata.colorModeName(), c.name) << c.colorSpace.value_or("(none)");
    }
}

TEST(ImageEXIFMetadataFacetTest, ShutterSpeedAndEXIFDateTexts) {
    EXPECT_EQ(shutterSpeedText(0.004), "1/250");
    EXPECT_EQ(shutterSpeedText(0.3), "1/3");
    EXPECT_EQ(shutterSpeedText(1.0), "1s");
    EXPECT_EQ(shutterSpeedText(30.0), "30s");

    EXPECT_EQ(parseEXIFDate("2021:05:03 10:00:00"), localDate(2021, 5, 3, 10));
    // The whole text has to fit the EXIF form. Dashes in the date, a missing time, month 13 or a
    // trailing "Z" each give no date, not a partly read one.
    for (const char* bad :
         {"", "2021-05-03 10:00:00", "2021:05:03", "2021:13:03 10:00:00", "2021:05:03 10:00:00Z"})
        EXPECT_FALSE(parseEXIFDate(bad)) << bad;
}

// An offset is subtracted from the written time to get UTC: 10:00 at +02:00 is 08:00Z, and 10:00
// at -05:30 is 15:30Z. The third row shows that the offset from {Exif} also applies to a date that
// comes from {TIFF}.
TEST(ImageEXIFMetadataFacetTest, CaptureDateAndZoneOffsetOfAPropertyDictionary) {
    using platform::Value;
    using platform::ValueMap;
    const auto utc = [](const char* text) { return platform::Date::parseISO8601(text); };
    const char* zone = std::getenv("TZ");
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    const std::optional<std::string> previousZone =
        zone ? std::optional<std::string>(zone) : std::nullopt;
    // A date without an offset is taken as local time, so the zone is fixed to UTC to make the
    // second row's 10:00Z hold on any machine.
    setenv("TZ", "UTC", 1);
    const struct {
        ValueMap properties;
        std::optional<platform::Date> date;
    } dates[] = {
        {{{"{Exif}", Value(ValueMap{{"DateTimeOriginal", Value("2023:05:01 10:00:00")},
                                    {"OffsetTimeOriginal", Value("+02:00")}})}},
         utc("2023-05-01T08:00:00Z")},
        {{{"{Exif}", Value(ValueMap{{"DateTimeOriginal", Value("2023:05:01 10:00:00")}})}},
         utc("2023-05-01T10:00:00Z")},
        {{{"{Exif}", Value(ValueMap{{"OffsetTimeOriginal", Value("-05:30")}})},
          {"{TIFF}", Value(ValueMap{{"DateTime", Value("2023:05:01 10:00:00")}})}},
         utc("2023-05-01T15:30:00Z")},
        {{{"{Exif}", Value(ValueMap{{"DateTimeOriginal", Value("2023-05-01 10:00:00")}})}},
         std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : dates) EXPECT_EQ(captureDate(c.properties), c.date);
    // An unset TZ is kept apart from an empty one, since the two can select different zones.
    // Without this step the following tests would run in UTC.
    if (previousZone)
        setenv("TZ", previousZone->c_str(), 1);
    else
        unsetenv("TZ");

    // The sign covers hours and minutes alike: "-05:30" is -(5 * 3600 + 30 * 60) = -19800. Minutes
    // above 59 are accepted, so "+01:75" is 3600 + 4500 = 8100. The limit of 18 hours is inclusive
    // and applies to the total, which is why "+18:01" fails. A number too long for an integer
    // gives no offset.
    const struct {
        const char* text;
        std::optional<int> seconds;
    } offsets[] = {{"+02:00", 7200},         {"-05:30", -19800},
                   {"+0200", std::nullopt},  {"+02:00:00", std::nullopt},
                   {"a:00", std::nullopt},   {"+99:00", std::nullopt},
                   {"+01:75", 8100},         {"+18:00", 64800},
                   {"-18:00", -64800},       {"+18:01", std::nullopt},
                   {"+20:00", std::nullopt}, {"+99999999999999999999:00", std::nullopt}};
    for (const auto& c : offsets) EXPECT_EQ(timeZoneOffset(c.text), c.seconds) << c.text;
}

// Without a URL there is no place to look for a sidecar, so the orientation in the properties
// decides: 6 swaps 4000x3000 to 3000x4000. With a URL, the sidecar's orientation 1 overrides that
// 6 and the sides stay as stored. Empty properties give 0x0.
TEST(OrientedPixelSizeTest, FileOrientationUnlessTheSidecarHasOne) {
    platform::ImageSourceProperties properties;
    properties.pixelWidth = 4000;
    properties.pixelHeight = 3000;
    EXPECT_EQ(orientedPixelSize(properties, std::nullopt), std::make_pair(4000L, 3000L));
    properties.orientation = 6;
    EXPECT_EQ(orientedPixelSize(properties, std::nullopt), std::make_pair(3000L, 4000L));

    const fs::path folder = platform::testing::makeScratchFolder("orientedsize");
    // The content "x" is no image, so the expected size can only come from the properties passed
    // in.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "IMG_1.JPG", "x"));
    testing::writeFile(folder / "IMG_1.xmp", testing::packet(R"(tiff:Orientation="1")"));
    EXPECT_EQ(orientedPixelSize(properties, urlOf(folder / "IMG_1.JPG")),
              std::make_pair(4000L, 3000L));
    EXPECT_EQ(orientedPixelSize(platform::ImageSourceProperties{}, std::nullopt),
              std::make_pair(0L, 0L));
}

// GoogleTest builds a new fixture for each test, so each starts with a reader of its own and no
// record left by another test.
class ImageMetadataReaderTest : public ::testing::Test {
protected:
    // Without a recipe the image is 40 by 30 pixels in RGB, the size that several tests expect.
    fs::path write(const std::string& name, platform::testing::TestImage recipe = {}) {
        const fs::path path = folder / name;
        platform::testing::writeTestImage(path, recipe);
        return path;
    }
    // The image has to be on disk first, because the EXIF data is edited into the existing file.
    // It brings orientation 6 along with the camera values checked in RecordOfEachFormat.
    fs::path writeCamera(const std::string& name) {
        const fs::path path = write(name);
        platform::testing::editExif(path, platform::testing::addCameraExif);
        return path;
    }

    fs::path folder = platform::testing::makeScratchFolder("metadatareader");
    ImageMetadataReader reader;
};

// The record holds the stored size: camera files stay 40x30 although orientation 6 displays them
// as 30x40. The file type is the extension in capitals, so "JPG" and "JPEG" stay distinct. Images
// written without a profile are reported as "sRGB", the gray and CMYK ones included.
TEST_F(ImageMetadataReaderTest, RecordOfEachFormat) {
    const fs::path profile =
        platform::testing::writeTestProfile(folder / "p.icc", "Quillmarsh Test RGB");
    writeCamera("camera.jpg");
    // This needs camera.jpg from the line before, and the camera fields expected of the HEIC file
    // have to survive the conversion.
    platform::testing::convertTestImage(folder / "camera.jpg", folder / "camera.heic");
    writeCamera("camera.dng");
    write("plain.png", {64, 32, ColorModel::gray, {}});
    write("profiled.tif", {30, 40, ColorModel::rgb, profile});
    write("cmyk.jpeg", {30, 40, ColorModel::cmyk, {}});
    write("plain.webp", {20, 20, ColorModel::rgb, {}});
    const struct {
        const char* name;
        std::int64_t width, height;
        const char* fileType;
        const char* colorSpace;
        const char* colorProfile;
        int orientation;
        bool camera;
    } cases[] = {
        {"camera.jpg", 40, 30, "JPG", "RGB", "sRGB", 6, true},
        {"camera.heic", 40, 30, "HEIC", "RGB", "sRGB", 6, true},
        {"camera.dng", 40, 30, "DNG", "RGB", "sRGB", 6, true},
        {"plain.png", 64, 32, "PNG", "Gray", "sRGB", 1, false},
        {"profiled.tif", 30, 40, "TIF", "RGB", "Quillmarsh Test RGB", 1, false},
        {"cmyk.jpeg", 30, 40, "JPEG", "CMYK", "sRGB", 1, false},
        {"plain.webp", 20, 20, "WEBP", "RGB", "sRGB", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        auto metadata = reader.readMetadata(urlOf(path));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->width, c.width);
        EXPECT_EQ(metadata->height, c.height);
        EXPECT_EQ(metadata->fileType, c.fileType);
        EXPECT_EQ(metadata->colorSpace, c.colorSpace);
        EXPECT_EQ(metadata->colorProfile, c.colorProfile);
        EXPECT_EQ(metadata->orientation, c.orientation);
        // Size and dates differ from run to run, so they are compared with what the file system
        // reports for the same file.
        EXPECT_EQ(metadata->fileSize, static_cast<std::int64_t>(fs::file_size(path)));
        const auto info = platform::FileSystem::stat(path).value();
        EXPECT_EQ(metadata->dateModified, info.modificationDate);
        EXPECT_EQ(metadata->dateCreated, info.creationDate);
        if (c.camera) {
            EXPECT_EQ(metadata->cameraMake, "Halvard");
            EXPECT_EQ(metadata->cameraModel, "H-7");
            EXPECT_EQ(metadata->lens, "Halvard 50mm f/1.8");
            EXPECT_EQ(metadata->iso, 200);
            // An absent aperture becomes 0 and fails the comparison, where dereferencing an empty
            // optional would be undefined behavior.
            EXPECT_DOUBLE_EQ(metadata->aperture.value_or(0), 2.8);
            EXPECT_EQ(metadata->shutterSpeed, "1/250");
            EXPECT_DOUBLE_EQ(metadata->focalLength.value_or(0), 50.0);
            // DateTimeOriginal wins over DateTimeDigitized and DateTime.
            EXPECT_EQ(metadata->captureDate, localDate(2021, 5, 3, 10));
        } else {
            EXPECT_FALSE(metadata->cameraMake || metadata->lens || metadata->iso ||
                         metadata->aperture || metadata->shutterSpeed || metadata->focalLength);
            EXPECT_FALSE(metadata->captureDate);
        }
    }
}

// The order is DateTimeOriginal, DateTimeDigitized, then the TIFF DateTime. A text that can't be
// parsed is passed over like a missing one: "not a date" leads to the digitized May 4, not to the
// TIFF date of May 5.
TEST_F(ImageMetadataReaderTest, CaptureDateFallsBackThroughTheChain) {
    const struct {
        const char* original;
        const char* digitized;
        const char* tiff;
        std::optional<platform::Date> expected;
    } cases[] = {
        {"not a date", "2021:05:04 10:00:00", "2021:05:05 09:00:00", localDate(2021, 5, 4, 10)},
        {nullptr, nullptr, "2021:05:05 09:00:00", localDate(2021, 5, 5, 9)},
        {"", "", "", std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        const fs::path path = write(fmt::format("dates{}.jpg", index++));
        platform::testing::editExif(path, [&](Exiv2::ExifData& exif) {
            // Clearing first leaves just the entries set here. A null pointer in the table leaves
            // its key out, whereas "" writes an entry with empty text.
            exif.clear();
            exif["Exif.Photo.ExposureTime"] = Exiv2::URational(2, 1);
            if (c.original) exif["Exif.Photo.DateTimeOriginal"] = c.original;
            if (c.digitized) exif["Exif.Photo.DateTimeDigitized"] = c.digitized;
            if (c.tiff) exif["Exif.Image.DateTime"] = c.tiff;
        });
        SCOPED_TRACE(path.filename().string());
        auto metadata = reader.readMetadata(urlOf(path));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->captureDate, c.expected);
        EXPECT_EQ(metadata->shutterSpeed, "2s");
        // The modification date is known even in the rows without a capture date, which shows that
        // it doesn't stand in for one.
        EXPECT_TRUE(metadata->dateModified);
    }
}

TEST_F(ImageMetadataReaderTest, OddEntriesAndNames) {
    const fs::path noISO = write("iso.jpg");
    platform::testing::editExif(noISO, [](Exiv2::ExifData& exif) {
        // An entry that exists but holds no number. Like the exposure time of 0/1 below, which has
        // no reciprocal, it must leave its field absent without spoiling the rest of the record.
        exif["Exif.Photo.ISOSpeedRatings"] = Exiv2::UShortValue();
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(0, 1);
    });
    auto metadata = reader.readMetadata(urlOf(noISO));
    ASSERT_TRUE(metadata);
    EXPECT_FALSE(metadata->iso);
    EXPECT_FALSE(metadata->shutterSpeed);

    // The copy has the same bytes and still yields a record, so the format is recognized from the
    // content. Just the file type depends on the name, and it becomes an empty text, not an absent
    // value.
    ASSERT_TRUE(fs::copy_file(folder / "iso.jpg", folder / "noextension"));
    metadata = reader.readMetadata(urlOf(folder / "noextension"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->fileType, "");

    // The byte E9 on its own is not valid UTF-8, so the name has to pass through the URL to the
    // file system unchanged for the file to be found.
    metadata = reader.readMetadata(urlOf(write("caf\xE9.jpg")));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->fileType, "JPG");
    EXPECT_EQ(metadata->width, 40);
}

TEST_F(ImageMetadataReaderTest, NoRecordForWhatIsNoReadableImage) {
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "empty.jpg", ""));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "notes.png", "no image"));
    const fs::path cut = write("cut.jpg");
    // The file still begins like a JPEG but breaks off before any image data.
    fs::resize_file(cut, 20);
    for (const char* name : {"empty.jpg", "notes.png", "cut.jpg", "missing.jpg"}) {
        EXPECT_FALSE(reader.readMetadata(urlOf(folder / name))) << name;
        EXPECT_FALSE(reader.cachedMetadata(urlOf(folder / name))) << name;
    }
    EXPECT_FALSE(reader.readMetadata(URL::fromString("https://example.invalid/a.jpg").value()));
    // Failed reads, including those made through cachedMetadata, leave nothing in the memo.
    EXPECT_EQ(reader.cachedCount(), 0u);
}

// Counts the reads that reach the file.
class CountingReader : public ImageMetadataReader {
public:
    using ImageMetadataReader::ImageMetadataReader;
    // cachedMetadata gets its record through this virtual method when the memo has none, so each
    // miss is counted and a hit is not.
    std::optional<ImageEXIFMetadata> readMetadata(const URL& url) override {
        ++reads;
        return ImageMetadataReader::readMetadata(url);
    }
    // Atomic because a read may run on another thread than the test, as it does with
    // BlockingReader.
    std::atomic<int> reads{0};
};

// Sets access and modification time to the nanosecond. A failing ASSERT returns from this helper
// alone, and the calling test continues.
void setModificationTime(const fs::path& path, timespec time) {
    const timespec times[2] = {time, time};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The memo answers by URL alone: a changed, replaced or removed file keeps its
// record, and a look-up in the memo never touches the file.
TEST_F(ImageMetadataReaderTest, MemoKeepsEachRecordWhateverBecomesOfItsFile) {
    CountingReader counting;
    const fs::path path = write("a.jpg", {40, 30, ColorModel::rgb, {}});
    const URL url = urlOf(path);
    setModificationTime(path, {1'600'000'000, 100});
    // Nothing has been read yet, so this look-up finds no record. It must not start a read either:
    // the count of 1 checked below belongs to the first cachedMetadata call.
    EXPECT_FALSE(counting.cachedMetadataIfPresent(url));

    ASSERT_EQ(counting.cachedMetadata(url)->width, 40);
    ASSERT_EQ(counting.cachedMetadata(url)->width, 40);
    EXPECT_EQ(counting.memoizedMetadata(url)->width, 40);
    EXPECT_EQ(counting.reads, 1);

    // The changes build on one another and run in this order on the same path. A new read would
    // show as width 400 after the second one and as no record after the third.
    const struct {
        const char* name;
        void (*change)(const fs::path&);
    } changes[] = {
        {"one nanosecond later",
         [](const fs::path& p) {
             setModificationTime(p, {1'600'000'000, 101});
         }},
        {"replaced by another image",
         [](const fs::path& p) {
             platform::testing::writeTestImage(p, {400, 300, ColorModel::rgb, {}});
         }},
        {"gone", [](const fs::path& p) { fs::remove(p); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change(path);
        EXPECT_EQ(counting.cachedMetadataIfPresent(url)->width, 40);
        EXPECT_EQ(counting.cachedMetadata(url)->width, 40);
        EXPECT_EQ(counting.reads, 1);
        EXPECT_EQ(counting.cachedCount(), 1u);
    }
}

TEST_F(ImageMetadataReaderTest, AbsentResultIsReadAgainAndAFullMemoIsEmptied) {
    // The memo holds at most two records here. The empty file is read on both calls because an
    // absent result is not kept.
    CountingReader counting(2);
    ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / "zero.jpg", ""));
    EXPECT_FALSE(counting.cachedMetadata(urlOf(folder / "zero.jpg")));
    EXPECT_FALSE(counting.cachedMetadata(urlOf(folder / "zero.jpg")));
    EXPECT_EQ(counting.reads, 2);

    for (const char* name : {"1.png", "2.png", "3.png"})
        ASSERT_TRUE(counting.cachedMetadata(urlOf(write(name))));
    // 1.png and 2.png fill the memo. 3.png finds it full, so all records are dropped before its
    // own is stored, which leaves one and not two.
    EXPECT_EQ(counting.cachedCount(), 1u);
    EXPECT_TRUE(counting.cachedMetadataIfPresent(urlOf(folder / "3.png")));
}

// Holds the first read until the test lets it go.
class BlockingReader : public CountingReader {
public:
    std::optional<ImageEXIFMetadata> readMetadata(const URL& url) override {
        // Announces the read before waiting, so the test knows that it has begun; in the opposite
        // order both sides would wait forever. A semaphore remembers a release that comes before
        // the acquire, so it doesn't matter which thread arrives first.
        entered.release();
        release.acquire();
        return CountingReader::readMetadata(url);
    }
    std::binary_semaphore entered{0};
    std::binary_semaphore release{0};
};

TEST_F(ImageMetadataReaderTest, CallerThatFindsAReadInFlightWaitsForItsResult) {
    BlockingReader blocking;
    const URL url = urlOf(write("shared.jpg", {64, 48, ColorModel::rgb, {}}));
    std::optional<ImageEXIFMetadata> first, second;
    std::thread reading([&] { first = blocking.cachedMetadata(url); });
    // The second caller starts once the first is inside its read, which ensures that it finds a
    // read in flight and not an empty memo.
    blocking.entered.acquire();
    std::atomic<bool> secondReturned{false};
    std::thread waiting([&] {
        second = blocking.cachedMetadata(url);
        secondReturned = true;
    });
    while (blocking.waitingCallerCount() == 0 && !secondReturned) std::this_thread::yield();
    // The loop above ends when a caller is counted as waiting or when the second call has
    // returned. The flag tells which of the two happened.
    EXPECT_FALSE(secondReturned) << "returned while the first read was still in flight";
    // Lets the one read finish, which serves both callers. The joins have to come before first and
    // second are looked at, because the threads write these plain variables without a lock.
    blocking.release.release();
    reading.join();
    waiting.join();

    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(second->width, 64);
    EXPECT_EQ(blocking.reads, 1);
    EXPECT_EQ(blocking.waitingCallerCount(), 0u);
}

TEST_F(ImageMetadataReaderTest, SharedInstanceCanBeReplaced) {
    using SharedReader = platform::SharedInstance<ImageMetadataReader>;
    ImageMetadataReader& original = ImageMetadataReader::shared();
    EXPECT_EQ(&original, &ImageMetadataReader::shared());
    // This copy of the shared pointer keeps the original reader alive while another takes its
    // place, so the reference above stays valid for the last comparison.
    const auto saved = SharedReader::pointer();
    // The reader is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that was not made with new.
    SharedReader::replace(std::shared_ptr<ImageMetadataReader>(&reader, [](auto*) {}));
    EXPECT_EQ(&ImageMetadataReader::shared(), &reader);
    // Has to happen before the test ends, or the shared instance would refer to a reader destroyed
    // along with the fixture.
    SharedReader::replace(saved);
    EXPECT_EQ(&ImageMetadataReader::shared(), &original);
}

}  // namespace
}  // namespace quillmarsh
