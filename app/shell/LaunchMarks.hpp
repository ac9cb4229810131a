// What a start tells a program that waits on it (benchmarks, checks), on
// standard output when QUILLMARSH_LAUNCH_MARKS is set: the times of the launch
// steps since the process began (QUILLMARSH_LAUNCH_START: the process clock's
// reading at the spawn, in seconds; else the kernel's start time), and one line for each of two painted frames:
// the first showing the whole listing of the folder it was opened on, the
// first whose cells in view all have their pictures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh {

// Starts every mark line; a bare program measured beside this one prints the
// same listed line.
inline constexpr std::string_view kLaunchMarkPrefix = "launch-mark ";
inline constexpr std::string_view kListedFrameMark = "launch-mark listed-frame";
inline constexpr std::string_view kPicturesFrameMark = "launch-mark pictures-frame";

class LaunchFrameMarks {
public:
    // One painted frame of the main window.
    struct Frame {
        bool folderListed = false;   // the opened folder is the current one, its scan done
        std::size_t listedItems = 0;  // the items of its listing
        std::size_t gridItems = 0;    // the cells the grid painted them in
        bool picturesShown = false;  // every cell in view has its picture (or none to show)
        std::size_t cellsInView = 0;
    };

    // The line this frame earns, if any: listed once the grid holds the whole
    // listing, then pictures once the cells in view show theirs.
    std::optional<std::string> painted(const Frame& frame);
    bool finished() const { return pictures_; }

private:
    bool listed_ = false;
    bool pictures_ = false;
};

// Launch steps timed from the process's start (the kernel's start time) on
// the process clock; silent unless marks are asked for.
class LaunchTimeline {
public:
    static bool enabled();
    // Writes "launch-mark step <name> <ms>" when enabled.
    static void mark(std::string_view name);
    // Milliseconds since the process began.
    static double sinceProcessStart();
};

}  // namespace quillmarsh
