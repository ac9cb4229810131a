// The window tidy-up of an open request on the program's Qt windows: every
// visible window but the first, sheets excepted, is closed and the first one
// activated. Main thread only; needs a QApplication.
#pragma once

#include "app/shell/OpenRequestHandler.hpp"

class QWindow;

namespace quillmarsh {

class QtOpenRequestWindows final : public OpenRequestWindows {
public:
    void closeAllButFirstVisibleWindow() override;
    void activateFirstWindow() override;
    // A warning over the first visible window (alone without one).
    void tellRefusal(const std::string& headline, const std::string& detail) override;
};

}  // namespace quillmarsh
