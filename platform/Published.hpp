// An observable value: subscribers are told each value set. get/set/subscribe
// from any thread; a callback runs on the thread that called set() (so values
// set from one thread arrive in order), or on the main queue with deliverOnMain.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"

namespace platform {

// Whether onlyWhenChanged can compare values of T: a vector or optional is
// comparable only when its element type is (their operator== is not constrained).
template <typename T>
struct PublishedComparable : std::bool_constant<std::equality_comparable<T>> {};
template <typename T, typename A>
struct PublishedComparable<std::vector<T, A>> : PublishedComparable<T> {};
template <typename T>
struct PublishedComparable<std::optional<T>> : PublishedComparable<T> {};

struct SubscribeOptions {
    // Do not deliver the current value on subscribing.
    bool skipCurrent = false;
    // Deliver through DispatchQueue::main(), always asynchronously and in the
    // order the values were set.
    bool deliverOnMain = false;
    // Drop a value equal to the last one delivered (needs operator==; ignored
    // for types without it).
    bool onlyWhenChanged = false;
    // With deliverOnMain: while a delivery waits for the main queue, a newer
    // value replaces it, so only the latest waits (for large values whose
    // subscriber needs the current one, not every step).
    bool latestOnly = false;
};

template <typename T>
class Published {
public:
    using Callback = std::function<void(const T&)>;

    Published() requires std::default_initializable<T> : Published(T{}) {}
    explicit Published(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // Calls `reader` with the current value under the lock, without a copy;
    // the reader must not set or subscribe to this value.
    template <typename Reader>
    decltype(auto) read(Reader&& reader) const {
        std::lock_guard lock(state_->mutex);
        return std::forward<Reader>(reader)(std::as_const(state_->value));
    }

    void set(T value) {
        std::vector<std::shared_ptr<Subscriber>> direct;
        std::optional<T> delivered;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            // One copy for every subscriber on the main queue.
            std::shared_ptr<const T> snapshot;
            for (auto& [id, subscriber] : state_->subscribers) {
                if (subscriber->options.deliverOnMain) {
                    if (!snapshot) snapshot = std::make_shared<const T>(state_->value);
                    // Queued under the lock so main sees the values in set order.
                    deliverOnMain(subscriber, snapshot);
                } else {
                    direct.push_back(subscriber);
                }
            }
            if (!direct.empty()) delivered = state_->value;
        }
        for (auto& subscriber : direct) deliver(*subscriber, *delivered);
    }

    // Cancel the returned token (or let it go) to stop the deliveries; it may
    // be cancelled from inside the callback. Outliving the Published is fine.
    [[nodiscard]] Subscription subscribe(Callback callback, SubscribeOptions options = {}) {
        auto subscriber = std::make_shared<Subscriber>(std::move(callback), options);
        std::optional<T> initial;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->subscribers.emplace(id, subscriber);
            if (!options.skipCurrent) {
                if (options.deliverOnMain) {
                    deliverOnMain(subscriber, std::make_shared<const T>(state_->value));
                } else {
                    initial = state_->value;
                }
            }
        }
        if (initial) deliver(*subscriber, *initial);
        return Subscription([weak = std::weak_ptr<State>(state_), subscriber, id] {
            subscriber->cancelled.store(true);
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->subscribers.erase(id);
            }
        });
    }

private:
    struct Subscriber {
        Subscriber(Callback c, SubscribeOptions o) : callback(std::move(c)), options(o) {}
        const Callback callback;
        const SubscribeOptions options;
        std::atomic<bool> cancelled{false};
        std::mutex mutex;  // guards last and waiting
        std::optional<T> last;
        // latestOnly: the value the scheduled main-queue delivery will hand
        // over; none while no delivery is scheduled.
        std::shared_ptr<const T> waiting;
    };

    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        std::mutex mutex;
        T value;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers;
    };

    static void deliver(Subscriber& subscriber, const T& value) {
        if (subscriber.cancelled.load()) return;
        if constexpr (PublishedComparable<T>::value) {
            if (subscriber.options.onlyWhenChanged) {
                std::lock_guard lock(subscriber.mutex);
                if (subscriber.last && *subscriber.last == value) return;
                subscriber.last = value;
            }
        }
        if (subscriber.callback) subscriber.callback(value);
    }

    static void deliverOnMain(const std::shared_ptr<Subscriber>& subscriber,
                              std::shared_ptr<const T> value) {
        if (subscriber->options.latestOnly) {
            {
                std::lock_guard lock(subscriber->mutex);
                const bool scheduled = subscriber->waiting != nullptr;
                subscriber->waiting = std::move(value);
                if (scheduled) return;
            }
            DispatchQueue::main().async([subscriber] {
                std::shared_ptr<const T> latest;
                {
                    std::lock_guard lock(subscriber->mutex);
                    latest = std::exchange(subscriber->waiting, nullptr);
                }
                if (latest) deliver(*subscriber, *latest);
            });
            return;
        }
        DispatchQueue::main().async(
            [subscriber, value = std::move(value)] { deliver(*subscriber, *value); });
    }

    std::shared_ptr<State> state_;
};

}  // namespace platform
