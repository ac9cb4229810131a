// The RAW editor view's state as its painters and accessibility read it: one
// plain record, refreshed from the view's fields before every paint, with the
// texts and derived values already worked out. Copyable (pictures are shared
// references); made and read on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "raw-editor/RawEditTool.hpp"

namespace cameraraw {

struct RawEditorModel;

// The header strip shows the first three tools in this order.
inline constexpr RawEditTool kRawEditHeaderTools[] = {RawEditTool::zoom, RawEditTool::crop,
                                                      RawEditTool::straighten};

struct MGRawEditState {
    std::string fileName;
    bool fileNameIsPreview = false;
    bool hdrBadgeHidden = false;
    bool statusHidden = false;
    std::string previewNote;
    std::array<float, kMGAdjustSliderCount> adjust{};
    MGColorWheels wheels;
    bool wheelsEnabled = false;
    std::vector<float> hslPoints;
    bool hslOn = false;
    bool hslEnabled = false;
    std::uint32_t sectionsBypassed = 0;
    bool scopeEyeOpen = true;
    bool curveOn = false;
    std::int32_t hslActiveMode = -1;
    std::int32_t hslActiveIndex = -1;
    bool preserveHighlights = false;
    bool preserveColors = false;
    bool printSimulation = false;
    bool cmykSimulation = false;
    bool denoise = false;
    bool lensProfileEnable = false;
    bool lensProfileDefault = false;
    bool lensAuto = true;
    std::string lensDisplay;
    std::int32_t cmykDebug = 0;
    std::int32_t lutDomain = 0;
    std::string presetName;
    std::string lutName;
    bool haveLUTImage = false;
    bool lutEnabled = false;
    std::string ofxIdentifier;
    std::string ofxLabel;
    std::int32_t ofxParamCount = 0;
    bool ofxBusy = false;
    bool ofxEnabled = false;
    std::vector<std::string> profileNames;
    std::vector<std::uint8_t> profileBad;
    std::int32_t profileIndex = 0;
    // The chosen input colour profile's transform is in force.
    bool profileAssigned = false;
    bool profileOpen = false;
    std::int32_t profileHover = -1;
    float profileScroll = 0;
    std::int32_t dragIndex = -1;
    std::int32_t pressedButton = 0;
    RawEditTool activeTool = RawEditTool::zoom;
    float zoom = 1;
    float panX = 0;
    float panY = 0;
    std::int32_t shownW = 0;
    std::int32_t shownH = 0;
    bool cropMode = false;
    bool cropOverlayReady = false;
    float dragCropL = 0, dragCropT = 0, dragCropR = 1, dragCropB = 1;
    bool cropRotating = false;
    bool cropRotHold = false;
    float cropRotDelta = 0;
    float cropRotStartDeg = 0;
    float cropRotationTotalDeg = 0;
    std::int32_t cropPreset = 2;
    float cropAspect = 0;
    float cameraAspect = 0;
    bool lineActive = false;
    std::array<float, 2> lineP1{0, 0};
    std::array<float, 2> lineP2{0, 0};
    std::string status;
    std::string cameraLine;
    std::string probePixel;
    bool saving = false;
    float saveProgress = -1;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    bool haveFullRaster = false;
    std::int32_t fullRasterW = 0;
    std::int32_t fullRasterH = 0;
    bool deepColorActive = false;
    bool edrActive = false;
    HalfImageRef shown;
    HalfImageRef displayImage;
    bool embeddedLinear = false;
    HalfImageRef ofxImage;
    float backingScale = 1;
};

// What the view shows while the crop tool edits: the uncropped display image
// when one exists, else the display image, else the quick picture.
HalfImageRef shownPreviewImage(const RawEditorModel& model);
// The tool's name where tools travel as text (the tools palette, the host):
// "zoom", "crop", "straighten", "pan".
std::string_view toolID(RawEditTool tool);
// A tool by its name; anything else is the zoom tool.
RawEditTool toolFromID(std::string_view id);
RawEditTool activeTool(const RawEditorModel& model);
// toolID(activeTool(model)).
std::string activeToolID(const RawEditorModel& model);
// An uncropped display image exists, or the stored crop is the full frame.
bool cropOverlayReady(const RawEditorModel& model);
// The OpenFX step runs: switched on and its section not bypassed.
bool ofxRuns(const RawEditorModel& model);

// Whether the section's content is switched off (its body is veiled, its
// eye closed).
bool sectionIsOff(const MGRawEditState& state, int section);

// Copies the model into the record (all but the panel's scope eye);
// `backingScale` is the display's.
void refreshEditState(MGRawEditState& state, const RawEditorModel& model, float backingScale);

}  // namespace cameraraw
