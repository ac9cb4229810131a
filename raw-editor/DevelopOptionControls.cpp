#include "raw-editor/DevelopOptionControls.hpp"

#include <cstring>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "platform/DispatchQueue.hpp"

namespace cameraraw {

LensControls::LensControls() = default;

LensControls::~LensControls() {
    *alive_ = false;
}

bool LensControls::setEnabled(bool enabled) {
    if (enabled == enabled_) return false;
    enabled_ = enabled;
    return true;
}

bool LensControls::setProfileName(const std::optional<std::string>& nameIn, bool automatic) {
    const std::optional<std::string> name = nameIn && !nameIn->empty() ? nameIn : std::nullopt;
    if (automatic == automatic_ && name == profileName_) return false;
    automatic_ = automatic;
    profileName_ = name;
    return true;
}

bool LensControls::refresh(const std::string& path,
                           const std::array<float, kMGAdjustSliderCount>& sliders,
                           std::function<void()> loaded) {
    if (!MGLensDatabaseIsLoaded()) {
        std::weak_ptr<bool> alive = alive_;
        platform::DispatchQueue::global(platform::QoS::userInitiated)
            .async([alive, loaded = std::move(loaded)] {
                MGLensDatabase();
                MGLensDatabaseAvailable();
                platform::DispatchQueue::main().async([alive, loaded] {
                    auto flag = alive.lock();
                    if (flag && *flag && loaded) loaded();
                });
            });
        return false;
    }
    hasDefault_ = !MGDefaultLensProfileName(path).empty();
    MGLensOptions options;
    options.enabled = true;
    options.autoProfile = automatic_;
    options.profileName = !automatic_ && profileName_ ? *profileName_ : std::string();
    options.distortionAmount = sliders[sliderLensDistortion] / 100.0f;
    options.vignettingAmount = sliders[sliderLensVignetting] / 100.0f;
    options.tcaAmount = sliders[sliderLensChromatic] / 100.0f;
    std::string used, display;
    const MGLensCorrection coefficients = MGLensCorrectionForFile(path, options, &used, &display);
    display_ = display;
    if (automatic_ && enabled_) profileName_ = used.empty() ? std::nullopt : std::optional(used);
    correction_ = enabled_ ? coefficients : MGLensCorrection{};
    return true;
}

bool MGEffectiveDenoise(bool denoise, std::uint32_t sectionsBypassed) {
    return denoise && !bypasses(sectionsBypassed, DevelopSection::detail);
}

DenoiseChange MGDenoiseChange(bool before, bool after, std::uint32_t sectionsBypassed) {
    if (before == after) return DenoiseChange::none;
    return MGEffectiveDenoise(before, sectionsBypassed) !=
                   MGEffectiveDenoise(after, sectionsBypassed)
               ? DenoiseChange::restartDecoding
               : DenoiseChange::render;
}

bool DevelopMeasurements::Cache::holds(const Key& k, const HalfImageRef& image) const {
    return valid && source.lock() == image && std::memcmp(k.data(), key.data(), sizeof(Key)) == 0;
}

namespace {

std::array<float, kMGAdjustSliderCount + 2> keyOf(const MeasureInputs& in) {
    std::array<float, kMGAdjustSliderCount + 2> key{};
    std::copy(in.sliders.begin(), in.sliders.end(), key.begin());
    key[kMGAdjustSliderCount] = in.preserveHighlights ? 1.0f : 0.0f;
    key[kMGAdjustSliderCount + 1] = in.preserveColors ? 1.0f : 0.0f;
    return key;
}

MGAdjustValues measureValues(const MeasureInputs& in) {
    MGAdjustValues v;
    v.adjust = in.sliders;
    v.sectionsBypassed = in.sectionsBypassed;
    v.preserveColors = in.preserveColors;
    return v;
}

}  // namespace

void DevelopMeasurements::ensurePrintSimBounds(const MeasureInputs& in) {
    if (!in.printSimulation || !in.scopeSource) {
        printL0_ = 0;
        printL1_ = 1;
        return;
    }
    const Key key = keyOf(in);
    if (print_.holds(key, in.scopeSource)) {
        printL0_ = print_.first;
        printL1_ = print_.second;
        return;
    }
    ++runs_;
    float l0 = 0, l1 = 1;
    if (!MGMeasurePrintSimBounds(in.scopeSource, measureValues(in), in.preserveHighlights, &l0,
                                 &l1)) {
        l0 = 0;
        l1 = 1;
    }
    printL0_ = l0;
    printL1_ = l1;
    print_ = {true, key, in.scopeSource, l0, l1};
}

void DevelopMeasurements::ensureDesatWhiteMax(const MeasureInputs& in) {
    if (in.sliders[sliderDesatWhite] > -0.001f || !in.scopeSource) {
        desatWhiteMax_ = 1;
        return;
    }
    Key key = keyOf(in);
    key[sliderDesatWhite] = 0;
    if (desat_.holds(key, in.scopeSource)) {
        desatWhiteMax_ = desat_.first;
        return;
    }
    ++runs_;
    float anchor = 1;
    if (!MGDesatWhiteMax(in.scopeSource, measureValues(in), in.preserveHighlights, &anchor))
        anchor = 1;
    desatWhiteMax_ = anchor;
    desat_ = {true, key, in.scopeSource, anchor, 1};
}

void DevelopMeasurements::fill(const MeasureInputs& in, MGAdjustValues& values) {
    if (in.sliders[sliderDesatWhite] < -0.001f) {
        ensureDesatWhiteMax(in);
        values.desatWhiteMax = desatWhiteMax_;
    }
    if (in.printSimulation) {
        ensurePrintSimBounds(in);
        values.printL0 = printL0_;
        values.printL1 = printL1_;
    }
}

void DevelopMeasurements::resetPrintBounds() {
    printL0_ = 0;
    printL1_ = 1;
}

}  // namespace cameraraw
