/*
 * Work goes to the queue once, from a qualifying frame or from the constructor's timer, whichever
 * comes first; both paths end in queueWork and share one State.
 */
#include "app/shell/LaunchAfterFirstFrame.hpp"

#include <utility>

namespace quillmarsh {

struct LaunchAfterFirstFrame::State {
    std::function<void()> work;
    platform::DispatchQueue queue;
    bool queued = false;
};

bool LaunchAfterFirstFrame::showsTheStart(const Frame& frame) {
    // A scanned empty folder counts too: 0 grid items equal 0 listed items.
    return !frame.folderOpen ||
           (frame.scanned && !frame.scanning && frame.gridItems == frame.listedItems);
}

LaunchAfterFirstFrame::LaunchAfterFirstFrame(std::function<void()> work,
                                             platform::DispatchQueue queue)
    : state_(std::make_shared<State>(State{std::move(work), std::move(queue)})) {
    // The timer holds the state weakly, so work not yet queued when the object goes is dropped.
    state_->queue.asyncAfter(latestSeconds, [weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) queueWork(state);
    });
}

void LaunchAfterFirstFrame::queueWork(const std::shared_ptr<State>& state) {
    // The flag is set before the work is moved out, so a second call never posts the emptied
    // function.
    if (std::exchange(state->queued, true)) return;
    state->queue.async(std::move(state->work));
}

bool LaunchAfterFirstFrame::framePainting(const Frame& frame) {
    if (!state_->queued && showsTheStart(frame)) queueWork(state_);
    return state_->queued;
}

bool LaunchAfterFirstFrame::isQueued() const {
    return state_->queued;
}

}  // namespace quillmarsh
