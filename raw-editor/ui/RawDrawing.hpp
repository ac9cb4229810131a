// The drawing primitives of the RAW editor's views on a QPainter: labels and
// their widths, shortened labels, buttons, section headers, eye toggles, reset
// glyphs and gradient tracks, with the editor's colours and fonts. Free
// functions without state; GUI thread. View points.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <cstdint>
#include <string>

#include "raw-editor/RawEditLayout.hpp"

namespace cameraraw {

namespace rawcolors {
inline constexpr std::uint32_t accent = 0xFFC66633;
inline constexpr std::uint32_t panelBackground = 0xFF1C1C1C;
inline constexpr std::uint32_t line = 0xFF303030;
inline constexpr std::uint32_t pressedFill = 0xFF484848;
inline constexpr std::uint32_t text = 0xFFE2E2E2;
inline constexpr std::uint32_t dimText = 0xFF8C8C8C;
inline constexpr std::uint32_t sectionHeader = 0xFF222222;
inline constexpr std::uint32_t sectionHeaderPressed = 0xFF2C2C2C;
inline constexpr std::uint32_t track = 0xFF3A3A3A;
inline constexpr std::uint32_t outline = 0xFF5A5A5A;
inline constexpr std::uint32_t thumb = 0xFFE8E8E8;
inline constexpr std::uint32_t warning = 0xFFEB5046;
inline constexpr std::uint32_t bypassVeil = 0x961C1C1C;
inline constexpr std::uint32_t previewBackground = 0xFF121212;
inline constexpr std::uint32_t imageFrame = 0xFF080808;
inline constexpr std::uint32_t statusBox = 0xBE000000;
inline constexpr std::uint32_t ink = 0xFF141414;
}  // namespace rawcolors

QColor argb(std::uint32_t value);
QRectF toQRect(const MGRect& r);
// The pen of the editor views' strokes: a line ends at its end points (flat
// caps, where Qt's square caps run half a width past them) and corners keep
// their points (mitred joins); strokes drawn with round caps set them on it.
QPen linePen(QColor color, qreal width);

// The fonts of the panel and the status line, made once per widget.
struct RawPanelFonts {
    QFont title, label, section, caption, footer, badge, status, preset;
    QFont hueLetters;  // the colour wheels' hue letters
    static RawPanelFonts make();
};

float measureLabelWidth(const std::string& text, const QFont& font);
// Baseline at y; right-aligned ends at x.
void drawPanelLabel(QPainter& p, const std::string& text, const QFont& font, QColor color,
                    bool rightAligned, float x, float y);
std::string ellipsizeToWidth(const std::string& text, const QFont& font, float maxWidth);
// The baseline that centres a label of this font in the rectangle.
float centredBaseline(const MGRect& r, const QFont& font);

void fillRounded(QPainter& p, const MGRect& r, float radius, QColor color);
void strokeRounded(QPainter& p, const MGRect& r, float radius, QColor color, float width);

void MGRawDrawButton(QPainter& p, const MGRect& r, const std::string& label, const QFont& font,
                     bool pressed, bool primary, bool enabled);
void MGRawDrawSectionHeader(QPainter& p, const MGRect& r, const std::string& title, bool expanded,
                            bool pressed, const QFont& font, bool modified, float titleOffset);
void MGRawDrawSectionEye(QPainter& p, const MGRect& r, bool on, bool pressed, bool modified);
void MGRawDrawResetGlyph(QPainter& p, const MGRect& r, bool modified, bool pressed);
void MGRawDrawGradientTrack(QPainter& p, const MGRect& r, QColor left, QColor right);

}  // namespace cameraraw
