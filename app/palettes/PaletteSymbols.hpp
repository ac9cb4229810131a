// The names of the program's own symbols (platform/qt/symbols/) that the
// palettes' buttons and headers show; the tools strip names its icons in
// MGToolboxTool::all.
#pragma once

#include <array>
#include <string_view>

namespace quillmarsh::palettesymbols {

inline constexpr std::string_view close = "xmark";
inline constexpr std::string_view options = "line.3.horizontal";
// The reset button of an OpenFX parameter row.
inline constexpr std::string_view resetParameter = "arrow.counterclockwise.circle";
// A colour wheel's reset and the HSL curve's reset.
inline constexpr std::string_view reset = "arrow.counterclockwise";
// The headers of the Dark, Mid, Light and Global wheels.
inline constexpr std::array<std::string_view, 4> wheelHeaders{
    "circle.lefthalf.filled", "circle.lefthalf.filled", "sun.max", "circle.lefthalf.filled"};
inline constexpr std::string_view expandCurve = "arrow.up.left.and.arrow.down.right";
inline constexpr std::string_view moreCurveCommands = "ellipsis";
inline constexpr std::string_view pickFromImage = "eyedropper";
inline constexpr std::string_view deletePoint = "minus.circle";

}  // namespace quillmarsh::palettesymbols
