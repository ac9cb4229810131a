/*
 * Gives pending requests their names and publishes the inbox's two lists, each only on a real
 * change. Both setters insist on the main thread, work on a copy and set the published value only
 * if the copy differs, so repeated calls with the same state don't publish again.
 */
#include "app/originals/OriginalRequestInbox.hpp"

#include <algorithm>

#include "library-kit/BTAssetID.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::string PendingOriginalRequest::recordName() const {
    return librarykit::BTAssetID::originalRequestRecordName(assetID, requesterDeviceID);
}

std::string PendingOriginalRequest::requesterLabel() const {
    const std::string name =
        requesterName ? platform::Text::trimWhitespace(*requesterName) : std::string();
    return name.empty() ? "un partecipante" : name;
}

OriginalRequestInbox& OriginalRequestInbox::shared() {
    return platform::SharedInstance<OriginalRequestInbox>::get();
}

std::shared_ptr<OriginalRequestInbox> OriginalRequestInbox::sharedPointer() {
    return platform::SharedInstance<OriginalRequestInbox>::pointer();
}

void OriginalRequestInbox::setPending(std::vector<PendingOriginalRequest> requests) {
    platform::DispatchQueue::assertMainThread();
    // Stable, so requests with equal dates keep the order they came in, and the same list handed
    // over again compares equal below.
    std::stable_sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) {
        return a.requestedAt.secondsSinceReferenceDate > b.requestedAt.secondsSinceReferenceDate;
    });
    // Compared after sorting, because the published list is sorted too.
    if (pending.read([&](const auto& current) { return current == requests; })) return;
    pending.set(std::move(requests));
}

void OriginalRequestInbox::setBusy(const platform::UUID& assetID, bool busy) {
    platform::DispatchQueue::assertMainThread();
    auto ids = busyAssetIDs.get();
    // True when nothing changes: the photo was already busy, or wasn't busy when cleared.
    if (busy ? !ids.insert(assetID).second : ids.erase(assetID) == 0) return;
    busyAssetIDs.set(std::move(ids));
}

}  // namespace quillmarsh
