// The edit history of images: up to 20 saved versions of an image's develop
// payload, each a JSON file (with an optional PNG thumbnail) in one folder
// per image under applicationSupport()/"EditHistory", named by the image's
// asset identifier or by a 64-bit hash of its path. Process-wide state only;
// recording runs on historyQueue(), listing on the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"
#include "library-kit/BTHistoryVersion.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace cameraraw {

class RawEditHistory {
public:
    RawEditHistory() = delete;

    static constexpr std::size_t maximumVersions = 20;

    // One version file: {"origin"?, "payload", "savedAt"}.
    struct StoredVersion {
        platform::Date savedAt;  // whole seconds
        DevelopPayload payload;
        std::optional<std::string> origin;  // none: recorded on this device

        nlohmann::json toJSON() const;
        // An error for a missing or malformed "savedAt" or "payload", or a
        // "savedAt" outside the years 0000-9999 in UTC.
        static std::expected<StoredVersion, std::string> fromJSON(const nlohmann::json& json);
    };
    struct Version {
        platform::Date savedAt;
        DevelopPayload payload;
        std::optional<std::string> origin;
        platform::URL url;
        std::optional<platform::URL> thumbnailURL;
    };

    static StoredVersion storedVersion(const Version& version) {
        return {version.savedAt, version.payload, version.origin};
    }

    using AssetIDProvider = std::function<std::optional<platform::UUID>(const platform::URL&)>;
    // Answers the asset identifier of an image; readAssetIDFromSidecar until
    // the library sync installs its own.
    static void setAssetIDProvider(AssetIDProvider provider);
    static bool hasAssetIDProvider();
    // Called with the asset identifier after a version is recorded for it.
    static void setOnHistoryChanged(std::function<void(const platform::UUID&)> hook);
    static bool hasOnHistoryChanged();
    // Renders a developed preview of the image with a payload at a long edge
    // in pixels, as PNG bytes; installed at launch by the image cache.
    using ThumbnailRenderer = std::function<std::optional<platform::Data>(
        const platform::URL&, const DevelopPayload&, int longEdge)>;
    static void setThumbnailRenderer(ThumbnailRenderer renderer);
    static bool hasThumbnailRenderer();

    // Memoised by standardised path; only found identifiers are remembered.
    static std::optional<platform::UUID> assetID(const platform::URL& imageURL);

    static platform::DispatchQueue historyQueue();

    // Writes one version into the image's folder, prunes it to 20 and logs;
    // failures are logged. On the history queue.
    static void recordHistoryVersion(const platform::URL& imageURL, platform::Date savedAt,
                                     const DevelopPayload& payload,
                                     std::optional<std::string> origin,
                                     std::optional<platform::Data> thumbnailPNG);
    // The image's versions, newest first; moves a path-keyed history into the
    // asset-keyed folder first. Never creates a folder.
    static std::vector<Version> versions(const platform::URL& imageURL);
    // The versions of the asset-keyed folder, newest first.
    static std::vector<StoredVersion> storedHistoryVersions(const platform::UUID& assetID);

    // The asset's stored versions as the library sync carries them, newest first.
    static std::vector<librarykit::BTHistoryVersion> versionsForSync(const platform::UUID& assetID);
    // Writes the received versions not stored yet (by identity key) into the
    // asset's folder, prunes it and tells the history-changed hook; whether
    // any was written. Payloads that do not decode are dropped.
    static bool mergeReceived(const std::vector<librarykit::BTHistoryVersion>& received,
                              const platform::UUID& assetID);

    // Reverts the image to the version on the history queue: the current
    // state is kept as a version first unless one equals it already.
    static void scheduleRevert(StoredVersion version, platform::URL imageURL,
                               std::optional<platform::Data> currentPicturePNG);
    static void revertToHistoryVersion(const platform::URL& imageURL,
                                       std::optional<platform::Data> currentPicturePNG,
                                       const StoredVersion& version);

    // After an image got a new name or place: a path-keyed history follows it.
    static void carryOver(const platform::URL& oldURL, const platform::URL& newURL);
    // Queues the rendering of the missing thumbnails of the image's versions;
    // one refresh per image at a time.
    static void scheduleThumbnailRefresh(const platform::URL& imageURL);

    // Waits for the versions being written, then forgets the memo and hooks.
    static void resetForTesting();
};

std::filesystem::path editHistoryRoot();
// "%016llx" of the path hash of the image's standardised path.
std::filesystem::path historyFolderForPath(const platform::URL& imageURL);
// The identifier's upper-case canonical text.
std::filesystem::path historyFolderForAsset(const platform::UUID& assetID);
// The folder under the image's current key (re-keying a path-keyed one).
std::filesystem::path historyFolderForImage(const platform::URL& imageURL);
// FNV-1a over the bytes from 0x14650fb0739d0383.
std::uint64_t historyPathHash(std::string_view path);
// The trimmed "bt:AssetID" of the image's sidecar as a UUID.
std::optional<platform::UUID> readAssetIDFromSidecar(const platform::URL& imageURL);
// Moves a history to another key once per run; a name in both keeps the
// destination's file.
void rekeyHistoryFolder(const std::filesystem::path& source,
                        const std::filesystem::path& destination);
// The first free "%016llx" name from the save time in ms (+0 ... 63), else
// a UUID name.
std::filesystem::path nextHistoryVersionURL(const std::filesystem::path& folder,
                                            platform::Date savedAt);
// Keeps the 20 versions whose names sort last.
void pruneHistoryFolder(const std::filesystem::path& folder);

}  // namespace cameraraw
