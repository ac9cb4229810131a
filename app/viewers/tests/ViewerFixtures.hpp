// Image files for the viewers' tests and benchmarks: a JPEG of given RGBA
// pixels (alpha dropped) with an EXIF orientation. Returns whether it was written.
#pragma once

#include <vips/vips.h>

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <vector>

#include "platform/ImageSource.hpp"

namespace quillmarsh::testing {

inline bool writeTestJPEG(const platform::ImageThumbnail& image, const std::filesystem::path& path,
                          int orientation = 1, int quality = 90) {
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
    const int saved = vips_jpegsave(vipsImage, path.c_str(), "Q", quality, nullptr);
    g_object_unref(vipsImage);
    if (saved != 0) return false;
    if (orientation == 1) return true;
    try {
        platform::ImageSource::prepareMetadataLibrary();
        auto file = Exiv2::ImageFactory::open(path.string());
        file->readMetadata();
        file->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
        file->writeMetadata();
    } catch (const Exiv2::Error&) {
        return false;
    }
    return true;
}

}  // namespace quillmarsh::testing
