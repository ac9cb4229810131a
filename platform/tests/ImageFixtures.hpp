// Test support: small image files made with the image library (JPEG, PNG,
// TIFF, HEIC, WebP; ".dng" and other camera extensions are written as TIFF),
// ICC profiles made with LittleCMS, and Exif set with the metadata library.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"

namespace platform::testing {

enum class ColorModel { rgb, gray, cmyk, lab };

struct TestImage {
    int width = 40;
    int height = 30;
    ColorModel model = ColorModel::rgb;
    std::optional<std::filesystem::path> profile;  // ICC file to embed
};

// Writes an sRGB profile whose description is `description`.
inline std::filesystem::path writeTestProfile(const std::filesystem::path& path,
                                              const std::string& description) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    EXPECT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
    cmsCloseProfile(profile);
    return path;
}

// Fails the test when the file cannot be written.
inline void writeTestImage(const std::filesystem::path& path, const TestImage& recipe = {}) {
    ASSERT_TRUE(platform::prepareImageLibrary());
    int bands = 3;
    VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    switch (recipe.model) {
        case ColorModel::rgb:
            break;
        case ColorModel::gray:
            bands = 1;
            interpretation = VIPS_INTERPRETATION_B_W;
            break;
        case ColorModel::cmyk:
            bands = 4;
            interpretation = VIPS_INTERPRETATION_CMYK;
            break;
        case ColorModel::lab:
            interpretation = VIPS_INTERPRETATION_LAB;
            format = VIPS_FORMAT_FLOAT;
            break;
    }
    VipsImage* black = nullptr;
    VipsImage* cast = nullptr;
    VipsImage* image = nullptr;
    ASSERT_EQ(vips_black(&black, recipe.width, recipe.height, "bands", bands, nullptr), 0);
    ASSERT_EQ(vips_cast(black, &cast, format, nullptr), 0);
    ASSERT_EQ(vips_copy(cast, &image, "interpretation", interpretation, nullptr), 0);
    g_object_unref(black);
    g_object_unref(cast);

    const std::string extension = Text::lowercased(path.extension().string());
    const std::string profile = recipe.profile ? recipe.profile->string() : std::string();
    const char* profileOption = recipe.profile ? "profile" : nullptr;
    int status = 0;
    if (extension == ".heic")
        status =
            vips_heifsave(image, path.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                          profileOption, profile.c_str(), nullptr);
    else if (extension == ".jpg" || extension == ".jpeg")
        status = vips_jpegsave(image, path.c_str(), profileOption, profile.c_str(), nullptr);
    else if (extension == ".png")
        status = vips_pngsave(image, path.c_str(), profileOption, profile.c_str(), nullptr);
    else if (extension == ".webp")
        status = vips_webpsave(image, path.c_str(), profileOption, profile.c_str(), nullptr);
    else
        status = vips_tiffsave(image, path.c_str(), profileOption, profile.c_str(), nullptr);
    g_object_unref(image);
    const std::string error = vips_error_buffer();
    vips_error_clear();
    ASSERT_EQ(status, 0) << path << ": " << error;
}

// A 16-bit RGB file (TIFF or PNG by its extension; a ".heic" at 10 bits)
// holding a left-to-right ramp over the whole 16-bit range in every band.
inline void writeDeepGradient(const std::filesystem::path& path, int width, int height) {
    ASSERT_TRUE(platform::prepareImageLibrary());
    std::vector<std::uint16_t> samples(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 +
                        std::size_t(c)] =
                    static_cast<std::uint16_t>(std::int64_t(x) * 65535 / std::max(width - 1, 1));
    VipsImage* image = vips_image_new_from_memory(samples.data(), samples.size() * 2, width,
                                                  height, 3, VIPS_FORMAT_USHORT);
    ASSERT_TRUE(image);
    image->Type = VIPS_INTERPRETATION_RGB16;
    const std::string extension = Text::lowercased(path.extension().string());
    const int status = extension == ".heic"
                           ? vips_heifsave(image, path.c_str(), "bitdepth", 10, nullptr)
                           : vips_image_write_to_file(image, path.c_str(), nullptr);
    g_object_unref(image);
    const std::string error = vips_error_buffer();
    vips_error_clear();
    ASSERT_EQ(status, 0) << path << ": " << error;
}

// The bits per sample of a HEIF file's primary image; 0 when it does not open.
inline int heifBitDepth(const std::filesystem::path& path) {
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) {
        vips_error_clear();
        return 0;
    }
    int depth = 0;
    if (vips_image_get_int(image, "heif-bitdepth", &depth) != 0) vips_error_clear();
    g_object_unref(image);
    return depth;
}

// How many different values the first band takes along row `row`, from the
// 16-bit pixels when the picture is deep, else from the 8-bit ones.
inline std::size_t distinctAlongRow(const ImageThumbnail& image, int row) {
    std::set<int> values;
    for (int x = 0; x < image.width; ++x) {
        const std::size_t i = (std::size_t(row) * std::size_t(image.width) + std::size_t(x)) * 4;
        values.insert(image.isDeep() ? int(image.rgba16[i]) : int(image.rgba[i]));
    }
    return values.size();
}

// Saves `from` again as `to` (by its extension), keeping its Exif: the way to
// give a HEIC file chosen Exif.
inline void convertTestImage(const std::filesystem::path& from, const std::filesystem::path& to) {
    VipsImage* image = vips_image_new_from_file(from.c_str(), nullptr);
    ASSERT_TRUE(image) << vips_error_buffer();
    const int status = vips_image_write_to_file(image, to.c_str(), nullptr);
    g_object_unref(image);
    const std::string error = vips_error_buffer();
    vips_error_clear();
    ASSERT_EQ(status, 0) << to << ": " << error;
}

// Opens the file's Exif, lets `edit` change it and writes it back.
inline void editExif(const std::filesystem::path& path,
                     const std::function<void(Exiv2::ExifData&)>& edit) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    edit(exif);
    image->setExifData(exif);
    image->writeMetadata();
}

// Camera facts every Exif test file carries.
inline void addCameraExif(Exiv2::ExifData& exif) {
    exif["Exif.Image.Make"] = "Halvard";
    exif["Exif.Image.Model"] = "H-7";
    exif["Exif.Image.DateTime"] = "2021:05:05 09:00:00";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:05:03 10:00:00";
    exif["Exif.Photo.DateTimeDigitized"] = "2021:05:04 10:00:00";
    Exiv2::UShortValue iso;
    iso.read("200 400");
    exif["Exif.Photo.ISOSpeedRatings"] = iso;
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.LensModel"] = "Halvard 50mm f/1.8";
    exif["Exif.Photo.ColorSpace"] = uint16_t(1);
}

}  // namespace platform::testing
