// The one model behind the HSL-curves palette: six curves (by mode), the
// selected point, the histograms the field draws and what the curves act on.
// Edits leave as the HSL-curve value list through a gesture: begin, live
// changes, commit at finishGesture(). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/palettes/MGHSLCurvePoints.hpp"
#include "app/palettes/PaletteGesture.hpp"
#include "app/palettes/PaletteObservers.hpp"

namespace quillmarsh {

using PNWEHSLCurvePoint = MGHSLCurvePoint;

enum class PNWEHSLCurveMode { hueVsHue, hueVsSat, hueVsLum, lumVsSat, satVsSat, satVsLum };

struct PNWEHSLCurveModeInfo {
    PNWEHSLCurveMode mode;
    std::string_view title;
    std::string_view shortLabel;
    int histogramIndex;  // 0 hue, 1 saturation, 2 luminance
    bool isHueInput;
};

inline constexpr std::array<PNWEHSLCurveModeInfo, 6> hslCurveModes{{
    {PNWEHSLCurveMode::hueVsHue, "Hue Vs Hue", "H\u00B7H", 0, true},
    {PNWEHSLCurveMode::hueVsSat, "Hue Vs Sat", "H\u00B7S", 0, true},
    {PNWEHSLCurveMode::hueVsLum, "Hue Vs Lum", "H\u00B7L", 0, true},
    {PNWEHSLCurveMode::lumVsSat, "Lum Vs Sat", "L\u00B7S", 2, false},
    {PNWEHSLCurveMode::satVsSat, "Sat Vs Sat", "S\u00B7S", 1, false},
    {PNWEHSLCurveMode::satVsLum, "Sat Vs Lum", "S\u00B7L", 1, false},
}};

inline int rawValue(PNWEHSLCurveMode mode) {
    return static_cast<int>(mode);
}
inline const PNWEHSLCurveModeInfo& modeInfo(PNWEHSLCurveMode mode) {
    return hslCurveModes[static_cast<std::size_t>(mode)];
}
std::optional<PNWEHSLCurveMode> hslCurveModeFromRaw(int raw);

// Monotone cubic Hermite samples (Fritsch-Carlson) at t = j / 255 of points
// sorted by x; each sample in 0...1.
std::array<double, 256> monotoneCurveSamples(std::span<const PNWEHSLCurvePoint> points);

class PNWEHSLCurvesVM {
public:
    struct TargetNone {
        bool operator==(const TargetNone&) const = default;
    };
    struct TargetPixel {
        bool operator==(const TargetPixel&) const = default;
    };
    struct TargetAdjustment {
        std::uint64_t identifier = 0;
        bool operator==(const TargetAdjustment&) const = default;
    };
    using Target = std::variant<TargetNone, TargetPixel, TargetAdjustment>;
    using Histogram = std::array<std::uint32_t, 256>;

    static PNWEHSLCurvesVM& shared();

    void bind(std::function<void()> onBeginGesture,
              std::function<void(std::vector<float>)> onLiveChange, std::function<void()> onCommit);
    // Ignored while a gesture is open.
    void load(std::span<const float> curves);
    std::vector<float> liveValues() const;
    void emitLiveChange();
    void finishGesture();

    int addPoint(double x, double y);
    void movePoint(int index, double x, double y);
    void deletePoint(int index);
    void resetCurrentCurve();
    void resetAllCurves();

    bool isModified(PNWEHSLCurveMode mode) const;
    bool isNeutral() const;
    std::array<double, 256> samples(PNWEHSLCurveMode mode) const;

    PNWEHSLCurveMode mode() const { return mode_; }
    void setMode(PNWEHSLCurveMode mode);
    const MGHSLCurves& curves() const { return curves_; }
    const std::vector<PNWEHSLCurvePoint>& currentCurve() const;
    std::optional<int> selected() const { return selected_; }
    void setSelected(std::optional<int> index);
    const std::array<Histogram, 3>& histograms() const { return histograms_; }
    const std::array<Histogram, 3>& histogramsBefore() const { return histogramsBefore_; }
    bool hasLivePreview() const { return hasLivePreview_; }
    const Target& target() const { return target_; }
    const std::string& targetLabel() const { return targetLabel_; }
    bool gestureOpen() const { return gesture_.isOpen(); }

    platform::Subscription observe(std::function<void()> callback) {
        return observers_.observe(std::move(callback));
    }

private:
    std::vector<PNWEHSLCurvePoint>& current();

    PNWEHSLCurveMode mode_ = PNWEHSLCurveMode::hueVsHue;
    MGHSLCurves curves_;
    std::optional<int> selected_;
    std::array<Histogram, 3> histograms_{};
    std::array<Histogram, 3> histogramsBefore_{};
    bool hasLivePreview_ = false;
    Target target_ = TargetNone{};
    std::string targetLabel_;

    PaletteGesture gesture_;
    PaletteObservers observers_;
};

}  // namespace quillmarsh
