// For tests: what the session log receives from a point on, each line's
// message as it was written (without the time and position before it). The
// buffered logger's pending lines are written out at both ends, so lines
// logged before the start stay out and lines logged before the end are in.
// Standard output is no measure of it: every buffered line is printed there
// twice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"

namespace quillmarsh::testing {

class LogCapture {
public:
    LogCapture() { start(); }

    // Starts again from the log's present end.
    void start() {
        BufferedLogger::shared().flushSynchronously();
        std::error_code error;
        const auto size = std::filesystem::file_size(FileLogger::shared().logFileURL(), error);
        from_ = error ? 0 : size;
    }

    // The messages written since the start, one line each.
    std::string text() const {
        BufferedLogger::shared().flushSynchronously();
        std::ifstream in(FileLogger::shared().logFileURL(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from_));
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

    std::uintmax_t from_ = 0;
};

// What the session log received while `body` ran.
inline std::string capturedLog(const std::function<void()>& body) {
    LogCapture capture;
    body();
    return capture.text();
}

}  // namespace quillmarsh::testing
