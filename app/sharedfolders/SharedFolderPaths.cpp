/*
 * Decides on the text of paths and names alone whether one path lies in another and what a
 * received name may be called locally. URL tests run through standardizedPath, which takes the
 * quick answer of scan where it can, and then compare bytes at component boundaries. Composed
 * forms are compared once the bytes differ and one side holds non-ASCII text. Names take another
 * route: bad bytes and separators become "-", white space is trimmed, and folder names are also
 * cut to length. The code keeps no state of its own.
 */
#include "app/sharedfolders/SharedFolderPaths.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/sync/SyncStore.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {


std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up start no sequence. A lead such as
    // 0xC0 still passes here, so the caller has to validate the whole sequence.
    return 0;
}

// Every NUL and every byte that does not start a well-formed UTF-8 sequence
// becomes "-".
std::string withValidUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        // The length tests come first, so a sequence cut off by the end of the text never reaches
        // the validator. A bad byte advances by one, not by its claimed length: E2 82 at the end
        // gives "--", and a good character right after a bad lead survives.
        if (text[i] == '\0' || length == 0 || i + length > text.size() ||
            !platform::Text::isValidUTF8(text.substr(i, length))) {
            out += '-';
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cutAtBoundary(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The text is longer than `limit` here, so text[limit] exists. Stepping back while the first
    // dropped byte is a continuation byte removes a split character whole: "aé" is 61 C3 A9, and a
    // limit of 2 leaves "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

std::string SharedFolderPaths::prefixWithin(std::string text, std::size_t limit) {
    return cutAtBoundary(std::move(text), limit);
}

bool SharedFolderPaths::hasNonASCII(std::string_view text) {
    // Eight bytes at a time: any byte with its high bit set.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) return true;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

bool SharedFolderPaths::isByteWisePath(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    if (folder.empty() || !path.starts_with(folder)) return false;
    // `path` starts with `folder` and differs from it, so it is longer and the index is valid. The
    // "/" test keeps "/a/Shared2" out of "/a/Shared"; a folder ending in "/", such as the root,
    // already supplies the boundary.
    return folder.back() == '/' || path[folder.size()] == '/';
}

platform::URL SharedFolderPaths::baseFolderURL() {
    return SyncStore::syncFolderURL().deletingLastPathComponent();
}

platform::URL SharedFolderPaths::rootURL(bool fromDevice) {
    return baseFolderURL().appendingPathComponent(fromDevice ? devicesRootName : sharedRootName,
                                                  true);
}

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highBits = 0x8080808080808080ull;
constexpr std::uint64_t slashes = ones * '/';

// The high bit of each zero byte of `t`, and perhaps of a byte 0x01 right
// above one: callers look at every byte it marks.
std::uint64_t zeroBytes(std::uint64_t t) { return (t - ones) & ~t & highBits; }

// Whether the "/" at `at` starts an empty, "." or ".." component.
bool startsDotOrEmptyComponent(std::string_view path, std::size_t at) {
    // This test is needed because zeroBytes may also mark a "." right after a "/": '.' ^ '/' is
    // 0x01. Names such as ".hidden" or "..a" match none of the forms below and stay plain.
    if (path[at] != '/') return false;
    const std::string_view rest = path.substr(at + 1);
    return rest.starts_with('/') || rest == "." || rest == ".." || rest.starts_with("./") ||
           rest.starts_with("../");
}

std::uint64_t load(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

}  // namespace

SharedFolderPaths::PathScan SharedFolderPaths::scan(std::string_view path) {
    PathScan result;
    // A path that is empty or relative is never standardised, so just its non-ASCII flag is worked
    // out.
    if (path.empty() || path.front() != '/') {
        result.nonASCII = hasNonASCII(path);
        return result;
    }
    bool plain = path.size() == 1 || path.back() != '/';
    std::uint64_t high = 0;
    // Eight bytes at a time beside the same eight one byte on: only a "/"
    // followed by "/" or "." ('.' is '/' less one) is looked at closely.
    const auto examine = [&](std::size_t at, std::uint64_t keep) {
        // `next` reaches one byte past `word`, so a call needs nine readable bytes from `at`.
        // `high` gathers bytes even after `plain` has turned false, because the non-ASCII answer
        // covers the whole path.
        const std::uint64_t word = load(path.data() + at), next = load(path.data() + at + 1);
        high |= word | next;
        for (std::uint64_t marked = zeroBytes(word ^ slashes) & zeroBytes((next | ones) ^ slashes) & keep;
             plain && marked; marked &= marked - 1)
            plain = !startsDotOrEmptyComponent(path, at + std::size_t(std::countr_zero(marked)) / 8);
    };
    const std::size_t size = path.size();
    if (size >= 9) {
        std::size_t at = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time where the processor has the instructions.
        const __m128i slash = _mm_set1_epi8('/'), one = _mm_set1_epi8(1);
        int highMarks = 0;
        for (; at + 17 <= size; at += 16) {
            const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at + 1));
            highMarks |= _mm_movemask_epi8(word) | _mm_movemask_epi8(next);
            for (unsigned marked = unsigned(_mm_movemask_epi8(
                     _mm_and_si128(_mm_cmpeq_epi8(word, slash), _mm_cmpeq_epi8(_mm_or_si128(next, one), slash))));
                 plain && marked; marked &= marked - 1)
                plain = !startsDotOrEmptyComponent(path, at + std::size_t(std::countr_zero(marked)));
        }
        if (highMarks) high |= highBits;
#endif
        for (; at + 9 <= size; at += 8) examine(at, ~std::uint64_t(0));
        // The last bytes in one window ending at the path's end, without
        // those already looked at.
        if (at + 1 < size) examine(size - 9, ~std::uint64_t(0) << (8 * (at - (size - 9))));
    } else {
        for (std::size_t at = 0; at < size; ++at) {
            high |= static_cast<unsigned char>(path[at]);
            if (plain && startsDotOrEmptyComponent(path, at)) plain = false;
        }
    }
    result.standardized = plain;
    result.nonASCII = (high & highBits) != 0;
    return result;
}

std::string SharedFolderPaths::standardizedPath(const platform::URL& url) {
    std::string path = url.path();
    // Standardising the URL is skipped when the scan finds nothing to change.
    if (!scan(path).standardized) path = url.standardized().path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool SharedFolderPaths::isPath(std::string_view path, std::string_view folder) {
    if (isByteWisePath(path, folder)) return true;
    // Two ASCII texts have no other composed form, so the byte comparison was final; one non-ASCII
    // side is enough to need composing.
    if (!hasNonASCII(path) && !hasNonASCII(folder)) return false;
    return isByteWisePath(platform::Text::composed(path), platform::Text::composed(folder));
}

bool SharedFolderPaths::isPath(const platform::URL& url, const platform::URL& folder) {
    return isPath(standardizedPath(url), standardizedPath(folder));
}

bool SharedFolderPaths::sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (!hasNonASCII(a) && !hasNonASCII(b)) return false;
    return platform::Text::composed(a) == platform::Text::composed(b);
}

std::string SharedFolderPaths::baseName(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // A name ending in a dot loses just the dot, and ".a.b" gives ".a".
    return std::string(dot == std::string_view::npos || dot == 0 ? fileName
                                                                 : fileName.substr(0, dot));
}

bool SharedFolderPaths::isSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {
constexpr std::string_view nameSeparators = "/:\\?%*|\"<>";
}  // namespace

std::string SharedFolderPaths::photoNameBase(std::string_view stem) {
    std::string replaced(stem);
    std::replace_if(
        replaced.begin(), replaced.end(),
        [](char c) { return nameSeparators.find(c) != std::string_view::npos; }, '-');
    std::string result = platform::Text::trimWhitespace(replaced);
    return result.empty() ? std::string(fallbackName) : result;
}

std::string SharedFolderPaths::sanitizedFolderName(std::string_view name) {
    static constexpr std::string_view separators = nameSeparators;
    // Bytes are repaired first because the cut below relies on well-formed sequences.
    std::string replaced = withValidUTF8(name);
    std::replace_if(
        replaced.begin(), replaced.end(),
        [](char c) { return separators.find(c) != std::string_view::npos; }, '-');
    std::string result = platform::Text::trimWhitespace(replaced);
    // Trimming before the cut keeps leading white space from using up the 255 bytes; trimming
    // again removes a space the cut may have left at the end.
    result = platform::Text::trimWhitespace(cutAtBoundary(std::move(result), maxComponentBytes));
    // Tested last, since trimming can produce these names: " .. " becomes "..".
    if (result.empty() || result == "." || result == "..") return std::string(fallbackName);
    return result;
}

}  // namespace quillmarsh
