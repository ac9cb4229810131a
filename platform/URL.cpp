#include "platform/URL.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
    return true;
}

// Characters a path keeps unescaped: unreserved, sub-delims, ":", "@" and "/".
bool isPathCharacter(char c) {
    return isAlpha(c) || isDigit(c) ||
           std::string_view("-._~!$&'()*+,;=:@/").find(c) != std::string_view::npos;
}

// Characters that may appear in URL text at all (the rest must be escaped).
bool isURLCharacter(char c) {
    return isPathCharacter(c) || std::string_view("?#[]%").find(c) != std::string_view::npos;
}

std::string percentEncodePath(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isPathCharacter(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    c = lowerASCII(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Web URL text as [scheme ":" ["//" authority]] path ["?" query] ["#" fragment].
struct WebParts {
    std::string_view prefix;     // scheme, ":" and the authority with its "//"
    std::string_view authority;  // without "//"
    std::string_view path;       // still escaped
    std::string_view suffix;     // query and fragment with their "?" / "#"
};

WebParts splitWeb(std::string_view text) {
    WebParts parts;
    std::size_t colon = text.find(':');
    std::size_t pos = colon == std::string_view::npos ? 0 : colon + 1;
    if (text.substr(pos, 2) == "//") {
        std::size_t end = text.find_first_of("/?#", pos + 2);
        if (end == std::string_view::npos) end = text.size();
        parts.authority = text.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    parts.prefix = text.substr(0, pos);
    std::size_t end = text.find_first_of("?#", pos);
    if (end == std::string_view::npos) end = text.size();
    parts.path = text.substr(pos, end - pos);
    parts.suffix = text.substr(end);
    return parts;
}

// Path without trailing slashes; "/" stays.
std::string_view trimTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string_view lastComponentOf(std::string_view path) {
    path = trimTrailingSlashes(path);
    if (path.empty() || path == "/") return path;
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The length of ".ext" at the end of a path component, 0 when it has none.
std::size_t extensionLength(std::string_view component) {
    if (component == "/") return 0;
    std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return 0;
    return component.size() - dot;
}

// The folder of a path: "/a/b" -> "/a", "/a" -> "/", "a" -> "".
std::string parentOf(std::string_view path) {
    path = trimTrailingSlashes(path);
    if (path == "/" || path.empty()) return std::string(path);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(trimTrailingSlashes(path.substr(0, slash)));
}

std::string joined(std::string_view base, std::string_view component) {
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    base = trimTrailingSlashes(base);
    std::string path(base == "/" ? std::string_view() : base);
    path += '/';
    path += component;
    return path;
}

struct StandardPath {
    std::string path;
    bool endedInDots = false;  // the last component was "." or ".."
};

// Lexical clean-up of an absolute path: no ".", "..", or empty components.
StandardPath standardizePath(std::string_view path) {
    std::vector<std::string_view> parts;
    StandardPath result;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        i = end + 1;
        if (part.empty()) continue;
        result.endedInDots = part == "." || part == "..";
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        result.path += '/';
        return result;
    }
    for (auto part : parts) {
        result.path += '/';
        result.path += part;
    }
    return result;
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace

URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        if (ec || cwd.empty()) cwd.assign(1, '/');
        absolute = path.empty() ? cwd : joined(cwd, path);
    } else {
        absolute = std::string(path);
    }
    URL url;
    std::string_view trimmed = trimTrailingSlashes(absolute);
    url.isDirectory_ =
        isDirectory || trimmed.size() != absolute.size() || (!path.empty() && path.back() == '/');
    url.text_ = trimmed.size() == absolute.size() ? std::move(absolute) : std::string(trimmed);
    url.isFile_ = true;
    return url;
}

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return std::nullopt;
    std::size_t colon = 0;
    while (colon < text.size() && text[colon] != ':') {
        char c = text[colon];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        ++colon;
    }
    if (colon == text.size()) return std::nullopt;
    for (char c : text)
        if (!isURLCharacter(c)) return std::nullopt;
    WebParts parts = splitWeb(text);
    auto decodedPath = percentDecode(parts.path);
    if (!decodedPath || !percentDecode(parts.authority) || !percentDecode(parts.suffix))
        return std::nullopt;

    if (equalsIgnoringCase(text.substr(0, colon), "file")) {
        if (!parts.authority.empty() && !equalsIgnoringCase(parts.authority, "localhost"))
            return std::nullopt;
        if (decodedPath->empty() || decodedPath->front() != '/' ||
            decodedPath->find('\0') != std::string::npos)
            return std::nullopt;
        return fileURL(*decodedPath, decodedPath->back() == '/');
    }
    URL url;
    url.text_ = std::string(text);
    url.isDirectory_ = !parts.path.empty() && parts.path.back() == '/';
    return url;
}

std::string URL::path() const {
    if (isFile_) return text_;
    auto decoded = percentDecode(splitWeb(text_).path);
    return decoded ? std::string(trimTrailingSlashes(*decoded)) : std::string{};
}

std::string URL::scheme() const {
    if (isFile_) return "file";
    std::size_t colon = text_.find(':');
    return colon == std::string::npos ? std::string{} : text_.substr(0, colon);
}

std::string URL::host() const {
    if (isFile_) return {};
    std::string_view authority = splitWeb(text_).authority;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        authority = authority.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else if (std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        authority = authority.substr(0, portColon);
    }
    return percentDecode(authority).value_or(std::string{});
}

std::string URL::absoluteString() const {
    if (!isFile_) return text_;
    if (text_.empty()) return {};
    std::string out = "file://" + percentEncodePath(text_);
    if (isDirectory_ && text_ != "/") out += '/';
    return out;
}

std::string URL::lastPathComponent() const {
    if (isFile_) return std::string(lastComponentOf(text_));
    return std::string(lastComponentOf(path()));
}

std::string URL::pathExtension() const {
    if (isFile_) return std::string(extensionOf(lastComponentOf(text_)));
    return std::string(extensionOf(lastPathComponent()));
}

std::string_view URL::extensionOf(std::string_view component) {
    const std::size_t length = extensionLength(component);
    return length == 0 ? std::string_view{} : component.substr(component.size() - length + 1);
}

// Web URLs are edited in their escaped form, keeping query and fragment.
namespace {
URL webWithPath(std::string_view text, const std::string& rawPath) {
    WebParts parts = splitWeb(text);
    std::string rebuilt = std::string(parts.prefix) + rawPath + std::string(parts.suffix);
    return URL::fromString(rebuilt).value_or(URL{});
}
}  // namespace

URL URL::deletingLastPathComponent() const {
    if (isEmpty()) return *this;
    if (isFile_) {
        URL url = *this;
        url.text_ = parentOf(text_);
        url.isDirectory_ = true;
        return url;
    }
    std::string_view raw = splitWeb(text_).path;
    if (raw.empty()) return *this;
    std::string parent = parentOf(raw);
    if (!parent.empty() && parent != "/") parent += '/';
    return webWithPath(text_, parent);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    if (isEmpty() || component.empty()) return *this;
    bool directory = isDirectory || component.back() == '/';
    std::string_view trimmed = trimTrailingSlashes(component);
    if (trimmed == "/") return *this;
    if (isFile_) {
        URL url = *this;
        url.text_ = joined(text_, trimmed);
        url.isDirectory_ = directory;
        return url;
    }
    std::string raw = joined(splitWeb(text_).path, percentEncodePath(trimmed));
    if (directory) raw += '/';
    return webWithPath(text_, raw);
}

URL URL::deletingPathExtension() const {
    if (isEmpty()) return *this;
    if (isFile_) {
        std::size_t length = extensionLength(lastComponentOf(text_));
        URL url = *this;
        url.text_.resize(text_.size() - length);
        return url;
    }
    std::string_view raw = splitWeb(text_).path;
    std::string_view trimmed = trimTrailingSlashes(raw);
    std::size_t length = extensionLength(lastComponentOf(trimmed));
    if (length == 0) return *this;
    std::string edited = std::string(trimmed.substr(0, trimmed.size() - length)) +
                         std::string(raw.substr(trimmed.size()));
    return webWithPath(text_, edited);
}

URL URL::appendingPathExtension(std::string_view ext) const {
    if (isEmpty() || ext.empty() || lastPathComponent().empty() || lastPathComponent() == "/")
        return *this;
    if (isFile_) {
        URL url = *this;
        url.text_ += '.';
        url.text_ += ext;
        return url;
    }
    std::string_view raw = splitWeb(text_).path;
    std::string_view trimmed = trimTrailingSlashes(raw);
    std::string edited = std::string(trimmed) + "." + percentEncodePath(ext) +
                         std::string(raw.substr(trimmed.size()));
    return webWithPath(text_, edited);
}

URL URL::standardized() const {
    if (isEmpty()) return *this;
    if (isFile_) {
        StandardPath standard = standardizePath(text_);
        URL url = *this;
        url.text_ = std::move(standard.path);
        url.isDirectory_ = isDirectory_ || standard.endedInDots;
        return url;
    }
    std::string_view raw = splitWeb(text_).path;
    if (raw.empty() || raw.front() != '/') return *this;
    StandardPath standard = standardizePath(raw);
    if (standard.path != "/" && (raw.back() == '/' || standard.endedInDots)) standard.path += '/';
    return webWithPath(text_, standard.path);
}

URL URL::resolvingSymlinksInPath() const {
    URL url = standardized();
    if (!url.isFile_) return url;
    // Resolve the longest prefix that exists and keep the rest as written.
    std::string prefix = url.text_;
    std::string rest;
    while (true) {
        if (auto resolved = realPath(prefix)) {
            url.text_ = rest.empty() ? *resolved : joined(*resolved, rest);
            return url;
        }
        if (prefix == "/") return url;
        std::string name(lastComponentOf(prefix));
        rest = rest.empty() ? name : name + "/" + rest;
        prefix = parentOf(prefix);
    }
}

std::string percentEncodedQueryValue(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
