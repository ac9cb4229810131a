/*
 * Gathers the editor model into the flat record that the painters read, and settles the values
 * that hang on several model fields at once, such as the picture shown, the active tool and
 * whether the OpenFX step runs. refreshEditState takes those values from the small functions above
 * it, so a caller asking one of them directly gets the same answer as the record for the same
 * model. The record is overwritten in place, and a field not assigned here keeps what it held.
 * sectionIsOff reads the finished record, not the model, so it is only as fresh as the last
 * refresh.
 */
#include "raw-editor/RawEditState.hpp"

#include "raw-editor/RawEditLayout.hpp"
#include "raw-editor/RawEditorModel.hpp"

namespace cameraraw {

// Falls through in order of preference, so crop mode without an uncropped image still shows the
// display image. The result is null when the model holds no picture, and refreshEditState then
// reports a size of 0 by 0.
HalfImageRef shownPreviewImage(const RawEditorModel& m) {
    if (m.cropMode && m.uncroppedDisplay) return m.uncroppedDisplay;
    if (m.displayImage) return m.displayImage;
    return m.embedded;
}

std::string_view toolID(RawEditTool tool) {
    switch (tool) {
        case RawEditTool::zoom:
            return "zoom";
        case RawEditTool::crop:
            return "crop";
        case RawEditTool::straighten:
            return "straighten";
        case RawEditTool::pan:
            return "pan";
    }
    // Reached only by a value outside the listed tools, which is then named as zoom.
    return "zoom";
}

RawEditTool toolFromID(std::string_view id) {
    // Zoom is left out because the fallback below already answers it. A new tool has to join this
    // list as well as toolID, or its name would read back as zoom.
    for (RawEditTool tool : {RawEditTool::crop, RawEditTool::straighten, RawEditTool::pan})
        if (id == toolID(tool)) return tool;
    return RawEditTool::zoom;
}

// The order of the tests is the precedence: crop beats straighten, and both beat the zoom key.
// Holding that key hides an armed pan tool without disarming it, so pan returns when the key goes
// up.
RawEditTool activeTool(const RawEditorModel& m) {
    if (m.cropMode) return RawEditTool::crop;
    if (m.straightenMode) return RawEditTool::straighten;
    if (m.zoomKeyDown || !m.panToolArmed) return RawEditTool::zoom;
    return RawEditTool::pan;
}

std::string activeToolID(const RawEditorModel& m) {
    return std::string(toolID(activeTool(m)));
}

bool cropOverlayReady(const RawEditorModel& m) {
    if (m.uncroppedDisplay) return true;
    // Edges are fractions of the frame, with a tolerance of 0.0005 for rounding: a left edge of
    // 0.0004 still counts as uncropped, 0.001 does not.
    return m.cropL <= 5e-4f && m.cropT <= 5e-4f && m.cropR >= 0.9995f && m.cropB >= 0.9995f;
}

bool ofxRuns(const RawEditorModel& m) {
    // Bypassing the look section stops the step but leaves ofxEnabled alone, so lifting the bypass
    // brings the earlier choice back.
    return m.ofxEnabled && !bypasses(m.sectionsBypassed, DevelopSection::look);
}

// hdrBadgeHidden, statusHidden and scopeEyeOpen are not assigned here and survive a refresh.
void refreshEditState(MGRawEditState& s, const RawEditorModel& m, float backingScale) {
    if (m.headerTitle)
        s.fileName = *m.headerTitle;
    else
        s.fileName = m.url.isEmpty() ? std::string() : m.url.lastPathComponent();
    s.fileNameIsPreview = m.previewSourceURL.has_value();
    // A note put on the record lasts only until the next refresh, so it has to be set after this
    // call.
    s.previewNote.clear();
    s.adjust = m.adjust;
    s.wheels = m.wheels;
    s.wheelsEnabled = m.wheelsEnabled;
    s.hslPoints = m.hslPoints;
    s.hslOn = m.hslOn;
    s.hslEnabled = m.hslEnabled;
    s.sectionsBypassed = m.sectionsBypassed;
    s.curveOn = m.curveOn;
    s.hslActiveMode = m.hslGesture.mode;
    s.hslActiveIndex = m.hslGesture.index;
    s.preserveHighlights = m.preserveHighlights;
    s.preserveColors = m.preserveColors;
    s.printSimulation = m.printSimulation;
    s.cmykSimulation = m.cmykSimulation;
    s.denoise = m.denoise;
    s.lensProfileEnable = m.lensEnabled;
    s.lensProfileDefault = m.lensProfileDefault;
    s.lensAuto = m.lensAuto;
    s.lensDisplay = m.lensDisplay;
    s.cmykDebug = m.cmykDebug;
    s.lutDomain = m.lutDomain;
    s.presetName = m.presetName;
    // A LUT path wins over the stored name: "/luts/Film.cube" shows as "Film.cube". With neither,
    // the name stays empty, which MGRawSectionIsModified takes as no LUT.
    s.lutName =
        m.lutPath.empty() ? m.lutName : platform::URL::fileURL(m.lutPath).lastPathComponent();
    s.haveLUTImage = m.lutImage != nullptr;
    s.lutEnabled = m.lutEnabled;
    s.ofxIdentifier = m.ofxIdentifier;
    s.ofxLabel = m.ofxLabel;
    s.ofxParamCount = static_cast<std::int32_t>(m.ofxParamCount);
    s.ofxBusy = m.ofxBusy;
    s.ofxEnabled = ofxRuns(m);
    s.profileNames = m.profileNames;
    s.profileBad = m.profileBad;
    s.profileIndex = m.profileIndex;
    s.profileAssigned = m.profileInForce;
    s.profileOpen = m.profileOpen;
    s.profileHover = m.profileHover;
    s.profileScroll = m.profileScroll;
    s.dragIndex = m.dragIndex;
    s.pressedButton = m.pressedButton;
    s.activeTool = activeTool(m);
    s.zoom = m.zoom;
    s.panX = m.panX;
    s.panY = m.panY;
    // Has to precede the two size lines, which read the picture just stored.
    s.shown = shownPreviewImage(m);
    s.shownW = s.shown ? s.shown->width : 0;
    s.shownH = s.shown ? s.shown->height : 0;
    s.cropMode = m.cropMode;
    s.cropOverlayReady = cropOverlayReady(m);
    s.dragCropL = m.dragCropL;
    s.dragCropT = m.dragCropT;
    s.dragCropR = m.dragCropR;
    s.dragCropB = m.dragCropB;
    s.cropRotating = m.cropRotating;
    s.cropRotHold = m.cropRotHold;
    s.cropRotDelta = m.cropRotDelta;
    s.cropRotStartDeg = m.cropRotStartDeg;
    // A start of 1.5 with a drag of -0.5 gives 1.0, the angle statusLineText prints during the
    // rotation.
    s.cropRotationTotalDeg = m.cropRotStartDeg + m.cropRotDelta;
    s.cropPreset = m.cropPreset;
    s.cropAspect = m.cropAspect;
    s.cameraAspect = m.cameraAspect;
    s.lineActive = m.lineActive;
    s.lineP1 = {static_cast<float>(m.lineP1[0]), static_cast<float>(m.lineP1[1])};
    s.lineP2 = {static_cast<float>(m.lineP2[0]), static_cast<float>(m.lineP2[1])};
    s.status = m.status;
    s.cameraLine = m.cameraLine;
    s.probePixel = m.probePixel;
    s.saving = m.saving;
    s.saveProgress = m.saveProgress;
    s.imageWidth = m.imageWidth;
    s.imageHeight = m.imageHeight;
    s.haveFullRaster = m.fullRaster != nullptr;
    s.fullRasterW = m.fullRaster ? m.fullRaster->width : 0;
    s.fullRasterH = m.fullRaster ? m.fullRaster->height : 0;
    s.deepColorActive = m.deepColorActive;
    s.edrActive = m.edrActive;
    s.displayImage = m.displayImage;
    s.embeddedLinear = m.embeddedLinear;
    s.ofxImage = m.ofxImage;
    s.backingScale = backingScale;
}

// Colour grading can be off by its own switch or by the bypass bit, while the HSL section answers
// to its switch alone.
bool sectionIsOff(const MGRawEditState& s, int section) {
    switch (section) {
        case sectionColorGrading:
            return !s.wheelsEnabled || bypasses(s.sectionsBypassed, DevelopSection::colorGrading);
        case sectionHSLCurves:
            return !s.hslEnabled;
        case sectionLens:
        case sectionCrop:
        case sectionVectorscope:
            return false;
        default:
            // Guards the table lookup below; an unknown section counts as on.
            if (section < 0 || section >= kMGRawSectionCount) return false;
            return (s.sectionsBypassed &
                    kMGRawSections[static_cast<std::size_t>(section)].bypassBit) != 0;
    }
}

}  // namespace cameraraw
