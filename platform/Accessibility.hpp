// The desktop's accessibility settings that the program follows: whether
// motion is to be reduced (animations skipped, their end shown at once).
// Read from the desktop's settings on each call; any thread.
#pragma once

namespace platform {

class Accessibility {
public:
    Accessibility() = delete;

    // True when the desktop has its animations switched off; false when it
    // keeps no such setting.
    static bool reduceMotion();
};

}  // namespace platform
