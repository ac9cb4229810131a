#include "app/sharedfolders/SharedFolderPaths.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/sync/SyncStore.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {


std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Every NUL and every byte that does not start a well-formed UTF-8 sequence
// becomes "-".
std::string withValidUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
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
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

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
    return folder.back() == '/' || path[folder.size()] == '/';
}

platform::URL SharedFolderPaths::baseFolderURL() {
    return SyncStore::syncFolderURL().deletingLastPathComponent();
}

platform::URL SharedFolderPaths::rootURL(bool fromDevice) {
    return baseFolderURL().appendingPathComponent(fromDevice ? devicesRootName : sharedRootName,
                                                  true);
}

// Whether a path holds "." or ".." components or empty ones that
// standardising would remove.
static bool needsStandardizing(std::string_view path) {
    if (path.empty() || path.front() != '/') return true;
    if (path.find("//") != std::string_view::npos) return true;
    // Only a "/." can start a "." or ".." component.
    for (std::size_t at = path.find("/."); at != std::string_view::npos; at = path.find("/.", at + 1)) {
        const std::string_view rest = path.substr(at + 1);
        if (rest == "." || rest == ".." || rest.starts_with("./") || rest.starts_with("../")) return true;
    }
    return false;
}

std::string SharedFolderPaths::standardizedPath(const platform::URL& url) {
    std::string path = url.path();
    if (needsStandardizing(path)) path = url.standardized().path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string_view SharedFolderPaths::standardizedPath(const platform::URL& url, std::string& storage) {
    const std::string_view path = url.filePath();
    if (!path.empty() && !needsStandardizing(path) && (path.size() == 1 || path.back() != '/'))
        return path;
    storage = standardizedPath(url);
    return storage;
}

bool SharedFolderPaths::isPath(std::string_view path, std::string_view folder) {
    if (isByteWisePath(path, folder)) return true;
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

bool SharedFolderPaths::isSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string SharedFolderPaths::sanitizedFolderName(std::string_view name) {
    static constexpr std::string_view separators = "/:\\?%*|\"<>";
    std::string replaced = withValidUTF8(name);
    std::replace_if(
        replaced.begin(), replaced.end(),
        [](char c) { return separators.find(c) != std::string_view::npos; }, '-');
    std::string result = platform::Text::trimWhitespace(platform::Text::composed(replaced));
    result = platform::Text::trimWhitespace(cutAtBoundary(std::move(result), maxComponentBytes));
    if (result.empty() || result == "." || result == "..") return std::string(fallbackName);
    return result;
}

}  // namespace quillmarsh
