#include "app/search/SearchFeaturePrint.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace quillmarsh::FeaturePrint {

namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'M', 'F', 'P'};
constexpr std::size_t kHeader = 4 + 1 + 4;

void putLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t getLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> archive(const std::vector<float>& values, std::uint8_t kind) {
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    out.push_back(kind);
    putLE32(out, static_cast<std::uint32_t>(values.size()));
    for (float v : values) putLE32(out, std::bit_cast<std::uint32_t>(v));
    return out;
}

std::optional<std::uint8_t> versionOf(const std::vector<std::uint8_t>& blob) {
    if (blob.size() < kHeader || std::memcmp(blob.data(), kMagic, 4) != 0) return std::nullopt;
    return blob[4];
}

std::optional<std::vector<float>> unarchive(const std::vector<std::uint8_t>& blob) {
    const auto kind = versionOf(blob);
    if (!kind || (*kind != version && *kind != learnedVersion)) return std::nullopt;
    const std::uint32_t count = getLE32(blob.data() + 5);
    if (blob.size() != kHeader + std::size_t{count} * 4) return std::nullopt;
    std::vector<float> values(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        values[i] = std::bit_cast<float>(getLE32(blob.data() + kHeader + i * 4));
        if (!std::isfinite(values[i])) return std::nullopt;
    }
    return values;
}

std::optional<float> distance(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
    auto x = unarchive(a);
    auto y = unarchive(b);
    if (!x || !y || x->size() != y->size() || versionOf(a) != versionOf(b)) return std::nullopt;
    if (versionOf(a) == learnedVersion) {
        double dot = 0;
        for (std::size_t i = 0; i < x->size(); ++i) dot += static_cast<double>((*x)[i]) * (*y)[i];
        return static_cast<float>(1 - dot);
    }
    double sum = 0;
    for (std::size_t i = 0; i < x->size(); ++i) {
        const double d = static_cast<double>((*x)[i]) - (*y)[i];
        sum += d * d;
    }
    return static_cast<float>(std::sqrt(sum));
}

}  // namespace quillmarsh::FeaturePrint
