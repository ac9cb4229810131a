#include "app/sharedfolders/SharedFolderInstalls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharedfolders/SharedFolderActivity.hpp"
#include "app/sharedfolders/SharedFolderIntake.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTFingerprint.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace quillmarsh {

namespace {

namespace fs = std::filesystem;
using librarykit::BTXMPDocument;

cameraraw::DevelopPayload payloadOf(const std::string& text) {
    XMPParser parser;
    const auto parsed = parser.parse(text);
    return cameraraw::DevelopPayload::fromSettings(parsed ? parsed->cameraRawSettings : std::nullopt);
}

std::string baseName(const std::string& localName) { return fs::path(localName).stem().string(); }

// Creates `name` in `folder` with the text, never replacing a file: the text
// goes to a hidden temporary file first, which is then linked under the
// first free name of name, name-2, name-3 … (link(2) fails on an existing
// name), so a reader never sees half a copy.
platform::FileResult<fs::path> writeExclusively(const fs::path& folder, const std::string& name,
                                                const std::string& text) {
    const fs::path temporary = folder / ("." + name + ".tmp-" + platform::UUID::random().string().substr(0, 6));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return platform::FileError::system(temporary, "open", errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return platform::FileError::system(temporary, "write", error);
        }
        done += std::size_t(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(temporary.c_str());
        return platform::FileError::system(temporary, "fsync", syncError);
    }
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const fs::path target = folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return target;
        }
        if (errno != EEXIST) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return platform::FileError::system(target, "link", error);
        }
    }
    ::unlink(temporary.c_str());
    return platform::FileError::system(folder / name, "link", EEXIST);
}

}  // namespace

SharedFolderInstalls::Ports SharedFolderInstalls::Ports::live() {
    Ports ports;
    ports.invalidateCache = [](const platform::URL& url, bool developChange) {
        MultiResolutionCache::shared().invalidateCache(url, developChange, false, std::nullopt);
    };
    ports.developDiffers = [](const std::string& local, const std::string& owner) {
        return cameraraw::DevelopPayload::differs(payloadOf(local), payloadOf(owner));
    };
    ports.keepInHistory = [](const platform::URL& image, const std::string& localText) {
        cameraraw::RawEditHistory::historyQueue().async(
            [image, payload = payloadOf(localText), now = platform::Date::now()] {
                cameraraw::RawEditHistory::recordHistoryVersion(image, now, payload, std::nullopt,
                                                                std::nullopt);
            });
    };
    ports.carryOverHistory = [](const platform::URL& from, const platform::URL& to) {
        cameraraw::RawEditHistory::carryOver(from, to);
    };
    ports.stopMonitoring = [](const platform::URL& url) { FileMonitor::shared().stopMonitoring(url); };
    ports.rekeyCache = [](const platform::URL& from, const platform::URL& to) {
        MultiResolutionCache::shared().rekeyCache(from, to);
    };
    return ports;
}

SharedFolderInstalls::SharedFolderInstalls(SharedFolderParticipantService& service, Ports ports)
    : service_(service), ports_(std::move(ports)) {}

void SharedFolderInstalls::installReceivedSidecar(const std::string& xml, std::size_t folderIndex,
                                                  const std::string& assetKey,
                                                  const std::optional<std::string>& changeTag) {
    auto& folders = service_.catalog().folders;
    if (folderIndex >= folders.size()) return;
    const auto& entry = folders[folderIndex];
    const auto found = entry.assets.find(assetKey);
    if (found == entry.assets.end() || xml.empty()) return;
    const auto& asset = found->second;
    const std::string digest = BTXMPDocument::digest(xml);
    if (digest == asset.xmpDigest) return;
    const auto assetID = platform::UUID::parse(assetKey);
    if (!assetID) return;
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!image) return;
    const bool firstArrival = asset.xmpDigest.empty();

    XMPSidecarManager fresh;
    const auto local = fresh.sidecarURL(*image);
    const bool isXMP = local && platform::Text::lowercased(fs::path(local->path()).extension().string()) == ".xmp";
    const auto localText = isXMP ? BTXMPDocument::readPacket(fs::path(local->path()))
                                 : platform::FileResult<std::string>(std::unexpected(platform::FileError{}));
    if (!localText) {
        installSidecarText(xml, *assetID, changeTag);
        return;
    }
    if (firstArrival) {
        // Whatever lies there (a leftover copy, edits made before the
        // catalogue was lost) is kept beside the photo before it is replaced.
        if (BTXMPDocument::digest(*localText) != digest) setAsideConflictCopy(*localText, *assetID);
        installSidecarText(xml, *assetID, changeTag);
        return;
    }
    if (BTXMPDocument::digest(*localText) == asset.xmpDigest) {
        installSidecarText(xml, *assetID, changeTag);
        return;
    }
    switch (BTXMPDocument::resolve(*localText, xml)) {
        case BTXMPDocument::Resolution::keepLocal:
            BufferedLogger::log(
                logValue("🤝 Condivise: " + asset.fileName +
                         " — la mia versione e' piu' recente della copia arrivata: tengo la mia"));
            return;
        case BTXMPDocument::Resolution::identical:
            adoptSidecarDigest(*assetID, digest, changeTag);
            return;
        case BTXMPDocument::Resolution::takeRemote:
            setAsideConflictCopy(*localText, *assetID);
            noteSupersededEdit(*localText, xml, *assetID);
            installSidecarText(xml, *assetID, changeTag);
            return;
    }
}

void SharedFolderInstalls::installSidecarText(const std::string& text, const platform::UUID& assetID,
                                              const std::optional<std::string>& changeTag) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return;
    auto& entry = service_.catalog().folders[located->first];
    auto& asset = entry.assets[located->second];
    asset.xmpDigest = BTXMPDocument::digest(text);
    asset.changeTag = changeTag;
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    // A photo or sidecar outside the mirrored trees is never written, and
    // without a line; the entry keeps the digest.
    if (!image) return;
    const auto failed = [&](const std::string& error) {
        BufferedLogger::log(
            logValue("🤝 Condivise: sidecar di " + asset.fileName + " non scritto — " + error));
    };
    if (auto made = platform::FileSystem::createDirectories(
            fs::path(image->deletingLastPathComponent().path()));
        !made) {
        failed(made.error().description());
        return;
    }
    const platform::URL sidecar = XMPWriter::sidecarURL(*image);
    if (!SharedFolderPaths::isPath(sidecar, SharedFolderParticipantService::localURL(entry)))
        return;
    if (auto written = XMPWriter::writeSidecarText(text, sidecar, *image); !written) {
        failed(written.error().description());
        return;
    }
    XMPSidecarManager::forgetMemo(*image);
    if (ports_.invalidateCache) ports_.invalidateCache(*image, true);
}

std::optional<platform::URL> SharedFolderInstalls::setAsideConflictCopy(const std::string& text,
                                                                        const platform::UUID& assetID) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return std::nullopt;
    const auto& entry = service_.catalog().folders[located->first];
    const auto& asset = entry.assets.at(located->second);
    if (!SharedFolderParticipantService::localFileURL(entry, asset.localName)) return std::nullopt;
    std::string stamp = platform::Date::now().iso8601();
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const fs::path folder(SharedFolderParticipantService::localURL(entry).path());
    (void)platform::FileSystem::createDirectories(folder);
    const auto written = writeExclusively(folder, baseName(asset.localName) + ".xmp.conflict-" + stamp, text);
    if (!written) return std::nullopt;
    return platform::URL::fileURL(written->string());
}

void SharedFolderInstalls::noteSupersededEdit(const std::string& localText, const std::string& ownerText,
                                              const platform::UUID& assetID) {
    const auto located = service_.locateAsset(assetID);
    if (!located) return;
    const auto& entry = service_.catalog().folders[located->first];
    const auto& asset = entry.assets.at(located->second);
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!image) return;
    const bool differs = ports_.developDiffers && ports_.developDiffers(localText, ownerText);
    if (differs && ports_.keepInHistory) ports_.keepInHistory(*image, localText);
    SharedFolderActivity::post({platform::UUID::random(), platform::Date::now(),
                                SharedFolderActivity::Kind::superseded, asset.fileName,
                                entry.ownerDisplayName, entry.displayName, *image, differs});
}

void SharedFolderInstalls::adoptSidecarDigest(const platform::UUID& assetID, const std::string& digest,
                                              const std::optional<std::string>& changeTag) {
    service_.work().async([this, assetID, digest, changeTag] {
        const auto located = service_.locateAsset(assetID);
        if (!located) return;
        auto& asset = service_.catalog().folders[located->first].assets[located->second];
        asset.xmpDigest = digest;
        asset.changeTag = changeTag;
        service_.saveCatalog();
    });
}

void SharedFolderInstalls::installSetAsideMask(const platform::UUID& assetID) {
    const fs::path staged(SharedFolderIntake::setAsideURL(assetID, IncomingBytesKind::mask).path());
    if (!platform::FileSystem::exists(staged)) return;
    const auto located = service_.locateAsset(assetID);
    if (!located) return;
    auto& entry = service_.catalog().folders[located->first];
    auto& asset = entry.assets[located->second];
    const auto image = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!image) {
        (void)platform::FileSystem::removeItem(staged);
        return;
    }
    const fs::path folder(SharedFolderParticipantService::localURL(entry).path());
    const fs::path mask = folder / (baseName(asset.localName) + ".mask.png");
    const std::string fingerprint = librarykit::BTFingerprint::fingerprint(staged).value_or("");
    std::error_code error;
    const bool present = fs::exists(fs::symlink_status(mask, error));
    if (!(asset.maskDigest == fingerprint && present)) {
        auto result = platform::FileSystem::createDirectories(folder);
        if (result) {
            (void)platform::FileSystem::removeItem(mask);
            result = platform::FileSystem::moveItem(staged, mask);
        }
        if (result) {
            asset.maskDigest = fingerprint;
            BufferedLogger::log(
                logValue("🤝 Condivise: maschera di " + asset.fileName + " installata"));
        } else {
            BufferedLogger::log(logValue("🤝 Condivise: maschera di " + asset.fileName +
                                         " non installata — " + result.error().description()));
        }
    }
    (void)platform::FileSystem::removeItem(staged);
}

std::optional<platform::URL> SharedFolderInstalls::installOriginal(const platform::UUID& assetID,
                                                                   const platform::URL& from) {
    service_.loadCatalog();
    const auto located = service_.locateAsset(assetID);
    if (!located) return std::nullopt;
    auto& entry = service_.catalog().folders[located->first];
    auto& asset = entry.assets[located->second];
    const auto current = SharedFolderParticipantService::localFileURL(entry, asset.localName);
    if (!current) return std::nullopt;
    std::error_code error;
    const bool currentExists = fs::exists(fs::symlink_status(fs::path(current->path()), error));
    if (asset.localSource == std::optional<std::string>("original") && currentExists) return current;

    std::string newName = baseName(asset.localName);
    // The original takes the owner's extension as written; an owner's name
    // without one (or ending in a bare dot) gives the base alone.
    std::string extension = fs::path(asset.fileName).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::replace_if(
        extension.begin(), extension.end(), [](char c) { return c == '/' || c == '\0'; }, '-');
    if (!extension.empty()) newName += "." + extension;
    const auto target = SharedFolderParticipantService::localFileURL(entry, newName);
    if (!target) return std::nullopt;
    if (auto installed = suitesynccore::AtomicInstall::install(fs::path(from.path()), fs::path(target->path()));
        !installed) {
        BufferedLogger::log(logValue("📥 originale: " + asset.fileName + " non installato in “" +
                                     entry.displayName + "” — " + installed.error().description()));
        return std::nullopt;
    }
    const bool renamed = platform::Text::lowercased(SharedFolderPaths::standardizedPath(*target)) !=
                         platform::Text::lowercased(SharedFolderPaths::standardizedPath(*current));
    const std::string oldName = current->lastPathComponent();
    if (renamed) {
        (void)platform::FileSystem::removeItem(fs::path(current->path()));
        if (ports_.carryOverHistory) ports_.carryOverHistory(*current, *target);
        if (ports_.stopMonitoring) ports_.stopMonitoring(*current);
        if (ports_.invalidateCache) ports_.invalidateCache(*current, false);
    }
    asset.localName = newName;
    asset.localSource = "original";
    asset.proxyDownloaded = true;
    if (ports_.invalidateCache) ports_.invalidateCache(*target, true);
    const std::string fileName = asset.fileName, displayName = entry.displayName;
    service_.saveCatalog();
    SharedFolderParticipantService::postChange();
    std::string line = "📥 originale: " + fileName + " al posto dell'anteprima in “" + displayName + "”";
    if (oldName != newName) line += " (" + oldName + " → " + newName + ")";
    BufferedLogger::log(logValue(std::move(line)));
    return target;
}

}  // namespace quillmarsh
