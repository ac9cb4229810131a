// The editor's scopes: the vectorscope of the developed picture and the
// luminance histograms before and after the tone curve, computed from the
// scope source (the working picture at most 256 pixels long) on the view's
// serial scope queue, at most once per 100 ms of edits and never two at once;
// results of an older decode generation are dropped. ScopesModel is main-
// thread only; the pure functions below it run on any thread. Scope units:
// the disc has radius 1, u grows to the right, v upwards.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "platform/DispatchQueue.hpp"

namespace cameraraw {

inline constexpr int kMGVectorscopeSide = 256;
inline constexpr int kMGScopeSourceEdge = 256;
inline constexpr double kMGScopeCoalesceSeconds = 0.1;

// 256 x 256 straight RGBA bytes (rows top first, +v at the top) of the
// pixels; false, the output all zero, for no pixels or short rows.
bool MGVectorscopeFromRGBA8(const std::uint8_t* pixels, int width, int height, int rowBytes,
                            std::vector<std::uint8_t>& out);
// The vectorscope of the picture developed with the values.
bool MGVectorscopeImage(const HalfImageRef& image, const MGAdjustValues& values,
                        bool preserveHighlights, std::vector<std::uint8_t>& out);

// Where a neutral grey lands under the white balance of the temperature and
// tint sliders.
std::array<double, 2> MGCameraWBMarkerUV(float temperature, float tint);

// The look row of the chosen profile entry ("look:" and a look identifier),
// else 0.
std::int32_t MGLookIndexForProfile(const std::vector<std::string>& profiles, int selected);

class ScopesModel {
public:
    // Two luminance histograms of 64 bins: before and after the tone curve.
    using CurveHistogramsSink = std::function<void(const float* before, const float* after)>;
    struct Ports {
        // The scope slot exists, the host wants it, its section is open and
        // the scope is shown.
        std::function<bool()> wantsChroma;
        std::function<bool()> wantsCurveHistograms;
        // The develop values of the working picture as it stands (curve,
        // wheels, HSL and LUT only where switched on) and the
        // preserve-highlights flag.
        std::function<MGAdjustValues()> developValues;
        std::function<bool()> preserveHighlights;
        // The decode generation (changes with a file switch or base restart).
        std::function<std::uint64_t()> generation;
        std::function<void(const std::vector<std::uint8_t>& rgba, int side)> deliverScope;
        // Asked as an update that wants the curve histograms starts: where
        // that update hands them (unset or empty: they are not computed).
        std::function<CurveHistogramsSink()> curveHistogramsSink;
        // Every scope update first asks the OpenFX step for a bake.
        std::function<void()> scheduleOFXUpdate;
    };

    ScopesModel(Ports ports, platform::DispatchQueue scopeQueue);
    ~ScopesModel();
    ScopesModel(const ScopesModel&) = delete;
    ScopesModel& operator=(const ScopesModel&) = delete;

    // The working picture changed: its 256-pixel copy and highlight mask.
    void adoptScopeSource(const HalfImageRef& image);
    HalfImageRef scopeSource() const;
    HalfImageRef highlightMask() const;

    // After any develop change: one computation 100 ms later.
    void scheduleScopeUpdate();
    // The delayed start; while one runs the request is kept for afterwards.
    void runScopeUpdate();

    bool updatePending() const;
    bool busy() const;
    const platform::DispatchQueue& queue() const;
    bool dirty() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace cameraraw
