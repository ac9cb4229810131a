// Browses the photo library the user's own devices publish in the private
// cloud database without their files: folders and photos read zone by zone
// from change tokens, kept in memory and in a snapshot below the cache
// folder, listed as libraries with folder trees, and on demand a photo's
// preview, proxy, XMP packet or (through a request its owner answers) its
// original. The state (maps, tokens, user, loaded) is guarded by one mutex
// held only for map work, never across a cloud call or a file copy; snapshot
// writes are serialised by a second one. Callers are any thread but the main
// one; cloud calls block, waits read the container's clock and honour the
// caller's stop token.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library-kit/BTOriginalRecords.hpp"
#include "library-kit/remote/BTLibraryListing.hpp"
#include "library-kit/remote/BTRemoteLibraryValues.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace librarykit {

class BTLibraryBrowser {
public:
    using Folder = BTRemoteFolder;
    using Photo = BTRemotePhoto;
    using Library = BTRemoteLibrary;
    using TreeNode = BTRemoteTreeNode;
    using Proxy = BTRemoteProxy;
    using OriginalStatus = BTOriginalStatus;
    using BrowserError = BTRemoteBrowserError;
    using Stop = platform::cloud::Stop;

    static constexpr std::string_view containerIdentifier =
        platform::Entitlements::programContainer;
    // What a refresh asks of folder and asset records: never their previews,
    // sidecars, masks or search fields.
    static constexpr std::array<std::string_view, 23> changeFetchKeys = {
        "displayName",  "displayPath",   "macPath",      "rootName",       "deviceID",
        "deviceName",   "photoCount",    "totalBytes",   "folderRef",      "fileName",
        "relativePath", "macRootPath",   "byteSize",     "fileModifiedAt", "contentFingerprint",
        "pixelWidth",   "pixelHeight",   "captureDate",  "rating",         "label",
        "hasProxy",     "xmpModifiedAt", "schemaVersion"};
    // The preview tiers by long edge, with their record keys.
    static constexpr std::array<std::pair<int, std::string_view>, 4> previewTiers = {
        {{256, "thumb256"}, {512, "thumb"}, {1024, "thumb1024"}, {2048, "thumb2048"}}};
    // Bounds on the polls of a wait for an original: at least a second apart,
    // and at most a century, the longest sleep the clocks can hold.
    static constexpr double minimumPollInterval = 1;
    static constexpr double maximumPollInterval = 100 * 365.25 * 86'400;

    // Touches neither the network nor the disk.
    BTLibraryBrowser(std::shared_ptr<platform::cloud::Container> container,
                     platform::UUID requesterDeviceID, std::string requesterName,
                     std::filesystem::path cacheDirectory);

    // Brings the state up to date zone by zone and saves the snapshot once at
    // the end; `progress` hears the running count of records applied. Answers
    // the numbers of folders and photos.
    BTRemoteResult<std::pair<std::size_t, std::size_t>> refresh(
        const std::function<void(std::size_t)>& progress = {}, Stop stop = {});

    std::vector<Library> libraries(const std::set<std::string>& excludingDeviceIDs = {});
    std::vector<Photo> photos(const platform::UUID& folderID);
    std::optional<Folder> folder(const platform::UUID& id);
    std::optional<Photo> photo(const platform::UUID& id);

    // One fetched record or deletion; what does not read is ignored.
    void applyChangedRecord(const platform::cloud::Record& record);
    void applyDeletedRecord(const platform::cloud::RecordID& recordID);
    // Forgets every folder, photo and token and removes the preview and proxy
    // caches; originals and the snapshot file stay.
    void resetForNewUser();

    // The order in which preview tiers are tried for a wanted long edge.
    static std::array<int, 4> tierOrder(int wantedEdge);
    // The preview file and the tier it holds, from the cache before the network.
    BTRemoteResult<std::pair<std::filesystem::path, int>> preview(const platform::UUID& photoID,
                                                                  int edge, Stop stop = {});
    BTRemoteResult<Proxy> proxy(const platform::UUID& photoID, Stop stop = {});
    // Fetched anew each time; none when the photo has no readable packet.
    BTRemoteResult<std::optional<std::string>> xmpPacket(const platform::UUID& photoID,
                                                         Stop stop = {});

    platform::cloud::RecordID originalRequestRecordID(const Photo& photo) const;
    // Saves a new pending request, replacing whatever this device asked before.
    BTRemoteResult<void> requestOriginal(const platform::UUID& photoID, Stop stop = {});
    // None when there is no readable request (also for unknown items and zones).
    BTRemoteResult<std::optional<BTOriginalRequestRecord>> fetchOriginalRequest(const Photo& photo,
                                                                                Stop stop = {});
    BTRemoteResult<OriginalStatus> originalStatus(const platform::UUID& photoID, Stop stop = {});
    BTRemoteResult<void> downloadOriginal(const Photo& photo,
                                          const std::filesystem::path& destination, Stop stop = {});
    // Polls the request until the owner fulfils it (then downloads the file and
    // deletes the request), denies it or the time-out passes. Seconds.
    BTRemoteResult<std::filesystem::path> waitForOriginal(const platform::UUID& photoID,
                                                          double pollInterval, double timeout,
                                                          Stop stop = {});
    // Deletes this device's request; never fails.
    void withdrawOriginalRequest(const platform::UUID& photoID, Stop stop = {});

    // The cache files of a photo (no file access).
    std::filesystem::path previewURL(const Photo& photo, int edge) const;
    std::filesystem::path proxyURL(const Photo& photo) const;
    std::filesystem::path originalURL(const Photo& photo) const;
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    // Reads the snapshot once per browser; later calls do nothing.
    void loadSnapshotIfNeeded();
    // Writes the whole state atomically; failures leave the old file.
    void saveSnapshot();

private:
    // The photo under `id` after the snapshot load, or unknownPhoto.
    BTRemoteResult<Photo> knownPhoto(const platform::UUID& id);
    void purgeZone(const std::string& zoneName);  // with stateMutex_ held
    void deleteOriginalRequest(const Photo& photo, Stop stop);

    std::shared_ptr<platform::cloud::Container> container_;
    platform::cloud::Database& database_;
    const platform::UUID requesterDeviceID_;
    const std::string requesterName_;
    const std::filesystem::path cacheDirectory_;

    std::mutex stateMutex_;  // the six members below
    std::map<platform::UUID, Folder> folders_;
    std::map<platform::UUID, Photo> photos_;
    std::map<std::string, platform::cloud::ServerChangeToken> tokens_;
    std::optional<std::string> userRecordName_;
    bool loaded_ = false;

    std::mutex loadMutex_;  // held while the snapshot is read
    std::mutex saveMutex_;  // serialises snapshot writes
};

}  // namespace librarykit
