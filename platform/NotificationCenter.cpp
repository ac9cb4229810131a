// Observers live in a list under one mutex; a post copies the matching ones
// and calls them with the mutex released, checking each one's active flag so
// a removal during the post takes effect at once.
#include "platform/NotificationCenter.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct ObserverEntry {
    std::string name;
    NotificationCenter::Callback callback;
    std::optional<DispatchQueue> queue;
    std::atomic<bool> active{true};
};

}  // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverEntry>> observers;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    return SharedInstance<NotificationCenter>::get();
}

void NotificationCenter::post(std::string_view name, std::optional<ValueMap> userInfo) {
    std::vector<std::shared_ptr<ObserverEntry>> matching;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& entry : state_->observers)
            if (entry->name.empty() || entry->name == name) matching.push_back(entry);
    }
    if (matching.empty()) return;
    auto notification =
        std::make_shared<const Notification>(Notification{std::string(name), std::move(userInfo)});
    for (const auto& entry : matching) {
        if (!entry->active.load()) continue;
        if (entry->queue) {
            entry->queue->async([entry, notification] {
                if (entry->active.load()) entry->callback(*notification);
            });
        } else {
            entry->callback(*notification);
        }
    }
}

Subscription NotificationCenter::addObserver(std::string_view name, Callback callback,
                                             std::optional<DispatchQueue> queue) {
    auto entry = std::make_shared<ObserverEntry>();
    entry->name = std::string(name);
    entry->callback = std::move(callback);
    entry->queue = std::move(queue);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers.push_back(entry);
    }
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, entry] {
        entry->active.store(false);
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            std::erase(state->observers, entry);
        }
    });
}

bool NotificationCenter::hasObservers(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    return std::ranges::any_of(state_->observers, [name](const auto& entry) {
        return !entry->name.empty() && entry->name == name && entry->active.load();
    });
}

}  // namespace platform
