// The program's composition as the program runs it, made on first use and
// kept for the test process, like the program's own (each test of the
// composition runs in a process of its own), and a bounded wait on the Qt loop.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "app/shell/ui/ProgramComposition.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh::testing {

inline ProgramComposition& composedProgram() {
    static ProgramComposition* program = [] {
        platform::qt::ensureTestApplication();
        auto* composed = new ProgramComposition(*qApp);
        // The launch's steps queued on the main queue.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
        return composed;
    }();
    return *program;
}

// Runs the Qt loop until `done` holds, for at most 20 s; between checks the
// loop waits for its events for up to 10 ms.
template <class Done>
bool turnUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

}  // namespace quillmarsh::testing
