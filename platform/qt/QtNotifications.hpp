// Notifications observed for a Qt object: the callback runs on the main
// queue, and only while the object lives. Observe on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <concepts>
#include <utility>

#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"

namespace platform::qt {

template <NotificationEvent E, class F>
requires std::invocable<F&, const E&> Subscription
observeOnMain(QObject* receiver, F&& callback,
              NotificationCenter& center = NotificationCenter::defaultCenter()) {
    return center.observe<E>(
        [receiver = QPointer<QObject>(receiver),
         callback = std::forward<F>(callback)](const E& event) mutable {
            if (receiver) callback(event);
        },
        DispatchQueue::main());
}

}  // namespace platform::qt
