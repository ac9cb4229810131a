/*
 * Turns small test pictures by a quarter and reads them back to check format, size, orientation
 * and what is left in the folder. writePicture makes a picture with one bright corner,
 * RasterImageFile turns and writes it, and readBack reduces the result to a few facts that can be
 * compared. The first group writes to a new file; the second writes over the source, directly and
 * then through a symbolic link.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/RasterImageFile.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Both values fit an 8-bit sample, so the same picture can be made in all the sample formats used
// below.
constexpr double bright = 200;
constexpr double dark = 50;

// A picture whose top-left quarter is bright and the rest dark, written
// under `name` (its ending and `options` pick the format).
constexpr int width = 12;  // not whole bytes of a bitmap's row
// Height differs from width, so a quarter turn shows up as swapped sizes.
constexpr int height = 8;

// The ASSERT macros return from this function only; the caller goes on after a failure, so it
// checks the fixture itself.
void writePicture(const fs::path& path, int bands, VipsBandFormat format,
                  const std::string& options) {
    if (path.extension() == ".pbm") {
        // Written here: 1 is dark; a packed row is padded at its end.
        const bool ascii = !options.empty();
        std::string bitmap = ascii ? "P1\n12 8\n" : "P4\n12 8\n";
        for (int y = 0; y < height; ++y) {
            // The upper rows are six zeros and six ones: the bytes 03 F0 are 00000011 11110000, of
            // which the last four bits are padding. The lower rows are twelve ones.
            const bool top = y < height / 2;
            bitmap += ascii ? (top ? "0 0 0 0 0 0 1 1 1 1 1 1\n" : "1 1 1 1 1 1 1 1 1 1 1 1\n")
                            : (top ? "\x03\xF0" : "\xFF\xF0");
        }
        ASSERT_TRUE(FileSystem::writeAtomically(path, bitmap));
        return;
    }
    // All samples start dark; the loops then raise the 6 by 4 pixels at the top left, in each band
    // alike.
    std::vector<float> values(static_cast<std::size_t>(width) * height * bands, dark);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            for (int b = 0; b < bands; ++b)
                values[(static_cast<std::size_t>(y) * width + x) * bands + b] = bright;
    VipsImage* floats = vips_image_new_from_memory_copy(
        values.data(), values.size() * sizeof(float), width, height, bands, VIPS_FORMAT_FLOAT);
    ASSERT_NE(floats, nullptr);
    VipsImage* cast = nullptr;
    ASSERT_EQ(vips_cast(floats, &cast, format, nullptr), 0) << vips_error_buffer();
    g_object_unref(floats);
    // The options go on the end of the file name, where libvips looks for them in square brackets,
    // as in "c.pgm[ascii]".
    ASSERT_EQ(vips_image_write_to_file(cast, (path.string() + options).c_str(), nullptr), 0)
        << vips_error_buffer();
    g_object_unref(cast);
}

struct ReadBack {
    std::string loader;
    std::string magic;  // the file's first two bytes
    int width = 0;
    int height = 0;
    // The corners run clockwise, so a clockwise quarter turn moves the bright one from index i to
    // i + 1.
    bool brightAt[4] = {};  // top-left, top-right, bottom-right, bottom-left
};

ReadBack readBack(const fs::path& path) {
    ReadBack r;
    if (auto bytes = FileSystem::readFileHead(path, 2))
        r.magic.assign(bytes->begin(), bytes->end());
    // Random access, because single points are fetched from the top and the bottom of the picture.
    VipsImage* image =
        vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!image) {
        ADD_FAILURE() << vips_error_buffer();
        vips_error_clear();
        return r;
    }
    const char* loader = nullptr;
    if (vips_image_get_string(image, "vips-loader", &loader) == 0 && loader) r.loader = loader;
    // Cuts a suffix so that "ppmload_file" compares as "ppmload". Without an underscore find gives
    // npos and the name stays whole.
    r.loader = r.loader.substr(0, r.loader.find('_'));
    r.width = vips_image_get_width(image);
    r.height = vips_image_get_height(image);
    // The points lie one pixel in from the edges: for a width of 12 the columns are 1 and 10.
    const int xs[4] = {1, r.width - 2, r.width - 2, 1};
    const int ys[4] = {1, 1, r.height - 2, r.height - 2};
    // Bright against the corners' mean, whatever the sample range.
    double corner[4] = {};
    for (int i = 0; i < 4; ++i) {
        double* values = nullptr;
        int n = 0;
        // The library allocates the array, hence the g_free. The first band is enough because the
        // fixture gives all bands the same value.
        vips_getpoint(image, &values, &n, xs[i], ys[i], nullptr);
        if (n >= 1) corner[i] = values[0];
        g_free(values);
    }
    // With corners of 200, 50, 50 and 50 the mean is 87.5 and only the first is above it. Four
    // equal corners give no bright one at all.
    const double mean = (corner[0] + corner[1] + corner[2] + corner[3]) / 4;
    for (int i = 0; i < 4; ++i) r.brightAt[i] = corner[i] > mean;
    g_object_unref(image);
    return r;
}

// Every format the image library writes only to a named file turns into its
// own format and kind, whatever the file is called, and leaves nothing else
// beside it.
TEST(RasterImageFileTest, FormatsWrittenOnlyToFilesTurnInTheirOwnFormat) {
    ASSERT_TRUE(prepareImageLibrary());
    struct Case {
        const char* written;  // the name the picture is made under, giving its format
        const char* options;
        const char* name;  // the name it then has
        int bands;
        VipsBandFormat format;
        const char* loader;
        const char* magic;
    };
    // The renamed entries carry an ending that does not match their content, such as a PGM called
    // misnamed.jpg, so the format has to come from the bytes. "SI" begins the SIMPLE keyword that
    // opens a FITS file.
    const Case cases[] = {
        {"a.ppm", "", "a.ppm", 3, VIPS_FORMAT_UCHAR, "ppmload", "P6"},
        {"b.pgm", "", "b.pgm", 1, VIPS_FORMAT_UCHAR, "ppmload", "P5"},
        {"c.pgm", "[ascii]", "c.pgm", 1, VIPS_FORMAT_UCHAR, "ppmload", "P2"},
        {"d.ppm", "[ascii]", "d.ppm", 3, VIPS_FORMAT_UCHAR, "ppmload", "P3"},
        {"e.pbm", "", "e.pbm", 1, VIPS_FORMAT_UCHAR, "ppmload", "P4"},
        {"l.pbm", "[ascii]", "l.pbm", 1, VIPS_FORMAT_UCHAR, "ppmload", "P1"},
        {"f.pgm", "", "16-bit.pgm", 1, VIPS_FORMAT_USHORT, "ppmload", "P5"},
        {"g.pfm", "", "g.pfm", 3, VIPS_FORMAT_FLOAT, "ppmload", "PF"},
        {"h.pfm", "", "grey.pfm", 1, VIPS_FORMAT_FLOAT, "ppmload", "Pf"},
        {"i.fits", "", "i.fits", 1, VIPS_FORMAT_FLOAT, "fitsload", "SI"},
        {"j.pgm", "", "misnamed.jpg", 1, VIPS_FORMAT_UCHAR, "ppmload", "P5"},
        {"k.fits", "", "sky.tif", 1, VIPS_FORMAT_FLOAT, "fitsload", "SI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = platform::testing::makeScratchFolder("turn");
        writePicture(folder / c.written, c.bands, c.format, c.options);
        if (std::string(c.written) != c.name) fs::rename(folder / c.written, folder / c.name);
        const ReadBack before = readBack(folder / c.name);
        // Checking the source first keeps a badly made fixture from being taken for a failed turn.
        ASSERT_EQ(before.magic, c.magic) << "the fixture";
        ASSERT_TRUE(before.brightAt[0] && !before.brightAt[1]) << "the fixture";

        const auto turned = RasterImageFile::turned(folder / c.name, 1);
        ASSERT_TRUE(turned) << turned.error().description();
        // The destination has no ending, so the output format cannot be taken from its name.
        const auto destination = folder / "turned";
        const auto written = turned->write(destination);
        ASSERT_TRUE(written) << written.error().description();

        const ReadBack after = readBack(destination);
        EXPECT_EQ(after.loader, c.loader);
        EXPECT_EQ(after.magic, c.magic);
        EXPECT_EQ(after.width, before.height);
        EXPECT_EQ(after.height, before.width);
        // One turn clockwise carries the bright corner from top-left to top-right, index 1, and no
        // other corner may be bright.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.brightAt[i], i == 1) << i;
        // The two entries are the source and the turned file; a temporary file left behind would
        // make three.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    }

    // Written as a format with an in-memory encoder is (the PNG): a file
    // turned in place keeps its mode, and a link at the destination stays a
    // link while the file it names is replaced.
    const Case overwritten[] = {
        {"m.ppm", "", "m.ppm", 3, VIPS_FORMAT_UCHAR, "ppmload", "P6"},
        {"n.fits", "", "n.fits", 1, VIPS_FORMAT_FLOAT, "fitsload", "SI"},
        {"o.png", "", "o.png", 3, VIPS_FORMAT_UCHAR, "pngload", "\x89P"},
    };
    for (const Case& c : overwritten) {
        SCOPED_TRACE(c.name);
        const auto folder = platform::testing::makeScratchFolder("turn-over");
        const fs::path photo = folder / c.name;
        writePicture(photo, c.bands, c.format, c.options);
        // Set to owner-only access beforehand, so that a replacement created with wider default
        // permissions would be noticed.
        fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write);
        // The link target is relative and resolves inside the folder, to the photo itself.
        fs::create_symlink(c.name, folder / "link");

        const auto inPlace = RasterImageFile::turned(photo, 1);
        ASSERT_TRUE(inPlace) << inPlace.error().description();
        const auto written = inPlace->write(photo);
        ASSERT_TRUE(written) << written.error().description();
        const auto mode = FileSystem::stat(photo, false);
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->mode, 0600u);
        // 12 by 8 has become 8 by 12.
        EXPECT_EQ(readBack(photo).width, height);

        // The photo has been turned once already, so this second turn makes a half turn in total:
        // the width is 12 again and the bright corner is at the bottom right, index 2.
        const auto throughLink = RasterImageFile::turned(photo, 1);
        ASSERT_TRUE(throughLink) << throughLink.error().description();
        const auto linked = throughLink->write(folder / "link");
        ASSERT_TRUE(linked) << linked.error().description();
        // Renaming a new file over the link would replace the link and leave the photo with only
        // its first turn.
        EXPECT_TRUE(fs::is_symlink(folder / "link"));
        const ReadBack after = readBack(photo);
        EXPECT_EQ(after.loader, c.loader);
        EXPECT_EQ(after.magic, c.magic);
        EXPECT_EQ(after.width, width);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(after.brightAt[i], i == 2) << i;
        const auto kept = FileSystem::stat(photo, false);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->mode, 0600u);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
    }
}

}  // namespace
