// The prepared listing shown in the open folder's place (a suite
// application's documents or a Zelko collection): the listing itself, the
// shown collection's description (published), the image selected before it
// opened (put back when the folder returns), and, while a collection is open,
// the observers of its sources and the refresh they have scheduled.
// Main thread; no lock (the published description locks its reads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/folders/SuiteDocumentListing.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class PreparedListings {
public:
    platform::Published<std::optional<ZelkoCollectionListing>> collectionInfo;

    const std::optional<SuiteDocumentListing>& shown() const { return shown_; }
    void show(SuiteDocumentListing listing) { shown_ = std::move(listing); }
    void clear() { shown_.reset(); }
    // The shown listing's signature, none without one.
    std::optional<std::int64_t> signature() const;

    const std::optional<platform::URL>& selectionBefore() const { return selectionBefore_; }
    // Keeps `selected` unless a selection is already kept.
    void rememberSelection(std::optional<platform::URL> selected);
    void setSelectionBefore(std::optional<platform::URL> url) { selectionBefore_ = std::move(url); }
    // The kept selection, forgotten here.
    std::optional<platform::URL> takeSelectionBefore() {
        return std::exchange(selectionBefore_, {});
    }

    // The open collection's sources.
    bool followsSources() const { return !sourceObservers_.empty(); }
    std::size_t sourceObserverCount() const { return sourceObservers_.size(); }
    void followSources(std::vector<platform::Subscription> observers);
    bool hasPendingRefresh() const { return pendingRefresh_.has_value(); }
    // Runs `refresh` on the main queue after `delay` seconds.
    void scheduleRefresh(platform::WorkItem refresh, double delay);
    // The scheduled refresh has started: another may be scheduled.
    void refreshStarted() { pendingRefresh_.reset(); }
    // Cancels the observers (which removes them) and the scheduled refresh.
    void stopFollowingSources();

private:
    std::optional<SuiteDocumentListing> shown_;
    std::optional<platform::URL> selectionBefore_;
    std::vector<platform::Subscription> sourceObservers_;
    std::optional<platform::WorkItem> pendingRefresh_;
};

}  // namespace quillmarsh
