/*
 * Holds the process-wide link between the program and its film engine: the current backend, the
 * last reported status and whether this build carries the extension. The engine client writes the
 * backend and status, and readers fetch them from any thread under one mutex. statusSentence turns
 * the stored numbers into text for the user.
 */
#include "app/palettes/MGFilmEngineBridge.hpp"

#include <atomic>
#include <mutex>

#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

// The mutex guards backend, status, pluginCount and detail. extensionBuild is atomic instead, so
// setStatus can test it before taking the lock.
struct EngineState {
    std::mutex mutex;
    std::shared_ptr<MGFilmEngineBackend> backend;
    int status = 0;
    int pluginCount = 0;
    std::optional<std::string> detail;
    // While this is false, BTFilmEngineClient::install does nothing and setStatus drops what it is
    // given.
    std::atomic<bool> extensionBuild{false};
};

EngineState& engineState() {
    return platform::SharedInstance<EngineState>::get();
}

}  // namespace

bool MGFilmEngineBridge::extensionEngineBuild() {
    return engineState().extensionBuild.load();
}

void MGFilmEngineBridge::setExtensionEngineBuildForTesting(bool carriesExtension) {
    engineState().extensionBuild.store(carriesExtension);
}

// Returns a shared_ptr copy, so the caller can go on using the backend after the unlock, even if
// another thread replaces it meanwhile.
std::shared_ptr<MGFilmEngineBackend> MGFilmEngineBridge::backend() {
    std::lock_guard lock(engineState().mutex);
    return engineState().backend;
}

void MGFilmEngineBridge::setBackend(std::shared_ptr<MGFilmEngineBackend> backend) {
    // Outlives the locked block, so the old backend's destructor runs without the mutex; one that
    // called back into the bridge would otherwise deadlock.
    std::shared_ptr<MGFilmEngineBackend> previous;
    {
        std::lock_guard lock(engineState().mutex);
        previous = std::exchange(engineState().backend, std::move(backend));
    }
}

// The three values change under one lock, so they are stored as a set.
void MGFilmEngineBridge::setStatus(int status, int pluginCount, std::optional<std::string> detail) {
    if (!extensionEngineBuild()) return;
    EngineState& s = engineState();
    std::lock_guard lock(s.mutex);
    s.status = status;
    s.pluginCount = pluginCount;
    s.detail = std::move(detail);
}

int MGFilmEngineBridge::status() {
    std::lock_guard lock(engineState().mutex);
    return engineState().status;
}

int MGFilmEngineBridge::pluginCount() {
    std::lock_guard lock(engineState().mutex);
    return engineState().pluginCount;
}

std::optional<std::string> MGFilmEngineBridge::statusDetail() {
    std::lock_guard lock(engineState().mutex);
    return engineState().detail;
}

// Works from its arguments alone. The detail matters just for the not reachable status, where a
// missing or empty one gives the shorter sentence. When running, counts of 0 and 1 have their own
// wording, and 3 gives "Film engine: running, 3 effects available."
std::string MGFilmEngineBridge::statusSentence(int status, int pluginCount,
                                               const std::optional<std::string>& detail) {
    using platform::L10n;
    switch (static_cast<MGFilmEngineStatus>(status)) {
        case MGFilmEngineStatus::starting:
            return L10n::text("Film engine: starting\u2026", "Film engine: starting\u2026");
        case MGFilmEngineStatus::notRegistered:
            return L10n::text("Film engine: the extension is not registered with the system.",
                              "Film engine: the extension is not registered with the system.");
        case MGFilmEngineStatus::notReachable:
            if (detail && !detail->empty())
                return L10n::format(L10n::text("Film engine: not reachable (%@).",
                                               "Film engine: not reachable (%@)."),
                                    *detail);
            return L10n::text("Film engine: not reachable.", "Film engine: not reachable.");
        case MGFilmEngineStatus::running:
            if (pluginCount == 0)
                return L10n::text("Film engine: running, with no effects bundled in this version.",
                                  "Film engine: running, with no effects bundled in this version.");
            if (pluginCount == 1)
                return L10n::text("Film engine: running, 1 effect available.",
                                  "Film engine: running, 1 effect available.");
            return L10n::format(L10n::text("Film engine: running, %lld effects available.",
                                           "Film engine: running, %lld effects available."),
                                pluginCount);
        // A number that matches none of the cases above yields an empty text.
        default:
            return {};
    }
}

std::string MGFilmEngineBridge::statusSummary() {
    return statusSentence(status(), pluginCount(), statusDetail());
}

void MGFilmEngineBridge::resetForTesting() {
    EngineState& s = engineState();
    // Declared before the guard, so the backend is released after the unlock, as in setBackend.
    std::shared_ptr<MGFilmEngineBackend> previous;
    std::lock_guard lock(s.mutex);
    previous = std::move(s.backend);
    s.status = 0;
    s.pluginCount = 0;
    s.detail.reset();
    // From here on setStatus is ignored again until the build flag is switched back on.
    s.extensionBuild.store(false);
}

}  // namespace quillmarsh
