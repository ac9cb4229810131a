/*
 * Computes the rectangles of the RAW editor's panel from the view size and a few inputs, and
 * answers questions about them. currentLayout builds a whole MGRawLayout from top to bottom:
 * header, optional scope, footer, then the scrolling sections through Builder. The other functions
 * take such a layout and find the button, wheel or field under a point, the rectangle of a button
 * code, a slider's value or the allowed scroll. Nothing is kept between calls, so a caller must
 * pass a layout built for the current size and scroll. Controls that are hidden or collapsed are
 * not written, and the hit tests rely on their rectangles being empty.
 */
#include "raw-editor/RawEditLayout.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/MGAdjustValues.hpp"

namespace cameraraw {

namespace {

// At full width the content is 248 points wide, 280 less a margin of 16 on each side.
constexpr float panelWidth = 280;
// currentLayout repeats this height and the section header's as plain numbers for the scope (56,
// and 82 = 56 + 26), so they must change together.
constexpr float headerHeight = 56;
constexpr float sectionHeaderHeight = 26;
// Some section bodies below also count this height and the check row's into fixed offsets, such as
// the film section's hb + 30 = 4 + 26.
constexpr float sliderRowHeight = 26;
constexpr float checkRowHeight = 28;

// Places the contents of one section at a time. The methods are const but still write the layout,
// since L is a reference. W is both the view's width and the panel's right edge.
struct Builder {
    MGRawLayout& L;
    float W, panelLeft, innerLeft, innerRight, innerWidth;

    // Lays out slider s at y and returns where the next row starts. Track and reset button are
    // both centred on y + 13, the middle of the row. With W = 1000 the panel starts at 720, the
    // track runs from 826 to 928 and the reset button from 966 to 984.
    float slider(int s, float y) const {
        L.sliderRows[s] = {panelLeft, y, W, y + sliderRowHeight};
        L.sliderTracks[s] = {innerLeft + 90, y + 11, W - 72, y + 15};
        L.sliderResetButtons[s] = {W - 34, y + 4, W - 16, y + 22};
        return y + sliderRowHeight;
    }
    // The same for a check box row, centred on y + 14. The row spans the whole panel width, so it
    // also covers its own box and reset button.
    float checkRow(float y, MGRect& row, MGRect& box, MGRect& reset) const {
        row = {panelLeft, y, W, y + checkRowHeight};
        box = {innerLeft, y + 7, innerLeft + 14, y + 21};
        reset = {W - 34, y + 5, W - 16, y + 23};
        return y + checkRowHeight;
    }
    MGRect headerReset(float y) const { return {W - 50.5f, y + 4, W - 32.5f, y + 22}; }

    // The body of section k below its header bottom hb; returns its end.
    float body(int k, float hb, bool rowsHidden) const {
        switch (k) {
            case sectionBasic: {
                float y = hb + 4;
                // The list gives the order on screen, while s stays the index into the slider
                // arrays.
                for (int s : kMGRawBasicSliders) y = slider(s, y);
                return y + 8;
            }
            case sectionColorGrading: {
                const float top = hb + 8;
                // Two wheels share the first row and the third is centred below. With an inner
                // width of 248, a column is 118 wide, the wheel reaches its cap of 96 and a row
                // takes 150, so the body ends at hb + 312.
                const float cw = (innerWidth - 12) / 2;
                const float d = std::min(cw - 8, 96.0f);
                const float ch = d + 54;
                const float xs[3] = {innerLeft, innerLeft + cw + 12,
                                     innerLeft + (innerWidth - cw) / 2};
                const int rows[3] = {0, 0, 1};
                for (int i = 0; i < 3; ++i) {
                    const float t = top + 18 + static_cast<float>(rows[i]) * ch;
                    const float l = xs[i] + cw / 2 - d / 2;
                    L.wheelRects[i] = {l, t, l + d, t + d};
                    L.wheelLumaTracks[i] = {xs[i] + 10, t + d + 15, xs[i] + cw - 10, t + d + 19};
                }
                return top + 2 * ch + 4;
            }
            case sectionHSLCurves: {
                const float half = (innerWidth - 10) / 2;
                float y = hb + 6;
                // Fields are numbered row by row, left before right, and MGHSLPlotAt returns that
                // number. Each row takes 81 points: 15 above the field, 58 for it and 8 below.
                for (int row = 0; row < 3; ++row) {
                    y += 15;
                    L.hslFields[row * 2] = {innerLeft, y, innerLeft + half, y + 58};
                    L.hslFields[row * 2 + 1] = {innerLeft + half + 10, y, innerLeft + 2 * half + 10,
                                                y + 58};
                    y += 66;
                }
                // Starts 4 points below the last fields, just where their hit area, grown by 4 in
                // MGHSLPlotAt, ends.
                L.hslOpenRow = {panelLeft, y - 4, W, y + 16};
                return y + 24;
            }
            case sectionToneCurve:
                L.curveRect = {innerLeft, hb + 6, innerRight, hb + 156};
                // The results of checkRow are dropped here, so the offsets carry its height: 164 +
                // 28 = 192, and 192 + 28 + 8 = 228.
                checkRow(hb + 164, L.preserveHighlightsRow, L.preserveHighlightsBox,
                         L.preserveHighlightsReset);
                checkRow(hb + 192, L.preserveColorsRow, L.preserveColorsBox, L.preserveColorsReset);
                return hb + 228;
            case sectionDetail: {
                L.sharpeningCaption = {innerLeft, hb + 4, innerRight, hb + 20};
                float y = hb + 22;
                // These are indices into the slider table, as in the lens, effects and film
                // sections; reordering that table would move other sliders in here.
                for (int s = 12; s <= 15; ++s) y = slider(s, y);
                return checkRow(y + 4, L.denoiseRow, L.denoiseBox, L.denoiseReset) + 8;
            }
            case sectionLens: {
                const float y = hb + 4;
                checkRow(y, L.lensEnableRow, L.lensEnableBox, L.lensEnableReset);
                L.lensProfileRow = {panelLeft, y + 28, W, y + 54};
                L.lensProfileButton = {innerLeft, y + 31, W - 40, y + 51};
                L.lensProfileReset = {W - 34, y + 32, W - 16, y + 50};
                float r = y + 56;
                for (int s = 16; s <= 18; ++s) r = slider(s, r);
                return r + 8;
            }
            case sectionCrop: {
                const float y = hb + 4;
                // The two buttons share the width left of the reset button with a gap of 6: at
                // full panel width each gets (280 - 40 - 16 - 6) / 2 = 109 points.
                const float bw = ((W - 40) - innerLeft - 6) / 2;
                L.cropToolButton = {innerLeft, y + 1, innerLeft + bw, y + 25};
                L.cropSwapButton = {innerLeft + bw + 6, y + 1, innerLeft + 2 * bw + 6, y + 25};
                L.cropReset = {W - 34, y + 4, W - 16, y + 22};
                L.cropAspectCaption = {innerLeft, y + 30, innerRight, y + 46};
                const float pw = (innerWidth - 12) / 3;
                // This k hides the section number and counts the presets, three to a row. Preset 5
                // is in column 2 of row 1, at y + 76.
                for (int k = 0; k < 9; ++k) {
                    const float l = innerLeft + static_cast<float>(k % 3) * (pw + 6);
                    const float t = y + 48 + static_cast<float>(k / 3) * 28;
                    L.cropPresetButtons[k] = {l, t, l + pw, t + 22};
                }
                return y + 138;
            }
            case sectionEffects: {
                L.vignetteCaption = {innerLeft, hb + 4, innerRight, hb + 20};
                float y = hb + 22;
                for (int s = 19; s <= 23; ++s) y = slider(s, y);
                return y + 8;
            }
            case sectionFilm:
                slider(11, hb + 4);
                checkRow(hb + 30, L.filmSimulationRow, L.filmSimulationBox, L.filmSimulationReset);
                checkRow(hb + 58, L.printSimulationRow, L.printSimulationBox,
                         L.printSimulationReset);
                return hb + 94;
            case sectionLook: {
                const float y = hb + 6;
                L.presetCaption = {innerLeft, y, innerRight, y + 14};
                L.presetButton = {innerLeft, y + 16, innerRight, y + 42};
                const float y2 = y + 56;
                L.lutCaption = {innerLeft, y2, innerRight, y2 + 14};
                const float y3 = y2 + 16;
                L.lutButton = {innerLeft, y3, W - 48, y3 + 26};
                L.lutPowerButton = {W - 42, y3, W - 16, y3 + 26};
                L.lutDomainRow = {panelLeft, y3 + 28, W, y3 + 48};
                float e = y3 + 48;
                // e holds the end of what has been placed so far. With the rows hidden the body
                // ends at hb + 134 and the OFX rectangles stay empty; otherwise it ends at hb +
                // 210.
                if (!rowsHidden) {
                    L.ofxCaption = {innerLeft, e + 12, innerRight, e + 26};
                    const float y4 = e + 28;
                    L.ofxButton = {innerLeft, y4, W - 80, y4 + 26};
                    L.ofxPowerButton = {W - 74, y4, W - 48, y4 + 26};
                    L.ofxGearButton = {W - 42, y4, W - 16, y4 + 26};
                    L.ofxParamsRow = {panelLeft, y4 + 28, W, y4 + 48};
                    e = y4 + 48;
                }
                return e + 8;
            }
            case sectionOutput: {
                const float y = hb + 6;
                L.profileCaption = {innerLeft, y, innerRight, y + 14};
                // MGProfileDropdownRect hangs the open list from this row.
                L.profileRow = {innerLeft, y + 16, innerRight, y + 42};
                return y + 50;
            }
            default:
                // An end equal to hb tells currentLayout that the section has no body.
                return hb;
        }
    }
};

// Empty rectangles come back unchanged, so footer buttons that were left out are not moved.
MGRect shifted(const MGRect& r, float dy) {
    return r.empty() ? r : MGRect{r.left, r.top + dy, r.right, r.bottom + dy};
}

}  // namespace

// Order matters: the scope sets where scrolling starts, the footer sets where it ends, and the
// sections are placed last. A view narrower than the panel gives all its width to the panel and
// none to the image.
MGRawLayout currentLayout(float W, float H, const MGRawLayoutInputs& in) {
    MGRawLayout L;
    // Sections that this layout leaves out report themselves as expanded.
    L.sectionExpanded.fill(true);
    const float panelLeft = std::max(W - panelWidth, 0.0f);
    const float innerLeft = panelLeft + 16, innerRight = W - 16;
    const Builder b{L, W, panelLeft, innerLeft, innerRight, innerRight - innerLeft};
    // Bit k stands for section k: a value of 4 collapses section 2 alone.
    auto collapsed = [&](int k) { return (in.collapsedSections >> k) & 1u; };

    L.imageRect = {0, 0, panelLeft, H};
    L.panelRect = {panelLeft, 0, W, H};
    L.headerRect = {panelLeft, 0, W, headerHeight};
    // Top and bottom are both H, so the strip has no height.
    L.bottomStripRect = {panelLeft, H, W, H};

    float scrollTop = headerHeight;
    // The scope is a square as wide as the panel's content, 248 at full width. A view of 32 points
    // or less has no room for it, and the slot is then left out.
    const float side = std::min(W, panelWidth) - 32;
    if (in.scopeSlotEnabled && side > 0) {
        L.sectionHeaders[sectionVectorscope] = {panelLeft, 56, W, 82};
        L.sectionExpanded[sectionVectorscope] = !collapsed(sectionVectorscope);
        L.sectionToggles[sectionVectorscope] = {innerLeft - 3, 60, innerLeft + 15, 78};
        L.globalGradeResetButton = {W - 50.5f, 60, W - 32.5f, 78};
        if (L.sectionExpanded[sectionVectorscope]) {
            L.scopeRect = {innerLeft, 92, innerLeft + side, 92 + side};
            // The scope ends at 92 + side and 10 points follow, so at full width scrolling starts
            // at 350. The scope itself does not scroll.
            scrollTop = side + 102;
        } else {
            scrollTop = 82;
        }
    }

    // Footer buttons are first placed relative to the footer's top and moved down once that is
    // known. Each height leaves 10 points below the last row: 36 + 10, 70 + 10 or 104 + 10.
    float footerHeight = 46;
    if (in.saveFooterHidden) {
        L.resetAllButton = {innerLeft, 8, innerRight, 36};
    } else {
        // Three columns with gaps of 8; at full width each is (248 - 16) / 3, about 77.3 points.
        const float c = (b.innerWidth - 16) / 3;
        const float x0 = innerLeft, x1 = x0 + c + 8, x2 = x1 + c + 8;
        L.resetAllButton = {x0, 8, x0 + c, 36};
        L.cancelButton = {x1, 8, x1 + c, 36};
        L.saveButton = {x2, 8, x2 + c, 36};
        L.saveTIFFButton = {x0, 42, x0 + c, 70};
        L.saveHDRButton = {x1, 42, x1 + c, 70};
        L.saveAliasButton = {x2, 42, x2 + c, 70};
        footerHeight = 80;
        if (in.hostHasPrimaryAction) {
            L.primaryActionRow = {innerLeft, 76, innerRight, 104};
            footerHeight = 114;
        }
    }
    // In a low view the footer runs past the bottom edge rather than cover the scope. With H =
    // 400, scrollTop = 350 and a footer of 80 it starts at 350, not 320, and the scroll area has
    // no height.
    const float footerTop = std::max(scrollTop, H - footerHeight);
    // A footer button missing from this list would keep its relative place and land at the top of
    // the view.
    for (MGRect* r : {&L.resetAllButton, &L.cancelButton, &L.saveButton, &L.saveTIFFButton,
                      &L.saveHDRButton, &L.saveAliasButton, &L.primaryActionRow})
        *r = shifted(*r, footerTop);
    L.footerRect = {panelLeft, footerTop, W, footerTop + footerHeight};
    L.scrollRect = {panelLeft, scrollTop, W, footerTop};

    // Sections are placed in view coordinates with the scroll taken off, so a rectangle can be set
    // and still lie outside scrollRect.
    float y = scrollTop - in.panelScroll;
    for (int k : kMGRawScrollingOrder) {
        // Skipped without moving y, so no gap remains; the empty header also tells
        // MGRawPanelInlineButtonAt that the section is absent.
        if (in.panelRowsHidden && (k == sectionColorGrading || k == sectionHSLCurves)) continue;
        L.sectionHeaders[k] = {panelLeft, y, W, y + sectionHeaderHeight};
        L.sectionExpanded[k] = !collapsed(k);
        if (kMGRawSections[k].hasToggle)
            L.sectionToggles[k] = {innerLeft - 3, y + 4, innerLeft + 15, y + 22};
        if (k == sectionColorGrading) L.gradingResetButton = b.headerReset(y);
        if (k == sectionHSLCurves) L.hslResetButton = b.headerReset(y);
        const float hb = y + sectionHeaderHeight;
        float end = hb;
        // A collapsed section moves y by its header alone, and its controls keep empty rectangles.
        if (L.sectionExpanded[k]) {
            end = b.body(k, hb, in.panelRowsHidden);
            if (end > hb) L.sectionBodies[k] = {panelLeft, hb, W, end};
        }
        y = end;
    }
    // Adding the scroll back makes the height independent of it. With scrollTop 56, scroll 100 and
    // 500 points of sections, y ends at 456 and the height is 456 + 100 + 12 - 56 = 512.
    L.contentHeight = y + in.panelScroll + 12 - scrollTop;

    const float viewport = footerTop - scrollTop;
    // An overflow of half a point or less shows no scroll bar.
    if (viewport > 24 && L.contentHeight > viewport + 0.5f) {
        L.scrollTrack = {W - 10, scrollTop + 3, W, footerTop - 3};
        const float track = (footerTop - 3) - (scrollTop + 3);
        // The thumb takes the visible share of the track, but at least 24 points. A viewport of
        // 400 over 800 points of content gives a track of 394 and a thumb of 197.
        const float thumb = std::max(std::min(viewport * track / L.contentHeight, track), 24.0f);
        // The divisor is above 0.5 by the test above. The clamp keeps the thumb within its normal
        // travel when panelScroll is out of range, as currentLayout does not limit it.
        const float fraction =
            std::min(std::max(in.panelScroll / (L.contentHeight - viewport), 0.0f), 1.0f);
        const float thumbTop = scrollTop + 3 + fraction * (track - thumb);
        L.scrollThumb = {W - 7, thumbTop, W - 3, thumbTop + thumb};
    }
    return L;
}

// Works with a layout built from the old scroll, since contentHeight does not depend on it. With
// 512 points of content in 400 of view, a scroll of 150 becomes 112; content that fits gives 0.
float clampPanelScroll(float scroll, const MGRawLayout& layout) {
    const float limit = std::max(layout.contentHeight - layout.scrollRect.height(), 0.0f);
    return std::min(std::max(scroll, 0.0f), limit);
}

// Fits the picture into 96% of the area, scales it by zoom about the centre, then moves it by the
// pan, which is in view points and not scaled. A 4000 x 2000 picture in a 1000 x 800 area at zoom
// 1 becomes 960 x 480 at (20, 160).
MGRect MGImageRectInPreview(const MGRect& area, float imageWidth, float imageHeight, float zoom,
                            float panX, float panY) {
    // Written as a negation so that NaN sizes are turned away too.
    if (!(imageWidth > 0) || !(imageHeight > 0)) return {};
    // The fit and the centre in double precision, the rest in float, so that
    // every caller places the picture on the same float coordinates.
    const double pw = area.width(), ph = area.height();
    // An area without width or height gives a fit of 0: a rectangle of no size at the panned
    // centre, and no division trouble.
    const float fit = pw > 0 && ph > 0
                          ? static_cast<float>(std::min(pw / imageWidth, ph / imageHeight) *
                                               static_cast<double>(0.96f))
                          : 0.0f;
    const float scale = zoom * fit;
    const float w = imageWidth * scale, h = imageHeight * scale;
    const auto centre = [](float a, float b) {
        return static_cast<float>((static_cast<double>(a) + b) / 2);
    };
    const float left = centre(area.left, area.right) + panX - w / 2;
    const float top = centre(area.top, area.bottom) + panY - h / 2;
    return {left, top, left + w, top + h};
}

MGRect MGProfileDropdownRect(const MGRawLayout& layout, int count, float viewHeight) {
    if (count <= 0) return {};
    const MGRect& button = layout.profileRow;
    // 24 points a row plus 8, at most 300: 5 profiles take 128, and from 13 on the cap applies.
    const float height = std::min(24.0f * static_cast<float>(count) + 8, 300.0f);
    MGRect r{button.left, button.bottom + 4, button.right, button.bottom + 4 + height};
    // Without 8 points to spare below, the list opens above the button. If that fails too, it is
    // set against the bottom edge, where it may cover the button, and shrinks if needed: a view
    // 300 high leaves 8 to 292.
    if (r.bottom > viewHeight - 8) {
        r.bottom = button.top - 4;
        r.top = r.bottom - height;
        if (r.top < 8) {
            r.top = std::max(8.0f, viewHeight - 8 - height);
            r.bottom = viewHeight - 8;
        }
    }
    return r;
}

namespace {

// Inclusive containment for the grown hit areas of the wheels and fields.
bool within(const MGRect& r, float x, float y) {
    // Left and top edges count as inside, right and bottom do not, so areas that share an edge
    // never both match.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

int MGHSLPlotAt(const MGRawLayout& layout, float x, float y) {
    for (int i = 0; i < 6; ++i) {
        const MGRect& f = layout.hslFields[i];
        // The empty test must come first, since growing an empty rectangle would give it an area
        // to hit. The columns are 10 apart, so fields grown by 4 do not overlap.
        if (!f.empty() && within(f.outset(4, 4), x, y)) return i;
    }
    return -1;
}

// Returns the wheel's index or -1. isTrack may be null, and it is left untouched when nothing is
// hit.
int MGWheelSlotAt(const MGRawLayout& layout, int* isTrack, float x, float y) {
    for (int i = 0; i < 3; ++i) {
        const MGRect& w = layout.wheelRects[i];
        // A circle of the wheel's radius plus 4, so the corners of its square do not count. The
        // luma track starts 15 points lower, which keeps the two hit areas apart.
        if (!w.empty() && std::hypot(x - w.midX(), y - w.midY()) <= w.width() / 2 + 4) {
            if (isTrack) *isTrack = 0;
            return i;
        }
        const MGRect& t = layout.wheelLumaTracks[i];
        if (!t.empty() && within(t.outset(6, 8), x, y)) {
            if (isTrack) *isTrack = 1;
            return i;
        }
    }
    return -1;
}

// Returns 0 for a miss. No slack is added around these buttons, and the section's reset button is
// not tested here.
int MGCropButtonAt(const MGRawLayout& layout, float x, float y) {
    namespace B = MGRawButton;
    if (layout.cropToolButton.contains(x, y)) return B::cropTool;
    if (layout.cropSwapButton.contains(x, y)) return B::cropSwap;
    for (int k = 0; k < 9; ++k)
        if (layout.cropPresetButtons[k].contains(x, y)) return B::cropPresets.code(k);
    return 0;
}

float valueForSlider(int slider, float x, const MGRawLayout& layout) {
    if (slider < 0 || slider >= static_cast<int>(kMGAdjustSliderCount)) return 0;
    const MGAdjustSlider& row = kMGAdjustSliders[static_cast<std::size_t>(slider)];
    const MGRect& track = layout.sliderTracks[static_cast<std::size_t>(slider)];
    // Positions beyond the ends give the minimum or maximum. The width is taken as at least 1, so
    // an empty track does not divide by zero.
    const float f = std::clamp((x - track.left) / std::max(track.width(), 1.0f), 0.0f, 1.0f);
    const float range = row.maxValue - row.minValue;
    float v = row.minValue + f * range;
    // Snaps to the default within 1.5% of the range: from -100 to 100 with default 0, values
    // nearer than 3 become 0.
    if (std::fabs(v - row.defaultValue) < range * 0.015f) v = row.defaultValue;
    // Sliders with decimals are rounded to hundredths, however many decimals they have; the others
    // to whole numbers.
    return row.decimals > 0 ? std::round(v * 100.0f) / 100.0f : std::round(v);
}

MGRect MGRawControlResetRect(const MGRawLayout& L, int code) {
    namespace B = MGRawButton;
    // The slider resets form a range of codes, so their index is taken from the code; the rest are
    // named one by one. Codes that are not resets give an empty rectangle.
    if (B::sliderResets.contains(code))
        return L.sliderResetButtons[static_cast<std::size_t>(B::sliderResets.index(code))];
    switch (code) {
        case B::gradingReset:
            return L.gradingResetButton;
        case B::hslReset:
            return L.hslResetButton;
        case B::preserveHighlightsReset:
            return L.preserveHighlightsReset;
        case B::preserveColorsReset:
            return L.preserveColorsReset;
        case B::filmSimulationReset:
            return L.filmSimulationReset;
        case B::printSimulationReset:
            return L.printSimulationReset;
        case B::denoiseReset:
            return L.denoiseReset;
        case B::globalGradeReset:
            return L.globalGradeResetButton;
        case B::lensEnableReset:
            return L.lensEnableReset;
        case B::lensProfileReset:
            return L.lensProfileReset;
        case B::cropReset:
            return L.cropReset;
        default:
            return {};
    }
}

MGRect MGRawButtonRect(const MGRawLayout& L, int code) {
    namespace B = MGRawButton;
    auto at = [](const auto& rects, const MGRawButtonRange& range, int code) {
        return rects[static_cast<std::size_t>(range.index(code))];
    };
    // Ranges of codes are tried before the single codes. The tool buttons are computed from the
    // panel's edge and not read from a stored rectangle.
    if (B::sectionEyes.contains(code)) return at(L.sectionToggles, B::sectionEyes, code);
    if (B::sectionHeaders.contains(code)) return at(L.sectionHeaders, B::sectionHeaders, code);
    if (B::cropPresets.contains(code)) return at(L.cropPresetButtons, B::cropPresets, code);
    if (B::tools.contains(code)) return headerToolRect(B::tools.index(code), L);
    if (B::controlResets.contains(code)) return MGRawControlResetRect(L, code);
    switch (code) {
        case B::resetAll:
            return L.resetAllButton;
        case B::saveTIFF:
            return L.saveTIFFButton;
        case B::save:
            return L.saveButton;
        case B::profileList:
            return L.profileRow;
        case B::saveHDR:
            return L.saveHDRButton;
        // Check boxes answer with their whole row, which contains the row's reset button; a hit
        // test using both must try the reset first.
        case B::preserveHighlights:
            return L.preserveHighlightsRow;
        case B::preserveColors:
            return L.preserveColorsRow;
        case B::filmSimulation:
            return L.filmSimulationRow;
        case B::lut:
            return L.lutButton;
        case B::printSimulation:
            return L.printSimulationRow;
        case B::separationDebug:
            return L.separationDebugRow;
        case B::lutDomain:
            return L.lutDomainRow;
        case B::ofx:
            return L.ofxButton;
        case B::ofxParams:
            return L.ofxParamsRow;
        case B::ofxGear:
            return L.ofxGearButton;
        case B::ofxPower:
            return L.ofxPowerButton;
        case B::preset:
            return L.presetButton;
        case B::lutPower:
            return L.lutPowerButton;
        case B::gradingOpen:
            return L.gradingOpenButton;
        case B::hslOpen:
            return L.hslOpenRow;
        case B::gradingPower:
            return L.gradingPowerButton;
        case B::hslPower:
            return L.hslPowerButton;
        case B::saveAlias:
            return L.saveAliasButton;
        case B::cancel:
            return L.cancelButton;
        case B::denoise:
            return L.denoiseRow;
        case B::lensEnable:
            return L.lensEnableRow;
        case B::lensProfile:
            return L.lensProfileButton;
        case B::cropSwap:
            return L.cropSwapButton;
        case B::cropTool:
            return L.cropToolButton;
        case B::scrollThumb:
            return L.scrollThumb;
        case B::saveTIFFsRGB:
            // Set only when the host has a primary action and the save footer is shown; otherwise
            // this code has an empty rectangle.
            return L.primaryActionRow;
        default:
            return {};
    }
}

int MGRawPanelInlineButtonAt(const MGRawLayout& L, float x, float y) {
    namespace B = MGRawButton;
    // Eyes and reset buttons take 3 points of slack around them.
    const auto near = [x, y](const MGRect& r) {
        // The slack still fits inside the rows: an 18-point button at y + 4 in a 26-point row
        // reaches from y + 1 to y + 25, so neighbours do not overlap.
        return !r.empty() && r.outset(3, 3).contains(x, y);
    };
    // The order decides: resets and eyes lie inside the section headers, so testing the headers
    // first would hide them. A miss returns 0.
    if (near(L.globalGradeResetButton)) return B::globalGradeReset;
    if (!L.sectionHeaders[sectionHSLCurves].empty() && near(L.hslResetButton)) return B::hslReset;
    if (!L.sectionHeaders[sectionColorGrading].empty() && near(L.gradingResetButton))
        return B::gradingReset;
    for (int k = 0; k < kMGRawSectionCount; ++k)
        if (near(L.sectionToggles[static_cast<std::size_t>(k)])) return B::sectionEyes.code(k);
    for (int k = 0; k < kMGRawSectionCount; ++k)
        if (L.sectionHeaders[static_cast<std::size_t>(k)].contains(x, y))
            return B::sectionHeaders.code(k);
    // Control resets come last; the global one was already tried at the top.
    for (int code = B::controlResets.first; code <= B::controlResets.last; ++code)
        if (code != B::globalGradeReset && near(MGRawControlResetRect(L, code))) return code;
    return 0;
}

// Right-aligned, 16 points from the panel's edge. In a 280-point panel a label of 100 gives a
// width of 118, and long labels stop at 248.
MGRect headerPresetRect(const MGRawLayout& layout, float labelWidth) {
    const MGRect& p = layout.panelRect;
    const float w = std::min(labelWidth + 18, std::max(p.width() - 32, 0.0f));
    return {p.right - 16 - w, 30, p.right - 16, 47};
}

// Buttons 24 wide, 6 apart: index 2 starts 76 points from the panel's left edge. The index is not
// checked.
MGRect headerToolRect(int index, const MGRawLayout& layout) {
    const float left = layout.panelRect.left + 16 + 30 * static_cast<float>(index);
    return {left, 28, left + 24, 48};
}

}  // namespace cameraraw
