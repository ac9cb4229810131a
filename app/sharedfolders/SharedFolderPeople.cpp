/*
 * Answers who changed a photo from an in-memory map of zone to person to name, and fills it from
 * shares handed to learnNames or fetched on a global queue. displayName reads the map and, on a
 * miss, starts resolveNames; the queued task runs learnFromZone, which ends in learnNames, so a
 * later question can find the name. lock_ is not recursive, so methods copy the ports through
 * ports() before taking it and call the cloud with it released. Both background tasks start from a
 * weak pointer, so the object must be owned by a shared_ptr for them to do their work.
 */
#include "app/sharedfolders/SharedFolderPeople.hpp"

#include <vector>

#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
using librarykit::BTSchema;

std::string SharedFolderPeople::someone() { return platform::L10n::text("SharedFolders.Someone", "Someone"); }

void SharedFolderPeople::setPorts(Ports ports) {
    std::lock_guard guard(lock_);
    ports_ = std::move(ports);
}

SharedFolderPeople::Ports SharedFolderPeople::ports() const {
    std::lock_guard guard(lock_);
    return ports_;
}

void SharedFolderPeople::learnNames(const cloud::ShareData& share, const std::string& zoneName) {
    const auto p = ports().cloud;
    if (!p.personID || !p.personName) return;
    std::map<std::string, std::string> learnt;
    // The owner first: the people of a share include whoever shares it.
    std::vector<const cloud::ShareParticipant*> people{&share.owner};
    for (const auto& participant : share.participants) people.push_back(&participant);
    for (const auto* person : people) {
        const auto& participant = *person;
        const std::string id = p.personID(participant);
        const auto name = p.personName(participant);
        // Entries without an id or a name are dropped. A later entry with the same id wins, so a
        // participant listed again after the owner replaces the owner's name.
        if (!id.empty() && name && !name->empty()) learnt[id] = *name;
    }
    if (learnt.empty()) return;
    std::lock_guard guard(lock_);
    auto& names = names_[zoneName];
    // Merging adds or overwrites names and removes none: with a name stored for person a and one
    // learnt for person b, the zone then knows both.
    for (auto& [id, name] : learnt) names[id] = std::move(name);
}

std::optional<std::string> SharedFolderPeople::cachedName(const std::string& participantID,
                                                          const std::string& zoneName) const {
    std::lock_guard guard(lock_);
    const auto zone = names_.find(zoneName);
    if (zone == names_.end()) return std::nullopt;
    const auto name = zone->second.find(participantID);
    if (name == zone->second.end()) return std::nullopt;
    return name->second;
}

std::string SharedFolderPeople::displayName(const std::optional<std::string>& participantID,
                                            const std::string& zoneName) {
    if (!BTSchema::isSharedFolderZoneName(zoneName)) return someone();
    if (participantID && !participantID->empty())
        if (auto name = cachedName(*participantID, zoneName)) return *name;
    // A null or empty id gets here as well as an unknown one, and the caller has the placeholder
    // without waiting for the fetch.
    resolveNames(zoneName);
    return someone();
}

void SharedFolderPeople::resolveNames(const std::string& zoneName) {
    if (!BTSchema::isSharedFolderZoneName(zoneName)) return;
    const auto p = ports().cloud;
    if (!p.isSyncEnabled || !p.isSyncEnabled() || !p.container) return;
    auto container = p.container();
    if (!container) return;
    {
        std::lock_guard guard(lock_);
        // insert reports false when the zone is already marked, so repeated questions about one
        // zone share a single fetch. The mark is set after the early returns above, because they
        // would leave it behind with no task to clear it.
        if (!inFlight_.insert(zoneName).second) return;
    }
    std::weak_ptr<SharedFolderPeople> weak = weak_from_this();
    platform::DispatchQueue::global().async([weak, zoneName, container] {
        auto people = weak.lock();
        if (!people) return;
        people->learnFromZone(zoneName, container);
        std::lock_guard guard(people->lock_);
        people->inFlight_.erase(zoneName);
    });
}

// The zone's share: first as a folder the user shares (the private
// database), else as one shared with the user, through its mirrored owner.
void SharedFolderPeople::learnFromZone(const std::string& zoneName,
                                       const std::shared_ptr<cloud::Container>& container) {
    const auto shareOf = [&](cloud::Database& database, cloud::RecordZoneID zone) {
        auto record = database.fetchRecord(
            cloud::RecordID{std::string(cloud::zoneWideShareRecordName), std::move(zone)});
        return record && record->share() ? std::optional(*record->share()) : std::nullopt;
    };
    if (auto own = shareOf(container->privateCloudDatabase(), cloud::RecordZoneID{zoneName})) {
        learnNames(*own, zoneName);
        return;
    }
    const Ports p = ports();
    // The shared database needs the owner's record name in the zone ID. Without a mirrored owner
    // the search ends here and the zone's names stay as they were.
    const auto owner = p.mirroredOwner ? p.mirroredOwner(zoneName) : std::nullopt;
    if (!owner) return;
    if (auto theirs = shareOf(container->sharedCloudDatabase(), cloud::RecordZoneID{zoneName, *owner}))
        learnNames(*theirs, zoneName);
}

void SharedFolderPeople::resolveOwnIdentity() {
    const auto p = ports().cloud;
    auto container = p.container ? p.container() : nullptr;
    if (!container) return;
    {
        std::lock_guard guard(lock_);
        if (resolvingOwnIdentity_ || ownRecordName_) return;
        resolvingOwnIdentity_ = true;
    }
    std::weak_ptr<SharedFolderPeople> weak = weak_from_this();
    platform::DispatchQueue::global().async([weak, container] {
        auto people = weak.lock();
        if (!people) return;
        // The server is asked before the lock is taken, so readers of ownRecordName are not held
        // up by the network.
        const auto id = container->userRecordID();
        std::lock_guard guard(people->lock_);
        if (id) people->ownRecordName_ = id->recordName;
        // Cleared on failure too: the name then stays unset and a later call may try again.
        people->resolvingOwnIdentity_ = false;
    });
}

std::optional<std::string> SharedFolderPeople::ownRecordName() const {
    std::lock_guard guard(lock_);
    return ownRecordName_;
}

void SharedFolderPeople::forgetZone(const std::string& zoneName) {
    std::lock_guard guard(lock_);
    names_.erase(zoneName);
    inFlight_.erase(zoneName);
}

}  // namespace quillmarsh
