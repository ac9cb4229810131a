/*
 * Holds the state around a prepared listing; the work item of a delayed refresh is kept as well as
 * queued, so stopFollowingSources can cancel it before it starts.
 */
#include "app/folders/PreparedListings.hpp"

namespace quillmarsh {

std::optional<std::int64_t> PreparedListings::signature() const {
    return shown_ ? std::optional<std::int64_t>(shown_->signature) : std::nullopt;
}

void PreparedListings::rememberSelection(std::optional<platform::URL> selected) {
    // Passing none does not count as kept, so a later call can still store a selection.
    if (!selectionBefore_) selectionBefore_ = std::move(selected);
}

void PreparedListings::followSources(std::vector<platform::Subscription> observers) {
    sourceObservers_ = std::move(observers);
}

void PreparedListings::scheduleRefresh(platform::WorkItem refresh, double delay) {
    pendingRefresh_ = refresh;
    platform::DispatchQueue::main().asyncAfter(delay, refresh);
}

void PreparedListings::stopFollowingSources() {
    sourceObservers_.clear();
    if (pendingRefresh_) pendingRefresh_->cancel();
    pendingRefresh_.reset();
}

}  // namespace quillmarsh
