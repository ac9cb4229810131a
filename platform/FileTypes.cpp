#include "platform/FileTypes.hpp"

#include <array>
#include <vector>

namespace platform {

namespace {

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

constexpr ExtensionType extensionTypes[] = {
    // Images
    {"jpg", "public.jpeg"},
    {"jpeg", "public.jpeg"},
    {"jpe", "public.jpeg"},
    {"png", "public.png"},
    {"tif", "public.tiff"},
    {"tiff", "public.tiff"},
    {"heic", "public.heic"},
    {"heif", "public.heif"},
    {"hif", "public.heif"},
    {"heics", "public.heics"},
    {"avci", "public.avci"},
    {"avif", "public.avif"},
    {"webp", "org.webmproject.webp"},
    {"jxl", "public.jpeg-xl"},
    {"jp2", "public.jpeg-2000"},
    {"jpf", "public.jpeg-2000"},
    {"jpx", "public.jpeg-2000"},
    {"j2k", "public.jpeg-2000"},
    {"j2c", "public.jpeg-2000"},
    {"gif", "com.compuserve.gif"},
    {"bmp", "com.microsoft.bmp"},
    {"dib", "com.microsoft.bmp"},
    {"ico", "com.microsoft.ico"},
    {"icns", "com.apple.icns"},
    {"tga", "com.truevision.tga-image"},
    {"pict", "com.apple.pict"},
    {"pct", "com.apple.pict"},
    {"sgi", "com.sgi.sgi-image"},
    {"pbm", "public.pbm"},
    {"pgm", "public.pbm"},
    {"ppm", "public.pbm"},
    {"pfm", "public.pbm"},
    {"hdr", "public.radiance"},
    {"exr", "com.ilm.openexr-image"},
    {"mpo", "public.mpo-image"},
    {"dcm", "org.nema.dicom"},
    {"dicom", "org.nema.dicom"},
    {"psd", "com.adobe.photoshop-image"},
    // Camera RAW
    {"cr2", "com.canon.cr2-raw-image"},
    {"cr3", "com.canon.cr3-raw-image"},
    {"nef", "com.nikon.raw-image"},
    {"arw", "com.sony.arw-raw-image"},
    {"raf", "com.fuji.raw-image"},
    {"dng", "com.adobe.raw-image"},
    {"orf", "com.olympus.raw-image"},
    {"rw2", "com.panasonic.rw2-raw-image"},
    {"pef", "com.pentax.raw-image"},
    {"srw", "com.samsung.raw-image"},
    {"kdc", "com.kodak.raw-image"},
    {"x3f", "com.sigma.raw-image"},
    // Vector documents
    {"svg", "public.svg-image"},
    {"pdf", "com.adobe.pdf"},
    {"ai", "com.adobe.illustrator.ai-image"},
    {"eps", "com.adobe.encapsulated-postscript"},
    {"ps", "com.adobe.postscript"},
    {"idml", "com.adobe.indesign-idml-package"},
    // Sidecars and other common files
    {"xmp", "public.xml"},
    {"acr", "public.data"},
    {"txt", "public.plain-text"},
    {"json", "public.json"},
    {"xml", "public.xml"},
    {"html", "public.html"},
    {"htm", "public.html"},
    {"mov", "com.apple.quicktime-movie"},
    {"mp4", "public.mpeg-4"},
    {"zip", "public.zip-archive"},
};

struct Conformance {
    std::string_view type;
    std::array<std::string_view, 2> parents;  // empty entries are unused
};

constexpr Conformance conformances[] = {
    {"public.item", {}},
    {"public.content", {}},
    {"public.data", {"public.item"}},
    {"public.image", {"public.data", "public.content"}},
    {"public.jpeg", {"public.image"}},
    {"public.png", {"public.image"}},
    {"public.tiff", {"public.image"}},
    {"public.heif-standard", {"public.image"}},
    {"public.heif", {"public.heif-standard"}},
    {"public.heic", {"public.heif-standard"}},
    {"public.heics", {"public.heif-standard"}},
    {"public.avci", {"public.heif-standard"}},
    {"public.avif", {"public.heif-standard"}},
    {"org.webmproject.webp", {"public.image"}},
    {"public.jpeg-xl", {"public.image"}},
    {"public.jpeg-2000", {"public.image"}},
    {"com.compuserve.gif", {"public.image"}},
    {"com.microsoft.bmp", {"public.image"}},
    {"com.microsoft.ico", {"public.image"}},
    {"com.apple.icns", {"public.image"}},
    {"com.truevision.tga-image", {"public.image"}},
    {"com.apple.pict", {"public.image"}},
    {"com.sgi.sgi-image", {"public.image"}},
    {"public.pbm", {"public.image"}},
    {"public.radiance", {"public.image"}},
    {"com.ilm.openexr-image", {"public.image"}},
    {"public.mpo-image", {"public.image"}},
    {"org.nema.dicom", {"public.image"}},
    {"com.adobe.photoshop-image", {"public.image"}},
    {"public.camera-raw-image", {"public.image"}},
    {"com.adobe.raw-image", {"public.camera-raw-image"}},
    {"com.canon.cr2-raw-image", {"public.camera-raw-image"}},
    {"com.canon.cr3-raw-image", {"public.camera-raw-image"}},
    {"com.nikon.raw-image", {"public.camera-raw-image"}},
    {"com.sony.arw-raw-image", {"public.camera-raw-image"}},
    {"com.fuji.raw-image", {"public.camera-raw-image"}},
    {"com.olympus.raw-image", {"public.camera-raw-image"}},
    {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}},
    {"com.pentax.raw-image", {"public.camera-raw-image"}},
    {"com.samsung.raw-image", {"public.camera-raw-image"}},
    {"com.kodak.raw-image", {"public.camera-raw-image"}},
    {"com.sigma.raw-image", {"public.camera-raw-image"}},
    {"public.svg-image", {"public.image", "public.xml"}},
    {"public.composite-content", {"public.content"}},
    {"com.adobe.pdf", {"public.data", "public.composite-content"}},
    {"com.adobe.illustrator.ai-image", {"public.image"}},
    {"com.adobe.postscript", {"public.data", "public.composite-content"}},
    {"com.adobe.encapsulated-postscript", {"public.image"}},
    {"public.zip-archive", {"public.archive"}},
    {"com.adobe.indesign-idml-package", {"public.zip-archive", "public.composite-content"}},
    {"com.adobe.indesign-markup", {"public.xml"}},
    {"public.text", {"public.data", "public.content"}},
    {"public.plain-text", {"public.text"}},
    {"public.xml", {"public.text"}},
    {"public.json", {"public.text"}},
    {"public.html", {"public.text"}},
    {"public.audiovisual-content", {"public.data", "public.content"}},
    {"public.movie", {"public.audiovisual-content"}},
    {"com.apple.quicktime-movie", {"public.movie"}},
    {"public.mpeg-4", {"public.movie"}},
    {"public.archive", {"public.data"}},
};

const Conformance* findConformance(std::string_view type) {
    for (const Conformance& c : conformances)
        if (c.type == type) return &c;
    return nullptr;
}

}  // namespace

std::optional<std::string> FileTypes::typeForExtension(std::string_view extension) {
    if (extension.empty() || extension.size() > 16) return std::nullopt;
    std::string lower(extension);
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    for (const ExtensionType& entry : extensionTypes)
        if (entry.extension == lower) return std::string(entry.type);
    return std::nullopt;
}

bool FileTypes::conforms(std::string_view type, std::string_view toType) {
    if (type == toType) return true;
    // The graph is small and acyclic; walk it depth-first.
    std::vector<std::string_view> pending{type};
    while (!pending.empty()) {
        std::string_view current = pending.back();
        pending.pop_back();
        const Conformance* c = findConformance(current);
        if (!c) continue;
        for (std::string_view parent : c->parents) {
            if (parent.empty()) continue;
            if (parent == toType) return true;
            pending.push_back(parent);
        }
    }
    return false;
}

}  // namespace platform
