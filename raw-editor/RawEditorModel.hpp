// Every field of the RAW editor view with its starting value: what is on
// screen, the develop values of the edited file, the decoded pictures and
// what the painters show of the gestures. A plain record owned by
// MGDaveRodEditView and changed on the main thread only. Points for geometry, slider values in
// panel units.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "platform/URL.hpp"
#include "raw-editor/RawEditTool.hpp"

namespace cameraraw {

// The inline HSL-curve drag.
struct MGHSLInlineGesture {
    int mode = -1;
    int index = -1;
    // The grabbed point's value and the pointer at the start.
    float sx = 0, sy = 0, fromX = 0, fromY = 0;
    bool engaged = false;
    bool changed = false;
};

struct RawEditorModel {
    platform::URL url;
    std::optional<platform::URL> previewSourceURL;
    std::optional<std::string> headerTitle;

    // Zoom and pan.
    float zoom = 1, panX = 0, panY = 0;
    // The tools: the pan tool, zoom mode and the zoom key held.
    bool panToolArmed = false;
    bool zoomModeArmed = true;
    bool zoomKeyDown = false;

    // Panel: the dragged slider and the pressed button.
    int dragIndex = -1;
    int pressedButton = 0;

    // Saving.
    bool saving = false;
    float saveProgress = -1;

    // Crop and straighten.
    float cropL = 0, cropT = 0, cropR = 1, cropB = 1;
    float dragCropL = 0, dragCropT = 0, dragCropR = 1, dragCropB = 1;
    bool cropMode = false;
    int cropPreset = 2;
    float cropAspect = 0, cameraAspect = 0;
    std::optional<RawEditTool> lastNotifiedTool;
    bool cropRotating = false, cropRotHold = false;
    float cropRotStartDeg = 0, cropRotDelta = 0;
    bool rederiveBusy = false, rederiveAgain = false;
    float straightenDeg = 0;
    bool straightenMode = false, lineActive = false;
    std::array<double, 2> lineP1{0, 0}, lineP2{0, 0};

    // Colour profiles.
    int profileIndex = 0, profileHover = -1;
    float profileScroll = 0;
    bool profileOpen = false;
    std::vector<std::string> profileNames{"sRGB (default)"};
    std::vector<std::string> profilePaths{""};
    std::vector<std::uint8_t> profileBad{0};
    // The chosen profile's transform is in force (a usable ICC profile, the
    // Output section not bypassed).
    bool profileInForce = false;

    // Display depth.
    bool deepColorRequested = false, deepColorActive = false, edrActive = false;
    float edrHeadroomRequested = 1;

    // Develop values.
    std::array<float, kMGAdjustSliderCount> adjust = kMGAdjustDefaults;
    bool preserveHighlights = true, preserveColors = true;
    bool printSimulation = false, cmykSimulation = false, denoise = false;
    std::int32_t cmykDebug = 0;
    bool lensEnabled = false, lensAuto = true, lensProfileDefault = false;
    std::string lensProfileName, lensDisplay;
    MGLensCorrection lens;
    std::vector<float> curveXs{0, 1}, curveYs{0, 1};
    HalfImageRef curveLUT;
    bool curveOn = false;
    MGColorWheels wheels;
    bool wheelsEnabled = true;
    std::vector<float> hslPoints;
    HalfImageRef hslLUT;
    bool hslOn = false, hslEnabled = true;
    MGHSLInlineGesture hslGesture;
    std::uint32_t sectionsBypassed = 0;
    std::string presetName;
    std::string lutPath, lutName, lutResolvedPath;
    HalfImageRef lutImage;
    std::int32_t lutSize = 0, lutDomain = 0;
    bool lutEnabled = true;
    std::string ofxIdentifier, ofxLabel;
    std::size_t ofxParamCount = 0;
    bool ofxEnabled = true, ofxBusy = false;
    HalfImageRef ofxImage;

    // Decoding.
    std::string status = "Opening…";
    std::uint64_t statusToken = 0;
    std::string cameraLine;
    std::string probePixel;
    std::int32_t imageWidth = 0, imageHeight = 0;
    std::int32_t xmpOrientation = 1;
    HalfImageRef embedded;
    bool embeddedLinear = false, cachedPlaceholder = false;
    HalfImageRef displayImage, uncroppedDisplay, fullOriginal, fullRaster;
    HalfImageRef highlightMask, scopeSource;
    bool haveFullRes = false;
};

}  // namespace cameraraw
