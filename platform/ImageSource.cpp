#include "platform/ImageSource.hpp"

#include <fmt/format.h>
#include <vips/vips.h>

#include <exiv2/exiv2.hpp>
#include <mutex>

#include "platform/FileSystem.hpp"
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

}  // namespace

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
        } else if (std::string packet; !image->xmpData().empty() &&
                                       Exiv2::XmpParser::encode(packet, image->xmpData()) == 0) {
            // TIFF readers decode the packet without keeping its text.
            impl->xmpPacket = std::move(packet);
        }
        impl->hasXMP = impl->xmpPacket.has_value() || !image->xmpData().empty();
        impl->exif = image->exifData();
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

bool prepareImageLibrary() {
    static const bool ready = vips_init("quillmarsh") == 0;
    return ready;
}

}  // namespace platform
