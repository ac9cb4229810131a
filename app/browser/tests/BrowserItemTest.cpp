/*
 * Checks how browser items are identified, which file names count as browsable images, what file
 * types are called, and where an image's pixel size comes from. The name tests are tables of cases
 * and need no files, because they judge the path text alone. The pixel size test writes real files
 * into a scratch folder and uses libvips to make a valid PNG.
 */
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <array>
#include <fstream>

#include "app/browser/BrowserItem.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

TEST(BrowserItemTest, IdsNameTheKindAndThePlainPath) {
    ImageFile image;
    image.url = URL::fileURL("/Volumes/Card/DCIM/A b.jpg");
    image.id = image.url.path();
    EXPECT_EQ(image.id, "/Volumes/Card/DCIM/A b.jpg");
    EXPECT_EQ(BrowserItem::image(image).id(), "image-/Volumes/Card/DCIM/A b.jpg");
    EXPECT_EQ(BrowserItem::folder(URL::fileURL("/Volumes/Card/DCIM", true)).id(),
              "folder-/Volumes/Card/DCIM");

    // A folder and an image at one path never share an id.
    ImageFile same;
    // The image and the folder below carry the same path, so the prefix for the kind is what has
    // to keep the ids apart.
    same.id = "/Volumes/Card/DCIM";
    EXPECT_NE(BrowserItem::image(same).id(),
              BrowserItem::folder(URL::fileURL("/Volumes/Card/DCIM")).id());
}

TEST(BrowserItemTest, BrowsableFiles) {
    struct Case {
        const char* name;
        bool browsable;
    };
    // clang-format off
    const Case cases[] = {
        {"Portrait.MASK.PNG", false},  // mask companion, although PNG is an image type
        {"IMG_0001.mask.png", false},
        {"Portrait.png", true},
        {"photo.CR3", true},
        {"scan.x3f", true},
        {"layout.idml", true},
        {"photo.JPG", true},
        {"photo.jpg", true},  // answered from the memo filled by photo.JPG
        {"IMG.HEIC", true},
        {"README", false},    // no extension
        {".profile", false},  // a leading dot alone is no extension
        {"notes.txt", false},
        {"clip.mov", false},
        {"archive.qqq", false},           // unknown to the type registry
        {"\xff\xfe\x80.jpg", true},       // a name that is not UTF-8
        {"bad.\xff\xfe", false},          // an extension that is not UTF-8
        {"bad\xff.mask.png", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The name is joined as raw bytes, so the rows that are not UTF-8 reach the function
        // unchanged.
        const URL url = URL::fileURL(std::string("/photos/") + c.name);
        EXPECT_EQ(isBrowsableImageFile(url), c.browsable) << c.name;
        // Passing the platform's image types explicitly has to give the same answer as the
        // overload that takes no set.
        EXPECT_EQ(isBrowsableImageFile(url, platform::FileTypes::imageTypeIdentifiers.items),
                  c.browsable)
            << c.name;
        // Asked again, the memos give the same answer.
        EXPECT_EQ(isBrowsableImageFile(url), c.browsable) << c.name;
    }
}

// The same URLs are asked with different one-element sets in turn. A memo keyed by the extension
// alone, or by the extension and the size of the set, would repeat the first answer for a.jpeg,
// false, where the second set needs true.
TEST(BrowserItemTest, TypeSetsOfOneSizeDoNotShareAnswers) {
    const std::array<std::string_view, 1> onlyPNG{"public.png"};
    const std::array<std::string_view, 1> onlyJPEG{"public.jpeg"};
    const URL jpeg = URL::fileURL("/photos/a.jpeg");
    const URL png = URL::fileURL("/photos/a.png");

    EXPECT_FALSE(isBrowsableImageFile(jpeg, onlyPNG));
    EXPECT_TRUE(isBrowsableImageFile(jpeg, onlyJPEG));
    EXPECT_TRUE(isBrowsableImageFile(png, onlyPNG));
    EXPECT_FALSE(isBrowsableImageFile(png, onlyJPEG));

    // The same set in another order or with repeats is the same set.
    const std::array<std::string_view, 3> reordered{"public.jpeg", "public.png", "public.jpeg"};
    // Holds the same two types as the three-element list, which repeats one of them and starts
    // with the other.
    const std::array<std::string_view, 2> both{"public.png", "public.jpeg"};
    EXPECT_TRUE(isBrowsableImageFile(jpeg, both));
    EXPECT_TRUE(isBrowsableImageFile(jpeg, reordered));
    // RAW and vector documents pass whatever the set.
    EXPECT_TRUE(isBrowsableImageFile(URL::fileURL("/photos/a.nef"), onlyPNG));
    EXPECT_TRUE(isBrowsableImageFile(URL::fileURL("/photos/a.pdf"), onlyPNG));
    // An empty set admits no ordinary image type, even though the same URL was accepted just
    // before with other sets.
    EXPECT_FALSE(isBrowsableImageFile(jpeg, std::span<const std::string_view>{}));
}

TEST(BrowserItemTest, FileTypeDisplayNames) {
    struct Case {
        const char* extension;
        const char* name;
    };
    // Extensions match in either case, and several may share one name: jpe, JPEG and Jpg are all
    // JPEG. Others show the extension in upper case, as cr3 gives CR3. The accented row needs
    // upper-casing by character, since é and É differ in their second byte, a9 against 89.
    const Case cases[] = {
        {"jpe", "JPEG image"},          {"JPEG", "JPEG image"},
        {"Jpg", "JPEG image"},          {"avci", "HEIC image"},
        {"hif", "HEIC image"},          {"bmp", "BMP image"},
        {"dib", "BMP image"},           {"webp", "WEBP image"},
        {"cr3", "CR3 image"},           {"tif", "TIFF image"},
        {"j2c", "JPEG 2000 image"},     {"pfm", "Netpbm image"},
        {"pct", "PICT image"},          {"dicom", "DICOM image"},
        {"psb", "Photoshop image"},     {"pdf", "PDF document"},
        {"svg", "SVG document"},        {"ai", "Illustrator document"},
        {"eps", "EPS document"},        {"ps", "PostScript document"},
        {"idml", "IDML document"},      {"", "Other"},
        {"\xc3\xa9", "\xc3\x89 image"},  // é
        {"\xff", "\xef\xbf\xbd image"},  // ill-formed bytes read as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(fileTypeDisplayName(c.extension), c.name) << c.extension;
}

// The last extension is replaced, so a.b.jpg keeps its a.b, while a name without an extension, or
// with just a leading dot, is kept whole and extended.
TEST(BrowserItemTest, MaskCompanionNames) {
    EXPECT_EQ(maskCompanionName("IMG_0001.CR3"), "IMG_0001.mask.png");
    EXPECT_EQ(maskCompanionName("a.b.jpg"), "a.b.mask.png");
    EXPECT_EQ(maskCompanionName("README"), "README.mask.png");
    EXPECT_EQ(maskCompanionName(".profile"), ".profile.mask.png");
    // Ties the two rules together: the name made for a mask has to be one that the browsable test
    // refuses, or masks would be listed beside their pictures.
    EXPECT_FALSE(isBrowsableImageFile(URL::fileURL("/p/" + maskCompanionName("IMG_0001.CR3"))));
}

TEST(BrowserItemTest, PixelSizeFromCacheOrHeader) {
    const auto folder = platform::testing::makeScratchFolder("pixel-size");

    // No file is ever made at this path, so the size can come from cachedSize alone.
    ImageFile cached;
    cached.url = URL::fileURL((folder / "missing.jpg").string());
    cached.cachedSize = PixelSize{4000, 3000};
    EXPECT_EQ(cached.pixelSize(), (PixelSize{4000, 3000}));  // the file is never opened

    // The same missing file without a cached size: the header cannot be read and the answer is
    // none.
    ImageFile vanished;
    vanished.url = cached.url;
    EXPECT_EQ(vanished.pixelSize(), std::nullopt);

    ImageFile empty;
    empty.url = URL::fileURL((folder / "empty.png").string());
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(empty.url.path()).close();
    EXPECT_EQ(empty.pixelSize(), std::nullopt);

    ImageFile garbage;
    garbage.url = URL::fileURL((folder / "garbage.png").string());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // size is asked for.
    std::ofstream(garbage.url.path()) << "not a png at all";
    EXPECT_EQ(garbage.pixelSize(), std::nullopt);

    // libvips has to be initialised before its first operation.
    ASSERT_EQ(VIPS_INIT("BrowserItemTest"), 0);
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 30, 20, nullptr), 0);
    ImageFile png;
    png.url = URL::fileURL((folder / "real.png").string());
    // The result is kept and checked after the unref, because a failing ASSERT leaves the test at
    // once and would leak the image.
    const int saved = vips_pngsave(black, png.url.path().c_str(), nullptr);
    g_object_unref(black);
    ASSERT_EQ(saved, 0);
    // Width comes first: vips_black was given 30 across and 20 down.
    EXPECT_EQ(png.pixelSize(), (PixelSize{30, 20}));
    EXPECT_EQ(png.cachedSize, std::nullopt);  // not stored back
}

}  // namespace
}  // namespace quillmarsh
