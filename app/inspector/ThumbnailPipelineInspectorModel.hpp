// Counts the ticks of the cache activity refresh and runs one collection pass
// of the thumbnail pipeline at a time on the global utility queue; a pass
// gathers nothing yet. Main thread, except the pass itself.
#pragma once

#include <cstdint>
#include <memory>

namespace quillmarsh {

class ThumbnailPipelineInspectorModel
    : public std::enable_shared_from_this<ThumbnailPipelineInspectorModel> {
public:
    // Made on first use, never destroyed.
    static ThumbnailPipelineInspectorModel& shared();

    // One tick; starts a pass unless one is in flight.
    void startCollecting();

    std::int64_t ticks() const { return ticks_; }
    bool collecting() const { return collecting_; }

private:
    std::int64_t ticks_ = 0;
    bool collecting_ = false;
};

}  // namespace quillmarsh
