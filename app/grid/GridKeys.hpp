// The grid's rating and colour-label keys as constant tables, and a key
// press as the grid sees it. Constant data; any thread.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "app/xmp/XMPColorLabel.hpp"

namespace quillmarsh {

// The top-row digit keys (the keypad's are no rating keys).
inline constexpr std::array<std::pair<char, int>, 6> gridRatingKeys{
    {{'0', 0}, {'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}}};
// Purple has no key.
inline constexpr std::array<std::pair<char, XMPColorLabel>, 4> gridColorLabelKeys{
    {{'6', XMPColorLabel::red},
     {'7', XMPColorLabel::yellow},
     {'8', XMPColorLabel::green},
     {'9', XMPColorLabel::blue}}};

// A key press as the grid sees it; Shift is never tested.
struct GridKeyPress {
    std::string_view text;  // the typed character
    bool control = false;
    bool alt = false;
    bool meta = false;
    bool keypad = false;
};

}  // namespace quillmarsh
