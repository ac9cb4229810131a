/*
 * Replaces the XMP packet of an image by building a finished copy beside it and renaming that over
 * the original. embedXMP drives this: it checks the extension and the file, creates the copy with
 * the same mode, fills it by one of two routes, flushes it and renames it. PNG files go through
 * writePNGWithXMP, a chunk-by-chunk copier, the other formats through Exiv2. Until the rename the
 * original is only read, and a guard object removes the copy on each earlier exit. Low-level
 * helpers report failure through errno, which the callers turn into an ImageWriteError. The last
 * two functions are small helpers for encoders.
 */
#include "platform/ImageDestination.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <vector>

#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Lower case and without the dot, the form embedXMP brings an extension into before the lookup.
constexpr std::string_view writableExtensions[] = {"jpg", "jpeg", "png", "tif", "tiff"};

// Removes the copy unless it was moved into place.
class TemporaryCopy {
public:
    explicit TemporaryCopy(std::string path) : path_(std::move(path)) {}
    // Not copyable, since the destructor of a second object would delete the file while the first
    // still uses it.
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    ~TemporaryCopy() {
        if (!kept_) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // Called once the rename has succeeded; from then on the temporary name no longer belongs to
    // this object.
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

ImageWriteError errnoError(ImageWriteError::Kind kind, const fs::path& path, const fs::path& about,
                           const char* operation) {
    // Saved first, because building the paths and strings below may change errno. `path` is the
    // image the caller asked about, `about` the file or folder the system call failed on.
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
    // May be called early to learn whether closing succeeded. The descriptor is forgotten even on
    // an error, so the destructor cannot close a number that has since been reused; a second call
    // returns 0.
    int close() {
        int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Copies from the current offsets until end of file. A write may take fewer bytes than offered, so
// the inner loop goes on from `done`; interrupted calls are repeated. On false, errno holds the
// cause.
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

// Opens the file anew by name, because the writing descriptor is closed by then. fsync flushes the
// file's data whichever descriptor wrote it.
bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even when fsync failed.
    return ::close(fd) == 0 && ok;
}

// --- PNG: the XMP chunk is written here and every other chunk copied as it
// stands, so that the Exif (eXIf), colour and text chunks keep their bytes ---

constexpr std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 17 bytes; in the chunk a zero byte follows it.
constexpr std::string_view xmpKeyword = "XML:com.adobe.xmp";

// The table-driven CRC-32 that PNG uses. Inverting on entry and exit makes calls chain: passing
// the result for one piece as `crc` for the next gives the checksum of both together, so a chunk
// can be summed piece by piece. Start with 0.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// PNG stores its numbers with the high byte first: 00 00 01 02 gives 258.
std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void putBigEndian(std::uint32_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Why a PNG could not be rewritten: the file (damaged or not a PNG) or the
// system (a read or write failed; errno tells).
struct PNGProblem {
    // When set, `detail` stays empty and the caller builds the message from errno.
    bool system = false;
    std::string detail;
};

// Fills the whole buffer or fails. A size of 0 succeeds without reading, as needed for chunks
// without data.
bool readExactly(int fd, std::uint8_t* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // End of file sets no errno, so it is cleared here; writePNGWithXMP tells a file that
            // ends early from a failed read by this zero.
            if (n == 0) errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeExactly(int fd, const std::uint8_t* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// An international text chunk holding the packet, uncompressed, no language.
std::vector<std::uint8_t> xmpChunk(std::string_view packet) {
    // Eight bytes held free for the length and the type; the length is filled in once the data is
    // complete.
    std::vector<std::uint8_t> chunk(8);
    const std::string_view type = "iTXt";
    std::copy(type.begin(), type.end(), chunk.begin() + 4);
    chunk.insert(chunk.end(), xmpKeyword.begin(), xmpKeyword.end());
    chunk.insert(chunk.end(),
                 {0, 0, 0, 0, 0});  // end of keyword, flag, method, language, translation
    chunk.insert(chunk.end(), packet.begin(), packet.end());
    // The length counts the data only, not the length field, type or checksum. A packet of 100
    // bytes gives 17 + 5 + 100 = 122, and a whole chunk of 134 bytes.
    putBigEndian(static_cast<std::uint32_t>(chunk.size() - 8), chunk.data());
    std::uint8_t crc[4];
    // The checksum covers type and data but not the length, hence the start at byte 4.
    putBigEndian(crc32(0, chunk.data() + 4, chunk.size() - 4), crc);
    chunk.insert(chunk.end(), crc, crc + 4);
    return chunk;
}

// Copies the PNG from `from` to `to` with `packet` as its only XMP chunk: in
// the place of the first one it had, else before the image data. Every
// chunk's checksum is checked on the way.
std::optional<PNGProblem> writePNGWithXMP(int from, int to, std::string_view packet) {
    auto damaged = [](std::string why) { return PNGProblem{false, "damaged PNG: " + why}; };
    // Only a read that met the end of the file, with errno 0, counts as damage; other failures are
    // the system's.
    auto failed = [](bool reading) {
        return errno == 0 && reading ? PNGProblem{false, "damaged PNG: the file ends early"}
                                     : PNGProblem{true, {}};
    };
    // The 64 bytes of room cover the 22 that keyword and zero bytes add, so the chunk length stays
    // within the format's limit of 0x7FFFFFFF.
    if (packet.size() > 0x7FFFFFFFu - 64) return PNGProblem{false, "the packet is too large"};
    std::uint8_t signature[8];
    if (!readExactly(from, signature, 8)) return failed(true);
    if (!std::equal(signature, signature + 8, pngSignature)) return damaged("no PNG signature");
    if (!writeExactly(to, signature, 8)) return failed(false);

    const std::vector<std::uint8_t> ours = xmpChunk(packet);
    bool placed = false;
    bool first = true;
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        std::uint8_t header[8];
        if (!readExactly(from, header, 8)) return failed(true);
        const std::uint32_t length = bigEndian(header);
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (length > 0x7FFFFFFFu) return damaged("a chunk longer than the format allows");
        if (first && type != "IHDR") return damaged("the first chunk is not IHDR");
        first = false;

        // The data goes into the buffer whole when it is small or an XMP
        // candidate, else through it piece by piece.
        const bool text = type == "iTXt";
        // Grows the buffer only when needed. An iTXt chunk must be held whole, because whether to
        // copy or drop it depends on its first bytes.
        if (text && buffer.size() < length) buffer.resize(length);
        std::uint32_t crc = crc32(0, header + 4, 4);
        std::vector<std::uint8_t> pending(header, header + 8);
        bool isXMP = false;
        if (text) {
            if (!readExactly(from, buffer.data(), length)) return failed(true);
            crc = crc32(crc, buffer.data(), length);
            // The length test comes first: the buffer may still hold bytes of an earlier chunk,
            // and the byte after the keyword must belong to this one.
            isXMP = length > xmpKeyword.size() &&
                    std::equal(xmpKeyword.begin(), xmpKeyword.end(), buffer.begin()) &&
                    buffer[xmpKeyword.size()] == 0;
        }
        // Our chunk goes out once, at whichever comes first, an old XMP chunk or the first IDAT.
        // If the old one stands after the image data, ours is already placed before it and the old
        // one is just dropped.
        if (!placed && (isXMP || type == "IDAT" || type == "IEND")) {
            // Reaching the end chunk with nothing placed means that no IDAT was seen.
            if (type == "IEND") return damaged("no image data");
            if (!writeExactly(to, ours.data(), ours.size())) return failed(false);
            placed = true;
        }
        // A chunk being replaced is still read and its checksum verified; only its writes are
        // skipped.
        if (!isXMP && !writeExactly(to, header, 8)) return failed(false);
        if (text) {
            if (!isXMP && !writeExactly(to, buffer.data(), length)) return failed(false);
        } else {
            // Image data can be large, so it passes through in pieces of at most the buffer's
            // size, with the checksum carried along. For example, 100000 bytes take pieces of
            // 65536 and 34464 unless an earlier text chunk enlarged the buffer.
            for (std::uint32_t left = length; left > 0;) {
                std::size_t piece = std::min<std::size_t>(left, buffer.size());
                if (!readExactly(from, buffer.data(), piece)) return failed(true);
                crc = crc32(crc, buffer.data(), piece);
                if (!writeExactly(to, buffer.data(), piece)) return failed(false);
                left -= static_cast<std::uint32_t>(piece);
            }
        }
        std::uint8_t stored[4];
        if (!readExactly(from, stored, 4)) return failed(true);
        // The bytes are already in the copy by now, which does no harm: on this failure embedXMP
        // discards the copy.
        if (bigEndian(stored) != crc) return damaged(fmt::format("the {} chunk's checksum", type));
        if (!isXMP && !writeExactly(to, stored, 4)) return failed(false);
        if (type == "IEND") break;
    }
    // Whatever follows the end chunk stays too.
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(false);
        if (n == 0) return std::nullopt;
        if (!writeExactly(to, buffer.data(), static_cast<std::size_t>(n))) return failed(false);
    }
}

// JPEG and TIFF: the file copied whole, then the metadata library replaces the
// packet in the copy.
std::expected<void, ImageWriteError> embedWithMetadataLibrary(int source, FileDescriptor& target,
                                                              const std::string& copy,
                                                              const fs::path& path,
                                                              std::string_view packet) {
    // The descriptor is closed before the library opens the copy by name, which also brings out a
    // late write error.
    if (!copyAll(source, target.get()) || target.close() != 0) {
        return std::unexpected(copyError(path, copy, "write"));
    }
    ImageSource::prepareMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(copy, false);
        if (!image.get() || !image->good()) {
            return std::unexpected(ImageWriteError{
                ImageWriteError::Kind::unreadableImage, path, "unknown format", {}});
        }
        if (image->checkMode(Exiv2::mdXmp) != Exiv2::amReadWrite) {
            return std::unexpected(ImageWriteError{
                ImageWriteError::Kind::unreadableImage, path, "the format holds no XMP", {}});
        }
        // Loads the existing Exif and other metadata first, since writeMetadata writes back what
        // the image object holds.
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
    return {};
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
            // These two kinds come from errnoError, which sets `fileError`; its text names the
            // operation and the file concerned.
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
    // Drops the dot: "photo.JPG" gives "jpg". A name without an extension gives an empty string,
    // which is not in the list and is refused.
    if (!extension.empty()) extension.erase(0, 1);
    if (std::ranges::find(writableExtensions, extension) == std::end(writableExtensions)) {
        return std::unexpected(
            ImageWriteError{ImageWriteError::Kind::unsupportedFormat, path, {}, {}});
    }
    // A FIFO named like an image would block a plain open.
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
    // A bare file name has an empty parent path, and the folder is opened by name further down.
    if (folder.empty()) folder = ".";
    // Shortened to leave room for what is added: 1 + 180 + 13 + at most 5 bytes make 199, within
    // the usual limit of 255 for a file name.
    std::string stem = path.filename().string().substr(0, 180);
    std::string suffix = "." + extension;
    // "a.png" gives ".a.png.embed-XXXXXX.png", the X's replaced by mkostemps. The suffix length
    // passed to it tells where they end.
    std::string tmpl = (folder / ("." + stem + ".embed-XXXXXX" + suffix)).string();
    FileDescriptor target(::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
    if (!target.valid()) {
        return std::unexpected(copyError(path, folder, "create a temporary file in"));
    }
    // Declared only after the file exists, with the name mkostemps wrote into `tmpl`. Each return
    // from here to keep() deletes it.
    TemporaryCopy copy(tmpl);
    // mkostemps creates the file for its owner alone, so the original's permission bits are set
    // explicitly.
    if (::fchmod(target.get(), original.st_mode & 07777) != 0) {
        return std::unexpected(copyError(path, copy.path(), "write"));
    }
    // The extension picks the route, not the content: a JPEG named .png fails at the signature
    // check.
    if (extension == "png") {
        if (auto problem = writePNGWithXMP(source.get(), target.get(), packet)) {
            if (problem->system) return std::unexpected(copyError(path, copy.path(), "write"));
            return std::unexpected(
                ImageWriteError{ImageWriteError::Kind::unreadableImage, path, problem->detail, {}});
        }
        if (target.close() != 0) return std::unexpected(copyError(path, copy.path(), "write"));
    } else if (auto written =
                   embedWithMetadataLibrary(source.get(), target, copy.path(), path, packet);
               !written) {
        return written;
    }

    // Flushed before the rename, so that after a crash the image's name does not lead to a copy
    // whose data had not reached the disk.
    if (!syncFile(copy.path())) return std::unexpected(copyError(path, copy.path(), "flush"));
    if (::rename(copy.path().c_str(), path.c_str()) != 0) {
        return std::unexpected(
            errnoError(ImageWriteError::Kind::replaceFailed, path, path, "replace"));
    }
    copy.keep();
    // Syncing the folder makes the new directory entry itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // The rename has happened; a folder that cannot be synced changes nothing.
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::expected<void, ImageWriteError> ImageDestination::checkPixels(const ImageThumbnail& image,
                                                                   const fs::path& path) {
    // Sizes below 1 are rejected before the casts, where a negative number would turn huge. The
    // product is taken in size_t because a large image exceeds int: 50000 x 50000 x 4 is
    // 10000000000. A 2 x 3 image needs 24 bytes.
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::unexpected(ImageWriteError{ImageWriteError::Kind::encodeFailed, path,
                                               "malformed pixel buffer", {}});
    return {};
}

std::expected<void, ImageWriteError> ImageDestination::writeEncoded(
    std::span<const std::uint8_t> bytes, const fs::path& path) {
    // The kind is encodeFailed even though the disk was at fault; the cause travels in
    // `fileError`, while description() shows only the fixed text for this kind.
    if (auto written = FileSystem::writeAtomically(path, bytes); !written)
        return std::unexpected(ImageWriteError{ImageWriteError::Kind::encodeFailed, path,
                                               "the file could not be written", written.error()});
    return {};
}

}  // namespace platform
