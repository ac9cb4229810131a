// The change observers of a palette view model: every assignment of a shown
// property calls them, so views redraw. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/Subscription.hpp"

namespace quillmarsh {

class PaletteObservers {
public:
    PaletteObservers() : state_(std::make_shared<State>()) {}

    platform::Subscription observe(std::function<void()> callback) {
        const std::uint64_t id = state_->next++;
        state_->callbacks.emplace(id, std::move(callback));
        return platform::Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) state->callbacks.erase(id);
        });
    }

    void notify() const {
        // A copy: a callback may cancel its own or another subscription.
        const auto callbacks = state_->callbacks;
        for (const auto& [id, callback] : callbacks)
            if (state_->callbacks.contains(id)) callback();
    }

private:
    struct State {
        std::uint64_t next = 0;
        std::map<std::uint64_t, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh
