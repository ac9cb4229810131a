// The staged decode of the system-engine RAW editor: the quick preview, then
// the develop at half scale and at full scale, then a plain full-size decode
// as the last resort, one stage after the other on the view's serial decode
// queue through a SystemRawEngine. Results reach the view (the same target
// as the main editor's decoder) on the main queue and are dropped there when
// the decode generation has moved on. Holds the view weakly. Load and start
// on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "raw-editor/DecodeGeneration.hpp"
#include "raw-editor/RawStagedDecoder.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace cameraraw {

// The status texts of the system-engine decode.
inline constexpr const char* kSEStatusOpening = "Opening…";
inline constexpr const char* kSEStatusSaving = "Saving…";
inline constexpr const char* kSEStatusInvalidFile = "Invalid file";
inline constexpr const char* kSEStatusDevelopingPreview = "Developing preview (LibRaw)…";
inline constexpr const char* kSEStatusDevelopingFull = "Developing full-res (LibRaw)…";
inline constexpr const char* kSEStatusFullNotAvailable = "Full-res not available (LibRaw engine)";
inline constexpr const char* kSEStatusNotSupported = "LibRaw engine: RAW not supported";
inline constexpr int kSEQuickPreviewEdge = 2048;

class SystemEngineDecoder {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Target = RawStagedDecoder::Target;

    enum class LoadOutcome {
        ignored,  // no path, or the path already shown
        saving,   // a save runs: only "Saving…" was shown
        started,  // a new generation: the view was reset and decoding started
    };

    SystemEngineDecoder(std::shared_ptr<const SystemRawEngine> engine, Post decodeQueue,
                        Post mainQueue);

    void setTarget(std::weak_ptr<Target> target) { target_ = std::move(target); }
    // Runs on the main thread before each start's stages are queued (the
    // view reads the file's orientation hint and lens choice there).
    void setPrepare(std::function<void(const std::string& path)> prepare) {
        prepare_ = std::move(prepare);
    }
    const std::string& path() const { return path_; }
    std::uint64_t generation() const { return shared_->value.load(std::memory_order_acquire); }

    // Shows another file: `reset` clears the view's per-image state before
    // "Opening…" and the new decode.
    LoadOutcome load(const std::string& path, bool saving, const std::function<void()>& reset);
    // For a view that reset itself and shows "Opening…" already: a new
    // generation for `path` and its stages queued; the view is not touched
    // before the first result reaches the main queue.
    void decode(const std::string& path);
    // Queues the quick-preview and develop stages for the current path, or
    // shows "Invalid file" when it is empty.
    void start();

private:
    struct Stage;

    std::shared_ptr<const SystemRawEngine> engine_;
    Post decode_, main_;
    std::weak_ptr<Target> target_;
    std::function<void(const std::string&)> prepare_;
    std::string path_;
    std::shared_ptr<DecodeGenerationCounter> shared_ = std::make_shared<DecodeGenerationCounter>();
};

}  // namespace cameraraw
