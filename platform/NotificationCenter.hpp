// Named notifications with optional user info, delivered to observers in the
// order they registered: synchronously on the posting thread, or on the
// observer's queue. Any thread may post and observe; no lock is held while an
// observer runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/Value.hpp"

namespace platform {

struct Notification {
    std::string name;
    // nullopt: posted without user info (not the same as an empty map).
    std::optional<ValueMap> userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's center, SharedInstance<NotificationCenter>; never destroyed.
    static NotificationCenter& defaultCenter();
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;

    // Observers registered when the post starts are called; one removed
    // during the post (by itself or another observer) is not called after that.
    void post(std::string_view name, std::optional<ValueMap> userInfo = std::nullopt);

    // An empty name observes every notification. Without a queue the callback
    // runs on the posting thread; with one it runs there, asynchronously.
    // A queued delivery is dropped if the token was cancelled before it runs.
    Subscription addObserver(std::string_view name, Callback callback,
                             std::optional<DispatchQueue> queue = std::nullopt);

    // Whether an observer registered for exactly this name is active now;
    // observers of every notification do not count.
    bool hasObservers(std::string_view name) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
