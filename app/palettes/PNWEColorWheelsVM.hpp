// The one model behind the colour-grading palette: four wheels (Dark, Mid,
// Light, Global), the tonal ranges of the first three and the grade values.
// Edits leave as the 19-float colour-wheel value list through a gesture:
// begin, live changes, and a commit 0.22 s after the last change. Main
// thread only; the commit is a work item on the main queue.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/palettes/PaletteGesture.hpp"
#include "app/palettes/PaletteObservers.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Texture.hpp"

namespace quillmarsh {

// The colour-wheel value list decoded by the develop engine's own reading: a
// position not reached, infinite or NaN takes its default; x and y are
// clamped to -1...1, luma to -2...2, sat to 0...4, the ranges to 0.05...0.45.
cameraraw::MGColorWheels decodeColorWheelValues(std::span<const float> values);
// x, y, luma, sat, range in that order; nothing clamped.
std::vector<float> encodeColorWheelValues(const cameraraw::MGColorWheels& values);

class PNWEColorWheelsVM : public std::enable_shared_from_this<PNWEColorWheelsVM> {
public:
    struct Wheel {
        double x = 0;
        double y = 0;
        double luma = 0;
        double exp = 0;
        double sat = 1;
        bool operator==(const Wheel&) const = default;
    };
    using Wheels = std::array<Wheel, 4>;
    using Range = std::array<double, 3>;
    static constexpr Range defaultRange{0.12, 0.22, 0.22};
    static constexpr double commitDelay = 0.22;  // seconds

    static PNWEColorWheelsVM& shared();
    static std::shared_ptr<PNWEColorWheelsVM> sharedPointer();

    void bind(std::function<void()> onBeginGesture,
              std::function<void(std::vector<float>)> onLiveChange, std::function<void()> onCommit);
    void finishGesture();
    // Ignored while a gesture is open; never calls back.
    void load(std::span<const float> values);
    std::vector<float> valueArrays() const;
    void emitLiveChange();
    bool isNeutral() const;
    void resetAll();
    void resetWheel(int index);

    const Wheels& wheels() const { return wheels_; }
    void setWheels(const Wheels& wheels);
    void setWheel(int index, const Wheel& wheel);
    const Range& range() const { return range_; }
    void setRange(const Range& range);
    void setRange(int index, double value);

    double temp() const { return temp_; }
    double tint() const { return tint_; }
    double hue() const { return hue_; }
    double contrast() const { return contrast_; }
    double pivot() const { return pivot_; }
    double blackOfs() const { return blackOfs_; }
    void setGrade(double temp, double tint, double hue, double contrast, double pivot,
                  double blackOfs);

    int activeWheel() const { return activeWheel_; }
    void setActiveWheel(int index);
    bool isPhoto() const { return isPhoto_; }
    bool canApply() const { return canApply_; }
    bool chromaEnabled() const { return chromaEnabled_; }
    const std::string& layerName() const { return layerName_; }
    const std::string& statusNote() const { return statusNote_; }
    bool gestureOpen() const { return gesture_.isOpen(); }
    // The picture the Global wheel shows in its disc in place of the hue
    // ring; none.
    const platform::TextureRef& wheelScope() const { return wheelScope_; }
    // No operation of the program sets it; tests draw the disc with one.
    void setWheelScopeForTesting(platform::TextureRef scope);

    platform::Subscription observe(std::function<void()> callback) {
        return observers_.observe(std::move(callback));
    }

private:
    template <class T>
    void assign(T& field, const T& value);

    Wheels wheels_{};
    Range range_ = defaultRange;
    double temp_ = 0, tint_ = 0, hue_ = 0, contrast_ = 1.0, pivot_ = 0, blackOfs_ = 0;
    int activeWheel_ = 3;
    bool isPhoto_ = false, canApply_ = false, chromaEnabled_ = false;
    std::string layerName_;
    std::string statusNote_;
    platform::TextureRef wheelScope_;

    PaletteGesture gesture_;
    std::optional<platform::WorkItem> commitTask_;
    PaletteObservers observers_;
};

}  // namespace quillmarsh
