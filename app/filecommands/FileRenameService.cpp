#include "app/filecommands/FileRenameService.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::URL;

FileRenameError error(FileRenameError::Kind kind, std::string name = {}, std::string extra = {}) {
    FileRenameError e;
    e.kind = kind;
    if (kind == FileRenameError::Kind::invalidName) {
        e.characters = std::move(name);
    } else {
        e.name = std::move(name);
        e.underlying = std::move(extra);
    }
    return e;
}

struct Identity {
    dev_t device;
    ino_t inode;
};

std::optional<Identity> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

bool sameFile(const std::optional<Identity>& a, const std::optional<Identity>& b) {
    return a && b && a->device == b->device && a->inode == b->inode;
}

// Moves without ever replacing another file. The one exception is the same
// file under a name that differs in letter case on a volume that ignores case.
std::optional<FileRenameError> moveNoReplace(const URL& from, const URL& to) {
    const std::string source = from.path();
    const std::string target = to.path();
    const int code = sameFile(identityOf(source), identityOf(target))
                         ? (::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno)
                         : platform::FileSystem::renameNoReplace(source, target);
    if (code == 0) return std::nullopt;
    if (code == EEXIST)
        return error(FileRenameError::Kind::destinationExists, to.lastPathComponent());
    if (code == ENOENT && !identityOf(source))
        return error(FileRenameError::Kind::sourceMissing, from.lastPathComponent());
    return error(FileRenameError::Kind::moveFailed, from.lastPathComponent(), std::strerror(code));
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> linkDestination(const std::string& path) {
    char value[4096];
    const ssize_t size = ::readlink(path.c_str(), value, sizeof value);
    if (size < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(size));
}

std::string stemOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string FileRenameError::description() const {
    using platform::L10n;
    switch (kind) {
        case Kind::invalidName:
            return L10n::format(
                L10n::text("rename.error.invalidCharacters", "A file name cannot contain %@."),
                characters);
        case Kind::destinationExists:
            return L10n::format(
                L10n::text("rename.error.exists", "“%@” already exists in this folder."), name);
        case Kind::sourceMissing:
            return L10n::format(L10n::text("rename.error.missing", "“%@” is no longer there."),
                                name);
        case Kind::moveFailed:
            return L10n::format(L10n::text("rename.error.failed", "“%@” could not be renamed: %@"),
                                name, underlying);
        case Kind::emptyName:
            return L10n::text("rename.error.empty", "The name cannot be empty.");
        case Kind::tooLong:
            return L10n::text("rename.error.tooLong", "The name is too long.");
        case Kind::unchanged:
            return L10n::text("rename.error.unchanged", "The name has not changed.");
    }
    return {};
}

FileRenameService::FileRenameService(FileRenameServices services)
    : services_(std::move(services)) {}

FileRenameService& FileRenameService::shared() {
    return platform::SharedInstance<FileRenameService>::get();
}

std::shared_ptr<FileRenameService> FileRenameService::makeSharedInstance() {
    FileRenameServices services;
    services.stopMonitoring = [](const URL& url) { FileMonitor::shared().stopMonitoring(url); };
    services.startMonitoringXMPSidecar = [](const URL& url) {
        MultiResolutionCache::shared().startMonitoringXMPSidecar(url);
    };
    services.rekeyCache = [](const URL& from, const URL& to) {
        MultiResolutionCache::shared().rekeyCache(from, to);
    };
    services.carryOverEditHistory = [](const URL& from, const URL& to) {
        cameraraw::RawEditHistory::carryOver(from, to);
    };
    return std::make_shared<FileRenameService>(std::move(services));
}

std::string FileRenameService::fileNameCharacter(char32_t scalar) {
    if (scalar < 0x80 &&
        illegalCharacters.find(static_cast<char>(scalar)) != std::string_view::npos)
        return "-";
    std::string out;
    platform::Text::appendUTF8(out, scalar);
    return out;
}

FileRenameResult<URL> FileRenameService::validatedDestination(const URL& photo,
                                                              std::string_view typedName) {
    using Kind = FileRenameError::Kind;
    std::string name = trimmed(typedName);
    if (name.empty()) return std::unexpected(error(Kind::emptyName));
    if (name.find('\0') != std::string::npos)
        return std::unexpected(error(Kind::invalidName, "NUL"));
    if (name.find_first_of(illegalCharacters) != std::string::npos)
        return std::unexpected(error(Kind::invalidName, "/ :"));
    if (name.front() == '.') return std::unexpected(error(Kind::invalidName, "."));
    if (const std::string ext = photo.pathExtension(); !ext.empty()) name += "." + ext;
    if (name.size() > maximumNameBytes) return std::unexpected(error(Kind::tooLong));
    if (name == photo.lastPathComponent()) return std::unexpected(error(Kind::unchanged));
    return photo.deletingLastPathComponent().appendingPathComponent(name);
}

std::vector<FileRenameService::CompanionSidecar> FileRenameService::companions(const URL& photo) {
    std::vector<CompanionSidecar> found;
    auto listed = platform::FileSystem::listDirectory(photo.deletingLastPathComponent().path());
    if (!listed) return found;
    const std::string base = XMPWriter::sidecarBaseName(photo);
    const std::string maskName = stemOf(photo.lastPathComponent()) + ".mask.png";
    for (const auto& entry : *listed) {
        const URL url = URL::fileURL(entry.path.string());
        const std::string lower = lowercased(entry.name);
        if (endsWith(lower, ".mask.png")) {
            if (entry.name == maskName) found.push_back({url, {}, true});
            continue;
        }
        if (!platform::FileFacts::isSidecar(url)) continue;
        const std::string stem = stemOf(entry.name);
        if (stem == base) {
            found.push_back({url, {}, false});
        } else if (stem.size() > base.size() + 1 && stem.starts_with(base)) {
            const std::string rest = stem.substr(base.size());
            if (rest.front() == '(' && rest.back() == ')') found.push_back({url, rest, false});
        }
    }
    return found;
}

std::vector<URL> FileRenameService::aliases(const URL& photo) {
    std::vector<URL> found;
    auto listed = platform::FileSystem::listDirectory(photo.deletingLastPathComponent().path());
    if (!listed) return found;
    const std::string name = photo.lastPathComponent();
    for (const auto& entry : *listed) {
        if (entry.name == name) continue;
        const std::string path = entry.path.string();
        const bool points =
            cameraraw::aliasOriginalPath(path) == name ||
            (entry.type == platform::FileType::symlink && linkDestination(path) == name);
        if (points) found.push_back(URL::fileURL(path));
    }
    return found;
}

FileRenameResult<URL> FileRenameService::rename(const URL& photo, std::string_view typedName) {
    using Kind = FileRenameError::Kind;
    auto destination = validatedDestination(photo, typedName);
    if (!destination) return destination;
    const URL& to = *destination;
    const auto source = identityOf(photo.path());
    if (!source) return std::unexpected(error(Kind::sourceMissing, photo.lastPathComponent()));
    if (const auto there = identityOf(to.path()); there && !sameFile(source, there))
        return std::unexpected(error(Kind::destinationExists, to.lastPathComponent()));

    const std::vector<CompanionSidecar> companionList = companions(photo);
    const std::vector<URL> aliasList = aliases(photo);
    if (auto failed = moveNoReplace(photo, to)) return std::unexpected(std::move(*failed));

    std::vector<std::pair<URL, URL>> moved{{photo, to}};
    const auto rollBack = [&moved] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            (void)::rename(it->second.path().c_str(), it->first.path().c_str());
    };
    const std::string newBase = XMPWriter::sidecarBaseName(to);
    for (const CompanionSidecar& companion : companionList) {
        const URL target =
            companion.isMask
                ? to.deletingLastPathComponent().appendingPathComponent(
                      stemOf(to.lastPathComponent()) + ".mask.png")
                : companion.url.deletingLastPathComponent().appendingPathComponent(
                      newBase + companion.decoration + "." + companion.url.pathExtension());
        const auto there = identityOf(target.path());
        if (there && !sameFile(identityOf(companion.url.path()), there)) {
            rollBack();
            return std::unexpected(error(Kind::destinationExists, target.lastPathComponent()));
        }
        if (auto failed = moveNoReplace(companion.url, target)) {
            rollBack();
            if (failed->kind != Kind::destinationExists) {
                failed->kind = Kind::moveFailed;
                failed->name = companion.url.lastPathComponent();
                if (failed->underlying.empty()) failed->underlying = std::strerror(ENOENT);
            }
            return std::unexpected(std::move(*failed));
        }
        moved.emplace_back(companion.url, target);
    }

    cameraraw::aliasMoved(photo.path(), to.path());
    if (services_.rekeyCache) services_.rekeyCache(photo, to);
    if (services_.carryOverEditHistory) services_.carryOverEditHistory(photo, to);
    if (services_.stopMonitoring) {
        services_.stopMonitoring(photo);
        for (const CompanionSidecar& companion : companionList)
            services_.stopMonitoring(companion.url);
    }
    if (services_.startMonitoringXMPSidecar) services_.startMonitoringXMPSidecar(to);
    for (const URL& alias : aliasList) {
        if (!cameraraw::retargetAliasFile(alias, to.lastPathComponent()))
            BufferedLogger::log("⚠️ alias " + alias.lastPathComponent() + " non ri-puntato");
    }
    BufferedLogger::log(fmt::format("🏷️ RENAME: {} → {} (sidecar: {}, alias: {})",
                                    photo.lastPathComponent(), to.lastPathComponent(),
                                    companionList.size(), aliasList.size()));
    auto post = [photo, to] {
        platform::NotificationCenter::defaultCenter().post(
            ImageFileRenamed{.oldURL = photo, .newURL = to});
    };
    if (platform::DispatchQueue::isMainThread()) {
        post();
    } else {
        platform::DispatchQueue::main().async(std::move(post));
    }
    return to;
}

}  // namespace quillmarsh
