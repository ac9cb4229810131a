// For tests: what the session log receives from a point on, each line's
// message as it was written (without the time and position before it). The
// buffered logger's pending lines are written out at both ends, so lines
// logged before the start stay out and lines logged before the end are in.
// Standard output is no measure of it: every buffered line is printed there
// twice. The log is read through the logger's own open file, since test
// processes running side by side share the log's path and each moves it
// aside when it opens its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"

namespace quillmarsh::testing {

class LogCapture {
public:
    LogCapture() { start(); }
    ~LogCapture() {
        if (file_ >= 0) ::close(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Starts again from the log's present end.
    void start() {
        BufferedLogger::shared().flushSynchronously();
        if (file_ < 0) {
            const int written = FileLogger::shared().fileDescriptor();
            if (written < 0) return;
            file_ =
                ::open(("/proc/self/fd/" + std::to_string(written)).c_str(), O_RDONLY | O_CLOEXEC);
        }
        struct stat info {};
        from_ = file_ >= 0 && ::fstat(file_, &info) == 0 ? info.st_size : 0;
    }

    // The messages written since the start, one line each.
    std::string text() const {
        BufferedLogger::shared().flushSynchronously();
        std::string bytes;
        char buffer[16384];
        for (off_t at = from_; file_ >= 0;) {
            const ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        std::istringstream in(bytes);
        std::string messages;
        for (std::string line; std::getline(in, line);) {
            messages += withoutPrefix(line);
            messages += '\n';
        }
        return messages;
    }

private:
    // "[2024-01-02 03:04:05.678] [File.cpp:12] message" -> "message"; a line
    // of a message that spans several, or of standard error, stays whole.
    static std::string withoutPrefix(const std::string& line) {
        if (!line.starts_with('[')) return line;
        const auto time = line.find("] [");
        if (time == std::string::npos) return line;
        const auto place = line.find("] ", time + 3);
        if (place == std::string::npos) return line;
        return line.substr(place + 2);
    }

    int file_ = -1;
    off_t from_ = 0;
};

// What the session log received while `body` ran.
inline std::string capturedLog(const std::function<void()>& body) {
    LogCapture capture;
    body();
    return capture.text();
}

}  // namespace quillmarsh::testing
