// Where everything of the RAW editor view lies: the picture area and the
// develop panel with its twelve sections, computed afresh from the view's size
// and a few flags, and the hit tests over it. Pure functions without
// allocation; any thread. View points, y grows downward.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cameraraw {

// {left, top, right, bottom}; empty unless left < right and top < bottom.
struct MGRect {
    float left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return !(left < right && top < bottom); }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float midX() const { return (left + right) * 0.5f; }
    float midY() const { return (top + bottom) * 0.5f; }
    // Left and top inclusive, right and bottom exclusive; never for an empty one.
    bool contains(float x, float y) const {
        return !empty() && x >= left && x < right && y >= top && y < bottom;
    }
    MGRect outset(float dx, float dy) const {
        return {left - dx, top - dy, right + dx, bottom + dy};
    }
    bool operator==(const MGRect&) const = default;
};

// The panel's sections by index (also the bit of the collapsed mask).
enum MGRawSection : int {
    sectionBasic = 0,
    sectionToneCurve,
    sectionDetail,
    sectionFilm,
    sectionLook,
    sectionOutput,
    sectionVectorscope,
    sectionHSLCurves,
    sectionLens,
    sectionEffects,
    sectionColorGrading,
    sectionCrop,
};
inline constexpr int kMGRawSectionCount = 12;

struct MGRawSectionInfo {
    std::string_view title;
    std::uint32_t bypassBit;  // 0: none
    bool hasToggle;
};

inline constexpr std::array<MGRawSectionInfo, kMGRawSectionCount> kMGRawSections{{
    {"Basic", 1, true},
    {"Tone Curve", 2, true},
    {"Detail", 4, true},
    {"Film", 8, true},
    {"Look", 16, true},
    {"Output", 32, true},
    {"Vectorscope", 0, true},
    {"HSL Curves", 0, true},
    {"Lens Corrections", 0, false},
    {"Effects", 64, true},
    {"Color Grading", 128, true},
    {"Crop", 0, false},
}};

// Sections of the scrolling stack, top to bottom.
inline constexpr std::array<int, 11> kMGRawScrollingOrder{
    sectionBasic,  sectionColorGrading, sectionHSLCurves, sectionToneCurve,
    sectionDetail, sectionLens,         sectionCrop,      sectionEffects,
    sectionFilm,   sectionLook,         sectionOutput};

// Slider rows of the Basic section, in order.
inline constexpr std::array<int, 8> kMGRawBasicSliders{0, 1, 2, 3, 4, 7, 8, 24};

// The panel's button codes. The numbers are stable (the accessibility items,
// the view's hit tests and its tests use them); each range holds one code per
// element, counted from its first.
struct MGRawButtonRange {
    int first;
    int last;
    constexpr bool contains(int code) const { return code >= first && code <= last; }
    constexpr int index(int code) const { return code - first; }
    constexpr int code(int index) const { return first + index; }
};
namespace MGRawButton {
inline constexpr int resetAll = 1;
inline constexpr int saveTIFF = 2;
inline constexpr int save = 3;
inline constexpr int profileList = 4;
inline constexpr int saveHDR = 6;
inline constexpr int preserveHighlights = 7;
inline constexpr int preserveColors = 8;
inline constexpr int filmSimulation = 9;
inline constexpr int lut = 10;
inline constexpr int printSimulation = 11;
inline constexpr int separationDebug = 12;
inline constexpr int lutDomain = 13;
inline constexpr int ofx = 14;
inline constexpr int ofxParams = 15;
inline constexpr int ofxGear = 16;
inline constexpr int ofxPower = 17;
inline constexpr int preset = 18;
inline constexpr int lutPower = 19;
inline constexpr int headerPreset = 20;
inline constexpr int gradingOpen = 21;
inline constexpr int hslOpen = 22;
inline constexpr int gradingPower = 23;
inline constexpr int hslPower = 24;
inline constexpr MGRawButtonRange tools{25, 27};  // zoom, crop, straighten
inline constexpr int saveAlias = 29;
inline constexpr int cancel = 30;
inline constexpr int denoise = 31;
inline constexpr MGRawButtonRange sectionEyes{32, 43};
inline constexpr int lensEnable = 44;
inline constexpr int lensProfile = 45;
inline constexpr MGRawButtonRange cropPresets{46, 54};
inline constexpr int cropSwap = 55;
inline constexpr int cropTool = 56;
inline constexpr int scrollThumb = 59;
inline constexpr MGRawButtonRange sectionHeaders{60, 71};
// The footer's third-row "Save TIFF sRGB", apart from Cancel.
inline constexpr int saveTIFFsRGB = 72;
// The reset buttons: one per slider, then the other controls'.
inline constexpr MGRawButtonRange sliderResets{80, 104};
inline constexpr MGRawButtonRange controlResets{80, 115};
inline constexpr int gradingReset = 105;
inline constexpr int hslReset = 106;
inline constexpr int preserveHighlightsReset = 107;
inline constexpr int preserveColorsReset = 108;
inline constexpr int filmSimulationReset = 109;
inline constexpr int printSimulationReset = 110;
inline constexpr int denoiseReset = 111;
inline constexpr int globalGradeReset = 112;
inline constexpr int lensEnableReset = 113;
inline constexpr int lensProfileReset = 114;
inline constexpr int cropReset = 115;
}  // namespace MGRawButton

// Crop aspect presets shown by index.
inline constexpr std::array<std::string_view, 9> kMGRawCropPresetNames{
    "Used by Camera", "Original", "Custom", "1:1", "4:5", "5:7", "2:3", "4:3", "16:9"};

// The panel is always sectioned; bit k of `collapsed` folds section k.
struct MGRawPanelSections {
    bool sectioned = true;
    std::uint32_t collapsed = 0;
};

// What the layout reads of the view besides its size.
struct MGRawLayoutInputs {
    float panelScroll = 0;
    std::uint32_t collapsedSections = 0;
    bool scopeSlotEnabled = false;
    bool saveFooterHidden = false;
    bool panelRowsHidden = false;
    bool hostHasPrimaryAction = false;
};

struct MGRawLayout {
    MGRect imageRect, panelRect, headerRect, scopeRect, scrollRect, bottomStripRect;
    std::array<MGRect, 25> sliderRows{}, sliderTracks{};
    MGRect gradingRow, gradingOpenButton, gradingPowerButton;
    MGRect hslRow, hslOpenRow, hslPowerButton;
    std::array<MGRect, 3> wheelRects{}, wheelLumaTracks{};
    std::array<MGRect, 6> hslFields{};
    MGRect preserveHighlightsRow, preserveHighlightsBox, preserveColorsRow, preserveColorsBox;
    MGRect filmSimulationRow, filmSimulationBox, printSimulationRow, printSimulationBox;
    MGRect denoiseRow, sharpeningCaption, vignetteCaption, denoiseBox, separationDebugRow;
    MGRect curveRect;
    MGRect presetCaption, presetButton, lutCaption, lutButton, lutPowerButton, lutDomainRow;
    MGRect ofxCaption, ofxButton, ofxPowerButton, ofxGearButton, ofxParamsRow;
    MGRect profileCaption, profileRow;
    MGRect resetAllButton, saveTIFFButton, saveHDRButton, saveAliasButton, cancelButton, saveButton,
        primaryActionRow;
    float contentHeight = 0;
    std::array<MGRect, kMGRawSectionCount> sectionHeaders{};
    std::array<bool, kMGRawSectionCount> sectionExpanded{};
    std::array<MGRect, kMGRawSectionCount> sectionToggles{};
    std::array<MGRect, kMGRawSectionCount> sectionBodies{};
    MGRect footerRect, globalGradeResetButton, scrollTrack, scrollThumb;
    std::array<MGRect, 25> sliderResetButtons{};
    MGRect gradingResetButton, hslResetButton;
    MGRect preserveHighlightsReset, preserveColorsReset, filmSimulationReset, printSimulationReset,
        denoiseReset;
    MGRect lensEnableRow, lensEnableBox, lensEnableReset;
    MGRect lensProfileRow, lensProfileButton, lensProfileReset;
    MGRect cropToolButton, cropSwapButton, cropReset, cropAspectCaption;
    std::array<MGRect, 9> cropPresetButtons{};
};

// The whole layout for a view of width W and height H.
MGRawLayout currentLayout(float W, float H, const MGRawLayoutInputs& inputs);

// The panel scroll held within 0 and the content's overhang.
float clampPanelScroll(float scroll, const MGRawLayout& layout);

// Where an image of that pixel size lies in the picture area.
MGRect MGImageRectInPreview(const MGRect& area, float imageWidth, float imageHeight, float zoom,
                            float panX, float panY);
// The colour-profile drop-down list for `count` entries in a view `viewHeight` high.
MGRect MGProfileDropdownRect(const MGRawLayout& layout, int count, float viewHeight);
// Index 0-5 of the inline HSL field under the point (grown by 4), else -1.
int MGHSLPlotAt(const MGRawLayout& layout, float x, float y);
// Colour-grading slot under the point, -1 for none; *isTrack tells wheel (0) or track (1).
int MGWheelSlotAt(const MGRawLayout& layout, int* isTrack, float x, float y);
// The colour wheel (0 dark, 1 mid, 2 light, 3 global) a slot 0-2 shows.
inline int MGWheelOfSlot(int slot) {
    constexpr int wheels[] = {0, 2, 3};
    return slot >= 0 && slot < 3 ? wheels[slot] : 3;
}
// The panel's name of colour wheel 0-3, the one its label and its
// accessibility items use; the mid wheel, which the panel does not show, "Mid".
inline std::string_view MGPanelWheelName(int wheel) {
    constexpr std::string_view names[] = {"Shadows", "Mid", "Highlights", "Global"};
    return wheel >= 0 && wheel < 4 ? names[wheel] : std::string_view();
}
// Crop tool 56, swap 55, preset 46 + k, else 0.
int MGCropButtonAt(const MGRawLayout& layout, float x, float y);

// The value a pointer at x means on slider s (snapped to its default within
// 1.5 % of the range, rounded to its decimals).
float valueForSlider(int slider, float x, const MGRawLayout& layout);

// The rectangle of a panel button or control by its code (empty when the
// code has none in this layout).
MGRect MGRawButtonRect(const MGRawLayout& layout, int code);
// The section toggle (32-43), reset box (80-115) or section header (60-71)
// under the point, in that order; 0 for none.
int MGRawPanelInlineButtonAt(const MGRawLayout& layout, float x, float y);

// The reset box of a develop control, codes 80 to 115 (empty for others).
MGRect MGRawControlResetRect(const MGRawLayout& layout, int code);

// Header elements that are not stored in the layout: the preset label for a
// label `labelWidth` wide, and tool button 0-2.
MGRect headerPresetRect(const MGRawLayout& layout, float labelWidth);
MGRect headerToolRect(int index, const MGRawLayout& layout);

}  // namespace cameraraw
