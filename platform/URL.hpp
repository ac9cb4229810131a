// A file URL (held by its path) or a web URL (held by its text). Value type;
// no file-system access except resolvingSymlinksInPath().
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class URL {
public:
    URL() = default;
    // A file URL. A relative path is made absolute against the current folder;
    // trailing slashes are dropped and make it a directory URL.
    static URL fileURL(std::string_view path, bool isDirectory = false);
    // Parses "scheme:..." text; "file://" texts become file URLs (percent-decoded,
    // host empty or "localhost"). None for text without a scheme, with spaces,
    // control or non-ASCII characters, or with a malformed "%" escape.
    static std::optional<URL> fromString(std::string_view text);

    bool isEmpty() const { return text_.empty(); }
    bool isFileURL() const { return isFile_; }
    bool hasDirectoryPath() const { return isDirectory_; }

    // The path without a trailing "/" (except "/"): for web URLs the decoded
    // path component.
    std::string path() const;
    // A file URL's path as path() gives it, without a copy; "" for web URLs.
    std::string_view filePath() const { return isFile_ ? std::string_view(text_) : std::string_view{}; }
    std::string scheme() const;
    std::string host() const;
    // "file:///a/b%20c" for files, the text as given for web URLs.
    std::string absoluteString() const;

    // Path operations work on the path; web URLs keep their query and fragment.
    // "/" is its own last component and parent. A name starting with its only
    // dot (".profile") has no extension.
    std::string lastPathComponent() const;
    std::string pathExtension() const;  // without the dot; "" when none
    // The extension of a last path component as pathExtension() reads it.
    static std::string_view extensionOf(std::string_view component);
    URL deletingLastPathComponent() const;
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingPathExtension() const;
    URL appendingPathExtension(std::string_view ext) const;

    // Removes "." and ".." components and duplicate slashes (no file access);
    // ".." at the root stays at the root.
    URL standardized() const;
    // standardized(), then symbolic links resolved as far as the path exists.
    URL resolvingSymlinksInPath() const;

    auto operator<=>(const URL& o) const { return text_ <=> o.text_; }
    bool operator==(const URL& o) const { return text_ == o.text_ && isFile_ == o.isFile_; }

private:
    std::string text_;  // file: the absolute path; web: the whole text
    bool isFile_ = false;
    bool isDirectory_ = false;
};

// `value` with every byte but the unreserved letters, digits and "-._~"
// written as "%XX", so it can stand as a query value of any address.
std::string percentEncodedQueryValue(std::string_view value);

}  // namespace platform

template <>
struct std::hash<platform::URL> {
    std::size_t operator()(const platform::URL& u) const noexcept {
        // string_view hashes as std::string does, so file URLs keep their hash.
        return u.isFileURL() ? std::hash<std::string_view>{}(u.filePath())
                             : std::hash<std::string>{}(u.absoluteString());
    }
};
