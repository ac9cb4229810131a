// A post takes the matching observers from the list and calls them with no
// lock held (ObserverList).
#include "platform/NotificationCenter.hpp"

#include "platform/ObserverList.hpp"

namespace platform {

// Tokens hold the list's storage only weakly, so a Subscription may outlive the center and still
// end normally.
struct NotificationCenter::State {
    ObserverList<Notification> observers;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    return SharedInstance<NotificationCenter>::get();
}

void NotificationCenter::deliver(Notification notification) {
    const std::string& name = notification.name;
    // The predicate runs under the list's mutex, so it only compares strings and must not call
    // back into the center. `name` refers into `notification`, which therefore stays unmoved until
    // the selection is done.
    auto matching = state_->observers.select(
        [&name](const std::string& observed) { return observed.empty() || observed == name; });
    if (matching.empty()) return;
    ObserverList<Notification>::deliver(matching, std::move(notification));
}

Subscription NotificationCenter::addObserver(std::string_view name, Callback callback,
                                             std::optional<DispatchQueue> queue) {
    return state_->observers.add(std::string(name), std::move(callback), std::move(queue));
}

Subscription NotificationCenter::observeEvery(Callback callback, std::optional<DispatchQueue> queue) {
    return addObserver({}, std::move(callback), std::move(queue));
}

// An empty `name` gives false: observers of every notification are stored under the empty string,
// and the predicate skips those entries.
bool NotificationCenter::hasObservers(std::string_view name) const {
    return state_->observers.any(
        [name](const std::string& observed) { return !observed.empty() && observed == name; });
}

}  // namespace platform
