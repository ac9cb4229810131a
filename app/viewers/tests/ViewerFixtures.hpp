// Fixtures for the viewers' tests and benchmarks: a JPEG of given RGBA pixels
// (alpha dropped) with an EXIF orientation, and a face row of the index.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/search/SearchRecords.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh::testing {

// A face box as fractions of the image, top-left origin.
inline SearchFaceRow faceRow(std::int64_t id, double x, double y, double width, double height,
                             std::optional<std::int64_t> personID = std::nullopt) {
    SearchFaceRow face;
    face.id = id;
    face.x = x;
    face.y = y;
    face.width = width;
    face.height = height;
    face.personID = personID;
    return face;
}

// 8-bit RGB pixels of `image` (alpha dropped) written by the file's extension;
// `options` in the library's form, "[Q=90]" for instance.
inline bool writeTestRGB(const platform::ImageThumbnail& image, const std::filesystem::path& path,
                         const std::string& options = "") {
    if (vips_init("quillmarsh-tests") != 0) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
        rgb[o] = image.rgba[i];
        rgb[o + 1] = image.rgba[i + 1];
        rgb[o + 2] = image.rgba[i + 2];
    }
    VipsImage* vipsImage = vips_image_new_from_memory(rgb.data(), rgb.size(), image.width,
                                                      image.height, 3, VIPS_FORMAT_UCHAR);
    if (!vipsImage) return false;
    const int saved =
        vips_image_write_to_file(vipsImage, (path.string() + options).c_str(), nullptr);
    g_object_unref(vipsImage);
    return saved == 0;
}

// Returns whether the file was written.
// Exif text tags ("Exif.Image.Make" ...) written beside the orientation.
inline bool writeTestJPEG(const platform::ImageThumbnail& image, const std::filesystem::path& path,
                          int orientation = 1, int quality = 90,
                          const std::vector<std::pair<std::string, std::string>>& exif = {}) {
    if (!writeTestRGB(image, path, "[Q=" + std::to_string(quality) + "]")) return false;
    if (orientation == 1 && exif.empty()) return true;
    try {
        platform::ImageSource::prepareMetadataLibrary();
        auto file = Exiv2::ImageFactory::open(path.string());
        file->readMetadata();
        if (orientation != 1)
            file->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
        for (const auto& [key, value] : exif) file->exifData()[key] = value;
        file->writeMetadata();
    } catch (const Exiv2::Error&) {
        return false;
    }
    return true;
}

}  // namespace quillmarsh::testing
