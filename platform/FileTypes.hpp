// The file-type constants of the browser (identifier and extension sets; the
// camera RAW and sidecar ones are in FileFacts) and a
// static table of type identifiers by extension with their conformance
// parents. Constant data; any thread. Extensions are lower-case, without dot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/FileFacts.hpp"

namespace platform {

struct FileTypes {
    // clang-format off
    // The types the browser shows.
    static constexpr ConstantSet<33> imageTypeIdentifiers{{
        "public.image", "public.jpeg", "public.png", "public.tiff", "public.heif", "public.heic",
        "public.avif", "public.avci", "org.webmproject.webp", "public.jpeg-xl",
        "public.jpeg-2000", "com.compuserve.gif", "com.microsoft.bmp", "com.microsoft.ico",
        "com.apple.icns", "com.truevision.tga-image", "com.apple.pict", "com.sgi.sgi-image",
        "public.pbm", "public.radiance", "com.ilm.openexr-image", "public.mpo-image",
        "org.nema.dicom", "public.camera-raw-image", "com.adobe.raw-image", "public.svg-image",
        "com.adobe.photoshop-image", "com.adobe.pdf", "com.adobe.illustrator.ai-image",
        "com.adobe.encapsulated-postscript", "com.adobe.postscript",
        "com.adobe.indesign-idml-package", "com.adobe.indesign-markup"}};
    static constexpr ConstantSet<1> x3fRawExtensions{{"x3f"}};
    static constexpr ConstantSet<6> vectorDocumentExtensions{{
        "svg", "pdf", "ai", "eps", "ps", "idml"}};
    static constexpr ConstantSet<38> imageFileExtensions{{
        "jpg", "jpeg", "jpe", "png", "tif", "tiff", "heic", "heif", "hif", "heics",
        "avci", "avif", "webp", "jxl", "jp2", "jpf", "jpx", "j2k", "j2c", "gif",
        "bmp", "dib", "ico", "icns", "tga", "pict", "pct", "sgi", "pbm", "pgm",
        "ppm", "pfm", "hdr", "exr", "mpo", "dcm", "dicom", "psd"}};
    // clang-format on

    // The most specific known type of a file with this extension (compared
    // without regard to ASCII case); every type returned conforms to
    // "public.data". None for an empty or unknown extension.
    static std::optional<std::string> typeForExtension(std::string_view extension);

    // Whether `type` is `toType` or descends from it in the conformance table
    // ("public.jpeg" conforms to "public.image", "public.data", "public.item").
    // An identifier missing from the table conforms only to itself.
    static bool conforms(std::string_view type, std::string_view toType);
};

}  // namespace platform
