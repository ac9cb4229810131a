// The session log: "quillmarsh.log" in the program's data folder, with the log
// of the launch before kept as "quillmarsh-previous.log". One shared instance,
// opened at first use; logLine() writes one line at once from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/log/LogRateLimit.hpp"
#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// The session log's defaults keys (kept with the log, which no other code reads).
struct LogDefaults {
    // Where the log of this launch is written; stored, never read back.
    static constexpr platform::DefaultsKey<std::string_view> logFilePath{"BTLogFilePath", ""};
};

class FileLogger {
public:
    struct Options {
        // Folders tried in order; the first that takes the log wins.
        std::vector<std::filesystem::path> candidates;
        // Send descriptor 2 into the log (the program does; tests may not):
        // through a pipe, at most LogRateLimit's lines a second.
        bool redirectStandardError = true;
        // Store the log's path under LogDefaults::logFilePath on the main queue.
        bool storePathInDefaults = true;
        // Report opening problems to the system log.
        bool reportToSystemLog = true;
    };

    // The candidates of this build: the program's data folder.
    static Options defaultOptions();

    explicit FileLogger(Options options);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // SharedInstance<FileLogger> over defaultOptions(); never destroyed.
    static FileLogger& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<FileLogger> makeSharedInstance();

    // One line: "[date] [file:line] message\n" at the end of the log (when open),
    // and the bare message on standard output. The message is written as it
    // stands, its own line breaks included; the values put into it go through
    // logValue().
    void writeLine(std::string_view message, std::string_view sourceFile, unsigned line);

    // The last `maxCharacters` characters of the previous launch's log.
    std::optional<std::string> recentLogText(long maxCharacters) const;

    const std::filesystem::path& logFileURL() const { return logFileURL_; }
    const std::filesystem::path& previousLogFileURL() const { return previousLogFileURL_; }
    bool hasFileHandle() const { return fd_ >= 0; }
    // The open log's descriptor (write only; -1 without one): its file stays
    // this logger's whatever another process later does to the path.
    int fileDescriptor() const { return fd_; }
    const std::vector<std::string>& openProblems() const { return openProblems_; }

    // "yyyy-MM-dd HH:mm:ss.SSS" in the local zone.
    static std::string formatDate(platform::Date date);
    // The problem noted when opening the log failed with `err`.
    static std::string openFailureText(const std::filesystem::path& log, int err);
    // The line as written to the file; standard output and the file both
    // take the message as it stands, but the file without the terminal's
    // escape sequences (colours), as it takes standard error's lines.
    static std::string formatLine(platform::Date date, std::string_view sourceFile, unsigned line,
                                  std::string_view message);

private:
    int openCandidate(const std::filesystem::path& folder);
    void writeBanner();
    void startStandardErrorPump();
    void stopStandardErrorPump();
    // Moves what standard error has written so far into the log.
    void drainStandardError();

    std::filesystem::path logFileURL_;
    std::filesystem::path previousLogFileURL_;
    int fd_ = -1;
    std::vector<std::string> openProblems_;

    // Standard error's pipe, read on its own thread and before each line.
    int errorRead_ = -1;
    int errorPipeWrite_ = -1;  // kept to tell whether descriptor 2 is still the pipe
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex errorMutex_;
    std::string partialError_;
    LogRateLimit errorLimit_;
    std::thread errorThread_;
};

// A value for a log message (a path, a name, a text from outside): line breaks
// and other control characters written as escapes ("\n", "\x1b"), so that it
// stays on its line.
std::string logValue(std::string_view text);

// For the crash handler, before the process ends: moves what standard error's
// pipe still holds into the log as it stands, with read() and write() only
// (async-signal-safe). A line the log's thread had begun to take is lost.
// Nothing when standard error does not go into the log.
void drainStandardErrorAfterCrash() noexcept;

// Writes one line of the session log at once, with the caller's position.
void logLine(std::string_view message,
             std::source_location location = std::source_location::current());

// Whether the process runs in an application sandbox (computed once).
bool isSandboxed();
// The uncached test behind isSandboxed(), for tests.
bool computeIsSandboxed(const char* containerID, std::string_view homePath);

}  // namespace quillmarsh
