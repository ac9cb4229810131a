// What the RAW editor view's widget forwards of its events: the keys the
// view handles, the modifiers, and the pointer's look over the view.
#pragma once

#include <cstdint>

namespace cameraraw {

// The keys the view handles; the widget maps its key codes to these.
enum class MGRawKey {
    other,
    s,
    z,
    c,
    r,
    l,
    equal,
    minus,
    keypadPlus,
    keypadMinus,
    zero,
    enter,
    space,
    escape,
    left,
    right
};

// The pointer's look over the view.
enum class MGRawCursor { arrow, crosshair, openHand, closedHand, zoomIn, zoomOut, rotate };

struct MGRawModifiers {
    bool shift = false, control = false, option = false, command = false;
};

// The modifier bits of the diagnostic lines, as the desktop's event flags.
inline std::uint64_t modifierFlags(const MGRawModifiers& mods) {
    return (mods.shift ? 1u << 17 : 0u) | (mods.control ? 1u << 18 : 0u) |
           (mods.option ? 1u << 19 : 0u) | (mods.command ? 1u << 20 : 0u);
}

}  // namespace cameraraw
