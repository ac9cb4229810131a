// Wires and starts the long-lived services when launching has finished and
// quiesces them at termination. Main thread only.
#pragma once

namespace quillmarsh {

class AppDelegate {
public:
    // The application's initialiser: the one-time migrations, before any window.
    static void runMigrations();
    // After the main window exists: the session log and the services.
    void launchServices();
    // Before the process ends: the last log line and the buffered lines.
    void flushBeforeTermination();
};

}  // namespace quillmarsh
