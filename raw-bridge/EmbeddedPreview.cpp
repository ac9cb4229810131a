/*
 * Finds a JPEG preview inside a raw file and hands a copy of it to C callers. The file is mapped,
 * and its TIFF directories are walked for offset and length pairs that may point at a JPEG. These
 * are tried longest first, each one checked by walking its markers; if none holds, the bytes are
 * searched for JPEG signatures instead. The chosen range is copied to a heap block with its length
 * stored in front, so the result must go back through raw_preview_free and not plain free.
 */
#include "raw-bridge/EmbeddedPreview.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <set>
#include <vector>

#include "raw-bridge/MappedFile.hpp"
#include "raw-bridge/RawBridge.h"

namespace rawbridge {

namespace {

// These limits bound the work on damaged files: distinct directory offsets followed,
// sub-directories taken from one entry, and signatures checked in the byte search.
constexpr std::size_t maxIFDs = 64;
constexpr std::uint32_t maxSubIFDs = 8;
constexpr int maxScanSignatures = 64;

// Lossless JPEG frames, the form raw sensor data itself often takes; a stream holding one is
// refused as a preview.
bool isLosslessFrame(std::uint8_t c) {
    return c == 0xC3 || c == 0xC7 || c == 0xCB || c == 0xCF;
}

// Frame headers of the other JPEG modes. C4, C8 and CC lie in the same range but are not frame
// headers, so they are left out.
bool isFrame(std::uint8_t c) {
    switch (c) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC5:
        case 0xC6:
        case 0xC9:
        case 0xCA:
        case 0xCD:
        case 0xCE:
            return true;
        default:
            return false;
    }
}

// Reads TIFF values in the header's byte order.
class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> bytes, bool bigEndian)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    bool fits(std::uint64_t at, std::uint64_t size) const {
        // Compares by subtraction because at + size could wrap around. The plain reads below do no
        // checking, so callers must establish the range first.
        return at <= bytes_.size() && size <= bytes_.size() - at;
    }
    std::uint32_t u16(std::uint64_t at) const {
        const auto* p = bytes_.data() + at;
        return bigEndian_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        const auto* p = bytes_.data() + at;
        // The top byte is widened first, as shifting a promoted int by 24 could reach its sign
        // bit.
        return bigEndian_ ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                          : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    }

    // Element `index` of the entry at `e`. Unsigned integers are read by their
    // field type: inline when the values fit in the entry's four bytes, else
    // at the offset it holds. Any other type is taken as 32-bit values: the
    // first inline, a list of several at the offset the entry holds. None for
    // data out of the file.
    std::optional<std::uint32_t> value(std::uint64_t e, std::uint32_t index) const {
        // The type matters even for inline values: a big-endian SHORT of 6 is stored as 00 06 00
        // 00, which read as 32 bits would be 393216.
        std::uint32_t type = u16(e + 2);
        std::uint32_t count = u32(e + 4);
        std::uint64_t size = 4;
        switch (type) {
            case 1:
                size = 1;
                break;  // BYTE
            case 3:
                size = 2;
                break;  // SHORT
            case 4:
            case 13:
                break;  // LONG, IFD
            default:
                if (index == 0 && count <= 1) return u32(e + 8);
                break;
        }
        if (index >= count) return std::nullopt;
        // Two SHORTs take 4 bytes and sit in the entry itself; three take 6, so the entry holds
        // their offset. The 64-bit size keeps the product from wrapping.
        std::uint64_t base = size * count <= 4 ? e + 8 : u32(e + 8);
        std::uint64_t at = base + size * index;
        if (!fits(at, size)) return std::nullopt;
        if (size == 1) return bytes_[at];
        if (size == 2) return u16(at);
        return u32(at);
    }

private:
    // Not owned: the bytes must outlive the reader.
    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
};

// An offset and a length given by two tags: the one seen first starts the
// pair with the other at 0.
struct Pair {
    bool started = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    void set(std::uint64_t Pair::*field, std::uint64_t value) {
        if (!started) offset = length = 0;
        this->*field = value;
        started = true;
    }
};

std::vector<PreviewRange> tiffCandidates(std::span<const std::uint8_t> bytes) {
    std::vector<PreviewRange> candidates;
    if (bytes.size() < 8) return candidates;
    bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 0x2A && bytes[3] == 0;
    bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 0x2A;
    if (!little && !big) return candidates;
    TiffReader tiff(bytes, big);
    const std::uint64_t n = bytes.size();

    // A stack of directory offsets still to read, starting with the one named in the header.
    std::vector<std::uint64_t> pending{tiff.u32(4)};
    std::set<std::uint64_t> visited;
    while (!pending.empty()) {
        std::uint64_t o = pending.back();
        pending.pop_back();
        // Directories can point back at each other; visiting each offset once ends such loops.
        if (!visited.insert(o).second) continue;
        if (visited.size() > maxIFDs || o + 2 > n) continue;
        std::uint32_t count = tiff.u16(o);
        std::optional<std::uint32_t> compression;
        Pair strip, jpeg;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t e = o + 2 + 12ull * i;
            // In a cut-off directory, entries outside the file are skipped and the ones that fit
            // still count.
            if (!tiff.fits(e, 12)) continue;
            std::uint32_t tag = tiff.u16(e);
            std::uint32_t c = tiff.u32(e + 4);
            auto first = tiff.value(e, 0);
            switch (tag) {
                case 259:
                    if (first) compression = *first;
                    break;
                case 273:
                    // Only single-strip images qualify, since several strips do not form one
                    // range.
                    if (c == 1 && first) {
                        strip.set(&Pair::offset, *first);
                    }
                    break;
                case 279:
                    if (c == 1 && first) {
                        strip.set(&Pair::length, *first);
                    }
                    break;
                case 330:
                    for (std::uint32_t k = 0; k < std::min(c, maxSubIFDs); ++k) {
                        if (auto sub = tiff.value(e, k)) pending.push_back(*sub);
                    }
                    break;
                case 513:
                    if (first) jpeg.set(&Pair::offset, *first);
                    break;
                case 514:
                    if (first) jpeg.set(&Pair::length, *first);
                    break;
                default:
                    break;
            }
        }
        // Compression 6 and 7 are the TIFF codes for JPEG; a strip stored any other way is no JPEG
        // stream.
        if (compression && (*compression == 6 || *compression == 7) && strip.started) {
            candidates.push_back({strip.offset, strip.length});
        }
        // A pair with one tag missing is added too. The missing half stays 0 and fails later: a
        // zero length is skipped, and offset 0 holds the TIFF header, not a JPEG signature.
        if (jpeg.started) candidates.push_back({jpeg.offset, jpeg.length});
        // The link to the next directory follows the last entry: at offset 8 with 10 entries it is
        // at 8 + 2 + 120 = 130. Zero ends the chain.
        std::uint64_t nextAt = o + 2 + 12ull * count;
        if (tiff.fits(nextAt, 4)) {
            std::uint32_t next = tiff.u32(nextAt);
            if (next != 0 && next < n) pending.push_back(next);
        }
    }
    return candidates;
}

std::optional<PreviewRange> scanForStreams(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    std::optional<PreviewRange> best;
    std::uint64_t p = 0;
    int tried = 0;
    while (true) {
        bool signature =
            p + 2 < n && bytes[p] == 0xFF && bytes[p + 1] == 0xD8 && bytes[p + 2] == 0xFF;
        if (signature) {
            auto check = isValidJpegStream(bytes, p, n - p);
            ++tried;
            if (check.valid) {
                // The longest stream wins, and on equal lengths the earlier one stays.
                if (!best || best->length < check.length) best = PreviewRange{p, check.length};
                // Jumps past the whole stream, so a thumbnail nested in its segments is not tried
                // on its own. After a failed check the search moves on by just one byte.
                p += check.length;
                if (p + 3 >= n || tried >= maxScanSignatures) break;
                continue;
            }
        }
        if (p + 4 >= n) break;
        ++p;
        if (tried >= maxScanSignatures) break;
    }
    return best;
}

}  // namespace

// Walks the markers from the start signature to the end marker without decoding. A stream is valid
// when a frame header was seen on the way; the length returned runs through the end marker and may
// be shorter than the window.
JpegStreamCheck isValidJpegStream(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                  std::uint64_t window) {
    const std::uint64_t n = bytes.size();
    const JpegStreamCheck invalid{};
    if (start > n || n - start < 4) return invalid;
    if (bytes[start] != 0xFF || bytes[start + 1] != 0xD8 || bytes[start + 2] != 0xFF)
        return invalid;
    // A window so large that start + window would wrap means up to the end of the bytes.
    std::uint64_t end = window > std::numeric_limits<std::uint64_t>::max() - start
                            ? n
                            : std::min(start + window, n);
    if (!(start + 3 < end)) return invalid;
    bool sof = false;
    std::uint64_t p = start + 2;
    // Each turn begins with p + 1 < end, which makes the first two reads valid. Every path that
    // moves p has to restore this before looping.
    while (true) {
        if (bytes[p] != 0xFF || !(p + 1 < end)) return invalid;
        std::uint64_t q = p + 1;
        // A marker may be preceded by extra FF fill bytes.
        while (bytes[q] == 0xFF) {
            if (++q >= end) return invalid;
        }
        std::uint8_t c = bytes[q];
        if (isLosslessFrame(c)) return invalid;
        if (c == 0xD9) return {sof, q + 1 - start};
        // These markers stand alone, with no length field after them.
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) {
            p = q + 1;
            if (!(p + 1 < end)) return invalid;
            continue;
        }
        if (!(q + 2 < end)) return invalid;
        std::uint32_t length = std::uint32_t(bytes[q + 1]) << 8 | bytes[q + 2];
        if (length < 2) return invalid;
        // The length counts its own two bytes but not the marker, hence the minimum of 2. With the
        // code at q = 3 and a length of 16, the next marker is expected at 20.
        p = q + 1 + length;
        if (isFrame(c)) sof = true;
        if (c == 0xDA) {
            if (!(p + 1 < end)) return invalid;
            while (true) {
                if (bytes[p] != 0xFF) {
                    p += 1;
                } else {
                    std::uint8_t next = bytes[p + 1];
                    // Within scan data FF 00 stands for a data byte FF, and D0 to D7 are restart
                    // markers, so neither ends the scan.
                    if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                        p += 2;
                    } else if (next == 0xD9) {
                        return {sof, p + 2 - start};
                    } else {
                        // Any other marker starts a new segment, such as the tables or the next
                        // scan of a progressive image, and the outer loop takes it from here.
                        break;
                    }
                }
                if (!(p + 1 < end)) return invalid;
            }
        }
        if (!(p + 1 < end)) return invalid;
    }
}

std::optional<PreviewRange> findEmbeddedPreview(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    if (n < 4) return std::nullopt;
    auto candidates = tiffCandidates(bytes);
    // The stable sort keeps candidates of equal length in the order the directories gave them.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const PreviewRange& a, const PreviewRange& b) { return a.length > b.length; });
    for (const auto& candidate : candidates) {
        // The offset is tested first so that n - offset cannot wrap.
        if (candidate.offset >= n || candidate.length == 0 ||
            candidate.length > n - candidate.offset) {
            continue;
        }
        // The range keeps the length from the tags, so bytes between the end marker and that
        // length are included.
        if (isValidJpegStream(bytes, candidate.offset, candidate.length).valid) return candidate;
    }
    // Also the route for files without a TIFF header, which yield no candidates.
    return scanForStreams(bytes);
}

}  // namespace rawbridge

extern "C" uint8_t* raw_extract_preview(const char* path, uint64_t* length) {
    // No exception may cross into C callers, so each failure becomes null, and *length is then
    // left untouched.
    try {
        auto checked = rawbridge::checkedPath(path);
        if (!checked) return nullptr;
        auto file = rawbridge::MappedFile::open(*checked);
        if (!file) return nullptr;
        auto bytes = file->bytes();
        auto range = rawbridge::findEmbeddedPreview(bytes);
        if (!range) return nullptr;
        auto* block = static_cast<std::uint8_t*>(std::malloc(8 + range->length));
        if (!block) return nullptr;
        std::uint64_t size = range->length;
        std::memcpy(block, &size, 8);
        // The copy lets the preview outlive the mapping, which ends with this function.
        std::memcpy(block + 8, bytes.data() + range->offset, size);
        if (length) *length = size;
        return block + 8;
    } catch (...) {
        return nullptr;
    }
}

extern "C" void raw_preview_free(uint8_t* bytes) {
    // Null is accepted. Any other pointer must be one returned by raw_extract_preview, because the
    // length is read from the 8 bytes before it and the block itself starts there.
    if (!bytes) return;
    std::uint64_t size = 0;
    std::memcpy(&size, bytes - 8, 8);
    if (size > (std::uint64_t(1) << 63) - 16) return;
    std::free(bytes - 8);
}
