// Installs the Qt beep as the program's alert sound. Main thread, after the
// QApplication exists.
#pragma once

namespace platform::qt {

void installAlertSound();

}  // namespace platform::qt
