#include "app/palettes/PNWEColorWheelsVM.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/DevelopTextures.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

cameraraw::MGColorWheels decodeColorWheelValues(std::span<const float> values) {
    const std::vector<double> wide(values.begin(), values.end());
    cameraraw::MGColorWheels wheels;
    cameraraw::MGColorWheelsFromValues(wide.data(), static_cast<int>(wide.size()), wheels);
    return wheels;
}

std::vector<float> encodeColorWheelValues(const cameraraw::MGColorWheels& values) {
    std::vector<float> out(19);
    cameraraw::MGColorWheelsToValues(values, out.data());
    return out;
}

PNWEColorWheelsVM& PNWEColorWheelsVM::shared() {
    return platform::SharedInstance<PNWEColorWheelsVM>::get();
}

std::shared_ptr<PNWEColorWheelsVM> PNWEColorWheelsVM::sharedPointer() {
    return platform::SharedInstance<PNWEColorWheelsVM>::pointer();
}

template <class T>
void PNWEColorWheelsVM::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    observers_.notify();
}

void PNWEColorWheelsVM::bind(std::function<void()> onBeginGesture,
                             std::function<void(std::vector<float>)> onLiveChange,
                             std::function<void()> onCommit) {
    finishGesture();
    gesture_.bind(std::move(onBeginGesture), std::move(onLiveChange), std::move(onCommit));
    const bool bound = gesture_.bound();
    assign(isPhoto_, bound);
    assign(canApply_, bound);
    assign(chromaEnabled_, bound);
    if (!bound) {
        assign(layerName_, std::string());
        assign(statusNote_, std::string("No image"));
    } else {
        assign(statusNote_, std::string());
    }
}

void PNWEColorWheelsVM::setWheelScopeForTesting(platform::TextureRef scope) {
    assign(wheelScope_, scope);
}

void PNWEColorWheelsVM::finishGesture() {
    if (commitTask_) {
        commitTask_->cancel();
        commitTask_.reset();
    }
    gesture_.finish();
}

void PNWEColorWheelsVM::load(std::span<const float> values) {
    if (gesture_.isOpen()) return;
    const cameraraw::MGColorWheels decodedValues = decodeColorWheelValues(values);
    Wheels next = wheels_;
    for (std::size_t i = 0; i < 4; ++i) {
        next[i].x = decodedValues.x[i];
        next[i].y = decodedValues.y[i];
        next[i].luma = decodedValues.luma[i];
        next[i].sat = decodedValues.sat[i];
    }
    assign(wheels_, next);
    // The lists carry floats: a range equal to its default as a float is the
    // default itself.
    Range range;
    for (std::size_t i = 0; i < 3; ++i)
        range[i] = decodedValues.range[i] == static_cast<float>(defaultRange[i])
                       ? defaultRange[i]
                       : decodedValues.range[i];
    assign(range_, range);
}

std::vector<float> PNWEColorWheelsVM::valueArrays() const {
    cameraraw::MGColorWheels values;
    for (std::size_t i = 0; i < 4; ++i) {
        values.x[i] = static_cast<float>(wheels_[i].x);
        values.y[i] = static_cast<float>(wheels_[i].y);
        values.luma[i] = static_cast<float>(wheels_[i].luma);
        values.sat[i] = static_cast<float>(wheels_[i].sat);
    }
    for (std::size_t i = 0; i < 3; ++i) values.range[i] = static_cast<float>(range_[i]);
    return encodeColorWheelValues(values);
}

void PNWEColorWheelsVM::emitLiveChange() {
    if (!gesture_.bound()) return;
    gesture_.change(valueArrays());
    if (commitTask_) commitTask_->cancel();
    platform::WorkItem task([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->commitTask_.reset();
        self->gesture_.finish();
    });
    commitTask_ = task;
    platform::DispatchQueue::main().asyncAfter(commitDelay, task);
}

bool PNWEColorWheelsVM::isNeutral() const {
    for (const auto& w : wheels_)
        if (w.x != 0 || w.y != 0 || w.luma != 0 || w.exp != 0 || w.sat != 1) return false;
    return temp_ == 0 && tint_ == 0 && hue_ == 0 && contrast_ == 1 && blackOfs_ == 0;
}

void PNWEColorWheelsVM::resetAll() {
    assign(wheels_, Wheels{});
    assign(range_, defaultRange);
    setGrade(0, 0, 0, 1, 0, 0);
}

void PNWEColorWheelsVM::resetWheel(int index) {
    if (index < 0 || index >= static_cast<int>(wheels_.size())) return;
    setWheel(index, Wheel{});
    if (index < 3) setRange(index, defaultRange[static_cast<std::size_t>(index)]);
    emitLiveChange();
}

void PNWEColorWheelsVM::setWheels(const Wheels& wheels) {
    assign(wheels_, wheels);
}

void PNWEColorWheelsVM::setWheel(int index, const Wheel& wheel) {
    if (index < 0 || index >= static_cast<int>(wheels_.size())) return;
    Wheels next = wheels_;
    next[static_cast<std::size_t>(index)] = wheel;
    assign(wheels_, next);
}

void PNWEColorWheelsVM::setRange(const Range& range) {
    assign(range_, range);
}

void PNWEColorWheelsVM::setRange(int index, double value) {
    if (index < 0 || index >= static_cast<int>(range_.size())) return;
    Range next = range_;
    next[static_cast<std::size_t>(index)] = value;
    assign(range_, next);
}

void PNWEColorWheelsVM::setGrade(double temp, double tint, double hue, double contrast,
                                 double pivot, double blackOfs) {
    assign(temp_, temp);
    assign(tint_, tint);
    assign(hue_, hue);
    assign(contrast_, contrast);
    assign(pivot_, pivot);
    assign(blackOfs_, blackOfs);
}

void PNWEColorWheelsVM::setActiveWheel(int index) {
    assign(activeWheel_, index);
}

}  // namespace quillmarsh
