/*
 * Builds a flat list describing the editor's controls from a state and a layout, changing neither.
 * Builder turns rectangles into items and drops empty ones, which is how controls that are not
 * laid out leave the list; the main function then fills in value, on and enabled on the items it
 * gets back. Items come out in the order they are added. Identifiers and codes are the link back
 * to RawEditAXActions, which finds, reports and presses controls by them, so both sides must
 * agree.
 */
#include "raw-editor/RawEditAccessibility.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "camera-raw/DevelopPayloadSupport.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

namespace B = MGRawButton;

// The model's wheel index for each of the three panel slots: slot 1 shows wheel 2 and slot 2 shows
// wheel 3, while wheel 1 gets no item. Rectangles are read by slot, values and names by this
// index.
constexpr int panelWheels[3] = {0, 2, 3};

// Rectangles that do not meet would give edges in the wrong order, so an empty result becomes the
// default rectangle.
MGRect intersect(const MGRect& a, const MGRect& b) {
    const MGRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    return r.empty() ? MGRect{} : r;
}

// For wheels, 1 gives "1 wheel", 3 gives "3 wheels" and 0 gives "Open…".
std::string countText(int n, const char* one, const char* many) {
    return n > 0 ? fmt::format("{} {}", n, n == 1 ? one : many) : "Open…";
}

// Collects the items of one call. It keeps references to the state and the layout, so both must
// outlive it, and take moves the list out at the end.
class Builder {
public:
    Builder(const MGRawEditState& s, const MGRawLayout& L) : s_(s), L_(L) {}

    // Adds an item unless its rectangle is empty; clipped to `clip` unless fixed.
    MGRawAXItem* add(MGRawAXKind kind, int code, const MGRect& rect, std::string identifier,
                     std::string label, bool fixed = false, const MGRect* clip = nullptr) {
        // Null means that no item was made, so a caller must test the result before filling in
        // more fields.
        if (rect.empty()) return nullptr;
        MGRawAXItem item;
        item.kind = kind;
        item.code = code;
        item.rect = rect;
        // Only items clipped to the panel's scroll area count as scrolling; one with a clip of its
        // own does not.
        item.scrolls = !fixed && !clip;
        item.visibleRect = fixed ? rect : intersect(rect, clip ? *clip : L_.scrollRect);
        item.identifier = std::move(identifier);
        item.label = std::move(label);
        items_.push_back(std::move(item));
        // The pointer leads into the vector and holds only until the next add, which may move the
        // items in memory.
        return &items_.back();
    }

    // One index selects the row, the value and the slider's description. The identifier must equal
    // the one RawEditAXActions::setSlider reports, or the notice would match no item.
    void slider(int s) {
        const auto i = static_cast<std::size_t>(s);
        const auto& info = kMGAdjustSliders[i];
        const std::string name(info.name);
        if (auto* item = add(MGRawAXKind::slider, 0, L_.sliderRows[i],
                             fmt::format("slider.{}.{}", s, name), name)) {
            item->slider = s;
            // The precision comes from the slider's own decimals: with 2, a value of 0.5 reads
            // "0.50".
            item->value = fmt::format("{:.{}f}", s_.adjust[i], info.decimals);
        }
    }

    std::vector<MGRawAXItem> take() { return std::move(items_); }

private:
    const MGRawEditState& s_;
    const MGRawLayout& L_;
    std::vector<MGRawAXItem> items_;
};

// Slider resets take their name from the slider table, the others from the switch. A code without
// a case reads "Crop", so a new reset code needs a case of its own.
std::string resetName(int code) {
    if (B::sliderResets.contains(code))
        return std::string(
            kMGAdjustSliders[static_cast<std::size_t>(B::sliderResets.index(code))].name);
    switch (code) {
        case B::gradingReset:
            return "Color grading";
        case B::hslReset:
            return "HSL curves";
        case B::preserveHighlightsReset:
            return "Preserve highlights";
        case B::preserveColorsReset:
            return "Preserve colors";
        case B::filmSimulationReset:
            return "Film simulation";
        case B::printSimulationReset:
            return "Print simulation";
        case B::denoiseReset:
            return "Denoise";
        case B::lensEnableReset:
            return "Profile corrections";
        case B::lensProfileReset:
            return "Lens profile";
        default:
            return "Crop";
    }
}

}  // namespace

std::string MGRawWheelAXValue(float x, float y) {
    // The radius is held to 1, so the saturation stops at 100%. Very close to the centre the angle
    // says nothing useful, and the text is "neutral" instead.
    const float r = std::min(std::hypot(x, y), 1.0f);
    if (r < 0.005f) return "neutral";
    // Turns the angle so that hue 0 lies along positive y: (0, 1) gives 90 + 270 + 720 = 1080,
    // which is 0 modulo 360, red. (0, -0.4) gives -90 + 990 = 900, so 180 degrees, cyan,
    // saturation 40%.
    const int hue = static_cast<int>(
        std::lround(std::fmod(std::atan2(y, x) * 180.0 / M_PI + 270 + 720, 360.0)));
    static constexpr const char* names[] = {"red", "yellow", "green", "cyan", "blue", "magenta"};
    // An angle of 359.6 rounds to 360 and must wrap to 0. The name lookup wraps likewise: 345 / 60
    // = 5.75 rounds to 6, and modulo 6 leads back to red.
    const int h = hue % 360;
    return fmt::format("hue {} degrees, {}, saturation {}%", h,
                       names[static_cast<int>(std::lround(h / 60.0)) % 6],
                       static_cast<int>(std::lround(100 * r)));
}

std::string MGColorGradingSummary(const MGColorWheels& w) {
    int n = 0;
    // A wheel counts once however many of its values are off their rest position, which is 1 for
    // sat and 0 for the others. All four wheels count, also the one without a panel slot.
    for (std::size_t k = 0; k < 4; ++k)
        n += std::fabs(w.x[k]) > 1e-4f || std::fabs(w.y[k]) > 1e-4f ||
             std::fabs(w.luma[k]) > 1e-4f || std::fabs(w.sat[k] - 1) > 1e-4f;
    return countText(n, "wheel", "wheels");
}

// Curves that are switched off count as none, so the text is "Open…" even when points exist.
std::string MGHSLCurvesSummary(const std::vector<float>& points, bool on) {
    int n = 0;
    for (const auto& curve : MGSplitHSLCurves(points)) n += !curve.empty();
    return countText(on ? n : 0, "curve", "curves");
}

std::vector<MGRawAXItem> MGRawAXItems(const MGRawEditState& s, const MGRawLayout& L,
                                      const MGRawAXInputs& in) {
    using K = MGRawAXKind;
    Builder b(s, L);
    // The picture lies outside the scrolling panel, so it is added as fixed and keeps its whole
    // rectangle as the visible one.
    if (auto* it = b.add(K::picture, 0, L.imageRect, "preview",
                         s.fileName.empty() ? "Preview" : s.fileName, true))
        it->value = s.cameraLine;

    static constexpr const char* toolLabels[] = {"Zoom tool", "Crop tool", "Straighten tool"};
    for (int i = 0; i < 3; ++i) {
        const RawEditTool tool = kRawEditHeaderTools[i];
        if (auto* it = b.add(K::tool, MGRawButton::tools.code(i), headerToolRect(i, L),
                             "tool." + std::string(toolID(tool)), toolLabels[i], true))
            it->on = s.activeTool == tool;
    }
    // The panel has a preset pop-up too; the identifiers "header.preset" and "preset" keep the two
    // apart.
    if (auto* it =
            b.add(K::popUp, B::headerPreset, in.headerPresetRect, "header.preset", "Preset", true))
        it->value = s.presetName.empty() ? "None" : s.presetName;

    for (int k = 0; k < kMGRawSectionCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const std::string name(kMGRawSections[i].title);
        // The vectorscope section is added as fixed, so its header and eye are not clipped to the
        // scroll area as those of the other sections are.
        const bool fixed = k == sectionVectorscope;
        if (auto* it = b.add(K::button, B::sectionHeaders.code(k), L.sectionHeaders[i],
                             "section." + name, name, fixed)) {
            it->on = L.sectionExpanded[i];
            it->value = it->on ? "expanded" : "collapsed";
        }
        // The vectorscope's eye has a flag of its own; for the other sections the box is on unless
        // sectionIsOff says otherwise.
        if (auto* it = b.add(K::checkBox, B::sectionEyes.code(k), L.sectionToggles[i],
                             "section." + name + ".enabled", name + " enabled", fixed))
            it->on = k == sectionVectorscope ? s.scopeEyeOpen : !sectionIsOff(s, k);
        // Enabled as soon as wheel 3 is off centre in x or y; its luminance plays no part. The
        // item is made here, which is why the reset loop further down skips its code.
        if (k == sectionVectorscope)
            if (auto* it = b.add(K::button, B::globalGradeReset, L.globalGradeResetButton,
                                 "reset.globalGrade", "Reset global color grade", true))
                it->enabled = s.wheels.x[3] != 0 || s.wheels.y[3] != 0;
    }

    // Gives the order 0 to 3, then the grading and HSL controls, then 4, 7, 8, 24 and 11 to 23.
    // Sliders 5, 6, 9 and 10 get no item.
    for (int sl = 0; sl <= 23; ++sl) {
        if (sl == 5 || sl == 6 || sl == 9 || sl == 10) continue;
        b.slider(sl);
        if (sl == 8) b.slider(24);
        // The grading and HSL controls depend on slider 3's row: when that is empty they are left
        // out, whatever their own rectangles hold.
        if (sl != 3 || L.sliderRows[3].empty()) continue;
        if (auto* it = b.add(K::button, B::gradingOpen, L.gradingOpenButton, "colorGrading.open",
                             "Color grading"))
            it->value = MGColorGradingSummary(s.wheels);
        if (auto* it = b.add(K::powerSwitch, B::gradingPower, L.gradingPowerButton,
                             "colorGrading.power", "Color grading enabled"))
            it->on = s.wheelsEnabled;
        if (auto* it = b.add(K::button, B::hslOpen, L.hslOpenRow, "hslCurves.open", "HSL curves"))
            it->value = MGHSLCurvesSummary(s.hslPoints, s.hslOn);
        if (auto* it = b.add(K::powerSwitch, B::hslPower, L.hslPowerButton, "hslCurves.power",
                             "HSL curves enabled"))
            it->on = s.hslEnabled;
    }

    for (std::size_t k = 0; k < 3; ++k) {
        const int w = panelWheels[k];
        const auto wi = static_cast<std::size_t>(w);
        const std::string name(MGPanelWheelName(w));
        if (auto* it = b.add(K::picture, 0, L.wheelRects[k], "grading." + name + ".wheel",
                             name + " color wheel")) {
            // This is the model's index (0, 2 or 3) and not the slot, the same numbering that
            // gradingLuma and setGradingLuma use.
            it->wheel = w;
            it->value = MGRawWheelAXValue(s.wheels.x[wi], s.wheels.y[wi]);
        }
        if (auto* it = b.add(K::slider, 0, L.wheelLumaTracks[k], "grading." + name + ".luminance",
                             name + " luminance")) {
            it->wheel = w;
            // The sign is shown for positive values too: 0.5 reads "+0.50".
            it->value = fmt::format("{:+.2f}", s.wheels.luma[wi]);
        }
    }

    // One row per check box, with the rectangles held by reference into the layout. Mind the state
    // fields: the filmSimulation box shows s.printSimulation, and the printSimulation box shows
    // s.cmykSimulation.
    const struct {
        const char* id;
        int code;
        const char* label;
        const MGRect& rect;
        bool on;
    } checks[] = {
        {"preserveHighlights", B::preserveHighlights, "Preserve highlights",
         L.preserveHighlightsRow, s.preserveHighlights},
        {"preserveColors", B::preserveColors, "Preserve colors", L.preserveColorsRow,
         s.preserveColors},
        {"filmSimulation", B::filmSimulation, "Film simulation", L.filmSimulationRow,
         s.printSimulation},
        {"printSimulation", B::printSimulation, "Print simulation", L.printSimulationRow,
         s.cmykSimulation},
        {"denoise", B::denoise, "Denoise", L.denoiseRow, s.denoise},
        {"lens.enable", B::lensEnable, "Enable profile corrections", L.lensEnableRow,
         s.lensProfileEnable},
    };
    for (const auto& c : checks)
        if (auto* it = b.add(K::checkBox, c.code, c.rect, c.id, c.label)) it->on = c.on;
    if (auto* it =
            b.add(K::popUp, B::lensProfile, L.lensProfileButton, "lens.profile", "Lens profile"))
        it->value = s.lensDisplay.empty() ? "None" : s.lensDisplay;

    // Only the label changes with the mode. The identifier stays, so refreshItem still finds the
    // item after the crop is opened or applied.
    if (auto* it = b.add(K::button, B::cropTool, L.cropToolButton, "crop.tool",
                         s.cropMode ? "Apply crop" : "Crop"))
        it->on = s.cropMode;
    b.add(K::button, B::cropSwap, L.cropSwapButton, "crop.swap", "Swap crop orientation");
    for (int k = 0; k < 9; ++k) {
        const std::string name(kMGRawCropPresetNames[static_cast<std::size_t>(k)]);
        if (auto* it = b.add(K::button, B::cropPresets.code(k),
                             L.cropPresetButtons[static_cast<std::size_t>(k)],
                             "crop.preset." + name, "Crop aspect " + name)) {
            it->on = k == s.cropPreset;
            // Only the first preset has a value: the camera's aspect ratio, or "full frame" when
            // none above 0 is known.
            if (k == 0)
                it->value = s.cameraAspect > 0 ? MGFormatAspectRatio(s.cameraAspect) : "full frame";
        }
    }
    if (auto* it = b.add(K::stepper, B::separationDebug, L.separationDebugRow, "cmyk.debug",
                         "Separation debug")) {
        static constexpr const char* modes[] = {"off",     "C plate", "M plate",   "Y plate",
                                                "K plate", "sum C·M", "sum C·M·Y", "full sum"};
        // A mode outside 0 to 7 would read past the table, so it is shown as "off".
        const int mode = s.cmykDebug >= 0 && s.cmykDebug < 8 ? s.cmykDebug : 0;
        it->value = modes[mode];
        it->on = mode != 0;
    }

    if (auto* it = b.add(K::popUp, B::preset, L.presetButton, "preset", "Preset"))
        it->value = s.presetName.empty() ? "None" : s.presetName;
    if (auto* it = b.add(K::popUp, B::lut, L.lutButton, "lut", "LUT"))
        it->value = s.lutName.empty() ? "None" : s.lutName;
    if (auto* it =
            b.add(K::powerSwitch, B::lutPower, L.lutPowerButton, "lut.power", "LUT enabled")) {
        // Without a LUT image the switch is disabled and reads as off, even while s.lutEnabled is
        // still set.
        it->enabled = s.haveLUTImage;
        it->on = s.haveLUTImage && s.lutEnabled;
    }
    if (auto* it = b.add(K::stepper, B::lutDomain, L.lutDomainRow, "lut.domain", "LUT domain")) {
        it->value = std::string(lutDomainName(s.lutDomain));
        it->on = s.lutDomain != 0;
    }
    // The identifier alone decides whether a plugin counts as chosen; an empty label only makes
    // the pop-up fall back to the identifier.
    const bool plugin = !s.ofxIdentifier.empty();
    if (auto* it = b.add(K::popUp, B::ofx, L.ofxButton, "ofx", "OpenFX plugin"))
        it->value = !s.ofxLabel.empty() ? s.ofxLabel : plugin ? s.ofxIdentifier : "None";
    if (auto* it =
            b.add(K::powerSwitch, B::ofxPower, L.ofxPowerButton, "ofx.power", "OpenFX enabled")) {
        it->enabled = plugin;
        it->on = plugin && s.ofxEnabled;
    }
    b.add(K::button, B::ofxGear, L.ofxGearButton, "ofx.gear", "OpenFX parameters");
    // The count appears only with a plugin that has parameters: 5 of them read "OFX parameters
    // (5)".
    if (auto* it = b.add(K::button, B::ofxParams, L.ofxParamsRow, "ofx.params",
                         plugin && s.ofxParamCount > 0
                             ? fmt::format("OFX parameters ({})", s.ofxParamCount)
                             : std::string("OFX parameters")))
        it->enabled = plugin;
    if (auto* it = b.add(K::popUp, B::profileList, L.profileRow, "profile", "Color profile")) {
        it->value = MGProfileDisplayName(s.profileNames, s.profileBad, s.profileIndex);
        it->on = s.profileOpen;
    }

    // With a footer the button counts as fixed; without one it scrolls and is clipped with the
    // panel.
    b.add(K::button, B::resetAll, L.resetAllButton, "reset", "Reset all", !L.footerRect.empty());
    // Tries the whole range of reset codes and relies on add to drop those whose rectangle is
    // empty.
    for (int code = B::controlResets.first; code <= B::controlResets.last; ++code) {
        if (code == B::globalGradeReset) continue;
        const std::string name = resetName(code);
        // Sharpening's and vignetting's sliders are both "Amount": their
        // boxes carry the slider index, or both would be one element.
        const bool shared = B::sliderResets.contains(code) &&
                            std::ranges::count_if(kMGAdjustSliders, [&](const auto& slider) {
                                return slider.name == name;
                            }) > 1;
        const std::string id = shared
                                   ? fmt::format("reset.{}.{}", B::sliderResets.index(code), name)
                                   : "reset." + name;
        // The box of an unmodified control stays in the list but is disabled.
        if (auto* it = b.add(K::button, code, MGRawControlResetRect(L, code), id, "Reset " + name))
            it->enabled = MGRawControlIsModified(s, code);
    }

    // The rows marked needsSave require a displayed image and no save in progress. Cancel and Save
    // stay enabled either way.
    const bool canSave = s.displayImage != nullptr && !s.saving;
    const struct {
        const char* id;
        int code;
        const MGRect& rect;
        std::string label;
        bool needsSave;
    } footer[] = {
        {"footer.srgb", B::saveTIFFsRGB, L.primaryActionRow,
         s.saving ? "Saving…" : "Save TIFF sRGB", true},
        {"footer.saveTIFF", B::saveTIFF, L.saveTIFFButton, s.saving ? "Saving…" : "Save TIFF",
         true},
        {"footer.saveHDR", B::saveHDR, L.saveHDRButton, "Save HDR", true},
        {"footer.saveAlias", B::saveAlias, L.saveAliasButton, "Save Alias", true},
        {"footer.cancel", B::cancel, L.cancelButton, "Cancel", false},
        {"footer.save", B::save, L.saveButton, "Save", false},
    };
    for (const auto& f : footer)
        if (auto* it = b.add(K::button, f.code, f.rect, f.id, f.label, true))
            it->enabled = !f.needsSave || canSave;

    if (s.profileOpen)
        for (std::size_t m = 0; m < s.profileNames.size(); ++m) {
            // A blank name is skipped without renumbering: m remains the profile's index, so the
            // codes and the selected mark still fit.
            if (s.profileNames[m].empty()) continue;
            const MGRect& list = in.profileListRect;
            // Rows are 24 high and start 4 below the list's top: with a top of 100 and a scroll of
            // 10, row 3 runs from 100 + 4 + 72 - 10 = 166 to 190.
            const float top = list.top + 4 + 24 * static_cast<float>(m) - s.profileScroll;
            // performCode subtracts the 1000 again to get the row. The list is the clip, so a row
            // scrolled out of it is still an item but has a zero visibleRect.
            if (auto* it =
                    b.add(K::menuItem, 1000 + static_cast<int>(m),
                          {list.left, top, list.right, top + 24}, fmt::format("profile.row.{}", m),
                          MGProfileDisplayName(s.profileNames, s.profileBad, static_cast<int>(m)),
                          false, &list))
                it->on = static_cast<int>(m) == s.profileIndex;
        }
    return b.take();
}

}  // namespace cameraraw
