/*
 * Builds an eighth-size picture of a progressive JPEG from the front of its file.
 * readJPEGFirstPass loads a growing prefix and hands it to decode, which walks the marker
 * segments, gathers quantisers, Huffman tables and components, runs decodeDCScan until each
 * component has its DC values, and then turns those into pixels. All parsing goes through one
 * Reader, whose position is shared by byte and bit reads. When an attempt fails, the Reader's
 * exhausted flag decides whether a longer prefix is worth trying; that attempt starts over from
 * the first byte.
 */
#include "platform/JPEGFirstPass.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

// Only the DC coefficients are kept, one number a block, so that the first
// pass of a large file costs a sixty-fourth of the whole-image coefficient
// buffer a full progressive decode holds. Pixels come out as the JPEG
// library's eighth-size decode gives them: each block's mean by its 1×1
// inverse transform, chroma repeated over the blocks it covers, YCbCr turned
// into RGB by the library's fixed-point tables.

constexpr std::size_t largestFile = std::size_t(1) << 31;

// Canonical Huffman codes of one length are consecutive numbers, so a length needs only its
// largest code and an offset from code to index in values. readHuffmanTables fills this and
// decodeSymbol walks it.
struct HuffmanTable {
    bool defined = false;
    std::array<int, 18> maxCode{};  // by code length; -1 where none
    std::array<int, 17> valueOffset{};
    std::array<std::uint8_t, 256> values{};
};

// Frame data (id, sampling factors h and v, block counts) is set once at the frame header; dcTable
// and prediction change from scan to scan. dc holds coefficients before dequantising, already
// shifted to full scale.
struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quantTable = 0;
    int dcTable = 0;
    int quant = 0;  // the DC quantiser, latched at the component's first scan
    bool dcKnown = false;
    int prediction = 0;
    int blocksWide = 0, blocksHigh = 0;  // a non-interleaved scan's blocks
    int stride = 0;                      // the interleaved scans' blocks a row
    std::vector<int> dc;
};

class Reader {
public:
    // Holds a reference, not a copy: the vector must outlive the Reader.
    Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // A read went past the bytes at hand: more of the file may complete it.
    bool exhausted = false;

    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    int byte() {
        if (pos_ < bytes_.size()) return bytes_[pos_++];
        exhausted = true;
        return -1;
    }
    int word() {
        // The two declarators are evaluated in order, so the high byte is read first: bytes 01 and
        // 02 give 258.
        const int high = byte(), low = byte();
        return high < 0 || low < 0 ? -1 : (high << 8) | low;
    }

    // Entropy-coded bits; false past the end of the segment.
    void startBits() {
        // Drops what is left of the current byte. Needed at the start of a scan and after a
        // restart marker, since the coder pads to a whole byte there.
        bits_ = 0;
        count_ = 0;
    }
    bool bit(int& out) {
        if (count_ == 0) {
            // An FF as the last byte at hand cannot be judged without its successor, so it counts
            // as running out, not as a marker.
            if (pos_ >= bytes_.size() || (bytes_[pos_] == 0xFF && pos_ + 1 >= bytes_.size())) {
                exhausted = true;
                return false;
            }
            int b = bytes_[pos_];
            if (b == 0xFF) {
                // Entropy-coded data writes a real FF as FF 00. Any other follower is a marker:
                // the read fails with the position still on the FF and exhausted untouched,
                // because more of the file would not help.
                if (bytes_[pos_ + 1] != 0x00) return false;
                pos_ += 2;
            } else {
                ++pos_;
            }
            bits_ = b;
            count_ = 8;
        }
        // Bits leave the byte from the top down.
        --count_;
        out = (bits_ >> count_) & 1;
        return true;
    }
    bool bits(int n, int& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            int b = 0;
            if (!bit(b)) return false;
            out = (out << 1) | b;
        }
        return true;
    }
    // Moves to the next marker past entropy-coded data; false at the end.
    bool skipToMarker() {
        while (pos_ + 1 < bytes_.size()) {
            if (bytes_[pos_] == 0xFF) {
                const int next = bytes_[pos_ + 1];
                // Stuffed zeros, fill bytes and restart markers belong to the scan being skipped.
                // On success the position is on the FF, where decode's loop expects to find it.
                if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return true;
            }
            ++pos_;
        }
        exhausted = true;
        return false;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
    int bits_ = 0;
    int count_ = 0;
};

// Reads one DHT segment, which may hold several tables. Length excludes the segment's own length
// field, and the tables must fill it exactly. A later table replaces an earlier one in the same
// slot.
bool readHuffmanTables(Reader& in, int length, std::array<HuffmanTable, 4>& dcTables) {
    const std::size_t end = in.position() + std::size_t(length);
    while (in.position() < end) {
        const int which = in.byte();
        if (which < 0 || (which >> 4) > 1 || (which & 15) > 3) return false;
        std::array<int, 17> counts{};
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            counts[l] = in.byte();
            if (counts[l] < 0) return false;
            total += counts[l];
        }
        if (total > 256) return false;
        HuffmanTable table;
        for (int i = 0; i < total; ++i) {
            const int value = in.byte();
            if (value < 0) return false;
            table.values[std::size_t(i)] = std::uint8_t(value);
        }
        // The check comes after the values are read, so that the position has already moved past
        // the AC table to the next one.
        if ((which >> 4) != 0) continue;  // AC tables are not needed
        int code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            // With one code of length 2 and five of length 3, length 2 has code 0. Length 3 then
            // starts at code 2 with k = 1, so its offset is -1 and its largest code is 6: code 010
            // finds values[1].
            table.valueOffset[l] = k - code;
            code += counts[l];
            k += counts[l];
            table.maxCode[l] = counts[l] ? code - 1 : -1;
            // More codes than the length has room for would break the prefix property and let
            // later codes outgrow their bits.
            if (code > (1 << l)) return false;
            code <<= 1;
        }
        table.maxCode[17] = 0x7FFFFFFF;
        table.defined = true;
        dcTables[std::size_t(which & 15)] = table;
    }
    return in.position() == end;
}

// Lengthens the code bit by bit until it is no larger than the largest code of its length. False
// means either that the bits ran out or that sixteen bits matched nothing.
bool decodeSymbol(Reader& in, const HuffmanTable& table, int& symbol) {
    int code = 0;
    for (int l = 1; l <= 16; ++l) {
        int b = 0;
        if (!in.bit(b)) return false;
        code = (code << 1) | b;
        if (table.maxCode[l] >= 0 && code <= table.maxCode[l]) {
            symbol = table.values[std::size_t(code + table.valueOffset[l])];
            return true;
        }
    }
    return false;
}

struct Scan {
    std::vector<Component*> components;
    int ah = 0, al = 0;
};

// One block of a DC scan: its first bits, or one more bit when refining.
bool decodeBlock(Reader& in, const Scan& scan, Component& c, int& slot,
                 const std::array<HuffmanTable, 4>& dcTables) {
    // A refinement bit is raw, without a Huffman code. OR also works for negative values in two's
    // complement: -5 sent first with al = 1 arrives as -3 and is stored as -6; a refinement bit of
    // 1 at al = 0 makes it -5.
    if (scan.ah != 0) {
        int b = 0;
        if (!in.bit(b)) return false;
        if (b) slot |= 1 << scan.al;
        return true;
    }
    int size = 0;
    if (!decodeSymbol(in, dcTables[std::size_t(c.dcTable)], size) || size > 11) return false;
    int diff = 0;
    if (size > 0) {
        if (!in.bits(size, diff)) return false;
        // The lower half of the range stands for negative differences: with size 3, bits 101 give
        // 5, while bits 010 give 2 - 7 = -5.
        if (diff < (1 << (size - 1))) diff -= (1 << size) - 1;
    }
    // Wrapping, as the library's arithmetic does, on data that overflows.
    c.prediction = int(unsigned(c.prediction) + unsigned(diff));
    // The prediction stays unshifted, because the next difference is coded at the scan's reduced
    // scale. Shifting as unsigned keeps overflow defined.
    slot = int(unsigned(c.prediction) << scan.al);
    return true;
}

// Restart markers count D0 to D7 and then begin again; one out of turn means lost data, and the
// scan is given up. Bytes are taken whole by bit(), so the position is already past any padding
// bits.
bool expectRestart(Reader& in, int& next) {
    if (in.byte() != 0xFF) return false;
    int marker = in.byte();
    while (marker == 0xFF) marker = in.byte();
    if (marker != 0xD0 + next) return false;
    next = (next + 1) & 7;
    return true;
}

bool decodeDCScan(Reader& in, const Scan& scan, int mcusWide, int mcusHigh, int restartInterval,
                  const std::array<HuffmanTable, 4>& dcTables) {
    for (Component* c : scan.components) c->prediction = 0;
    in.startBits();
    // A scan of one component is not interleaved: its unit is a single block and it leaves out the
    // padding blocks at the right and bottom. At width 17 with h = 2 of hMax = 2, a row has 3
    // blocks, though the stride is 4.
    const bool single = scan.components.size() == 1;
    const int unitsWide = single ? scan.components[0]->blocksWide : mcusWide;
    const int unitsHigh = single ? scan.components[0]->blocksHigh : mcusHigh;
    int left = restartInterval, next = 0;
    for (int my = 0; my < unitsHigh; ++my)
        for (int mx = 0; mx < unitsWide; ++mx) {
            // Tested before a unit, not after it, so no marker is expected behind the last one.
            // The interval counts units, which are whole MCUs when interleaved.
            if (restartInterval > 0 && left == 0) {
                if (!expectRestart(in, next)) return false;
                in.startBits();
                for (Component* c : scan.components) c->prediction = 0;
                left = restartInterval;
            }
            --left;
            for (Component* c : scan.components) {
                const int h = single ? 1 : c->h, v = single ? 1 : c->v;
                for (int by = 0; by < v; ++by)
                    for (int bx = 0; bx < h; ++bx) {
                        // With h = v = 2, unit mx = 3, my = 1 and block bx = 1, by = 0 land in
                        // block row 2, column 7. Both kinds of scan use the same stride, so a
                        // refinement finds the block its first scan wrote.
                        const std::size_t at = std::size_t(my * v + by) * std::size_t(c->stride) +
                                               std::size_t(mx * h + bx);
                        if (!decodeBlock(in, scan, *c, c->dc[at], dcTables)) return false;
                    }
            }
        }
    return true;
}

int clampSample(int value) {
    return std::clamp(value, 0, 255);
}

// Returns false both for damaged and for incomplete data; the caller looks at in.exhausted. The
// bytes must be the ones the Reader was built on. The output is written only once the marker loop
// has ended with all DC values present.
bool decode(Reader& in, const std::vector<std::uint8_t>& bytes, JPEGFirstPass* out) {
    if (in.byte() != 0xFF || in.byte() != 0xD8) return false;
    std::array<HuffmanTable, 4> dcTables;
    std::array<int, 4> quantDC{};
    std::array<bool, 4> quantDefined{};
    std::vector<Component> components;
    int width = 0, height = 0, restartInterval = 0, hMax = 1, vMax = 1;
    int mcusWide = 0, mcusHigh = 0;
    bool sawJFIF = false, sawAdobe = false;
    int adobeTransform = -1;
    while (true) {
        int marker = in.byte();
        if (marker != 0xFF) return false;
        while (marker == 0xFF) marker = in.byte();
        if (marker < 0) return false;
        if (marker == 0xD9) return false;  // the end, before every DC coefficient came
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const int length = in.word();
        if (length < 2) return false;
        // The length counts its own two bytes. For a scan this covers just its header; the
        // entropy-coded data follows segmentEnd, and the Reader notices by itself when that runs
        // out.
        const std::size_t segmentEnd = in.position() + std::size_t(length - 2);
        if (segmentEnd > bytes.size()) {
            in.exhausted = true;
            return false;
        }
        if (marker == 0xC2) {
            // A second frame header is refused, so the components' layout and buffers stay fixed
            // once set.
            if (!components.empty() || in.byte() != 8) return false;
            height = in.word();
            width = in.word();
            const int count = in.byte();
            if (height < 1 || width < 1 || (count != 1 && count != 3)) return false;
            for (int i = 0; i < count; ++i) {
                Component c;
                c.id = in.byte();
                const int sampling = in.byte();
                c.quantTable = in.byte();
                c.h = sampling >> 4;
                c.v = sampling & 15;
                if (sampling < 0 || c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantTable < 0 ||
                    c.quantTable > 3)
                    return false;
                components.push_back(std::move(c));
            }
            for (const auto& c : components) {
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
            }
            mcusWide = (width + 8 * hMax - 1) / (8 * hMax);
            mcusHigh = (height + 8 * vMax - 1) / (8 * vMax);
            for (auto& c : components) {
                // Whole ratios let each block of a subsampled component cover a whole number of
                // output pixels.
                if (hMax % c.h != 0 || vMax % c.v != 0) return false;
                c.blocksWide = int((std::int64_t(width) * c.h + 8 * hMax - 1) / (8 * hMax));
                c.blocksHigh = int((std::int64_t(height) * c.v + 8 * vMax - 1) / (8 * vMax));
                c.stride = mcusWide * c.h;
                c.dc.assign(std::size_t(c.stride) * std::size_t(mcusHigh * c.v), 0);
            }
        } else if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                    marker != 0xCC)) {
            return false;  // not a progressive Huffman-coded frame
        } else if (marker == 0xC4) {
            if (!readHuffmanTables(in, length - 2, dcTables)) return false;
        } else if (marker == 0xDB) {
            while (in.position() < segmentEnd) {
                const int which = in.byte();
                if (which < 0 || (which >> 4) > 1 || (which & 15) > 3) return false;
                const bool wide = (which >> 4) == 1;
                const int first = wide ? in.word() : in.byte();
                if (first < 0) return false;
                // The DC quantiser is the first entry of a table; the other 63, of one or two
                // bytes each, are jumped over. The position check after the loop catches a table
                // that overruns its segment.
                quantDC[std::size_t(which & 15)] = first;
                quantDefined[std::size_t(which & 15)] = true;
                in.seek(in.position() + (wide ? 126 : 63));
            }
            if (in.position() != segmentEnd) return false;
        } else if (marker == 0xDD) {
            restartInterval = in.word();
            if (restartInterval < 0) return false;
        } else if (marker == 0xE0 && length >= 7) {
            // Braced initialisers are evaluated left to right, so the five reads keep the file's
            // order.
            const std::array<int, 5> tag{in.byte(), in.byte(), in.byte(), in.byte(), in.byte()};
            sawJFIF = sawJFIF || tag == std::array<int, 5>{'J', 'F', 'I', 'F', 0};
        } else if (marker == 0xEE && length >= 14) {
            const std::array<int, 5> tag{in.byte(), in.byte(), in.byte(), in.byte(), in.byte()};
            if (tag == std::array<int, 5>{'A', 'd', 'o', 'b', 'e'}) {
                in.seek(in.position() + 6);
                sawAdobe = true;
                adobeTransform = in.byte();
            }
        } else if (marker == 0xDA) {
            if (components.empty()) return false;
            const int count = in.byte();
            if (count < 1 || count > 4) return false;
            Scan scan;
            for (int i = 0; i < count; ++i) {
                const int id = in.byte(), tables = in.byte();
                auto found = std::ranges::find(components, id, &Component::id);
                if (found == components.end() || tables < 0 || (tables >> 4) > 3) return false;
                found->dcTable = tables >> 4;
                // Points into the components vector, so that what the scan decodes lands in the
                // component itself.
                scan.components.push_back(&*found);
            }
            const int ss = in.byte(), se = in.byte(), approximation = in.byte();
            if (approximation < 0 || in.position() != segmentEnd) return false;
            scan.ah = approximation >> 4;
            scan.al = approximation & 15;
            if (ss == 0) {
                if (se != 0 || scan.al > 13) return false;
                for (Component* c : scan.components) {
                    // A first scan once per component; a refinement only after it.
                    if ((scan.ah == 0) == c->dcKnown) return false;
                    if (scan.ah == 0) {
                        if (!quantDefined[std::size_t(c->quantTable)] ||
                            !dcTables[std::size_t(c->dcTable)].defined)
                            return false;
                        // A later DQT may refill the slot for another component, so the value is
                        // copied now.
                        c->quant = quantDC[std::size_t(c->quantTable)];
                    }
                }
                if (!decodeDCScan(in, scan, mcusWide, mcusHigh, restartInterval, dcTables))
                    return false;
                for (Component* c : scan.components) c->dcKnown = true;
                // Ends the marker loop, leaving later scans unread. Refinements are thus applied
                // only if they come before the last component's first scan; otherwise the low al
                // bits stay zero.
                if (std::ranges::all_of(components, &Component::dcKnown)) break;
                if (in.atEnd() || in.byte() != 0xFF) return false;
                in.seek(in.position() - 1);
            } else {
                if (count != 1 || !scan.components[0]->dcKnown) return false;
                if (!in.skipToMarker()) return false;
            }
            // The position is already at the next marker; the seek below would send it back to the
            // start of the scan's data.
            continue;
        }
        in.seek(segmentEnd);
    }

    // As the library reads the colour space of three components.
    const bool rgbIDs = components.size() == 3 && components[0].id == 'R' &&
                        components[1].id == 'G' && components[2].id == 'B';
    // A JFIF marker settles on YCbCr. Failing that, an Adobe transform of 0 means the samples are
    // not YCbCr, and without either marker the component ids decide.
    if (components.size() == 3 && !sawJFIF &&
        ((sawAdobe && adobeTransform == 0) || (!sawAdobe && rgbIDs)))
        return false;

    out->width = (width + 7) / 8;
    out->height = (height + 7) / 8;
    out->bands = components.size() == 1 ? 1 : 3;
    out->pixels.assign(std::size_t(out->width) * std::size_t(out->height) * std::size_t(out->bands),
                       0);
    // Each block's value by the 1×1 inverse transform, a row of blocks at a time.
    auto sample = [&](const Component& c, int x, int y) {
        // For chroma with h = 1 and hMax = 2, output columns 2 and 3 both read block 1.
        const int bx = x * c.h / hMax, by = y * c.v / vMax;
        const std::int64_t value =
            std::int64_t(c.dc[std::size_t(by) * std::size_t(c.stride) + std::size_t(bx)]) * c.quant;
        // The mean is an eighth of the dequantised DC, rounded, plus the level shift: -20 times 8
        // gives -156 >> 3 = -20, so 108. The 64-bit product is clamped before it is narrowed to
        // int.
        return clampSample(int(std::clamp<std::int64_t>((value + 4) >> 3, -1024, 1024)) + 128);
    };
    constexpr int scaleBits = 16;
    constexpr int half = 1 << (scaleBits - 1);
    auto fix = [](double x) { return int(x * (1 << scaleBits) + 0.5); };
    std::uint8_t* row = out->pixels.data();
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            if (out->bands == 1) {
                *row++ = std::uint8_t(sample(components[0], x, y));
                continue;
            }
            const int luma = sample(components[0], x, y);
            const int cb = sample(components[1], x, y) - 128;
            const int cr = sample(components[2], x, y) - 128;
            const int red = (fix(1.40200) * cr + half) >> scaleBits;
            const int blue = (fix(1.77200) * cb + half) >> scaleBits;
            // Both terms share one rounding half: cb = 10 and cr = 20 give -1128812 >> 16 = -18,
            // where the exact value is -17.72.
            const int green = (-fix(0.34414) * cb + half - fix(0.71414) * cr) >> scaleBits;
            *row++ = std::uint8_t(clampSample(luma + red));
            *row++ = std::uint8_t(clampSample(luma + green));
            *row++ = std::uint8_t(clampSample(luma + blue));
        }
    return true;
}

}  // namespace

std::optional<JPEGFirstPass> readJPEGFirstPass(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // The header and the first scans are a small part of the file: it is
    // read on, in growing parts, only while they are incomplete.
    std::vector<std::uint8_t> bytes;
    std::size_t part = 256 * 1024;
    while (bytes.size() < largestFile) {
        const std::size_t had = bytes.size();
        bytes.resize(had + part);
        file.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(part));
        // Cuts the buffer back to what was really read, so that the Reader never sees the zeros
        // resize added.
        bytes.resize(had + std::size_t(file.gcount()));
        // The prefix grows to 256, 768, then 1792 KiB, so even a large file takes few attempts.
        part *= 2;
        JPEGFirstPass pass;
        Reader in(bytes);
        if (decode(in, bytes, &pass)) return pass;
        // A short read puts the stream in a failed state, so !file means the whole file was
        // already tried.
        if (!in.exhausted || !file) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace platform
