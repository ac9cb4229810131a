#include "camera-raw/CubeLUT.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "camera-raw/HalfFloat.hpp"
#include "platform/FileSystem.hpp"

namespace cameraraw {

namespace {

std::atomic<std::size_t> parses{0};

struct CacheEntry {
    // The version of the file parsed: a missing file has the empty one.
    platform::FileIdentity stamp;
    std::int32_t size = 0;
    HalfImageRef image;
};

// The loaded tables by path; an entry is refreshed when its file changes and
// never removed.
struct LUTCache {
    std::mutex mutex;
    std::unordered_map<std::string, CacheEntry> byPath;
};

LUTCache& cache() {
    static LUTCache instance;
    return instance;
}

std::string_view trimStart(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Three numbers at the start of the text, each after optional blanks, read
// the same in every locale.
bool threeNumbers(std::string_view line, float out[3]) {
    const char* p = line.data();
    const char* end = line.data() + line.size();
    for (int i = 0; i < 3; ++i) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p < end && *p == '+') ++p;
        auto [next, error] = std::from_chars(p, end, out[i]);
        if (error != std::errc()) return false;
        p = next;
    }
    return true;
}

}  // namespace

bool MGReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (path.empty()) return false;
    auto info = platform::FileSystem::stat(path);
    if (!info || info->size == 0 || info->size > kMaxLUTFileBytes) return false;
    auto data = platform::FileSystem::readFile(path);
    if (!data || data->size() != info->size) return false;
    bytes = std::move(*data);
    return true;
}

HalfImageRef MGParseCubeLUT(const std::string& path, std::int32_t* sizeOut) {
    if (sizeOut) *sizeOut = 0;
    ++parses;
    std::vector<std::uint8_t> bytes;
    if (!MGReadFileBytes(path, bytes)) return nullptr;
    std::string text(bytes.begin(), bytes.end());
    text.push_back('\n');
    int N = 0;
    std::vector<float> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        line = trimStart(line);
        if (line.empty() || line.front() == '#') continue;
        if (startsWith(line, "LUT_3D_SIZE ")) {
            std::string rest(line.substr(12));
            long n = std::strtol(rest.c_str(), nullptr, 10);
            if (n < 2 || n > kMaxLUTSize) return nullptr;
            N = static_cast<int>(n);
            values.reserve(static_cast<std::size_t>(3) * N * N * N);
            continue;
        }
        if (startsWith(line, "LUT_1D_SIZE")) return nullptr;
        if (startsWith(line, "TITLE") || startsWith(line, "DOMAIN_MIN") ||
            startsWith(line, "DOMAIN_MAX"))
            continue;
        float v[3];
        if (threeNumbers(line, v) && N > 0 &&
            values.size() + 3 <= static_cast<std::size_t>(3) * N * N * N) {
            values.insert(values.end(), v, v + 3);
        }
    }
    if (N == 0 || values.size() != static_cast<std::size_t>(3) * N * N * N) return nullptr;
    auto atlas = std::make_shared<HalfImage>(N * N, N);
    for (int b = 0; b < N; ++b) {
        for (int g = 0; g < N; ++g) {
            for (int r = 0; r < N; ++r) {
                const float* e = &values[(static_cast<std::size_t>(r) + N * g +
                                          static_cast<std::size_t>(N) * N * b) *
                                         3];
                std::uint16_t* px = atlas->pixel(b * N + r, g);
                px[0] = MGFloatToHalfNonNegative(e[0]);
                px[1] = MGFloatToHalfNonNegative(e[1]);
                px[2] = MGFloatToHalfNonNegative(e[2]);
                px[3] = 0x3C00;
            }
        }
    }
    if (sizeOut) *sizeOut = N;
    return atlas;
}

HalfImageRef MGLoadCubeLUT(const std::string& path, std::int32_t* sizeOut) {
    auto info = platform::FileSystem::stat(path);
    const platform::FileIdentity stamp = info ? platform::FileIdentity::of(*info) : platform::FileIdentity{};
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto found = c.byPath.find(path);
            found != c.byPath.end() && found->second.stamp == stamp) {
            if (sizeOut) *sizeOut = found->second.size;
            return found->second.image;
        }
    }
    std::int32_t n = 0;
    HalfImageRef image = MGParseCubeLUT(path, &n);
    {
        std::lock_guard lock(c.mutex);
        c.byPath[path] = CacheEntry{stamp, n, image};
    }
    if (sizeOut) *sizeOut = n;
    return image;
}

std::int32_t MGCubeLUTDomain(const std::string& path) {
    if (path.empty()) return -1;
    platform::FileInfo info;
    const auto bytes = platform::FileSystem::readFileHead(
        path, 4096, {.maximumSize = kMaxLUTFileBytes, .followLinks = true}, &info);
    if (!bytes || info.size == 0) return -1;
    std::string_view head(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto at = head.find("# Input:");
    if (at == std::string_view::npos) return -1;
    auto rest = head.substr(at + 8);
    rest = rest.substr(0, rest.find('\n'));
    return rest.find("ACEScct") != std::string_view::npos ? 3 : -1;
}

void resetCubeLUTCacheForTesting() {
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.byPath.clear();
}

std::size_t cubeLUTParseCount() {
    return parses.load();
}

}  // namespace cameraraw
