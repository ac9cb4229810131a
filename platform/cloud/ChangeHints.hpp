// Early notice that a user's database may have changed on the server, so a
// sync engine fetches before its next poll. A notice may be late, missed or
// false: nothing relies on one. A store gives a polled source (a counter the
// engine reads now and then) or a pushed one (a call per notice). A polled
// counter that has not moved does prove that nothing was written, which
// lets a poll skip its fetch (ChangeProbe). Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

class ChangeHints {
public:
    virtual ~ChangeHints() = default;

    // Whether the engine reads version() now and then (else it subscribes).
    virtual bool polled() const { return false; }
    // Polled sources: a number that moves whenever another connection
    // committed to the store since the last reading (anyone's write, not
    // only the user's); none when unreadable.
    virtual std::optional<std::int64_t> version() { return std::nullopt; }

    // Pushed sources: `hint` runs on the source's own thread for each notice
    // of a write that reached the user's `scope` database, until the handle
    // is dropped; subscribers hear each notice in the order they subscribed.
    // It must return quickly and must not drop the handle itself.
    using Subscription = std::shared_ptr<void>;
    virtual Subscription subscribe(DatabaseScope scope, std::function<void()> hint) {
        (void)scope;
        (void)hint;
        return {};
    }
};

}  // namespace platform::cloud
