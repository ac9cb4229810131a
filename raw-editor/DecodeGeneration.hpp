// The decode generation of an editor view's staged decode: a counter the
// view bumps for every new load, and the check each stage's result passes
// before it may touch the view. Holds the counter and the view weakly; the
// counter is read with acquire loads from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace cameraraw {

struct DecodeGenerationCounter {
    std::atomic<std::uint64_t> value{0};
};

template <class Target>
struct DecodeGenerationGate {
    std::uint64_t generation = 0;
    std::weak_ptr<DecodeGenerationCounter> counter;
    std::weak_ptr<Target> target;
    std::function<void(std::function<void()>)> main;

    bool current() const {
        auto c = counter.lock();
        return c && !target.expired() && c->value.load(std::memory_order_acquire) == generation;
    }
    // Runs `apply` on the main queue when the load is still current there.
    void deliver(std::function<void(Target&)> apply) const {
        main([counter = counter, target = target, generation = generation,
              apply = std::move(apply)] {
            auto c = counter.lock();
            auto t = target.lock();
            if (!c || !t || c->value.load(std::memory_order_acquire) != generation) return;
            apply(*t);
        });
    }
};

}  // namespace cameraraw
