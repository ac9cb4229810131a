// Notifications delivered to observers in the order they registered:
// synchronously on the posting thread, or on the observer's queue. Any thread
// may post and observe; no lock is held while an observer runs.
//
// A notification is a struct that names itself and carries its payload as
// typed members, declared once by the code that posts it:
//
//     struct ImageRotationChanged {
//         static constexpr std::string_view name = "ImageRotationChanged";
//         std::string imageURL;
//         int quarterTurns = 0;
//     };
//     center.post(ImageRotationChanged{url, 1});
//     auto token = center.observe<ImageRotationChanged>([](const ImageRotationChanged& e) {…});
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"

namespace platform {

template <class E>
concept NotificationEvent = requires {
    { E::name } -> std::convertible_to<std::string_view>;
};

// One posted notification as observers of every notification see it.
struct Notification {
    std::string name;
    std::shared_ptr<const void> event;
    std::type_index type = typeid(void);

    // The payload when this is an E, else null.
    template <class E>
    const E* as() const {
        return event && type == typeid(E) ? static_cast<const E*>(event.get()) : nullptr;
    }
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
    template <NotificationEvent E>
    void post(E event) {
        Notification notification{std::string(E::name),
                                  std::make_shared<const E>(std::move(event)), typeid(E)};
        deliver(std::move(notification));
    }

    // Without a queue the callback runs on the posting thread; with one it runs
    // there, asynchronously. A queued delivery is dropped if the token was
    // cancelled before it runs.
    template <NotificationEvent E, class F>
        requires std::invocable<F&, const E&>
    Subscription observe(F&& callback, std::optional<DispatchQueue> queue = std::nullopt) {
        return addObserver(
            E::name,
            [callback = std::forward<F>(callback)](const Notification& n) mutable {
                if (const E* event = n.as<E>()) callback(*event);
            },
            std::move(queue));
    }

    // Whether an observer of E is active now; observers of every
    // notification do not count.
    template <NotificationEvent E>
    bool hasObservers() const {
        return hasObservers(E::name);
    }
    bool hasObservers(std::string_view name) const;

    // Every notification, whatever its type (logging, tests).
    Subscription observeEvery(Callback callback, std::optional<DispatchQueue> queue = std::nullopt);

    struct State;

private:
    void deliver(Notification notification);
    // An empty name observes every notification.
    Subscription addObserver(std::string_view name, Callback callback,
                             std::optional<DispatchQueue> queue);

    std::shared_ptr<State> state_;
};

}  // namespace platform
