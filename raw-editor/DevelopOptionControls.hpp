// The develop panel's switches that are not sliders, without their drawing:
// lens profile corrections (on, automatic or a named profile, the
// coefficients in force and the lens line), denoise (which changes the
// decoded base only while the Detail section is on) and the two
// measurements some settings need first, the print-simulation bounds and
// the "Desat white" maximum, each cached under the settings it depends on
// and the scope source it was measured on. Main thread only, apart from the
// one-time lens-database load on a global queue.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

class LensControls {
public:
    LensControls();
    ~LensControls();

    bool enabled() const { return enabled_; }
    bool automatic() const { return automatic_; }
    bool hasDefaultProfile() const { return hasDefault_; }
    const std::optional<std::string>& profileName() const { return profileName_; }
    const std::string& displayLine() const { return display_; }
    // The neutral record while corrections are off.
    const MGLensCorrection& correction() const { return correction_; }

    // True when the value changed: the view then calls refresh and derives
    // its working images again.
    bool setEnabled(bool enabled);
    // An empty name is none.
    bool setProfileName(const std::optional<std::string>& name, bool automatic);

    // The coefficients for the file with the amounts of sliders 16 to 18.
    // While the lens database still loads this returns false and changes
    // nothing; `loaded` then runs on the main queue once it is there (not
    // after this object is gone).
    bool refresh(const std::string& path, const std::array<float, kMGAdjustSliderCount>& sliders,
                 std::function<void()> loaded);

private:
    bool enabled_ = false;
    bool automatic_ = true;
    bool hasDefault_ = false;
    std::optional<std::string> profileName_;
    std::string display_;
    MGLensCorrection correction_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Denoise as the decoder sees it: asked for and the Detail section on.
bool MGEffectiveDenoise(bool denoise, std::uint32_t sectionsBypassed);
// What a change of the denoise switch needs of the view.
enum class DenoiseChange { none, render, restartDecoding };
DenoiseChange MGDenoiseChange(bool before, bool after, std::uint32_t sectionsBypassed);

// What the measurements depend on.
struct MeasureInputs {
    HalfImageRef scopeSource;
    std::array<float, kMGAdjustSliderCount> sliders{};
    std::uint32_t sectionsBypassed = 0;
    bool preserveHighlights = false;
    bool preserveColors = false;
    bool printSimulation = false;
};

class DevelopMeasurements {
public:
    // Bounds in L*/100; they start, and reset, at 0 and 1.
    float printL0() const { return printL0_; }
    float printL1() const { return printL1_; }
    float desatWhiteMax() const { return desatWhiteMax_; }

    // Measured on the scope source unless the cached key and source still
    // hold; a failed measurement gives the neutral values and is cached too.
    void ensurePrintSimBounds(const MeasureInputs& inputs);
    void ensureDesatWhiteMax(const MeasureInputs& inputs);
    // Both, where the settings ask for them, into `values`.
    void fill(const MeasureInputs& inputs, MGAdjustValues& values);
    // "Reset all": the bounds return to 0 and 1; the cache stays.
    void resetPrintBounds();

    int measurementsRun() const { return runs_; }

private:
    using Key = std::array<float, kMGAdjustSliderCount + 2>;
    // The values measured for a key and source, kept while the settings
    // pass through their rest state.
    struct Cache {
        bool valid = false;
        Key key{};
        std::weak_ptr<const HalfImage> source;
        float first = 0, second = 1;
        bool holds(const Key& k, const HalfImageRef& image) const;
    };
    float printL0_ = 0, printL1_ = 1, desatWhiteMax_ = 1;
    Cache print_, desat_;
    int runs_ = 0;
};

}  // namespace cameraraw
