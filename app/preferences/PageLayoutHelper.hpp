// Finds the page renderer that the sibling page-layout application carries
// for IDML files, runs it as a child process with a strict time limit to
// count and draw pages, and at launch announces whether it is there and hands
// it to the vector-document renderer as its IDML page renderer. One
// piece of state: the found application and the time of the last miss, under
// one lock. Any thread; a run blocks its caller for at most 45 s from the
// call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class PageLayoutHelper {
public:
    static constexpr std::string_view helperRelativePath = "Contents/Helpers/tm-render";
    static constexpr double timeLimit = 45;          // seconds per run, monotonic
    // Standard output beyond this makes the run fail; standard error beyond
    // its bound is dropped (only its start reaches the log).
    static constexpr std::size_t maximumOutput = 1 << 20;
    static constexpr std::size_t maximumErrors = 8 << 10;
    static constexpr double repeatSearchAfter = 60;  // seconds after a miss

    PageLayoutHelper() = delete;

    // The helper named by PreferencesDefaults::pageLayoutHelper when that is set (none when the
    // file there is not executable), else the one inside the application.
    static std::optional<platform::URL> executableURL();
    // The installed page-layout application: no application on this system
    // registers its identifier, so the search finds none; a miss is kept 60 s.
    static std::optional<platform::URL> applicationURL();
    // Whether the file is an IDML document (by extension, any case).
    static bool handles(const platform::URL& url);
    // The number of pages the helper counts; none when it cannot.
    static std::optional<int> pageCount(const platform::URL& url);
    // One page (from 1) drawn at `size` pixels on its long edge, flattened on
    // white (every pixel opaque); none when the helper cannot.
    static std::optional<platform::ImageThumbnail> renderPage(const platform::URL& url, int page,
                                                              int size);
    // Standard output of a run that exited 0 within the time limit; none
    // otherwise (the reason is logged). At the limit the child's process
    // group is sent SIGTERM and the call returns at once; the child is reaped
    // on a background queue, its group killed if still there a second later.
    static std::optional<std::string> run(const platform::URL& executable,
                                          const std::vector<std::string>& arguments);
    // Reads the helper's page-count output: an optionally signed decimal
    // integer with white space around it, above 0.
    static std::optional<int> parsePageCount(std::string_view output);
    // Logs whether the helper is installed and, when it is, makes it the
    // vector-document renderer's page renderer for IDML files (once, at launch).
    static void announceAvailability();

    // Forgets the found application and the last miss.
    static void resetForTesting();
};

}  // namespace quillmarsh
