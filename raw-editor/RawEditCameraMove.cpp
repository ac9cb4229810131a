#include "raw-editor/RawEditCameraMove.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"

namespace cameraraw {

std::shared_ptr<RawEditCameraMove> RawEditCameraMove::make(RawEditorModel& model,
                                                           std::function<void()> stepped) {
    return std::shared_ptr<RawEditCameraMove>(new RawEditCameraMove(model, std::move(stepped)));
}

RawEditCameraMove::RawEditCameraMove(RawEditorModel& model, std::function<void()> stepped)
    : m_(model), stepped_(std::move(stepped)) {}

RawEditCameraMove::~RawEditCameraMove() = default;

void RawEditCameraMove::cancel() {
    timer_.reset();
}

void RawEditCameraMove::start(float zoom, float panX, float panY) {
    cancel();
    z0_ = m_.zoom;
    px0_ = m_.panX;
    py0_ = m_.panY;
    z1_ = std::max(zoom, 1e-4f);
    px1_ = panX;
    py1_ = panY;
    t0_ = platform::Clock::shared().uptime();
    std::weak_ptr<RawEditCameraMove> weak = weak_from_this();
    timer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak] {
        if (auto move = weak.lock(); move && move->timer_) move->step();
    });
    timer_->schedule(1.0 / 60, 1.0 / 60);
    timer_->resume();
}

void RawEditCameraMove::step() {
    const double p = std::clamp((platform::Clock::shared().uptime() - t0_) / 0.28, 0.0, 1.0);
    const double e = 1 - std::pow(1 - p, 3);
    m_.zoom = static_cast<float>(z0_ * std::pow(z1_ / std::max(z0_, 1e-4f), e));
    m_.panX = static_cast<float>(px0_ + (px1_ - px0_) * e);
    m_.panY = static_cast<float>(py0_ + (py1_ - py0_) * e);
    if (stepped_) stepped_();
    if (p >= 1) cancel();
}

}  // namespace cameraraw
