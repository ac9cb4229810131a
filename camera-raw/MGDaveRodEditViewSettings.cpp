// The develop state the editor window puts into the view and reads back:
// LUT, lens profile, geometry, plug-in, colour wheels, HSL and tone curves and
// the colour profile.
#include <algorithm>
#include <array>
#include <cmath>

#include "camera-raw/CubeLUT.hpp"
#include "camera-raw/DevelopTextures.hpp"
#include "camera-raw/MGDaveRodEditView.hpp"

namespace cameraraw {

namespace {

std::string orEmpty(const std::optional<std::string>& text) {
    return text.value_or(std::string());
}

float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

void MGDaveRodEditView::setLUTPath(const std::optional<std::string>& path,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& resolvedPath) {
    m_.lutPath = orEmpty(path);
    m_.lutName = orEmpty(name);
    m_.lutImage = nullptr;
    m_.lutSize = 0;
    if (resolvedPath && !resolvedPath->empty()) {
        std::int32_t size = 0;
        if (auto image = MGLoadCubeLUT(*resolvedPath, &size); image && size >= 2) {
            m_.lutImage = std::move(image);
            m_.lutSize = size;
        }
    }
    setNeedsRender();
}

void MGDaveRodEditView::setLUTDomain(std::int32_t domain) {
    m_.lutDomain = domain & 3;
    setNeedsRender();
}

void MGDaveRodEditView::setLUTEnabled(bool enabled) {
    m_.lutEnabled = enabled;
    setNeedsRender();
}

void MGDaveRodEditView::setLensProfileName(const std::optional<std::string>& name, bool isAuto) {
    m_.lensProfileName = orEmpty(name);
    m_.lensAuto = isAuto;
    m_.lensDisplay = isAuto ? std::string("Automatic") : m_.lensProfileName;
    setNeedsRender();
}

void MGDaveRodEditView::setStraightenDeg(float degrees) {
    m_.straightenDeg = std::clamp(finiteOr(degrees, 0), -45.0f, 45.0f);
    setNeedsRender();
}

void MGDaveRodEditView::setCrop(float left, float top, float right, float bottom) {
    const float l = std::clamp(finiteOr(left, 0), 0.0f, 1.0f);
    const float t = std::clamp(finiteOr(top, 0), 0.0f, 1.0f);
    const float r = std::clamp(finiteOr(right, 1), 0.0f, 1.0f);
    const float b = std::clamp(finiteOr(bottom, 1), 0.0f, 1.0f);
    if (r - l < 0.05f || b - t < 0.05f) {
        m_.cropL = m_.cropT = 0;
        m_.cropR = m_.cropB = 1;
    } else {
        m_.cropL = l;
        m_.cropT = t;
        m_.cropR = r;
        m_.cropB = b;
    }
    m_.dragCropL = m_.cropL;
    m_.dragCropT = m_.cropT;
    m_.dragCropR = m_.cropR;
    m_.dragCropB = m_.cropB;
    setNeedsRender();
}

void MGDaveRodEditView::setOFXPluginIdentifier(const std::optional<std::string>& identifier,
                                               const std::optional<std::string>& label) {
    m_.ofxIdentifier = orEmpty(identifier);
    m_.ofxLabel = label ? *label : m_.ofxIdentifier;
    if (m_.ofxIdentifier.empty()) m_.ofxImage = nullptr;
    setNeedsRender();
}

void MGDaveRodEditView::setOFXParams(const std::optional<OFXParamDictionary>& params) {
    if (params && !params->empty())
        ofxParams_ = params;
    else
        ofxParams_.reset();
    m_.ofxParamCount = ofxParams_ ? ofxParams_->size() : 0;
    setNeedsRender();
}

void MGDaveRodEditView::setOFXEnabled(bool enabled) {
    m_.ofxEnabled = enabled;
    setNeedsRender();
}

void MGDaveRodEditView::setColorWheelsValues(const std::vector<double>& values) {
    MGColorWheels wheels;
    if (!values.empty())
        MGColorWheelsFromValues(values.data(), static_cast<int>(values.size()), wheels);
    m_.wheels = wheels;
    setNeedsRender();
}

std::vector<float> MGDaveRodEditView::colorWheelsValues() const {
    std::vector<float> values(19);
    MGColorWheelsToValues(m_.wheels, values.data());
    return values;
}

void MGDaveRodEditView::setHSLCurvePoints(const std::vector<double>& values) {
    m_.hslPoints.assign(values.begin(), values.end());
    m_.hslLUT = nullptr;
    m_.hslOn = false;
    if (!values.empty()) {
        auto samples = std::make_unique<HSLSamples>();
        if (MGHSLCurvesSamples(values, samples.get())) {
            m_.hslLUT = MGHSLCurvesLUTImage(samples.get());
            m_.hslOn = m_.hslLUT != nullptr;
        }
    }
    setNeedsRender();
}

void MGDaveRodEditView::setToneCurvePoints(const std::vector<float>& pairs) {
    std::vector<float> xs, ys;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        xs.push_back(std::clamp(finiteOr(pairs[i], 0), 0.0f, 1.0f));
        ys.push_back(std::clamp(finiteOr(pairs[i + 1], 0), 0.0f, 1.0f));
    }
    if (xs.size() < 2) {
        xs = {0, 1};
        ys = {0, 1};
    }
    bool bends = false;
    for (std::size_t i = 0; i < xs.size(); ++i) bends = bends || std::fabs(ys[i] - xs[i]) > 0.002f;
    m_.curveXs = std::move(xs);
    m_.curveYs = std::move(ys);
    m_.curveLUT = bends ? MGCurveLUTImage(m_.curveXs.data(), m_.curveYs.data(),
                                          static_cast<int>(m_.curveXs.size()))
                        : nullptr;
    m_.curveOn = m_.curveLUT != nullptr;
    setNeedsRender();
}

std::vector<float> MGDaveRodEditView::toneCurvePoints() const {
    std::vector<float> pairs;
    for (std::size_t i = 0; i < std::min(m_.curveXs.size(), m_.curveYs.size()); ++i) {
        pairs.push_back(m_.curveXs[i]);
        pairs.push_back(m_.curveYs[i]);
    }
    return pairs;
}

void MGDaveRodEditView::setColorProfileNames(const std::vector<std::string>& names,
                                             const std::vector<std::string>& paths) {
    const std::size_t count = std::min(names.size(), paths.size());
    if (count == 0) return;
    m_.profileNames.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
    m_.profilePaths.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
    m_.profileBad.assign(count, 0);
    const auto firstEmpty = std::ranges::find(m_.profilePaths, std::string());
    m_.profileIndex = firstEmpty == m_.profilePaths.end()
                          ? 0
                          : static_cast<int>(firstEmpty - m_.profilePaths.begin());
    setNeedsRender();
}

bool MGDaveRodEditView::selectProfileNamed(const std::string& name) {
    const auto at = std::ranges::find(m_.profileNames, name);
    const bool found = at != m_.profileNames.end();
    if (found) {
        m_.profileIndex = static_cast<int>(at - m_.profileNames.begin());
    } else {
        const auto firstEmpty = std::ranges::find(m_.profilePaths, std::string());
        m_.profileIndex = firstEmpty == m_.profilePaths.end()
                              ? 0
                              : static_cast<int>(firstEmpty - m_.profilePaths.begin());
    }
    setNeedsRender();
    return found;
}

std::string MGDaveRodEditView::selectedProfileName() const {
    if (m_.profileIndex < 0 || static_cast<std::size_t>(m_.profileIndex) >= m_.profileNames.size())
        return {};
    return m_.profileNames[static_cast<std::size_t>(m_.profileIndex)];
}

}  // namespace cameraraw
