/*
 * Decides what is worth keeping when a participant's sidecar meets the owner's. otherPerson tells
 * whether the edit is someone else's and under which name; then appliedEdit saves the owner's
 * develop settings, or setAsideEdit the participant's. Both compare settings as payloads parsed
 * from the packets, add a version to the history only when no equal one is there, and end by
 * logging one event. Outside services are reached through ports_, and most ports are tested before
 * use because they may be unset.
 */
#include "app/sync/ParticipantEdits.hpp"

#include <algorithm>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/xmp/XMPParser.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/Clock.hpp"
#include "platform/ImageDestination.hpp"

namespace quillmarsh {

using cameraraw::DevelopPayload;

// Fills the history and cache ports only; ownRecordName, resolveOwnRecordName, displayName and
// recordActivity stay empty for the caller to set.
ParticipantEdits::Ports ParticipantEdits::Ports::program() {
    Ports ports;
    ports.versions = [](const platform::URL& imageURL) {
        std::vector<HistoryVersion> out;
        for (auto& version : cameraraw::RawEditHistory::versions(imageURL))
            out.push_back({std::move(version.payload), std::move(version.origin)});
        return out;
    };
    ports.recordVersion = [](const platform::URL& imageURL, platform::Date date,
                             const DevelopPayload& payload, std::optional<std::string> origin,
                             std::optional<platform::Data> thumbnailPNG) {
        // The arguments are captured by value because the block runs after this call has returned.
        // A version is therefore queued, not yet written, when recordVersion comes back.
        cameraraw::RawEditHistory::historyQueue().async([imageURL, date, payload,
                                                         origin = std::move(origin),
                                                         thumbnailPNG = std::move(thumbnailPNG)] {
            cameraraw::RawEditHistory::recordHistoryVersion(imageURL, date, payload, origin,
                                                            thumbnailPNG);
        });
    };
    ports.cachedThumbnail = [](const platform::URL& imageURL) -> std::optional<platform::Data> {
        const auto image = MultiResolutionCache::shared().cachedImage(imageURL, CacheLevel::tiny);
        if (!image || image->isEmpty()) return std::nullopt;
        platform::ImageThumbnail picture{image->width, image->height, *image->pixels};
        auto png = platform::ImageDestination::encodePNG(picture);
        if (!png) return std::nullopt;
        return std::move(*png);
    };
    return ports;
}

ParticipantEdits::ParticipantEdits(Ports ports) : ports_(std::move(ports)) {}

// The zone is tested first, so records of other zones never touch the people ports. While the own
// record name is unresolved, its resolution is requested and the answer falls through to
// displayName; a later call can then recognise the user's own edits. With no `modifiedBy`, or
// without a displayName port, the result is "Someone".
std::optional<std::string> ParticipantEdits::otherPerson(
    const std::string& zoneName, const std::optional<std::string>& modifiedBy) const {
    if (!librarykit::BTSchema::isSharedFolderZoneName(zoneName)) return std::nullopt;
    if (modifiedBy && !modifiedBy->empty()) {
        const auto own = ports_.ownRecordName ? ports_.ownRecordName() : std::nullopt;
        if (own && *own == *modifiedBy) return std::nullopt;
        if (!own && ports_.resolveOwnRecordName) ports_.resolveOwnRecordName();
    }
    if (!ports_.displayName || !modifiedBy) return std::string(unknownPerson);
    return ports_.displayName(*modifiedBy, zoneName);
}

// Missing and unreadable packets become the default payload rather than an error, so callers can
// compare any two sidecars: a photo without a local sidecar is compared as one with default
// settings.
DevelopPayload ParticipantEdits::developPayload(std::optional<std::string_view> packet) {
    if (!packet || packet->empty()) return DevelopPayload::fromSettings(std::nullopt);
    XMPParser parser;
    auto parsed = parser.parse(*packet);
    if (!parsed) return DevelopPayload::fromSettings(std::nullopt);
    return DevelopPayload::fromSettings(parsed->cameraRawSettings);
}

namespace {
// Compares the canonical JSON texts. A payload that has none equals nothing, not even another such
// payload, so a doubtful case adds a version instead of dropping one.
bool samePayload(const DevelopPayload& a, const DevelopPayload& b) {
    const auto left = DevelopPayload::canonicalJSON(a);
    return left && left == DevelopPayload::canonicalJSON(b);
}
}  // namespace

bool ParticipantEdits::recordReceivedVersion(const DevelopPayload& payload,
                                             const platform::URL& imageURL,
                                             const std::optional<std::string>& origin) const {
    if (ports_.versions) {
        const auto versions = ports_.versions(imageURL);
        // The origin is part of the identity: equal settings from two participants, or from a
        // participant and the owner, are kept as separate versions.
        if (std::ranges::any_of(versions, [&](const HistoryVersion& v) {
                return v.origin == origin && samePayload(v.payload, payload);
            }))
            return false;
    }
    if (!ports_.recordVersion) return false;
    // Received settings are stored without a picture. The `true` that follows means the version
    // was handed to the port.
    ports_.recordVersion(imageURL, platform::Clock::shared().now(), payload, origin, std::nullopt);
    return true;
}

// Must run before the received packet replaces the local one: the owner's settings come from
// `localText`, and the thumbnail is whatever the cache holds at this moment. The event is logged
// even when no version is added.
void ParticipantEdits::appliedEdit(const platform::URL& imageURL, const std::string& name,
                                   const std::string& folderName, const std::string& person,
                                   const std::optional<std::string>& localText,
                                   std::string_view receivedText) const {
    bool inHistory = false;
    const auto local =
        developPayload(localText ? std::optional<std::string_view>(*localText) : std::nullopt);
    // A received packet that leaves the develop settings alike, for instance one that changes
    // other metadata, overwrites nothing the history would need to keep.
    if (DevelopPayload::differs(local, developPayload(receivedText))) {
        const auto versions = ports_.versions ? ports_.versions(imageURL)
                                              : std::vector<HistoryVersion>{};
        // Only versions without an origin count as the owner's. A participant's version with the
        // same settings does not stand in for it, so the owner's is still added.
        const bool kept = std::ranges::any_of(versions, [&](const HistoryVersion& v) {
            return !v.origin && samePayload(v.payload, local);
        });
        if (!kept && ports_.recordVersion) {
            ports_.recordVersion(
                imageURL, platform::Clock::shared().now(), local, std::nullopt,
                ports_.cachedThumbnail ? ports_.cachedThumbnail(imageURL) : std::nullopt);
            // Set only when this call adds a version; it stays false when an equal one of the
            // owner's was already kept.
            inHistory = true;
        }
    }
    record({platform::UUID::random(), platform::Clock::shared().now(),
            SharedFolderActivityEvent::Kind::applied, name, person, folderName, imageURL,
            inHistory});
}

// The owner's copy stays, so here the received settings go to the history, under the participant's
// name as origin.
void ParticipantEdits::setAsideEdit(const platform::URL& imageURL, const std::string& name,
                                    const std::string& folderName, const std::string& person,
                                    std::string_view receivedText,
                                    const std::optional<platform::URL>& conflict) const {
    const bool inHistory = recordReceivedVersion(developPayload(receivedText), imageURL, person);
    // The event reveals the set-aside file when there is one, otherwise the photo itself.
    record({platform::UUID::random(), platform::Clock::shared().now(),
            SharedFolderActivityEvent::Kind::setAside, name, person, folderName,
            conflict ? *conflict : imageURL, inHistory});
}

void ParticipantEdits::record(SharedFolderActivityEvent event) const {
    if (ports_.recordActivity) ports_.recordActivity(event);
}

}  // namespace quillmarsh
