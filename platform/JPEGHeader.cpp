/*
 * Collects size, component count, ICC profile and Exif data by stepping from marker to marker,
 * without decoding any image data. The path overload opens and checks the file, then passes it to
 * the stream overload, which does the parsing. Frame, APP1 and APP2 segments are loaded into a
 * reused buffer and other segments are sought past. The walk ends at the first scan, where the ICC
 * chunks gathered on the way are joined.
 */
#include "platform/JPEGHeader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string_view>

namespace platform {

std::optional<JPEGHeader> readJPEGHeader(const std::filesystem::path& path) {
    // Never blocks on a FIFO, never reads a device without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Asks the open descriptor and not the path, so the file checked is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // From here the stream owns the descriptor and fclose closes both. If fdopen fails, the
    // descriptor is still ours to close.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), std::fclose);
    if (!file) {
        ::close(fd);
        return std::nullopt;
    }
    return readJPEGHeader(file.get());
}

std::optional<JPEGHeader> readJPEGHeader(std::FILE* file) {
    // Kept as int so that EOF, which is negative, stays distinct from the byte FF.
    auto byte = [file]() -> int { return std::fgetc(file); };
    if (byte() != 0xFF || byte() != 0xD8) return std::nullopt;
    JPEGHeader header;
    std::map<int, std::vector<std::uint8_t>> iccChunks;
    int iccCount = 0;
    bool iccBroken = false;
    std::vector<std::uint8_t> segment;
    for (;;) {
        int marker = byte();
        if (marker != 0xFF) return std::nullopt;
        while (marker == 0xFF) marker = byte();  // fill bytes
        if (marker < 0) return std::nullopt;
        // Markers without a length.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
        if (marker == 0xD9) return std::nullopt;  // the image ended before a scan
        const int high = byte();
        const int low = byte();
        if (high < 0 || low < 0) return std::nullopt;
        const int length = (high << 8 | low) - 2;
        if (length < 0) return std::nullopt;
        if (marker == 0xDA) break;  // the first scan: the header is complete
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame && marker != 0xE1 && marker != 0xE2) {
            // A seek may succeed beyond the end of the file; the next marker read then fails.
            if (std::fseek(file, length, SEEK_CUR) != 0) return std::nullopt;
            continue;
        }
        segment.resize(static_cast<std::size_t>(length));
        if (length > 0 && std::fread(segment.data(), 1, segment.size(), file) != segment.size())
            return std::nullopt;
        const std::string_view text(reinterpret_cast<const char*>(segment.data()), segment.size());
        if (frame) {
            // A second frame before the first scan is no JPEG we know.
            if (segment.size() < 6 || header.components) return std::nullopt;
            // segment[0] is the sample precision. Sizes are big-endian: 02 58 is 600.
            header.height = segment[1] << 8 | segment[2];
            header.width = segment[3] << 8 | segment[4];
            header.components = segment[5];
            if (!header.components) return std::nullopt;
        } else if (marker == 0xE1) {
            // Only the first non-empty Exif block is kept. The explicit length is needed because
            // the tag contains zeros, at which a plain literal would be cut.
            if (header.exif.empty() && text.starts_with(std::string_view("Exif\0\0", 6)))
                header.exif.assign(segment.begin() + 6, segment.end());
        } else if (text.starts_with(std::string_view("ICC_PROFILE\0", 12))) {
            // Chunks are numbered from 1 to their count, each once.
            const int sequence = segment.size() >= 14 ? segment[12] : 0;
            const int count = segment.size() >= 14 ? segment[13] : 0;
            if (sequence < 1 || sequence > count || (iccCount && count != iccCount) ||
                iccChunks.contains(sequence)) {
                // A bad chunk costs only the profile; the rest of the header is still read.
                iccBroken = true;
                continue;
            }
            iccCount = count;
            iccChunks[sequence].assign(segment.begin() + 14, segment.end());
        }
    }
    // A height of 0 comes later in a DNL marker; the image library reads those.
    if (!header.components || header.width <= 0 || header.height <= 0) return std::nullopt;
    // Numbers are unique and at most the count, so having as many chunks as the count means none
    // is missing. The map iterates by number, which puts chunks stored out of order back in
    // sequence.
    if (!iccBroken && iccCount > 0 && static_cast<int>(iccChunks.size()) == iccCount)
        for (auto& [sequence, chunk] : iccChunks)
            header.icc.insert(header.icc.end(), chunk.begin(), chunk.end());
    return header;
}

}  // namespace platform
