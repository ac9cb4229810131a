// The process-wide holder of the film engine's status, which the preferences
// show. This build carries no film-engine extension, so nothing starts the
// engine; the status stays as last set. Any thread; guarded by one lock.
#pragma once

#include <optional>
#include <string>

namespace quillmarsh {

class MGFilmEngineBridge {
public:
    MGFilmEngineBridge() = delete;

    // Whether this build carries the film-engine extension: false.
    static constexpr bool extensionEngineBuild() { return false; }

    // Status codes: 0 none, 1 starting, 2 not registered, 3 not reachable,
    // 4 running.
    static void setStatus(int status, int pluginCount, std::optional<std::string> detail);
    static int status();
    static int pluginCount();
    static std::optional<std::string> statusDetail();

    // Status 0, no plug-ins, no detail.
    static void resetForTesting();
};

}  // namespace quillmarsh
