#include "platform/Bookmark.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/PathJSON.hpp"
#include "platform/Volumes.hpp"

namespace platform {

namespace {

using nlohmann::json;

BookmarkError error(BookmarkError::Kind kind, std::string path, int code = 0) {
    return BookmarkError{kind, std::move(path), code};
}

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The part of `path` below `prefix` ("" when equal), or none when not below it.
std::optional<std::string> below(const std::string& path, const std::string& prefix) {
    if (prefix == "/") return path == "/" ? std::string{} : path;
    if (path == prefix) return std::string{};
    if (path.starts_with(prefix) && path[prefix.size()] == '/') return path.substr(prefix.size());
    return std::nullopt;
}

std::string joined(const std::string& root, const std::string& rest) {
    if (rest.empty()) return root;
    return root == "/" ? rest : root + rest;
}

struct Record {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::string> volume;
    std::optional<std::string> volumePath;  // inside the file system, from its root
};

std::expected<Record, BookmarkError> parse(std::span<const std::uint8_t> bytes) {
    json j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::unexpected(error(BookmarkError::Kind::corrupt, {}));
    auto field = [&](const char* name) -> const json* {
        auto it = j.find(name);
        return it == j.end() ? nullptr : &*it;
    };
    const json* version = field("version");
    if (!version || !version->is_number_unsigned())
        return std::unexpected(error(BookmarkError::Kind::corrupt, {}));
    if (version->get<std::uint64_t>() != std::uint64_t(Bookmark::currentVersion)) {
        auto kind = version->get<std::uint64_t>() > std::uint64_t(Bookmark::currentVersion)
                        ? BookmarkError::Kind::unsupportedVersion
                        : BookmarkError::Kind::corrupt;
        return std::unexpected(error(kind, {}));
    }
    const json* path = field("path");
    const json* device = field("device");
    const json* inode = field("inode");
    const json* volume = field("volume");
    const json* volumePath = field("volumePath");
    if (!path || !path->is_string() || !device || !device->is_number_unsigned() || !inode ||
        !inode->is_number_unsigned() || (volume && !volume->is_string() && !volume->is_null()) ||
        (volumePath && !volumePath->is_string() && !volumePath->is_null()))
        return std::unexpected(error(BookmarkError::Kind::corrupt, {}));
    Record r;
    r.path = *pathjson::get(j, "path");
    if (!r.path.starts_with('/')) return std::unexpected(error(BookmarkError::Kind::corrupt, {}));
    r.device = device->get<std::uint64_t>();
    r.inode = inode->get<std::uint64_t>();
    if (volume && volume->is_string() && !volume->get<std::string>().empty())
        r.volume = volume->get<std::string>();
    if (auto inside = pathjson::get(j, "volumePath"); inside && inside->starts_with('/'))
        r.volumePath = std::move(*inside);
    return r;
}

}  // namespace

std::string BookmarkError::description() const {
    switch (kind) {
        case Kind::notAFileURL:
            return fmt::format("cannot make a bookmark of \"{}\": not a file URL", path);
        case Kind::fileNotFound:
            return fmt::format("the file \"{}\" could not be found", path);
        case Kind::fileNotAccessible:
            return fmt::format("cannot read \"{}\": {}", path, std::strerror(code));
        case Kind::corrupt:
            return "the bookmark data is damaged";
        case Kind::unsupportedVersion:
            return "the bookmark was made by a newer version of the program";
    }
    return "bookmark error";
}

namespace Bookmark {

std::expected<Data, BookmarkError> create(const URL& url) {
    if (!url.isFileURL())
        return std::unexpected(error(BookmarkError::Kind::notAFileURL, url.absoluteString()));
    const std::string path = url.path();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        int code = errno;
        auto kind = code == ENOENT || code == ENOTDIR ? BookmarkError::Kind::fileNotFound
                                                      : BookmarkError::Kind::fileNotAccessible;
        return std::unexpected(error(kind, path, code));
    }
    json j = {{"version", currentVersion},
              {"device", std::uint64_t(st.st_dev)},
              {"inode", std::uint64_t(st.st_ino)},
              {"volume", nullptr},
              {"volumePath", nullptr}};
    pathjson::put(j, "path", path);
    // The volume part is worked out on the real path, since the mount table
    // names real paths.
    if (auto real = realPath(path)) {
        auto& volumes = Volumes::shared();
        if (auto mount = volumes.mountContaining(*real)) {
            if (auto rest = below(*real, mount->mountPoint)) {
                j["volume"] = volumes.identity(*mount);
                pathjson::put(j, "volumePath", joined(mount->root, *rest));
            }
        }
    }
    const std::string text = pathjson::dump(j);
    return Data(text.begin(), text.end());
}

std::expected<ResolvedBookmark, BookmarkError> resolve(std::span<const std::uint8_t> bytes) {
    std::expected<Record, BookmarkError> parsed = std::unexpected(BookmarkError{});
    try {
        parsed = parse(bytes);
    } catch (const json::exception&) {
        return std::unexpected(error(BookmarkError::Kind::corrupt, {}));
    }
    if (!parsed) return std::unexpected(parsed.error());
    const Record& r = *parsed;

    struct stat st;
    if (::stat(r.path.c_str(), &st) == 0 && std::uint64_t(st.st_dev) == r.device &&
        std::uint64_t(st.st_ino) == r.inode)
        return ResolvedBookmark{URL::fileURL(r.path, S_ISDIR(st.st_mode)), false};

    if (r.volume && r.volumePath) {
        std::optional<ResolvedBookmark> found;
        for (auto& mount : Volumes::shared().mountsWithIdentity(*r.volume)) {
            // A mount may show only a folder of the file system (a bind mount).
            auto rest = below(*r.volumePath, mount.root);
            if (!rest) continue;
            std::string candidate = joined(mount.mountPoint, *rest);
            if (::stat(candidate.c_str(), &st) != 0) continue;
            ResolvedBookmark hit{URL::fileURL(candidate, S_ISDIR(st.st_mode)), true};
            if (candidate == r.path) return hit;  // the same place is the best answer
            if (!found) found = hit;
        }
        if (found) return *found;
    }
    return std::unexpected(error(BookmarkError::Kind::fileNotFound, r.path, ENOENT));
}

bool startAccessing(const URL&) {
    return true;
}

void stopAccessing(const URL&) {}

}  // namespace Bookmark

}  // namespace platform
