// The animated camera move of the RAW editor view: from the model's zoom and
// pan to a target over 0.28 s at 60 Hz (ease-out, geometric zoom). Owns its
// timer and the move's ends and writes every step into the editor's model,
// which outlives it. Made with make(), used on the main thread; no lock. The
// timer holds it weakly.
#pragma once

#include <functional>
#include <memory>

#include "raw-editor/RawEditorModel.hpp"

namespace platform {
class Timer;
}  // namespace platform

namespace cameraraw {

class RawEditCameraMove : public std::enable_shared_from_this<RawEditCameraMove> {
public:
    // `stepped` runs after each step has moved the camera.
    static std::shared_ptr<RawEditCameraMove> make(RawEditorModel& model,
                                                   std::function<void()> stepped);
    ~RawEditCameraMove();

    void start(float zoom, float panX, float panY);
    void cancel();
    bool running() const { return timer_ != nullptr; }

private:
    RawEditCameraMove(RawEditorModel& model, std::function<void()> stepped);
    void step();

    RawEditorModel& m_;
    std::function<void()> stepped_;
    std::unique_ptr<platform::Timer> timer_;
    double t0_ = 0;
    float z0_ = 1, z1_ = 1, px0_ = 0, px1_ = 0, py0_ = 0, py1_ = 0;
};

}  // namespace cameraraw
