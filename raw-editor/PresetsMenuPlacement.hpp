// Where the "Presets" menu goes in the menu bar: a pure rule over the titles
// of the top-level menus, in menu-bar order. Any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cameraraw {

inline constexpr std::string_view presetsMenuTitle = "Presets";

// Right after the first menu titled "Go"; else at the first one titled
// "Window" (before it); else before the last menu (count - 1, at least 0).
std::size_t presetsMenuInsertionIndex(std::span<const std::string> titles);

}  // namespace cameraraw
