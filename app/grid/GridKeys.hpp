// The grid's keys: the logical keys it acts on (one table with the key codes
// they stand for), the rating and colour-label key tables, and a key press as
// the grid sees it. Control stands for Command and Alt for Option. Constant
// data; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "app/xmp/XMPColorLabel.hpp"

namespace quillmarsh {

enum class GridKey {
    other,
    home,
    end,
    pageUp,
    pageDown,
    returnKey,
    enter,
    space,
    left,
    right,
    down,
    up,
    digit0,
    digit1,
    digit2,
    digit3,
    digit4,
    digit5,
    digit6,
    digit7,
    digit8,
    digit9,
    bracketLeft,
    bracketRight,
    backslash,
    f2,
    equal,
    minus,
    keypadPlus,
    keypadMinus,
    backspace,
};

// The virtual key code each logical key stands for in the grid's key tables.
inline constexpr std::array<std::pair<GridKey, int>, 30> gridKeyCodes{{
    {GridKey::home, 115},       {GridKey::end, 119},         {GridKey::pageUp, 116},
    {GridKey::pageDown, 121},   {GridKey::returnKey, 36},    {GridKey::enter, 76},
    {GridKey::space, 49},       {GridKey::left, 123},        {GridKey::right, 124},
    {GridKey::down, 125},       {GridKey::up, 126},          {GridKey::digit0, 29},
    {GridKey::digit1, 18},      {GridKey::digit2, 19},       {GridKey::digit3, 20},
    {GridKey::digit4, 21},      {GridKey::digit5, 23},       {GridKey::digit6, 22},
    {GridKey::digit7, 26},      {GridKey::digit8, 28},       {GridKey::digit9, 25},
    {GridKey::bracketLeft, 33}, {GridKey::bracketRight, 30}, {GridKey::backslash, 42},
    {GridKey::f2, 120},         {GridKey::equal, 24},        {GridKey::minus, 27},
    {GridKey::keypadPlus, 69},  {GridKey::keypadMinus, 78},  {GridKey::backspace, 51},
}};

// The top-row digit keys (the keypad's are no rating keys).
inline constexpr std::array<std::pair<char, int>, 6> gridRatingKeys{
    {{'0', 0}, {'1', 1}, {'2', 2}, {'3', 3}, {'4', 4}, {'5', 5}}};
// Purple has no key.
inline constexpr std::array<std::pair<char, XMPColorLabel>, 4> gridColorLabelKeys{
    {{'6', XMPColorLabel::red},
     {'7', XMPColorLabel::yellow},
     {'8', XMPColorLabel::green},
     {'9', XMPColorLabel::blue}}};

struct GridModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const GridModifiers&) const = default;
};

// A key press as the grid sees it.
struct GridKeyPress {
    std::string_view text;  // the typed characters
    bool control = false;
    bool alt = false;
    bool meta = false;
    bool keypad = false;
    bool shift = false;
    GridKey key = GridKey::other;
    bool repeat = false;  // sent again while the key is held

    bool hasCommandModifiers() const { return control || alt || meta; }
    GridModifiers modifiers() const { return {shift, control, alt, meta}; }
};

// The top-row digit key of a keyboard code as X11 and Wayland report it
// (the evdev code plus 8: 10 to 18 for "1" to "9", 19 for "0"), whatever the
// layout types with it; any other code is no digit key.
constexpr GridKey topRowDigitKey(unsigned keyboardCode) {
    if (keyboardCode < 10 || keyboardCode > 19) return GridKey::other;
    if (keyboardCode == 19) return GridKey::digit0;
    return static_cast<GridKey>(static_cast<int>(GridKey::digit1) +
                                static_cast<int>(keyboardCode - 10));
}

// The digit a top-row digit key stands for in the key tables, whatever the
// layout types with it (Shift too); the keypad's digits stand for none.
constexpr std::optional<char> topRowDigit(const GridKeyPress& key) {
    if (key.keypad || key.key < GridKey::digit0 || key.key > GridKey::digit9) return std::nullopt;
    return static_cast<char>('0' + (static_cast<int>(key.key) - static_cast<int>(GridKey::digit0)));
}

}  // namespace quillmarsh
