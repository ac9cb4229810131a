// Records a fatal signal or an uncaught C++ exception of this process in
// "pending_crash.txt" (0600) in the program's data folder, and at the next
// launch hands that record to the feedback outbox. Installed once at launch
// on the main thread. The handler runs on the crashing thread's own signal
// stack (every thread the platform starts has one), so that a stack overflow
// is recorded on any of them. The signal handler allocates nothing: the file is
// opened and the unwinder loaded at installation; it writes the frames with
// backtrace_symbols_fd and the current queue's label, and moves what standard
// error still holds in the session log's pipe into the log. Each record
// replaces the file's content: after an exception record, the abort's signal
// record is what remains.
#pragma once

#include <filesystem>
#include <optional>

namespace quillmarsh {

// The crash file, its folder created when missing; none without a data folder.
std::optional<std::filesystem::path> crashFileURL();

// Installs the handlers of SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE and
// SIGTRAP and the terminate handler (replacing earlier ones), sends the crash
// the previous run left,
// then prepares the crash file for this run. Nothing without a crash file.
void installCrashHandlers(std::optional<std::filesystem::path> crashFile = crashFileURL());

// Turns a non-empty UTF-8 crash file into an outbox report and removes it;
// an unreadable or empty file is left alone.
void sendPendingCrashReport(std::optional<std::filesystem::path> crashFile = crashFileURL());

}  // namespace quillmarsh
