#include "platform/ImageDestination.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>

#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view writableExtensions[] = {"jpg", "jpeg", "png", "tif", "tiff"};

// Removes the copy unless it was moved into place.
class TemporaryCopy {
public:
    explicit TemporaryCopy(std::string path) : path_(std::move(path)) {}
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    ~TemporaryCopy() {
        if (!kept_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

ImageWriteError errnoError(ImageWriteError::Kind kind, const fs::path& path, const fs::path& about,
                           const char* operation) {
    int code = errno;
    FileError error{FileError::Kind::system, code, about, operation, {}, std::nullopt};
    ImageWriteError failure{kind, path, error.description(), {}};
    failure.fileError = std::move(error);
    return failure;
}

ImageWriteError copyError(const fs::path& path, const fs::path& about, const char* operation) {
    return errnoError(ImageWriteError::Kind::copyFailed, path, about, operation);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    int close() {
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool copyAll(int from, int to) {
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

std::string ImageWriteError::description() const {
    switch (kind) {
        case Kind::unsupportedFormat:
            return fmt::format("cannot embed metadata in \"{}\": not a JPEG, PNG or TIFF file",
                               path.string());
        case Kind::unreadableImage:
            return fmt::format("cannot open image \"{}\": {}", path.string(), detail);
        case Kind::metadataWrite:
            return fmt::format("cannot write the metadata of \"{}\": {}", path.string(), detail);
        case Kind::copyFailed:
        case Kind::replaceFailed:
            return fileError ? fileError->description() : detail;
        case Kind::encoderMissing:
            return fmt::format("cannot write \"{}\": no encoder installed ({})", path.string(),
                               detail);
        case Kind::encodeFailed:
            return fmt::format("cannot encode \"{}\": {}", path.string(), detail);
    }
    return {};
}

std::expected<void, ImageWriteError> ImageDestination::embedXMP(const fs::path& path,
                                                                std::string_view packet) {
    std::string extension = Text::lowercased(path.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    if (std::ranges::find(writableExtensions, extension) == std::end(writableExtensions)) {
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::unsupportedFormat, path, {}, {}});
    }
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat original {};
    int code = 0;
    if (!source.valid() || ::fstat(source.get(), &original) != 0) {
        code = errno;
    } else if (!S_ISREG(original.st_mode)) {
        code = EISDIR;
    }
    if (code != 0) {
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::unreadableImage, path, std::strerror(code), {}});
    }

    // The copy lives in the same folder so that the rename stays on one file system.
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string stem = path.filename().string().substr(0, 180);
    std::string suffix = "." + extension;
    std::string tmpl = (folder / ("." + stem + ".embed-XXXXXX" + suffix)).string();
    FileDescriptor target(::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!target.valid()) {
        return std::unexpected(copyError(path, folder, "create a temporary file in"));
    }
    TemporaryCopy copy(tmpl);
    if (::fchmod(target.get(), original.st_mode & 07777) != 0 ||
        !copyAll(source.get(), target.get()) || target.close() != 0) {
        return std::unexpected(copyError(path, copy.path(), "write"));
    }

    ImageSource::prepareMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(copy.path(), false);
        if (!image.get() || !image->good()) {
            return std::unexpected(ImageWriteError{
                ImageWriteError::Kind::unreadableImage, path, "unknown format", {}});
        }
        if (image->checkMode(Exiv2::mdXmp) != Exiv2::amReadWrite) {
            return std::unexpected(ImageWriteError{
                ImageWriteError::Kind::unreadableImage, path, "the format holds no XMP", {}});
        }
        image->readMetadata();
        std::string text(packet);
        image->setXmpPacket(text);
        image->writeXmpFromPacket(true);
        // The TIFF encoder takes the packet from the XMP data, the others from the image.
        image->xmpData().setPacket(text);
        image->xmpData().usePacket(true);
        image->writeMetadata();
    } catch (const std::exception& e) {
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::metadataWrite, path, e.what(), {}});
    }

    if (!syncFile(copy.path())) return std::unexpected(copyError(path, copy.path(), "flush"));
    if (::rename(copy.path().c_str(), path.c_str()) != 0) {
        return std::unexpected(
            errnoError(ImageWriteError::Kind::replaceFailed, path, path, "replace"));
    }
    copy.keep();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // The rename has happened; a folder that cannot be synced changes nothing.
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace platform
