#include "platform/qt/QtAlertSound.hpp"

#include <QApplication>

#include "platform/AlertSound.hpp"

namespace platform::qt {

void installAlertSound() {
    platform::setAlertSoundPlayer([] { QApplication::beep(); });
}

}  // namespace platform::qt
