// Launch work the first listed frame does not need (the feedback outbox, the
// favourites' previews, the Presets menu): held
// while the window makes its first frames, so that it does not compete with
// the folder's scan for the processor, then run once in one block on the
// main queue, after the first painted frame that shows what the start opened
// (the grid holding the whole listing of the open folder, or no folder open),
// and `latestSeconds` after it was made at the latest. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class LaunchAfterFirstFrame {
public:
    static constexpr double latestSeconds = 2.0;

    // What a frame about to be painted shows.
    struct Frame {
        bool folderOpen = false;  // a folder is the current one
        bool scanned = false;     // a scan has finished since the launch
        bool scanning = false;    // a folder's scan still runs
        std::size_t listedItems = 0;
        std::size_t gridItems = 0;
    };
    // Whether `frame` shows what the start opened.
    static bool showsTheStart(const Frame& frame);

    explicit LaunchAfterFirstFrame(std::function<void()> work,
                                   platform::DispatchQueue queue = platform::DispatchQueue::main());
    LaunchAfterFirstFrame(const LaunchAfterFirstFrame&) = delete;
    LaunchAfterFirstFrame& operator=(const LaunchAfterFirstFrame&) = delete;

    // A frame is about to be painted: when it shows the start, the work is
    // queued behind it. True once the work is queued (later frames need not
    // be reported).
    bool framePainting(const Frame& frame);
    bool isQueued() const;

private:
    struct State;
    static void queueWork(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh
