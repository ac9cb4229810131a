// The copy of each sibling application last seen running, per identifier,
// in the defaults under "SuiteAppsLastRunCopies" ({id: {"path", "seen"
// seconds since 1970}}). Called on the main thread; startWatching() once per
// process under its own lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/siblings/SuiteAppWorkspace.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SuiteAppLastRun {
public:
    static constexpr std::string_view defaultsKey = "SuiteAppsLastRunCopies";

    SuiteAppLastRun() = delete;

    // Records the copy as last run now when a row lists the identifier and
    // the copy is outside the trash and passes the check.
    static void remember(const std::string& bundleID, const platform::URL& appURL);
    // The remembered copy and when it was seen; one whose entry is gone (an
    // unmounted disk) is returned as it is; one that fails the check is
    // forgotten.
    static std::optional<std::pair<platform::URL, platform::Date>> copy(const std::string& bundleID,
                                                                        std::string_view scheme);
    // Records the copies running now; only the first call in a process acts.
    static void startWatching(SuiteAppWorkspace& workspace);
    // A launch or termination the desktop reported.
    static void noteRunningApplication(const RunningApplication& application);
};

}  // namespace quillmarsh
