/*
 * Turns painted frames and named launch steps into text lines stamped with milliseconds since the
 * process began. The frame marks are returned to the caller, without a newline, while steps are
 * written here. Both take their times from one start reading, computed at first use and kept.
 */
#include "app/shell/LaunchMarks.hpp"

#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Clock.hpp"

namespace quillmarsh {

// A call returns at most one line, so the pictures line needs a later frame than the listed one,
// even if one frame meets both conditions. An empty listing never earns a line.
std::optional<std::string> LaunchFrameMarks::painted(const Frame& frame) {
    if (!listed_) {
        if (!frame.folderListed || frame.listedItems == 0 || frame.gridItems != frame.listedItems)
            return std::nullopt;
        listed_ = true;
        return fmt::format("{} items={} at={:.1f}", kListedFrameMark, frame.gridItems,
                           LaunchTimeline::sinceProcessStart());
    }
    if (pictures_ || !frame.picturesShown || frame.gridItems != frame.listedItems)
        return std::nullopt;
    pictures_ = true;
    return fmt::format("{} cells={} at={:.1f}", kPicturesFrameMark, frame.cellsInView,
                       LaunchTimeline::sinceProcessStart());
}

namespace {

// The process clock's reading when the process began: the one the starter
// passed in QUILLMARSH_LAUNCH_START, else the kernel's start time (in ticks).
double processStartUptime() {
    const double now = platform::Clock::shared().uptime();
    if (const char* given = std::getenv("QUILLMARSH_LAUNCH_START")) {
        char* end = nullptr;
        const double start = std::strtod(given, &end);
        // Trailing characters, zero, negative values and a start later than now are refused, and
        // the kernel's figure is used.
        if (end != given && *end == '\0' && start > 0 && start <= now) return start;
    }
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one.
    const auto close = text.rfind(')');
    timespec boot{};
    if (close == std::string::npos || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 is the start time; the text after ')' begins at field 3.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    const double ticks = std::strtod(field.c_str(), nullptr);
    const double bootSeconds = boot.tv_sec + boot.tv_nsec / 1e9;
    // The age is measured on the boot clock and taken off the process clock, as the two may have
    // different zeros. With now 500, boot 800 and 79900 ticks at 100 a second, the age is 1 and
    // the start 499.
    return now - (bootSeconds - ticks / double(sysconf(_SC_CLK_TCK)));
}

}  // namespace

bool LaunchTimeline::enabled() {
    static const bool on = std::getenv("QUILLMARSH_LAUNCH_MARKS") != nullptr;
    return on;
}

double LaunchTimeline::sinceProcessStart() {
    static const double start = processStartUptime();
    return (platform::Clock::shared().uptime() - start) * 1000.0;
}

void LaunchTimeline::mark(std::string_view name) {
    if (!enabled()) return;
    const std::string line =
        fmt::format("{}step {} {:.1f}\n", kLaunchMarkPrefix, name, sinceProcessStart());
    // Flushed at once, since a piped stdout is buffered in blocks and the waiting reader would see
    // the line late.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace quillmarsh
