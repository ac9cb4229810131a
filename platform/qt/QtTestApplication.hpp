// The QApplication of a test process: made on first use and never destroyed,
// since shared windows and controllers live as long as the process.
#pragma once

#include <QApplication>

namespace platform::qt {

inline void ensureTestApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "quillmarsh-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace platform::qt
