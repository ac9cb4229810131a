/*
 * Checks the attachment helpers: the one-entry ZIP writer, the media type table and the picture
 * encoder that falls back from PNG to JPEG. ZIP output is compared byte for byte with an archive
 * assembled here from little-endian fields, then handed to the unzip tool as a second opinion. The
 * picture tests measure encoded sizes at run time and derive the expected scale and note from
 * them, so no compressed size is written down as a constant.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "app/feedback/AttachmentConversion.hpp"
#include "app/feedback/tests/FeedbackItalianSession.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

using namespace quillmarsh;

void le16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// Low half first, so 0x04034B50 comes out as 50 4B 03 04, the "PK" mark that opens a ZIP.
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// The archive as the layout of a one-entry ZIP says it must be.
std::string expectedZip(const std::string& name, const std::string& source, unsigned method,
                        const std::string& stored, std::uint32_t dos) {
    std::string out;
    le32(out, 0x04034B50);
    le16(out, 20);
    // Flag bit 11 declares the name to be UTF-8; the case with "Füße – 写真.pdf" relies on it.
    le16(out, 0x0800);
    le16(out, method);
    le32(out, dos);  // time, then date
    le32(out, crc32Of(source));
    le32(out, static_cast<std::uint32_t>(stored.size()));
    le32(out, static_cast<std::uint32_t>(source.size()));
    le16(out, static_cast<unsigned>(name.size()));
    le16(out, 0);
    out += name + stored;
    // Offset of the central directory, which the end record repeats. It is 30 header bytes plus
    // the name and the stored data, so it must be taken before anything more is appended.
    const auto directory = out.size();
    le32(out, 0x02014B50);
    le16(out, 20);
    le16(out, 20);
    le16(out, 0x0800);
    le16(out, method);
    le32(out, dos);
    le32(out, crc32Of(source));
    le32(out, static_cast<std::uint32_t>(stored.size()));
    le32(out, static_cast<std::uint32_t>(source.size()));
    le16(out, static_cast<unsigned>(name.size()));
    le16(out, 0);
    le16(out, 0);
    le16(out, 0);
    le16(out, 0);
    le32(out, 0x81A40000);
    le32(out, 0);
    out += name;
    // 46 bytes plus the name, measured before the end record is added, which must not count.
    const auto directorySize = out.size() - directory;
    le32(out, 0x06054B50);
    le16(out, 0);
    le16(out, 0);
    le16(out, 1);
    le16(out, 1);
    le32(out, static_cast<std::uint32_t>(directorySize));
    le32(out, static_cast<std::uint32_t>(directory));
    le16(out, 0);
    return out;
}

// Collects a command's standard output byte for byte, NULs included. A failing exit status adds a
// line to the text, so a comparison with expected output fails even when the output itself was
// right.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        if (pclose(pipe) != 0) out += "\n(exit status not 0)";
    }
    return out;
}

TEST(AttachmentZipTest, ArchivesAreByteExactAndPassUnzip) {
    const std::uint32_t dos = dosDateTime(2026, 12, 28, 17, 23, 44);
    const std::string letters(1000, 'q');
    // The fixed seed gives the same bytes on each run. Random bytes do not shrink under deflate,
    // so this case must come out stored, method 0.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        std::string name, data;
        unsigned method;
    };
    const std::vector<Case> cases = {
        {"drawing.ai", letters, 8},
        {"random.bin", noise, 0},
        {"empty.txt", "", 0},
        {"Füße – 写真.pdf", "hello", 0},  // deflate would be longer
    };
    const auto folder = platform::testing::makeScratchFolder("zip");
    for (const auto& c : cases) {
        const auto zip = zipSingleFile(c.name, c.data, dos);
        ASSERT_TRUE(zip) << c.name;
        const std::string stored = c.method == 8 ? *deflateRaw(c.data) : c.data;
        EXPECT_TRUE(*zip == expectedZip(c.name, c.data, c.method, stored, dos)) << c.name;
        // Named by the case's index, 0.zip to 3.zip, which keeps the entry names out of the shell
        // command. The loop variable must stay a reference for the pointer difference to be valid.
        const auto path = folder / (std::to_string(&c - cases.data()) + ".zip");
        std::ofstream(path, std::ios::binary) << *zip;
        EXPECT_NE(run("unzip -t '" + path.string() + "' 2>&1").find("No errors detected"),
                  std::string::npos)
            << c.name;
        EXPECT_TRUE(run("unzip -p '" + path.string() + "'") == c.data) << c.name;
    }
    EXPECT_EQ(crc32Of(""), 0u);
    EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
}

TEST(AttachmentZipTest, NamesAreBoundedAndDatesClamped) {
    EXPECT_TRUE(zipSingleFile(std::string(65535, 'n'), "x"));
    EXPECT_FALSE(zipSingleFile(std::string(65536, 'n'), "x"));
    EXPECT_FALSE(zipSingleFile("", "x"));
    EXPECT_FALSE(zipSingleFile(std::string("a\0b", 3), "x"));

    // The year counts from 1980, 2026 giving 46, and seconds are held in pairs, so 45 becomes 22
    // and the odd second is lost.
    EXPECT_EQ(dosDateTime(2026, 12, 28, 17, 23, 45), (46u * 512 + 12 * 32 + 28) << 16 |
                                                         (17u * 2048 + 23 * 32 + 22));
    // An early year is raised to 1980 with the rest of the date kept; a late one becomes the last
    // moment the format can hold.
    EXPECT_EQ(dosDateTime(1970, 5, 6, 1, 2, 4), dosDateTime(1980, 5, 6, 1, 2, 4));
    EXPECT_EQ(dosDateTime(2200, 1, 1, 0, 0, 0), dosDateTime(2107, 12, 31, 23, 59, 58));
    EXPECT_EQ(dosDateTime(2107, 12, 31, 23, 59, 59) >> 25, 127u);
}

TEST(AttachmentConversionTest, MediaTypesGiveTheirExtensions) {
    const std::pair<const char*, const char*> cases[] = {
        {"image/png", "png"},  {"IMAGE/JPEG", "jpg"},      {"image/jpg", "jpg"},
        {"image/HEIF", "heic"}, {"image/heic", "heic"},    {"image/svg+xml", "svg"},
        {"application/postscript", "eps"}, {"application/vnd.adobe.illustrator", "ai"},
        {"application/zip", nullptr}, {"", nullptr},
    };
    for (const auto& [mime, extension] : cases)
        EXPECT_EQ(fileExtensionForMIMEType(std::string_view(mime)),
                  extension ? std::optional<std::string>(extension) : std::nullopt)
            << mime;
    EXPECT_FALSE(fileExtensionForMIMEType(std::nullopt));
}

TEST(AttachmentConversionTest, SmallPicturesStayPNGAndTinyScalesKeepAPixel) {
    const auto small = AttachmentImage::noise(64, 48, 1);
    const auto encoded = encodeImageForAttachment(small);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->mime, "image/png");
    EXPECT_FALSE(encoded->note);
    const auto back = AttachmentImage::fromBytes(encoded->data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 64);
    // Nothing fits a tiny limit.
    EXPECT_FALSE(encodeImageForAttachment(AttachmentImage::noise(300, 200, 4), 1000));
    // 2 × 0.2 is 0.4 pixels, which would round to none; each side is held at one.
    const auto dot = rasterizeImage(AttachmentImage::noise(2, 2, 3), 0.2);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->width(), 1);
    EXPECT_EQ(dot->height(), 1);
    EXPECT_FALSE(AttachmentImage::fromBytes("not an image"));
}

// The note of a recompressed picture in an Italian session, at full size and
// scaled, with the limit as the byte-count formatter writes it.
TEST(AttachmentConversionTest, AnItalianSessionNotesTheRecompressionInItalian) {
    const quillmarsh::testing::FeedbackItalianSession italian;
    const auto picture = AttachmentImage::noise(300, 200, 5);
    // These sizes serve as the limits below. A JPEG of exactly the limit's size still fits, so the
    // first case stays at full scale and the second comes down to half.
    const std::size_t full = encodeJPEG(picture, 80)->size();
    const std::size_t half = encodeJPEG(*rasterizeImage(picture, 0.5), 80)->size();
    // If the PNG fitted the larger limit it would be kept as it is, without a note.
    ASSERT_LT(full, encodePNG(picture)->size());
    const std::pair<std::size_t, std::string> cases[] = {
        {full, "ricompresso in JPEG per rientrare in "},
        {half, "ridotto al 50% in JPEG per rientrare in "},
    };
    for (const auto& [limit, note] : cases) {
        const auto encoded = encodeImageForAttachment(picture, limit);
        ASSERT_TRUE(encoded) << limit;
        EXPECT_EQ(encoded->note, note + platform::ByteCountText::file(std::int64_t(limit)));
    }
}

// Noise does not fit as PNG; the first scale whose JPEG fits is taken.
TEST(AttachmentImageSlow, LargePicturesTakeTheFirstJPEGOfTheLadderThatFits) {
    const auto large = AttachmentImage::noise(4200, 3200, 2);
    // 5,242,880 bytes is 5 × 1024 × 1024; the note counts in millions, hence its "5.2 MB".
    ASSERT_GT(encodePNG(large)->size(), 5'242'880u);
    std::optional<double> fits;
    for (double scale : attachmentScaleLadder)
        if (!fits && encodeJPEG(*rasterizeImage(large, scale), 80)->size() <= 5'242'880u)
            fits = scale;
    ASSERT_TRUE(fits && *fits < 1.0);
    const auto encoded = encodeImageForAttachment(large);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->mime, "image/jpeg");
    EXPECT_LE(encoded->data.size(), 5'242'880u);
    EXPECT_EQ(*encoded->note,
              "scaled to " + std::to_string(std::lround(*fits * 100)) + "% JPEG to fit 5.2 MB");
    EXPECT_EQ(AttachmentImage::fromBytes(encoded->data)->width(), std::lround(4200 * *fits));
}

}  // namespace
