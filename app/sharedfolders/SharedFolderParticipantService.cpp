#include "app/sharedfolders/SharedFolderParticipantService.hpp"

#include "app/folders/FolderManager.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"

#include <cstdlib>

namespace quillmarsh {

namespace {

bool isInside(std::string_view path, std::string_view root) {
    return path.starts_with(root) &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Whether the variable `name` still holds what `seen` recorded.
bool unchanged(const char* name, const std::optional<std::string>& seen) {
    const char* value = std::getenv(name);
    return value ? seen && *seen == value : !seen;
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

SharedFolderParticipantService& SharedFolderParticipantService::shared() {
    return platform::SharedInstance<SharedFolderParticipantService>::get();
}

platform::URL SharedFolderParticipantService::sharedFolderURL() {
    return SyncStore::syncFolderURL().deletingLastPathComponent().appendingPathComponent(
        sharedFolderName, true);
}

platform::URL SharedFolderParticipantService::devicesFolderURL() {
    return SyncStore::syncFolderURL().deletingLastPathComponent().appendingPathComponent(
        devicesFolderName, true);
}

// The trees' places follow the data folder, which only the two variables
// move: per URL a prefix check, the places worked out again when they change.
bool SharedFolderParticipantService::isMirroredURL(const platform::URL& url) const {
    const std::string path = url.standardized().path();
    std::lock_guard guard(rootsLock_);
    if (!roots_ || !unchanged("XDG_DATA_HOME", roots_->dataHome) ||
        !unchanged("HOME", roots_->home)) {
        roots_ = MirroredRoots{variable("XDG_DATA_HOME"), variable("HOME"),
                               sharedFolderURL().standardized().path(),
                               devicesFolderURL().standardized().path()};
    }
    return isInside(path, roots_->shared) || isInside(path, roots_->devices);
}

// The catalogue of mirrored folders is empty until the sharing side fills it:
// nothing is announced, nothing is pending and no library is mirrored.
std::vector<SharedFolderParticipantService::PendingMirroredFile>
SharedFolderParticipantService::pendingFiles(const platform::URL&) const {
    return {};
}

void SharedFolderParticipantService::folderOpening(const platform::URL&) {}

std::vector<SharedFolderParticipantService::ZelkoLibrary>
SharedFolderParticipantService::zelkoLibraries() const {
    return {};
}

std::vector<std::optional<platform::URL>> SharedFolderParticipantService::mirroredFileURLs(
    const std::vector<platform::UUID>& assetIDs) const {
    return std::vector<std::optional<platform::URL>>(assetIDs.size());
}

void SharedFolderParticipantService::didMoveLocalTree(const platform::URL& from,
                                                      const platform::URL& to) {
    platform::DispatchQueue::main().async(
        [from, to] { FolderManager::shared().followMovedFolder(from, to); });
}

void SharedFolderParticipantService::start() {}

void SharedFolderParticipantService::acceptedInvitation(
    const std::string& zoneID, const std::optional<std::string>& ownerName) {
    const bool named = ownerName && !ownerName->empty();
    {
        std::lock_guard guard(zonesLock_);
        if (named) ownerNamesByZone_[zoneID] = *ownerName;
        registeredZones_.insert(zoneID);
    }
    if (named) BufferedLogger::log("🤝 Condivise: " + zoneID + " e' condivisa da " + *ownerName);
}

std::set<std::string> SharedFolderParticipantService::registeredZones() const {
    std::lock_guard guard(zonesLock_);
    return registeredZones_;
}

std::optional<std::string> SharedFolderParticipantService::ownerName(
    const std::string& zoneID) const {
    std::lock_guard guard(zonesLock_);
    auto it = ownerNamesByZone_.find(zoneID);
    if (it == ownerNamesByZone_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmarsh
