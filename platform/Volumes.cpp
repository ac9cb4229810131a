/*
 * Tells which mounted file system a path lies on and how to recognise that volume again. The mount
 * table's text comes from source_ and is parsed line by line into Mount values; mountContaining()
 * picks the mount for a path, and volumeRoot(), volumeUUID() and volumeIdentity() build on that
 * choice. Paths are compared as text, so both sides go through normalizedPath() first. A UUID is
 * found by searching the UUID folder for an entry that leads to the mount's device.
 */
#include "platform/Volumes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

// Must be read straight after the failed call, before another call can change errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string decodeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three octal digits must follow; otherwise the backslash is kept as it is. "\040" gives
        // (0 << 6) | (4 << 3) | 0 = 32, a space.
        if (s[i] == '\\' && i + 3 < s.size() && isOctal(s[i + 1]) && isOctal(s[i + 2]) &&
            isOctal(s[i + 3])) {
            out.push_back(
                char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The fields are views into `line`, and a run of spaces counts as one separator.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

template <class T>
bool parseNumber(std::string_view s, T& value) {
    // from_chars() takes no leading blank or plus sign, and the whole text must be used up: "8"
    // passes, "8x" and "" do not.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && p == s.data() + s.size();
}

bool parseDevice(std::string_view s, std::uint32_t& major, std::uint32_t& minor) {
    auto colon = s.find(':');
    return colon != std::string_view::npos && parseNumber(s.substr(0, colon), major) &&
           parseNumber(s.substr(colon + 1), minor);
}

std::optional<Mount> parseLine(std::string_view line) {
    auto f = splitFields(line);
    // id parent major:minor root mount-point options [optional…] - type source super-options
    if (f.size() < 9) return std::nullopt;
    // The optional fields vary in number, so the "-" is searched for from the seventh field on. In
    // "29 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" dash is 7, the type f[8] and the source f[9].
    // Without a "-" dash ends at f.size() and the line is refused.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) return std::nullopt;
    Mount m;
    unsigned long id = 0;
    // Both ids are checked for being numbers, but neither is kept.
    if (!parseNumber(f[0], id) || !parseNumber(f[1], id)) return std::nullopt;
    if (!parseDevice(f[2], m.major, m.minor)) return std::nullopt;
    m.root = decodeOctal(f[3]);
    // Decoded first and stored normalised, since isAtOrBelow() compares plain text.
    m.mountPoint = Volumes::normalizedPath(decodeOctal(f[4]));
    if (m.mountPoint.empty()) return std::nullopt;
    m.fsType = decodeOctal(f[dash + 1]);
    m.source = decodeOctal(f[dash + 2]);
    return m;
}

// True when `path` is `root` or lies below it (both normalised).
bool isAtOrBelow(std::string_view path, std::string_view root) {
    // The root needs its own case, as it already ends in a slash. Otherwise the character after
    // the prefix decides: "/media/ann/Card2" starts with "/media/ann/Card" but goes on with "2",
    // so it is not below it.
    if (root == "/") return true;
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

// The target of a symbolic link, made absolute against the link's folder.
std::optional<std::string> linkTarget(const std::string& link, const std::string& folder) {
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink() adds no terminator and cuts a long target without an error, so a full buffer
    // counts as a failure.
    if (n <= 0 || std::size_t(n) >= sizeof buffer) return std::nullopt;
    std::string target(buffer, std::size_t(n));
    // "../../sdb1" in /dev/disk/by-uuid becomes "/dev/disk/by-uuid/../../sdb1" and, normalised,
    // "/dev/sdb1".
    if (!target.starts_with('/')) target = folder + "/" + target;
    return Volumes::normalizedPath(target);
}

// Whether the entry of the UUID folder names the mount's device: by its link
// target (the usual "../../sdb1") or by the device number of the node.
bool namesDevice(const std::string& entry, const std::string& folder, const Mount& m) {
    if (auto target = linkTarget(entry, folder);
        target && m.source.starts_with('/') && *target == Volumes::normalizedPath(m.source))
        return true;
    // stat() follows the link, so this also matches when the table names the device differently
    // from the link target, as with /dev/mapper names. st_rdev is the device the node stands for,
    // not the one it is stored on.
    struct stat st;
    return ::stat(entry.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
           std::uint64_t(st.st_rdev) == m.deviceNumber();
}

}  // namespace

std::string Mount::device() const {
    return std::to_string(major) + ":" + std::to_string(minor);
}

std::uint64_t Mount::deviceNumber() const {
    return makedev(major, minor);
}

Volumes::MountInfoSource Volumes::fileSource(std::string path) {
    return [path = std::move(path)]() -> std::expected<std::string, std::error_code> {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(lastError());
        std::string text;
        char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved before close(), which can change errno.
                auto ec = lastError();
                ::close(fd);
                return std::unexpected(ec);
            }
            if (n == 0) break;
            text.append(buffer, std::size_t(n));
        }
        ::close(fd);
        return text;
    };
}

Volumes::Volumes(MountInfoSource source, std::string uuidFolder)
    : source_(std::move(source)), uuidFolder_(std::move(uuidFolder)) {}

std::vector<Mount> Volumes::parseMountInfo(std::string_view text) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto m = parseLine(line)) mounts.push_back(std::move(*m));
    }
    return mounts;
}

std::vector<Mount> Volumes::mounts() const {
    if (!source_) return {};
    auto text = source_();
    if (!text) return {};
    return parseMountInfo(*text);
}

std::optional<Mount> Volumes::mountContaining(std::string_view path) const {
    auto p = normalizedPath(path);
    if (p.empty()) return std::nullopt;
    std::optional<Mount> best;
    // For "/media/ann/Card/DCIM" both "/" and "/media/ann/Card" match, and the longer one wins.
    for (auto& m : mounts()) {
        if (!isAtOrBelow(p, m.mountPoint)) continue;
        // Longer mount points are nearer; at the same point a later line is on top.
        if (!best || m.mountPoint.size() >= best->mountPoint.size()) best = m;
    }
    return best;
}

std::optional<std::string> Volumes::volumeRoot(std::string_view path) const {
    if (auto m = mountContaining(path)) return m->mountPoint;
    return std::nullopt;
}

bool Volumes::isVolumeRoot(std::string_view path) const {
    auto root = volumeRoot(path);
    return root && *root == normalizedPath(path);
}

bool Volumes::isMounted(std::string_view root) const {
    auto p = normalizedPath(root);
    struct stat st;
    // A mount point that cannot be reached counts as unmounted even while the table lists it.
    // stat() follows links but the table comparison does not, so a link to a mounted folder gives
    // false.
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return isVolumeRoot(p);
}

std::optional<std::string> Volumes::externalVolumeRoot(std::string_view path) {
    auto p = normalizedPath(path);
    std::vector<std::string_view> parts;
    // The parts are views into `p`. For "/" the loop leaves one empty part and for a relative path
    // none, and neither meets a rule below.
    std::string_view rest(p);
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        auto end = rest.find('/');
        parts.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    auto join = [&](std::size_t count) {
        std::string root;
        for (std::size_t i = 0; i < count; ++i) root.append("/").append(parts[i]);
        return root;
    };
    // The count guards the indexing and refuses a path that stops too early: "/media/ann" has two
    // parts and gives none, while "/run/media/ann/Card/x" has five and join(4) gives
    // "/run/media/ann/Card".
    if (parts.size() >= 2 && (parts[0] == "Volumes" || parts[0] == "mnt")) return join(2);
    if (parts.size() >= 3 && parts[0] == "media") return join(3);
    if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media") return join(4);
    return std::nullopt;
}

std::optional<std::string> Volumes::uuidOf(const Mount& m) const {
    // Anonymous devices (major 0: tmpfs, proc, overlay …) have no UUID.
    if (m.major == 0) return std::nullopt;
    DIR* dir = ::opendir(uuidFolder_.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (namesDevice(uuidFolder_ + "/" + name, uuidFolder_, m)) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<std::string> Volumes::volumeUUID(std::string_view path) const {
    if (auto m = mountContaining(path)) return uuidOf(*m);
    return std::nullopt;
}

std::string Volumes::identity(const Mount& mount) const {
    // Without a UUID entry, a mount on device 8:17 is known as "8:17".
    if (auto uuid = uuidOf(mount)) return *uuid;
    return mount.device();
}

std::optional<std::string> Volumes::volumeIdentity(std::string_view path) const {
    if (auto m = mountContaining(path)) return identity(*m);
    return std::nullopt;
}

std::vector<Mount> Volumes::mountsWithIdentity(std::string_view wanted) const {
    std::vector<Mount> found;
    if (wanted.empty()) return found;
    // One device mounted at two places appears twice. identity() searches the UUID folder anew for
    // each mount.
    for (auto& m : mounts())
        if (identity(m) == wanted) found.push_back(m);
    return found;
}

std::string Volumes::normalizedPath(std::string_view path) {
    if (!path.starts_with('/')) return {};
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto start = path.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        path.remove_prefix(start);
        auto end = path.find('/');
        auto part = path.substr(0, end);
        path = end == std::string_view::npos ? std::string_view{} : path.substr(end);
        if (part == ".") continue;
        if (part == "..") {
            // ".." at the root stays at the root, so "/../mnt" becomes "/mnt".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return "/";
    std::string out;
    for (auto part : parts) out.append("/").append(part);
    return out;
}

Volumes& Volumes::shared() {
    return SharedInstance<Volumes>::get();
}

}  // namespace platform
