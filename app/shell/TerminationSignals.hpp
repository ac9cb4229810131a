// SIGTERM and SIGINT as requests to quit: the handler only writes the signal's
// number into a pipe, and the main thread, watching the pipe's read end, ends
// the program as a quit does (flushed log, "App terminating", socket removed).
// install() once on the main thread before other threads start.
#pragma once

#include <optional>
#include <string>

namespace quillmarsh {

class TerminationSignals {
public:
    TerminationSignals() = delete;

    // The descriptor to watch for reading; none when the pipe or the handlers
    // could not be set up (the signals then end the process as before).
    static std::optional<int> install();
    // The signal that arrived, read from the pipe (without blocking).
    static std::optional<int> take();
    // Puts the default actions back and closes the pipe (for tests).
    static void uninstall();

    // "SIGTERM", "SIGINT".
    static std::string name(int signal);
};

}  // namespace quillmarsh
