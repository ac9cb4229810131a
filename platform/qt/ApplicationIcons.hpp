// The icons of installed applications: the theme icon a desktop entry names,
// or the generic program icon for an executable, drawn at a size in points
// and kept for the life of the process by path and size. Main thread.
#pragma once

#include <QPixmap>

#include "platform/URL.hpp"

namespace platform::qt {

class ApplicationIcons {
public:
    ApplicationIcons() = delete;

    // Remembered under the text path + "@" + size ("…/viewer.desktop@16.0").
    static QPixmap icon(const URL& application, double size);
    // The memo's key for an application and a size.
    static std::string key(const URL& application, double size);
};

}  // namespace platform::qt
