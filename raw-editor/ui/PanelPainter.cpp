#include "raw-editor/ui/PanelPainter.hpp"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "raw-editor/RawEditTexts.hpp"
#include "raw-editor/ui/PreviewPainter.hpp"

namespace cameraraw {

namespace {

namespace B = MGRawButton;

using namespace rawcolors;

// Vertical overlap with the scrolling viewport; `above` counts a label over the element.
bool inViewport(const MGRect& r, const MGRect& viewport, float above = 0) {
    return !r.empty() && r.bottom >= viewport.top && r.top - above <= viewport.bottom;
}

void fillTriangle(QPainter& p, QPointF a, QPointF b, QPointF c, QColor color) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, color);
}

}  // namespace

void PanelPainter::paint(const MGRawEditState& s, const MGRawLayout& L) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    p_.fillRect(toQRect(L.panelRect), argb(panelBackground));
    p_.fillRect(toQRect({L.panelRect.left, 0, L.panelRect.left + 1, L.panelRect.bottom}),
                argb(line));
    drawHeader(s, L);
    // The scope slot, in the scope view's own background.
    fillRounded(p_, L.scopeRect, 4, argb(0xFF0A0A0B));

    p_.save();
    p_.setClipRect(toQRect(L.scrollRect));
    if (!L.scrollRect.empty()) drawScrolling(s, L);
    p_.restore();

    // The fixed Vectorscope header.
    const MGRect& scopeHeader = L.sectionHeaders[sectionVectorscope];
    if (!scopeHeader.empty()) {
        const bool modified = MGRawSectionIsModified(s, sectionVectorscope);
        MGRawDrawSectionHeader(
            p_, scopeHeader, "Vectorscope", L.sectionExpanded[sectionVectorscope],
            s.pressedButton == B::sectionHeaders.code(sectionVectorscope), fonts_.section, modified,
            L.sectionToggles[sectionVectorscope].empty() ? 0 : 22);
        MGRawDrawSectionEye(p_, L.sectionToggles[sectionVectorscope], s.scopeEyeOpen,
                            s.pressedButton == B::sectionEyes.code(sectionVectorscope), modified);
        MGRawDrawResetGlyph(p_, L.globalGradeResetButton, modified,
                            s.pressedButton == B::globalGradeReset);
        if (!L.sectionExpanded[sectionVectorscope])
            p_.fillRect(toQRect({scopeHeader.left, scopeHeader.bottom - 1, scopeHeader.right,
                                 scopeHeader.bottom}),
                        argb(line));
    }

    if (!L.scrollThumb.empty()) {
        const bool dragging = s.pressedButton == B::scrollThumb;
        const MGRect t = dragging ? L.scrollThumb.outset(1, 0) : L.scrollThumb;
        fillRounded(p_, t, t.width() / 2, argb(dragging ? 0xE68C8C8C : 0x8C8C8C8C));
    }
    drawFooter(s, L);

    if (s.cropMode && s.cropOverlayReady && hooks_.cropOverlay) {
        const MGRect pic =
            s.shownW >= 1 && s.shownH >= 1
                ? MGImageRectInPreview(L.imageRect, static_cast<float>(s.shownW),
                                       static_cast<float>(s.shownH), s.zoom, s.panX, s.panY)
                : MGRect{};
        MGRect crop = pic;
        if (!pic.empty())
            crop = {pic.left + s.dragCropL * pic.width(), pic.top + s.dragCropT * pic.height(),
                    pic.left + s.dragCropR * pic.width(), pic.top + s.dragCropB * pic.height()};
        hooks_.cropOverlay(p_, L.imageRect, crop, s.cropRotating, s.cropRotHold);
    }
    if (s.lineActive) {
        p_.save();
        p_.setClipRect(toQRect(L.imageRect));
        QColor c = argb(accent);
        c.setAlpha(0xE6);
        p_.setPen(linePen(c, 1.5));
        p_.drawLine(QPointF(s.lineP1[0], s.lineP1[1]), QPointF(s.lineP2[0], s.lineP2[1]));
        p_.restore();
    }
    if (s.profileOpen) drawProfileDropdown(s, L);
    p_.restore();
}

void PanelPainter::drawHeader(const MGRawEditState& s, const MGRawLayout& L) {
    const float left = L.panelRect.left + 16;
    drawPanelLabel(p_, s.fileName, fonts_.title, argb(s.fileNameIsPreview ? warning : text), false,
                   left, 24);
    if (s.deepColorActive && s.edrActive && !s.hdrBadgeHidden) {
        const float n = measureLabelWidth(s.fileName, fonts_.title);
        const float h = measureLabelWidth("HDR", fonts_.badge);
        const MGRect badge{left + n + 8, 13.5f, left + n + 8 + h + 10, 26.5f};
        if (badge.right <= L.panelRect.right - 16) {
            fillRounded(p_, badge, 3.5f, argb(0xFFEBEBEB));
            drawPanelLabel(p_, "HDR", fonts_.badge, argb(0xFF000000), false, badge.midX() - h / 2,
                           23);
        }
    }
    const std::string label = headerPresetLabel(s.presetName);
    const MGRect r = headerPresetRect(L, measureLabelWidth(label, fonts_.preset));
    const QColor color = argb(s.pressedButton == B::headerPreset ? text
                              : !s.presetName.empty()            ? accent
                                                                 : dimText);
    const std::string shown = ellipsizeToWidth(label, fonts_.preset, r.width() - 10);
    drawPanelLabel(p_, shown, fonts_.preset, color, false, r.left, 42);
    const float x = r.left + measureLabelWidth(shown, fonts_.preset) + 5;
    fillTriangle(p_, {x, 39}, {x + 7, 39}, {x + 3.5, 43.5}, color);
    drawHeaderTools(s, L);
    p_.fillRect(toQRect({L.panelRect.left, 55, L.panelRect.right, 56}), argb(line));
}

void PanelPainter::drawHeaderTools(const MGRawEditState& s, const MGRawLayout& L) {
    for (int i = 0; i < 3; ++i) {
        const MGRect r = headerToolRect(i, L);
        const bool active = s.activeTool == kRawEditHeaderTools[i];
        fillRounded(p_, r, 5, argb(s.pressedButton == B::tools.code(i) ? pressedFill : line));
        if (active) strokeRounded(p_, r, 5, argb(accent), 1.2f);
        QPen pen = linePen(argb(active ? accent : text), 1.3);
        pen.setCapStyle(Qt::RoundCap);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
        const QPointF c(r.midX(), r.midY());
        if (i == 0) {
            p_.drawEllipse(c - QPointF(1.5, 1.5), 4.2, 4.2);
            p_.drawLine(c + QPointF(1.6, 1.6), c + QPointF(5, 5));
        } else if (i == 1) {
            p_.drawPolyline(
                QPolygonF({QPointF(c.x() - 5.5, c.y() - 1.1), QPointF(c.x() - 5.5, c.y() - 5.5),
                           QPointF(c.x() + 1.1, c.y() - 5.5)}));
            p_.drawPolyline(
                QPolygonF({QPointF(c.x() + 5.5, c.y() + 1.1), QPointF(c.x() + 5.5, c.y() + 5.5),
                           QPointF(c.x() - 1.1, c.y() + 5.5)}));
        } else {
            p_.drawLine(QPointF(c.x() - 5.5, c.y() + 3), QPointF(c.x() + 5.5, c.y() - 3));
            QColor level = pen.color();
            level.setAlphaF(110.0f / 255.0f);
            pen.setColor(level);
            p_.setPen(pen);
            p_.drawLine(QPointF(c.x() - 5.5, c.y() + 5), QPointF(c.x() + 5.5, c.y() + 5));
        }
    }
}

void PanelPainter::drawSlider(const MGRawEditState& s, const MGRawLayout& L, int slider) {
    const auto i = static_cast<std::size_t>(slider);
    const MGRect& row = L.sliderRows[i];
    const MGRect& t = L.sliderTracks[i];
    if (row.empty()) return;
    const MGAdjustSlider& def = kMGAdjustSliders[i];
    const float v = s.adjust[i];
    drawPanelLabel(p_, std::string(def.name), fonts_.label, argb(text), false, row.left + 16,
                   centredBaseline(row, fonts_.label));
    const MGRect& reset = L.sliderResetButtons[i];
    const float valueRight = reset.empty() ? row.right - 16 : reset.left - 6;
    const bool atDefault = std::fabs(v - def.defaultValue) < 1e-4f;
    drawPanelLabel(p_, sliderValueText(slider, v), fonts_.caption,
                   argb(atDefault ? dimText : accent), true, valueRight,
                   centredBaseline(row, fonts_.caption));
    auto x = [&](float value) {
        return t.left + (value - def.minValue) / (def.maxValue - def.minValue) * t.width();
    };
    const float xv = x(v), xd = x(def.defaultValue);
    if (slider == 1 || slider == 2) {
        MGRawDrawGradientTrack(p_, t, argb(slider == 1 ? 0xFF3A6FD8 : 0xFF3FA34D),
                               argb(slider == 1 ? 0xFFE0B93A : 0xFFC452B8));
    } else {
        fillRounded(p_, t, 2, argb(track));
        fillRounded(p_, {std::min(xd, xv), t.top, std::max(xd, xv), t.bottom}, 2, argb(accent));
    }
    p_.fillRect(toQRect({xd - 0.5f, t.top - 3, xd + 0.5f, t.bottom + 3}), argb(outline));
    p_.setPen(Qt::NoPen);
    if (slider == 1 || slider == 2) {
        p_.setBrush(argb(0xA0000000));
        p_.drawEllipse(QPointF(xv, t.midY()), 7, 7);
    }
    p_.setBrush(argb(s.dragIndex == slider ? accent : thumb));
    p_.drawEllipse(QPointF(xv, t.midY()), 6, 6);
}

void PanelPainter::drawCheckRow(const MGRect& box, const std::string& label, bool on) {
    if (box.empty()) return;
    fillRounded(p_, box, 3, argb(on ? accent : track));
    if (on) {
        QPen pen(argb(ink), 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
        p_.drawPolyline(QPolygonF({QPointF(box.left + 3.2, box.midY() + 0.4),
                                   QPointF(box.left + 5.6, box.bottom - 3.8),
                                   QPointF(box.right - 3, box.top + 4)}));
    } else {
        strokeRounded(p_, box.outset(-0.5f, -0.5f), 3, argb(outline), 1);
    }
    drawPanelLabel(p_, label, fonts_.label, argb(on ? text : dimText), false, box.right + 10,
                   centredBaseline(box, fonts_.label));
}

void PanelPainter::drawChoiceButton(const MGRect& r, bool pressed, bool outlined,
                                    const std::string& label, bool bright, float inset) {
    if (r.empty()) return;
    fillRounded(p_, r, 5, argb(pressed ? pressedFill : line));
    if (outlined) strokeRounded(p_, r.outset(-0.5f, -0.5f), 5, argb(accent), 1);
    drawPanelLabel(p_, ellipsizeToWidth(label, fonts_.label, r.width() - 2 * inset), fonts_.label,
                   argb(bright ? text : dimText), false, r.left + inset,
                   centredBaseline(r, fonts_.label));
}

void PanelPainter::drawPowerButton(const MGRect& r, bool pressed, bool lit) {
    if (r.empty()) return;
    fillRounded(p_, r, 5, argb(pressed ? pressedFill : line));
    const float q = r.width() * 0.25f;
    const QPointF c(r.midX(), r.midY() + 0.18f * q);
    QPen pen = linePen(argb(lit ? accent : dimText), 1.4);
    pen.setCapStyle(Qt::RoundCap);
    p_.setPen(pen);
    p_.setBrush(Qt::NoBrush);
    // From -55 degrees (clockwise on screen) sweeping 290 degrees clockwise.
    p_.drawArc(QRectF(c.x() - q, c.y() - q, 2 * q, 2 * q), 55 * 16, -290 * 16);
    p_.drawLine(QPointF(c.x(), c.y() - 1.5 * q), QPointF(c.x(), c.y() - 0.1 * q));
}

void PanelPainter::drawLookRows(const MGRawEditState& s, const MGRawLayout& L) {
    auto caption = [&](const MGRect& r, const std::string& t) {
        if (!r.empty())
            drawPanelLabel(p_, t, fonts_.caption, argb(dimText), false, r.left, r.bottom);
    };
    caption(L.presetCaption, "Preset");
    drawChoiceButton(L.presetButton, s.pressedButton == B::preset, !s.presetName.empty(),
                     s.presetName.empty() ? "None" : s.presetName, !s.presetName.empty(), 10);
    caption(L.lutCaption, "LUT (Alt-click removes)");
    drawChoiceButton(L.lutButton, s.pressedButton == B::lut, s.haveLUTImage,
                     s.lutName.empty() ? "None" : s.lutName, s.lutEnabled && s.haveLUTImage, 10);
    drawPowerButton(L.lutPowerButton, s.pressedButton == B::lutPower,
                    s.lutEnabled && s.haveLUTImage);
    if (!L.lutDomainRow.empty())
        drawPanelLabel(p_, "LUT domain: " + std::string(lutDomainName(s.lutDomain)), fonts_.caption,
                       argb(s.lutDomain == 0 ? dimText : accent), false, L.lutDomainRow.left + 16,
                       centredBaseline(L.lutDomainRow, fonts_.caption));
    const bool chosen = !s.ofxIdentifier.empty();
    caption(L.ofxCaption, "OpenFX (Alt-click removes)");
    std::string ofx = chosen ? (s.ofxLabel.empty() ? s.ofxIdentifier : s.ofxLabel) : "None";
    if (chosen && s.ofxBusy) ofx += "…";
    drawChoiceButton(L.ofxButton, s.pressedButton == B::ofx, chosen, ofx, chosen && s.ofxEnabled,
                     10);
    drawPowerButton(L.ofxPowerButton, s.pressedButton == B::ofxPower, chosen && s.ofxEnabled);
    const MGRect& g = L.ofxGearButton;
    if (!g.empty()) {
        fillRounded(p_, g, 5, argb(s.pressedButton == B::ofxGear ? pressedFill : line));
        const QColor c = argb(chosen ? accent : dimText);
        const float m = g.width() * 0.24f;
        const float knobs[3] = {0.35f, 0.65f, 0.48f};
        for (int i = 0; i < 3; ++i) {
            const float y = g.top + g.height() * (0.3f + 0.2f * static_cast<float>(i));
            QPen pen = linePen(c, 1.4);
            pen.setCapStyle(Qt::RoundCap);
            p_.setPen(pen);
            p_.drawLine(QPointF(g.left + m, y), QPointF(g.right - m, y));
            p_.setPen(Qt::NoPen);
            p_.setBrush(c);
            p_.drawEllipse(QPointF(g.left + m + (g.width() - 2 * m) * knobs[i], y), 2.2, 2.2);
        }
    }
    if (!L.ofxParamsRow.empty()) {
        std::string t = "OFX parameters…";
        if (chosen && s.ofxParamCount != 0) t += " (" + std::to_string(s.ofxParamCount) + ")";
        drawPanelLabel(p_, t, fonts_.caption, argb(chosen ? accent : dimText), false,
                       L.ofxParamsRow.left + 16, centredBaseline(L.ofxParamsRow, fonts_.caption));
    }
}

void PanelPainter::drawProfileRow(const MGRawEditState& s, const MGRawLayout& L) {
    const MGRect& r = L.profileRow;
    if (r.empty()) return;
    if (!L.profileCaption.empty())
        drawPanelLabel(p_, "Profile", fonts_.caption, argb(dimText), false, L.profileCaption.left,
                       L.profileCaption.bottom);
    fillRounded(p_, r, 5,
                argb(s.pressedButton == B::profileList || s.profileOpen ? pressedFill : line));
    if (s.profileAssigned) strokeRounded(p_, r.outset(-0.5f, -0.5f), 5, argb(accent), 1);
    const auto index = static_cast<std::size_t>(std::max(s.profileIndex, 0));
    const std::string name = MGProfileDisplayName(s.profileNames, s.profileBad, s.profileIndex);
    const bool bad = index < s.profileBad.size() && s.profileBad[index] != 0;
    drawPanelLabel(p_, ellipsizeToWidth(name, fonts_.label, r.width() - 34), fonts_.label,
                   argb(bad                 ? dimText
                        : s.profileAssigned ? accent
                                            : text),
                   false, r.left + 10, centredBaseline(r, fonts_.label));
    const float e = r.right - 12, m = r.midY();
    fillTriangle(p_, {e - 4, m - 2}, {e + 4, m - 2}, {e, m + 3}, argb(dimText));
}

void PanelPainter::drawProfileDropdown(const MGRawEditState& s, const MGRawLayout& L) {
    const int count = static_cast<int>(s.profileNames.size());
    const MGRect R = MGProfileDropdownRect(L, count, L.panelRect.bottom);
    if (R.empty()) return;
    fillRounded(p_, R.outset(3, 3), 8, argb(0x78000000));
    fillRounded(p_, R, 6, argb(0xFF262626));
    strokeRounded(p_, R.outset(-0.5f, -0.5f), 6, argb(line), 1);
    p_.save();
    p_.setClipRect(toQRect(R.outset(-1, -4)));
    for (int i = 0; i < count; ++i) {
        const float y = R.top + 4 - s.profileScroll + 24 * static_cast<float>(i);
        const MGRect row{R.left + 1, y, R.right - 1, y + 24};
        if (row.bottom < R.top || row.top > R.bottom) continue;
        const std::string& name = s.profileNames[static_cast<std::size_t>(i)];
        if (name.empty()) {
            p_.fillRect(
                toQRect({row.left + 10, row.midY() - 0.5f, row.right - 10, row.midY() + 0.5f}),
                argb(line));
            continue;
        }
        if (i == s.profileHover) p_.fillRect(toQRect(row), argb(track));
        const bool chosen = i == s.profileIndex;
        if (chosen) p_.fillRect(toQRect({row.left + 2, y + 4, row.left + 4, y + 20}), argb(accent));
        const bool bad = static_cast<std::size_t>(i) < s.profileBad.size() &&
                         s.profileBad[static_cast<std::size_t>(i)] != 0;
        drawPanelLabel(p_,
                       ellipsizeToWidth(MGProfileDisplayName(s.profileNames, s.profileBad, i),
                                        fonts_.label, row.width() - 22),
                       fonts_.label,
                       argb(bad      ? dimText
                            : chosen ? accent
                                     : text),
                       false, row.left + 12, centredBaseline(row, fonts_.label));
    }
    p_.restore();
    const float visible = R.height() - 8, overflow = 24 * static_cast<float>(count) - visible;
    if (overflow > 0) {
        const float thumbHeight = std::max(visible * visible / (visible + overflow), 24.0f);
        const float top = R.top + 4 + (s.profileScroll / overflow) * (visible - thumbHeight);
        fillRounded(p_, {R.right - 5, top, R.right - 2, top + thumbHeight}, 1.5f, argb(outline));
    }
}

void PanelPainter::drawScrolling(const MGRawEditState& s, const MGRawLayout& L) {
    const MGRect& vp = L.scrollRect;
    for (int i = 0; i < static_cast<int>(kMGAdjustSliderCount); ++i)
        if (inViewport(L.sliderRows[static_cast<std::size_t>(i)], vp)) drawSlider(s, L, i);
    for (auto [r, t] : {std::pair{L.sharpeningCaption, "Sharpening"},
                        std::pair{L.vignetteCaption, "Post-Crop Vignetting"}})
        if (inViewport(r, vp))
            drawPanelLabel(p_, t, fonts_.caption, argb(dimText), false, r.left, r.bottom - 3);
    if (hooks_.gradingAndHSL) hooks_.gradingAndHSL(p_, s, L);
    if (inViewport(L.hslOpenRow, vp))
        drawPanelLabel(p_, "Open HSL curves palette…", fonts_.caption,
                       argb(s.pressedButton == B::hslOpen ? text : dimText), false,
                       L.hslOpenRow.left + 16, centredBaseline(L.hslOpenRow, fonts_.caption));
    const std::tuple<MGRect, const char*, bool> checks[] = {
        {L.preserveHighlightsBox, "Preserve highlights", s.preserveHighlights},
        {L.preserveColorsBox, "Preserve colors", s.preserveColors},
        {L.filmSimulationBox, "Film simulation", s.printSimulation},
        {L.printSimulationBox, "Print simulation", s.cmykSimulation},
        {L.denoiseBox, "Denoise", s.denoise},
        {L.lensEnableBox, "Enable Profile Corrections", s.lensProfileEnable},
    };
    for (const auto& [box, label, on] : checks)
        if (inViewport(box, vp)) drawCheckRow(box, label, on);

    const MGRect& lens = L.lensProfileButton;
    if (inViewport(lens, vp)) {
        fillRounded(p_, lens, 5, argb(s.pressedButton == B::lensProfile ? pressedFill : line));
        const bool lit = !s.lensDisplay.empty() && s.lensProfileEnable;
        if (lit) strokeRounded(p_, lens.outset(-0.5f, -0.5f), 5, argb(accent), 1);
        const std::string t = s.lensDisplay.empty() ? "No profile — choose…"
                              : s.lensAuto          ? s.lensDisplay
                                                    : "Manual: " + s.lensDisplay;
        drawPanelLabel(p_, ellipsizeToWidth(t, fonts_.caption, lens.width() - 18), fonts_.caption,
                       argb(lit ? text : dimText), false, lens.left + 9,
                       centredBaseline(lens, fonts_.caption));
    }
    if (inViewport(L.cropToolButton, vp)) {
        MGRawDrawButton(p_, L.cropToolButton, s.cropMode ? "Apply Crop" : "Crop", fonts_.caption,
                        s.pressedButton == B::cropTool, s.cropMode, true);
        MGRawDrawButton(p_, L.cropSwapButton, "Swap", fonts_.caption,
                        s.pressedButton == B::cropSwap, false, true);
    }
    if (inViewport(L.cropAspectCaption, vp)) {
        const std::string t = s.cameraAspect > 0
                                  ? "Aspect · camera: " + MGFormatAspectRatio(s.cameraAspect)
                                  : "Aspect · camera: full frame";
        drawPanelLabel(p_, t, fonts_.caption, argb(dimText), false, L.cropAspectCaption.left,
                       L.cropAspectCaption.bottom - 3);
    }
    for (int k = 0; k < 9; ++k) {
        const MGRect& r = L.cropPresetButtons[static_cast<std::size_t>(k)];
        if (!inViewport(r, vp)) continue;
        const bool selected = k == s.cropPreset;
        fillRounded(p_, r, 5, argb(s.pressedButton == B::cropPresets.code(k) ? pressedFill : line));
        if (selected) strokeRounded(p_, r.outset(-0.5f, -0.5f), 5, argb(accent), 1);
        const std::string label =
            ellipsizeToWidth(std::string(kMGRawCropPresetNames[static_cast<std::size_t>(k)]),
                             fonts_.caption, r.width() - 8);
        const float w = measureLabelWidth(label, fonts_.caption);
        if (w <= r.width() - 8)
            drawPanelLabel(p_, label, fonts_.caption, argb(selected ? accent : text), false,
                           r.midX() - w / 2, centredBaseline(r, fonts_.caption));
    }
    drawLookRows(s, L);
    drawProfileRow(s, L);

    for (int k = 0; k < kMGRawSectionCount; ++k) {
        if (k == sectionVectorscope) continue;
        const MGRect& header = L.sectionHeaders[static_cast<std::size_t>(k)];
        if (!inViewport(header, vp)) continue;
        const bool modified = MGRawSectionIsModified(s, k);
        const MGRect& toggle = L.sectionToggles[static_cast<std::size_t>(k)];
        MGRawDrawSectionHeader(p_, header,
                               std::string(kMGRawSections[static_cast<std::size_t>(k)].title),
                               L.sectionExpanded[static_cast<std::size_t>(k)],
                               s.pressedButton == B::sectionHeaders.code(k), fonts_.section,
                               modified, toggle.empty() ? 0 : 22);
        if (toggle.empty()) continue;
        bool on = (s.sectionsBypassed & kMGRawSections[static_cast<std::size_t>(k)].bypassBit) == 0;
        if (k == sectionColorGrading) on = s.wheelsEnabled && on;
        if (k == sectionHSLCurves) on = s.hslEnabled;
        MGRawDrawSectionEye(p_, toggle, on, s.pressedButton == B::sectionEyes.code(k), modified);
    }
    for (int code = B::controlResets.first; code <= B::controlResets.last; ++code) {
        if (code == B::globalGradeReset) continue;
        const MGRect r = MGRawControlResetRect(L, code);
        if (inViewport(r, vp))
            MGRawDrawResetGlyph(p_, r, MGRawControlIsModified(s, code), s.pressedButton == code);
    }
    for (int k = 0; k < kMGRawSectionCount; ++k) {
        const MGRect& body = L.sectionBodies[static_cast<std::size_t>(k)];
        if (!body.empty() && sectionIsOff(s, k)) p_.fillRect(toQRect(body), argb(bypassVeil));
    }
}

void PanelPainter::drawFooter(const MGRawEditState& s, const MGRawLayout& L) {
    if (L.footerRect.empty()) return;
    p_.fillRect(toQRect(L.footerRect), argb(panelBackground));
    p_.fillRect(
        toQRect({L.panelRect.left, L.footerRect.top, L.panelRect.right, L.footerRect.top + 1}),
        argb(line));
    const bool canSave = s.displayImage != nullptr && !s.saving;
    const QFont& f = fonts_.footer;
    const int pressed = s.pressedButton;
    MGRawDrawButton(p_, L.resetAllButton, "Reset all", f, pressed == B::resetAll, false, true);
    MGRawDrawButton(p_, L.saveTIFFButton, s.saving ? "Saving…" : "Save TIFF", f,
                    pressed == B::saveTIFF, false, canSave);
    MGRawDrawButton(p_, L.saveHDRButton, "Save HDR", f, pressed == B::saveHDR, false, canSave);
    MGRawDrawButton(p_, L.saveAliasButton, "Save Alias", f, pressed == B::saveAlias, false,
                    canSave);
    MGRawDrawButton(p_, L.cancelButton, "Cancel", f, pressed == B::cancel, false, true);
    MGRawDrawButton(p_, L.saveButton, "Save", f, pressed == B::save, true, true);
    MGRawDrawButton(p_, L.primaryActionRow, s.saving ? "Saving…" : "Save TIFF sRGB", f,
                    pressed == B::saveTIFFsRGB, false, canSave);
}

}  // namespace cameraraw
