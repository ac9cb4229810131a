// The observers of one notifier (the notification center, the defaults): each
// registered under a name with a callback and an optional queue, kept in
// registration order until its Subscription ends. The list's own mutex guards
// the entries; no lock is held while a callback runs, and an entry removed
// during a delivery is not called after that. Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"

namespace platform {

template <class Payload>
class ObserverList {
public:
    using Callback = std::function<void(const Payload&)>;

    struct Entry {
        std::string name;
        Callback callback;
        std::optional<DispatchQueue> queue;
        std::atomic<bool> active{true};
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    Subscription add(std::string name, Callback callback, std::optional<DispatchQueue> queue) {
        auto entry = std::make_shared<Entry>();
        entry->name = std::move(name);
        entry->callback = std::move(callback);
        entry->queue = std::move(queue);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->entries.push_back(entry);
        }
        std::weak_ptr<Shared> weak = shared_;
        return Subscription([weak, entry] {
            entry->active.store(false);
            if (auto shared = weak.lock()) {
                std::lock_guard lock(shared->mutex);
                std::erase(shared->entries, entry);
            }
        });
    }

    // The entries whose name `matches` takes, in registration order.
    template <class Matches>
    Entries select(Matches&& matches) const {
        Entries found;
        std::lock_guard lock(shared_->mutex);
        for (const auto& entry : shared_->entries)
            if (matches(std::as_const(entry->name))) found.push_back(entry);
        return found;
    }

    // Whether an active entry's name `matches` takes.
    template <class Matches>
    bool any(Matches&& matches) const {
        std::lock_guard lock(shared_->mutex);
        for (const auto& entry : shared_->entries)
            if (entry->active.load() && matches(std::as_const(entry->name))) return true;
        return false;
    }

    // Calls each entry still active: on its queue, asynchronously (dropped when
    // the entry is removed before it runs), else on this thread.
    static void deliver(const Entries& entries, Payload payload) {
        if (entries.empty()) return;
        auto shared = std::make_shared<const Payload>(std::move(payload));
        for (const auto& entry : entries) {
            if (!entry->active.load()) continue;
            if (entry->queue) {
                entry->queue->async([entry, shared] {
                    if (entry->active.load()) entry->callback(*shared);
                });
            } else {
                entry->callback(*shared);
            }
        }
    }

private:
    struct Shared {
        std::mutex mutex;
        Entries entries;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace platform
