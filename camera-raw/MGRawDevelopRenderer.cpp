#include "camera-raw/MGRawDevelopRenderer.hpp"

#include <atomic>
#include <mutex>

#include "platform/SharedInstance.hpp"

namespace cameraraw {

namespace {

struct RendererState {
    std::atomic<bool> terminating{false};
    std::mutex mutex;  // guards queue
    std::optional<platform::DispatchQueue> queue;
};

RendererState& state() {
    return platform::SharedInstance<RendererState>::get();
}

}  // namespace

void MGRawDevelopRenderer::quiesceForTermination() {
    if (state().terminating.exchange(true)) return;
    auto queue = developQueue();
    if (!queue) return;
    // The block runs after every develop queued before it; a develop that
    // outlasts the time-out is left to end with the process.
    platform::Semaphore drained;
    queue->async([drained]() mutable { drained.signal(); });
    drained.wait(quiesceTimeout);
}

bool MGRawDevelopRenderer::isTerminating() {
    return state().terminating.load();
}

std::optional<platform::DispatchQueue> MGRawDevelopRenderer::developQueue() {
    std::lock_guard lock(state().mutex);
    return state().queue;
}

void MGRawDevelopRenderer::setUpForTesting(platform::DispatchQueue queue) {
    std::lock_guard lock(state().mutex);
    state().queue = std::move(queue);
}

void MGRawDevelopRenderer::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().queue.reset();
    state().terminating.store(false);
}

}  // namespace cameraraw
