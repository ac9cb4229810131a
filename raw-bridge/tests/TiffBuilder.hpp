// Test fixtures: a small TIFF writer (either byte order, IFD chains, sub-IFDs,
// data blobs referenced by offset) and a DNG maker on top of it, so tests can
// describe a camera file by its facts and let the decoder read it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace rawbridge::testing {

// Collects directories, entries and blobs in memory, and turns them into bytes only in `build`.
// Until then, directories and blobs are known by the index that `addIfd` or `addBlob` returned,
// because their file offsets depend on everything added before and after them. An entry may
// therefore point at a directory that gets its own entries later. Indexes are not checked, so pass
// only those returned by the same builder.
class TiffBuilder {
public:
    // These numbers go into the file unchanged as the entry's type field, so they must keep the
    // values the TIFF format gives them.
    enum Type : std::uint16_t {
        BYTE = 1,
        ASCII = 2,
        SHORT = 3,
        LONG = 4,
        RATIONAL = 5,
        UNDEFINED = 7,
        SLONG = 9,
        SRATIONAL = 10
    };

    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) {}

    int addIfd() {
        ifds_.emplace_back();
        return static_cast<int>(ifds_.size()) - 1;
    }
    int addBlob(std::vector<std::uint8_t> bytes) {
        blobs_.push_back(std::move(bytes));
        return static_cast<int>(blobs_.size()) - 1;
    }
    // Rationals are passed flat, as numerator then denominator, so one rational needs two values.
    // `build` halves the count it writes for them.
    void add(int ifd, std::uint16_t tag, Type type, std::vector<std::int64_t> values) {
        Entry e{tag, type, {}};
        for (auto v : values) e.values.push_back({v, Ref::none});
        ifds_[ifd].entries.push_back(std::move(e));
    }
    // The closing NUL is part of the value and of its count: "abc" is stored as 4 bytes and still
    // fits inside the entry.
    void addText(int ifd, std::uint16_t tag, const std::string& text) {
        std::vector<std::int64_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        add(ifd, tag, ASCII, bytes);
    }
    // Writes every number over a fixed denominator of 10000, so four decimals survive: -1.5371385
    // becomes -15371 / 10000. Negative numbers need SRATIONAL as the type. Use `add` with explicit
    // pairs where the exact numerator and denominator matter.
    void addRationals(int ifd, std::uint16_t tag, Type type, const std::vector<double>& values) {
        std::vector<std::int64_t> pairs;
        for (double v : values) {
            pairs.push_back(static_cast<std::int64_t>(std::llround(v * 10000)));
            pairs.push_back(10000);
        }
        add(ifd, tag, type, pairs);
    }
    // A LONG entry whose values are the offsets of blobs or IFDs.
    void addBlobOffset(int ifd, std::uint16_t tag, int blob, Type type = LONG) {
        ifds_[ifd].entries.push_back({tag, type, {{blob, Ref::blob}}});
    }
    void addIfdOffsets(int ifd, std::uint16_t tag, const std::vector<int>& targets,
                       Type type = LONG) {
        Entry e{tag, type, {}};
        for (int t : targets) e.values.push_back({t, Ref::ifd});
        ifds_[ifd].entries.push_back(std::move(e));
    }
    // Links directories into a chain by index. An offset given through `setNextOffset` takes
    // precedence over this link, whichever was set first.
    void setNext(int ifd, int next) { ifds_[ifd].next = next; }
    // Points the IFD's next offset at a raw byte position (for damaged files).
    void setNextOffset(int ifd, std::uint32_t offset) { ifds_[ifd].rawNext = offset; }

    // Works in two passes: the first assigns every directory and blob its offset, the second
    // writes the bytes with those offsets filled in. `first` is the index of the directory the
    // header points to. The builder itself is not changed, so it can be extended and built again.
    std::vector<std::uint8_t> build(int first = 0) const {
        // Layout: header, IFDs each followed by their out-of-line values, blobs.
        std::vector<std::uint32_t> ifdAt(ifds_.size()), blobAt(blobs_.size());
        // The header takes 8 bytes. A directory takes a 2-byte count, 12 bytes per entry and a
        // 4-byte next offset, so one with two entries ends at 8 + 2 + 24 + 4 = 38, where its
        // out-of-line values begin.
        std::uint32_t at = 8;
        for (std::size_t i = 0; i < ifds_.size(); ++i) {
            ifdAt[i] = at;
            at += 2 + 12 * static_cast<std::uint32_t>(ifds_[i].entries.size()) + 4;
            for (const auto& e : ifds_[i].entries) {
                std::uint32_t size = valueBytes(e);
                // Values of up to 4 bytes live in the entry itself. Larger ones are padded to an
                // even length, since TIFF wants offsets on word boundaries. The writing pass must
                // advance by the same amounts, or values would run into the next directory.
                if (size > 4) at += size + (size & 1);
            }
        }
        for (std::size_t b = 0; b < blobs_.size(); ++b) {
            blobAt[b] = at;
            at += static_cast<std::uint32_t>(blobs_[b].size());
            // An odd-sized blob is followed by one zero byte, so the next blob starts at an even
            // offset.
            at += at & 1;
        }
        std::vector<std::uint8_t> out(at, 0);
        if (big_) {
            out[0] = out[1] = 'M';
            put(out, 2, 16, 42);
        } else {
            out[0] = out[1] = 'I';
            put(out, 2, 16, 42);
        }
        // Without directories the header's offset is 0 and `first` is not used.
        put(out, 4, 32, ifds_.empty() ? 0 : ifdAt[first]);
        for (std::size_t i = 0; i < ifds_.size(); ++i) {
            // Sorts a copy, because TIFF requires entries in ascending tag order while callers may
            // add them in any order. Entries with the same tag keep the order in which they were
            // added. Sorting does not disturb the layout, as the total size of the out-of-line
            // values does not depend on their order.
            auto entries = ifds_[i].entries;
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
            std::uint32_t p = ifdAt[i];
            put(out, p, 16, entries.size());
            std::uint32_t data = p + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const auto& e = entries[k];
                std::uint32_t ep = p + 2 + 12 * static_cast<std::uint32_t>(k);
                put(out, ep, 16, e.tag);
                put(out, ep + 2, 16, e.type);
                std::uint32_t count = static_cast<std::uint32_t>(e.values.size());
                // The stored values are single numerators and denominators, but TIFF counts pairs:
                // nine matrix numbers are 18 values here and a count of 9.
                if (e.type == RATIONAL || e.type == SRATIONAL) count /= 2;
                put(out, ep + 4, 32, count);
                std::uint32_t size = valueBytes(e);
                // A short value starts at the first byte of the entry's 4-byte value field in
                // either byte order, and the bytes after it stay zero.
                std::uint32_t vp = size > 4 ? data : ep + 8;
                if (size > 4) {
                    put(out, ep + 8, 32, data);
                    data += size + (size & 1);
                }
                unsigned bits = elementBits(e.type);
                for (std::size_t v = 0; v < e.values.size(); ++v) {
                    std::int64_t value = e.values[v].value;
                    // For a reference the stored value is an index, exchanged here for the offset
                    // found in the first pass.
                    if (e.values[v].ref == Ref::blob) value = blobAt[value];
                    if (e.values[v].ref == Ref::ifd) value = ifdAt[value];
                    put(out, vp + static_cast<std::uint32_t>(v * bits / 8), bits,
                        static_cast<std::uint64_t>(value));
                }
            }
            // A raw offset wins over a link, and with neither the 0 marks the end of the chain.
            // The raw offset is written as given, even if it points outside the file or back to an
            // earlier directory.
            std::uint32_t next = ifds_[i].rawNext ? *ifds_[i].rawNext
                                                  : (ifds_[i].next >= 0 ? ifdAt[ifds_[i].next] : 0);
            put(out, p + 2 + 12 * static_cast<std::uint32_t>(entries.size()), 32, next);
        }
        for (std::size_t b = 0; b < blobs_.size(); ++b) {
            std::copy(blobs_[b].begin(), blobs_[b].end(), out.begin() + blobAt[b]);
        }
        return out;
    }

private:
    enum class Ref { none, blob, ifd };
    // Holds a plain number when `ref` is none, otherwise an index into the builder's blobs or
    // directories.
    struct Value {
        std::int64_t value;
        Ref ref;
    };
    struct Entry {
        std::uint16_t tag;
        Type type;
        std::vector<Value> values;
    };
    struct Ifd {
        std::vector<Entry> entries;
        int next = -1;
        std::optional<std::uint32_t> rawNext;
    };

    static unsigned elementBits(Type t) {
        switch (t) {
            case BYTE:
            case ASCII:
                return 8;
            case SHORT:
                return 16;
            default:
                return 32;
        }
    }
    // Size of the value data without padding. Three SHORTs take 6 bytes and go out of line; a
    // rational is two 32-bit values, 8 bytes, and always does.
    static std::uint32_t valueBytes(const Entry& e) {
        return static_cast<std::uint32_t>(e.values.size() * elementBits(e.type) / 8);
    }
    // Writes the low `bits` of `v` in the file's byte order: 42 in 16 bits is 42, 0 in
    // little-endian and 0, 42 in big-endian. Negative numbers arrive converted to unsigned, and
    // their low bytes are the two's complement form the signed types need. The caller must have
    // sized `out` already.
    void put(std::vector<std::uint8_t>& out, std::uint32_t at, unsigned bits,
             std::uint64_t v) const {
        unsigned n = bits / 8;
        for (unsigned i = 0; i < n; ++i) {
            std::uint8_t byte = static_cast<std::uint8_t>(v >> (8 * i));
            out[at + (big_ ? n - 1 - i : i)] = byte;
        }
    }

    bool big_;
    std::vector<Ifd> ifds_;
    std::vector<std::vector<std::uint8_t>> blobs_;
};

// A camera file described by its facts.
// A colour matrix for a "camera" whose RGB is linear sRGB: XYZ to sRGB.
inline constexpr std::array<double, 9> xyzToLinearSRGB{3.2404542,  -1.5371385, -0.4985314,
                                                       -0.9692660, 1.8760108,  0.0415560,
                                                       0.0556434,  -0.2040259, 1.0572252};

// The defaults describe a plain sensor, but `samples` starts empty and must be filled to match
// `width` and `height`; `makeDng` does not compare them. Optional fields that stay empty produce
// no entry, which lets a test see how the decoder copes without them.
struct DngRecipe {
    int width = 64;
    int height = 48;
    std::vector<std::uint16_t> samples;           // width * height, the whole sensor
    std::array<std::uint8_t, 4> cfa{0, 1, 1, 2};  // RGGB
    std::uint32_t black = 0;
    std::uint32_t white = 65535;
    std::array<double, 3> asShotNeutral{1, 1, 1};
    std::optional<std::array<double, 9>> colorMatrix1;
    int illuminant1 = 21;
    std::optional<std::array<double, 9>> colorMatrix2;
    int illuminant2 = 17;
    std::optional<std::array<std::uint32_t, 4>> activeArea;  // top, left, bottom, right
    std::optional<std::array<std::uint32_t, 2>> cropOrigin, cropSize;
    std::uint16_t orientation = 1;
    std::string make = "Quillmarsh";
    std::string model = "Test Sensor";
    std::optional<std::uint16_t> iso;
    std::optional<std::array<std::uint32_t, 2>> exposureTime, fNumber, apertureValue, focalLength;
};

// Puts the image and colour entries in one directory and the exposure facts in a second, then lets
// the builder lay out the file. Samples are stored as uncompressed 16-bit values in a single
// block.
inline std::vector<std::uint8_t> makeDng(const DngRecipe& recipe) {
    TiffBuilder tiff;
    int ifd = tiff.addIfd();
    int exif = tiff.addIfd();
    std::vector<std::uint8_t> strip(recipe.samples.size() * 2);
    for (std::size_t i = 0; i < recipe.samples.size(); ++i) {
        // Blobs are copied into the file as they are, so the samples must be put in the file's
        // byte order here. The builder above is little-endian by default, hence low byte first:
        // 258 becomes 2, 1. A change of the builder's order needs a change here too.
        strip[2 * i] = static_cast<std::uint8_t>(recipe.samples[i]);
        strip[2 * i + 1] = static_cast<std::uint8_t>(recipe.samples[i] >> 8);
    }
    int data = tiff.addBlob(std::move(strip));
    using T = TiffBuilder;
    tiff.add(ifd, 254, T::LONG, {0});
    tiff.add(ifd, 256, T::LONG, {recipe.width});
    tiff.add(ifd, 257, T::LONG, {recipe.height});
    tiff.add(ifd, 258, T::SHORT, {16});
    tiff.add(ifd, 259, T::SHORT, {1});
    tiff.add(ifd, 262, T::SHORT, {32803});
    tiff.addText(ifd, 271, recipe.make);
    tiff.addText(ifd, 272, recipe.model);
    tiff.addBlobOffset(ifd, 273, data);
    tiff.add(ifd, 274, T::SHORT, {recipe.orientation});
    tiff.add(ifd, 277, T::SHORT, {1});
    tiff.add(ifd, 278, T::LONG, {recipe.height});
    // The byte count comes from the samples actually given, not from width times height, so it
    // always agrees with the stored block.
    tiff.add(ifd, 279, T::LONG, {static_cast<std::int64_t>(recipe.samples.size() * 2)});
    tiff.add(ifd, 284, T::SHORT, {1});
    tiff.add(ifd, 33421, T::SHORT, {2, 2});
    tiff.add(ifd, 33422, T::BYTE, {recipe.cfa[0], recipe.cfa[1], recipe.cfa[2], recipe.cfa[3]});
    // The exposure directory is reached through this entry and not through the chain of next
    // offsets, so a reader walking the chain sees only the main directory.
    tiff.addIfdOffsets(ifd, 34665, {exif});
    tiff.add(ifd, 50706, T::BYTE, {1, 4, 0, 0});
    tiff.add(ifd, 50707, T::BYTE, {1, 1, 0, 0});
    tiff.addText(ifd, 50708, recipe.make + " " + recipe.model);
    tiff.add(ifd, 50714, T::LONG, {recipe.black});
    tiff.add(ifd, 50717, T::LONG, {recipe.white});
    if (recipe.cropOrigin)
        tiff.add(ifd, 50719, T::LONG, {(*recipe.cropOrigin)[0], (*recipe.cropOrigin)[1]});
    if (recipe.cropSize)
        tiff.add(ifd, 50720, T::LONG, {(*recipe.cropSize)[0], (*recipe.cropSize)[1]});
    // The illuminant is written only together with its matrix; setting it alone in the recipe has
    // no effect.
    if (recipe.colorMatrix1) {
        tiff.addRationals(ifd, 50721, T::SRATIONAL,
                          {recipe.colorMatrix1->begin(), recipe.colorMatrix1->end()});
        tiff.add(ifd, 50778, T::SHORT, {recipe.illuminant1});
    }
    if (recipe.colorMatrix2) {
        tiff.addRationals(ifd, 50722, T::SRATIONAL,
                          {recipe.colorMatrix2->begin(), recipe.colorMatrix2->end()});
        tiff.add(ifd, 50779, T::SHORT, {recipe.illuminant2});
    }
    tiff.addRationals(ifd, 50728, T::RATIONAL,
                      {recipe.asShotNeutral.begin(), recipe.asShotNeutral.end()});
    if (recipe.activeArea) {
        const auto& a = *recipe.activeArea;
        tiff.add(ifd, 50829, T::LONG, {a[0], a[1], a[2], a[3]});
    }
    // Passes numerator and denominator through untouched, unlike `addRationals`, so a recipe can
    // carry cases such as 0/1 or 28/0 to the decoder.
    auto rational = [&](std::uint16_t tag, const std::optional<std::array<std::uint32_t, 2>>& r) {
        if (r) tiff.add(exif, tag, T::RATIONAL, {(*r)[0], (*r)[1]});
    };
    rational(33434, recipe.exposureTime);
    rational(33437, recipe.fNumber);
    if (recipe.iso) tiff.add(exif, 34855, T::SHORT, {*recipe.iso});
    rational(37378, recipe.apertureValue);
    rational(37386, recipe.focalLength);
    // A TIFF directory must have at least one entry. When the recipe gives no exposure facts, this
    // one keeps the second directory valid.
    if (!recipe.iso && !recipe.exposureTime && !recipe.fNumber && !recipe.apertureValue &&
        !recipe.focalLength) {
        tiff.add(exif, 41986, T::SHORT, {0});
    }
    return tiff.build(ifd);
}

// Binary mode keeps bytes equal to a newline from being translated on some platforms. An existing
// file is replaced, and the parent directory must exist. The stream closes on return, so the file
// can be opened for reading straight afterwards.
inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rawbridge::testing
