#include "platform/ImageSource.hpp"

#include <fmt/format.h>
#include <libheif/heif.h>
// clang-format off
#include <vips/vips.h>
#include <vips/vector.h>  // needs vips.h first
// clang-format on

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/FileSystem.hpp"
#include "platform/HEIFPrimaryImage.hpp"
#include "platform/L10n.hpp"
#include "platform/LibraryDependencies.hpp"
#include "platform/LoadedLibrary.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace platform {

struct ImageSource::Impl {
    std::optional<std::string> xmpPacket;  // the file's own packet
    bool hasXMP = false;
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
};

namespace {

// The XMP toolkit's namespace registry is shared by every thread.
struct XMPToolkitLock {
    std::mutex mutex;
};

std::mutex& xmpToolkitMutex() {
    return SharedInstance<XMPToolkitLock>::get().mutex;
}

void lockXMPToolkit(void*, bool lock) {
    if (lock)
        xmpToolkitMutex().lock();
    else
        xmpToolkitMutex().unlock();
}

// The XMP packet of a TIFF-structured file as stored in the XMLPacket entry
// (tag 700) of its first directory: the metadata library decodes that entry
// without keeping its text. None for other files and for entries that do not
// fit in the file.
std::optional<std::string> tiffPacketText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t header[8];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M')) return std::nullopt;
    auto u16 = [&](const std::uint8_t* b) {
        return static_cast<std::uint32_t>(little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
    };
    auto u32 = [&](const std::uint8_t* b) {
        return little ? u16(b) | u16(b + 2) << 16 : u16(b) << 16 | u16(b + 2);
    };
    if (u16(header + 2) != 42) return std::nullopt;
    std::uint8_t count[2];
    if (!in.seekg(u32(header + 4)) || !in.read(reinterpret_cast<char*>(count), 2))
        return std::nullopt;
    constexpr std::uint32_t largestPacket = 64u << 20;
    for (std::uint32_t i = 0, n = u16(count); i < n && i < 4096; ++i) {
        std::uint8_t entry[12];
        if (!in.read(reinterpret_cast<char*>(entry), sizeof entry)) return std::nullopt;
        const std::uint32_t type = u16(entry + 2);
        const std::uint32_t size = u32(entry + 4);
        if (u16(entry) != 700 || (type != 1 && type != 7) || size <= 4 || size > largestPacket)
            continue;
        std::error_code error;
        const auto fileSize = std::filesystem::file_size(path, error);
        if (error || std::uint64_t{u32(entry + 8)} + size > fileSize) return std::nullopt;
        std::string packet(size, '\0');
        if (!in.seekg(u32(entry + 8)) || !in.read(packet.data(), size)) return std::nullopt;
        return packet;
    }
    return std::nullopt;
}

// What the primary image of a HEIF file carries as metadata blocks, as
// stored: its XMP packet (a "mime" block of type application/rdf+xml) and its
// Exif (an "Exif" block, TIFF-structured, without the offset before it).
struct HEIFMetadata {
    std::optional<std::string> xmpPacket;
    std::optional<std::vector<std::uint8_t>> exif;
};

constexpr std::size_t largestHEIFBlock = 64u << 20;

// The bytes of each block of `type` (and `contentType`, when given) of the
// handle, in their order; blocks that cannot be read or are too large are left out.
std::vector<std::vector<std::uint8_t>> heifBlocks(const heif_image_handle* handle,
                                                  const char* type,
                                                  std::string_view contentType = {}) {
    std::vector<std::vector<std::uint8_t>> blocks;
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count < 1) return blocks;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        if (!contentType.empty()) {
            const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
            if (!content || std::string_view(content) != contentType) continue;
        }
        const std::size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        if (size == 0 || size > largestHEIFBlock) continue;
        std::vector<std::uint8_t> bytes(size);
        if (heif_image_handle_get_metadata(handle, ids[i], bytes.data()).code != heif_error_Ok)
            continue;
        blocks.push_back(std::move(bytes));
    }
    return blocks;
}

// None for files that are not HEIF or do not open.
std::optional<HEIFMetadata> heifMetadata(const std::filesystem::path& path) {
    const auto file = openPrimaryHEIF(path);
    if (!file) return std::nullopt;
    const auto& handle = file->handle;
    HEIFMetadata metadata;
    for (auto& bytes : heifBlocks(handle.get(), "mime", "application/rdf+xml")) {
        std::string packet(bytes.begin(), bytes.end());
        while (!packet.empty() && packet.back() == '\0') packet.pop_back();
        if (packet.empty()) continue;
        metadata.xmpPacket = std::move(packet);
        break;
    }
    for (auto& bytes : heifBlocks(handle.get(), "Exif")) {
        // A 32-bit big-endian offset from its end to the TIFF header (past an
        // "Exif\0\0" prefix, when there is one).
        if (bytes.size() < 4) continue;
        const std::uint64_t offset = (std::uint64_t(bytes[0]) << 24) |
                                     (std::uint64_t(bytes[1]) << 16) |
                                     (std::uint64_t(bytes[2]) << 8) | std::uint64_t(bytes[3]);
        if (offset + 4 + 8 > bytes.size()) continue;
        metadata.exif.emplace(bytes.begin() + std::ptrdiff_t(4 + offset), bytes.end());
        break;
    }
    return metadata;
}

}  // namespace

std::optional<HEIFPrimaryImage> openPrimaryHEIF(const std::filesystem::path& path) {
    std::uint8_t head[12];
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    }
    const heif_filetype_result type = heif_check_filetype(head, sizeof head);
    if (type != heif_filetype_yes_supported && type != heif_filetype_yes_unsupported)
        return std::nullopt;
    HEIFPrimaryImage file;
    file.decodable = type == heif_filetype_yes_supported;
    file.context.reset(heif_context_alloc());
    if (!file.context ||
        heif_context_read_from_file(file.context.get(), path.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(file.context.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    file.handle.reset(handle);
    return file;
}

std::string ImageSourceError::description() const {
    switch (kind) {
        case Kind::cannotOpen:
            return fmt::format("cannot open image \"{}\": {}", path.string(), detail);
        case Kind::unreadableMetadata:
            return fmt::format("cannot read the metadata of \"{}\": {}", path.string(), detail);
        case Kind::tooManyPixels:
            return fmt::format("refusing to decode \"{}\": {}", path.string(), detail);
    }
    return {};
}

std::string ImageSourceError::reason() const {
    switch (kind) {
        case Kind::cannotOpen:
            return L10n::text("Damaged, or not a picture format this program reads",
                              "Damaged, or not a picture format this program reads");
        case Kind::unreadableMetadata:
            return L10n::text("Its metadata is damaged", "Its metadata is damaged");
        case Kind::tooManyPixels:
            return L10n::format(
                L10n::text("Too large: %@ × %@ pixels", "Too large: %@ × %@ pixels"), claimedWidth,
                claimedHeight);
    }
    return {};
}

void ImageSource::prepareMetadataLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXMPToolkit, nullptr);
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

std::expected<ImageSource, ImageSourceError> ImageSource::open(const std::filesystem::path& path) {
    if (auto regular = FileSystem::checkRegularFile(path); !regular) {
        return std::unexpected(ImageSourceError{ImageSourceError::Kind::cannotOpen, path,
                                                regular.error().description()});
    }
    prepareMetadataLibrary();
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(path.string(), false);
    } catch (const std::exception& e) {
        return std::unexpected(
            ImageSourceError{ImageSourceError::Kind::cannotOpen, path, e.what()});
    }
    if (!image.get())
        return std::unexpected(
            ImageSourceError{ImageSourceError::Kind::cannotOpen, path, "unknown format"});
    auto impl = std::make_unique<Impl>();
    try {
        image->readMetadata();
        // Otherwise xmpPacket() answers the decoded properties serialised anew.
        image->writeXmpFromPacket(true);
        if (!image->xmpPacket().empty()) {
            impl->xmpPacket = image->xmpPacket();
        } else if (!image->xmpData().empty()) {
            // TIFF readers decode the packet without keeping its text.
            std::string packet;
            if (auto stored = tiffPacketText(path)) {
                impl->xmpPacket = std::move(stored);
            } else if (Exiv2::XmpParser::encode(packet, image->xmpData()) == 0) {
                impl->xmpPacket = std::move(packet);
            }
        }
        impl->exif = image->exifData();
#ifdef EXV_ENABLE_BMFF
        // The metadata library serialises a HEIF file's packet anew, and
        // reads no packet from some files and no Exif from those libheif
        // writes; libheif gives both as stored.
        if (image->imageType() == Exiv2::ImageType::bmff) {
            if (auto stored = heifMetadata(path)) {
                if (stored->xmpPacket) impl->xmpPacket = std::move(stored->xmpPacket);
                if (impl->exif.empty() && stored->exif) {
                    // A damaged block leaves the file without Exif, as before.
                    try {
                        Exiv2::ExifData exif;
                        Exiv2::ExifParser::decode(
                            exif, stored->exif->data(),
                            static_cast<std::uint32_t>(stored->exif->size()));
                        impl->exif = std::move(exif);
                    } catch (const std::exception&) {
                    }
                }
            }
        }
#endif
        impl->hasXMP = impl->xmpPacket.has_value() || !image->xmpData().empty();
        impl->iptc = image->iptcData();
    } catch (const std::exception& e) {
        return std::unexpected(
            ImageSourceError{ImageSourceError::Kind::unreadableMetadata, path, e.what()});
    }
    return ImageSource(std::move(impl));
}

ImageSource::ImageSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageSource::ImageSource(ImageSource&&) noexcept = default;
ImageSource& ImageSource::operator=(ImageSource&&) noexcept = default;
ImageSource::~ImageSource() = default;

std::optional<std::string> ImageSource::embeddedXMP() const {
    std::string packet;
    if (impl_->xmpPacket) {
        packet = *impl_->xmpPacket;
    } else {
        if (impl_->exif.empty() && impl_->iptc.empty()) return std::nullopt;
        try {
            Exiv2::XmpData xmp;
            Exiv2::copyExifToXmp(impl_->exif, xmp);
            Exiv2::copyIptcToXmp(impl_->iptc, xmp);
            if (xmp.empty() || Exiv2::XmpParser::encode(packet, xmp) != 0) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (packet.empty() || !Text::isValidUTF8(packet)) return std::nullopt;
    return packet;
}

std::optional<std::string> ImageSource::xmpPacket() const {
    if (!impl_->xmpPacket || !Text::isValidUTF8(*impl_->xmpPacket)) return std::nullopt;
    return impl_->xmpPacket;
}

bool ImageSource::hasMetadata() const {
    return impl_->hasXMP || !impl_->exif.empty() || !impl_->iptc.empty();
}

std::optional<int> ImageSource::orientation() const {
    try {
        auto it = impl_->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == impl_->exif.end() || it->count() == 0) return std::nullopt;
        long value = it->toLong();
        if (value < 1 || value > 8) return std::nullopt;
        return static_cast<int>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::atomic<bool> imageLibraryStarted{false};

}  // namespace

// Run by the library's entry points right after opening it, before any call
// reaches it (cmake/LazyLibrary.cmake): every call, from any thread and from
// code that never asks for the start, finds the library started.
bool startOpenedImageLibrary(const LoadedLibrary& library) {
    const auto start = library.symbol<decltype(vips_init)>("vips_init");
    const auto cacheMax = library.symbol<decltype(vips_cache_set_max)>("vips_cache_set_max");
    const auto version = library.symbol<decltype(vips_version)>("vips_version");
    const auto vectors =
        library.symbol<decltype(vips_vector_set_enabled)>("vips_vector_set_enabled");
    // The start opens the library's modules: what they need is opened first,
    // one library at a time (LibraryDependencies).
    Dl_info where{};
    if (start && version && ::dladdr(reinterpret_cast<void*>(start), &where) && where.dli_fname &&
        std::filesystem::path(where.dli_fname).is_absolute()) {
        const auto folder = std::filesystem::path(where.dli_fname).parent_path() /
                            fmt::format("vips-modules-{}.{}", version(0), version(1));
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".so") openDependenciesFirst(entry.path().string());
    }
    if (!start || !cacheMax || !vectors || start("quillmarsh") != 0) return false;
    // Its run-time compiled vector code frees its code memory without a
    // lock: operations ending side by side on several threads crashed now
    // and then. The plain loops it falls back to are as fast here.
    vectors(FALSE);
    // The library's cache of finished operations keeps each load's
    // decoder, with its buffers (a whole progressive JPEG's
    // coefficients), alive after the pixels were taken; few operations
    // repeat here, so none is kept.
    cacheMax(0);
    imageLibraryStarted = true;
    return true;
}

bool prepareImageLibrary() {
    // The first call of any of its functions opens and starts it.
    vips_version(0);
    return imageLibraryStarted;
}

void startImageLibrary() {
    // Destroyed at exit after the start has ended.
    static const std::future<bool> started = std::async(std::launch::async, prepareImageLibrary);
}

void setImageLibraryEnvironment() {
    // The library's start sets VIPSHOME, where it looks for its modules, only
    // when it is missing: set here (without calling the library, which would
    // open it) to the library's own prefix, the start writes nothing.
    ::setenv("VIPSHOME", QM_VIPS_PREFIX, 0);
}

}  // namespace platform
