#include "raw-editor/RawEditPanelButtons.hpp"

#include "camera-raw/DevelopPlan.hpp"
#include "raw-editor/RawEditCropTool.hpp"
#include "raw-editor/RawEditDevelopControls.hpp"
#include "raw-editor/RawEditHSLFields.hpp"
#include "raw-editor/RawEditHostLink.hpp"
#include "raw-editor/RawEditProfileList.hpp"
#include "raw-editor/RawEditState.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

RawEditPanelButtons::RawEditPanelButtons(Parts parts, Hooks hooks,
                                         const EditorVariantTraits& traits)
    : m_(parts.model),
      link_(parts.link),
      crop_(parts.crop),
      hsl_(parts.hsl),
      profileList_(parts.profileList),
      controls_(parts.controls),
      hooks_(std::move(hooks)),
      traits_(traits) {}

void RawEditPanelButtons::flip(bool& flag) {
    flag = !flag;
    hooks_.needsRender();
    hooks_.adjustmentsChanged();
}

void RawEditPanelButtons::fire(int code, float x, float y, const MGRawModifiers& mods) {
    act(code, x, y, mods);
    if (!traits_.renderInFireButton || code == MGRawButton::resetAll) return;
    hooks_.redrawWithoutScope();
}

void RawEditPanelButtons::act(int code, float x, float y, const MGRawModifiers& mods) {
    namespace B = MGRawButton;
    const MGRawLayout L = hooks_.layout();
    const bool grown = B::sectionEyes.contains(code) || B::controlResets.contains(code);
    MGRect r = rectFor(code, L);
    if (grown && !r.empty()) r = r.outset(3, 3);
    if (!r.contains(x, y)) return;
    if (B::sectionEyes.contains(code)) return hooks_.toggleSectionEye(B::sectionEyes.index(code));
    if (B::sectionHeaders.contains(code))
        return hooks_.toggleSection(B::sectionHeaders.index(code));
    if (B::controlResets.contains(code)) return controls_.reset(code);
    if (B::cropPresets.contains(code)) return crop_.applyPreset(B::cropPresets.index(code));
    if (B::tools.contains(code)) {
        const RawEditTool tool = kRawEditHeaderTools[B::tools.index(code)];
        if (tool != RawEditTool::zoom && activeTool(m_) == tool)
            crop_.armTool(RawEditTool::zoom);
        else
            crop_.armTool(tool);
        return;
    }
    switch (code) {
        case B::resetAll:
            hooks_.resetAll();
            break;
        case B::saveTIFF:
            if (traits_.customisablePanel && link_.mgHostPrimaryActionTitle() &&
                link_.mgHostPrimaryAction())
                break;
            hooks_.save(0);
            break;
        case B::save:
            link_.requestClose();
            break;
        case B::profileList:
            profileList_.toggle(hooks_.layout());
            break;
        case B::saveHDR:
            hooks_.save(2);
            break;
        case B::saveTIFFsRGB:
            hooks_.save(1);
            break;
        case B::preserveHighlights:
            flip(m_.preserveHighlights);
            break;
        case B::preserveColors:
            flip(m_.preserveColors);
            break;
        case B::filmSimulation:
            flip(m_.printSimulation);
            break;
        case B::lut:
            if (mods.option && (!m_.lutPath.empty() || !m_.lutName.empty())) {
                hooks_.clearLUT();
                hooks_.adjustmentsChanged();
            } else {
                link_.mgHostChooseLUT();
            }
            break;
        case B::printSimulation:
            flip(m_.cmykSimulation);
            break;
        case B::separationDebug:
            m_.cmykDebug = (m_.cmykDebug + (mods.option ? 7 : 1)) % 8;
            hooks_.needsRender();
            break;
        case B::lutDomain:
            m_.lutDomain = (m_.lutDomain + (mods.option ? 3 : 1)) % 4;
            hooks_.needsRender();
            hooks_.adjustmentsChanged();
            break;
        case B::ofx:
            if (mods.option && !m_.ofxIdentifier.empty()) {
                hooks_.clearOFX();
                hooks_.adjustmentsChanged();
            } else {
                link_.mgHostChooseOFX();
            }
            break;
        case B::ofxParams:
            if (!m_.ofxIdentifier.empty()) link_.mgHostOpenOFXParams();
            break;
        case B::ofxGear:
            if (m_.ofxIdentifier.empty() || !link_.mgHostOpenOFXParams()) link_.mgHostChooseOFX();
            break;
        case B::ofxPower:
            if (!m_.ofxIdentifier.empty()) {
                hooks_.toggleOFXEnabled();
                hooks_.adjustmentsChanged();
            }
            break;
        case B::preset:
        case B::headerPreset:
            link_.mgHostChoosePreset();
            break;
        case B::lutPower:
            if (m_.lutImage) flip(m_.lutEnabled);
            break;
        case B::gradingOpen:
            if (!mods.option) {
                link_.mgHostOpenColorWheels();
            } else if (!MGColorWheelsAreNeutral(m_.wheels)) {
                hooks_.registerWheelsUndo();
                m_.wheels = MGColorWheels{};
                hooks_.needsRender();
                hooks_.adjustmentsChanged();
            }
            break;
        case B::hslOpen:
            if (!mods.option) {
                link_.mgHostOpenHSLCurves();
            } else if (m_.hslOn) {
                hsl_.registerUndo();
                hsl_.clear();
                hooks_.needsRender();
                hooks_.adjustmentsChanged();
            }
            break;
        case B::gradingPower:
            flip(m_.wheelsEnabled);
            break;
        case B::hslPower:
            flip(m_.hslEnabled);
            break;
        case B::saveAlias:
            if (link_.callbacks().onSaveAlias) link_.callbacks().onSaveAlias();
            break;
        case B::cancel:
            if (link_.callbacks().onCancel)
                link_.callbacks().onCancel();
            else
                link_.requestClose();
            break;
        case B::denoise:
            hooks_.setDenoise(!m_.denoise);
            hooks_.adjustmentsChanged();
            break;
        case B::lensEnable:
            // The lens state first: the window, told after it, reads the
            // profile name the lens list chose.
            m_.lensEnabled = !m_.lensEnabled;
            hooks_.lensChanged();
            hooks_.needsRender();
            hooks_.adjustmentsChanged();
            break;
        case B::cropSwap:
            crop_.swapAspect();
            break;
        case B::cropTool:
            if (m_.cropMode)
                crop_.commitCrop();
            else
                crop_.enterCropMode();
            break;
        case B::lensProfile:
            if (!mods.option) {
                link_.mgHostChooseLens();
            } else if (!m_.lensAuto) {
                hooks_.resetLensProfile();
            }
            break;
        default:
            break;
    }
}

MGRect RawEditPanelButtons::headerPresetRect(const MGRawLayout& L) const {
    const std::string label = headerPresetLabel(m_.presetName);
    float width = 0;
    if (labelMeasurer_) {
        width = labelMeasurer_(label);
    } else {
        for (unsigned char c : label)
            if ((c & 0xC0) != 0x80) width += 7.5f;
    }
    return cameraraw::headerPresetRect(L, width);
}

MGRect RawEditPanelButtons::rectFor(int code, const MGRawLayout& L) const {
    return code == MGRawButton::headerPreset ? headerPresetRect(L) : MGRawButtonRect(L, code);
}

}  // namespace cameraraw
