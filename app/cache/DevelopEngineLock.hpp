// The one RAW develop render of the process at a time, foreground renders
// (what the user looks at) first, and the quarantine of RAW files whose
// neutral proxy failed twice or killed the process (the crash fence). Any
// thread; an acquirer waits on its own thread, on platform::Clock time.
// Durations are seconds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

inline constexpr double foregroundPatience = 10.0;  // then a log line, and waits on
inline constexpr double backgroundGrace = 0.3;      // after a foreground release
inline constexpr double backgroundOverride = 30.0;
inline constexpr double backgroundPoll = 0.02;
inline constexpr int proxyFailureLimit = 2;

// Whether the cache has priority work queued; background acquirers step
// aside while it has. Installed by the cache; absent: none.
void setPriorityWorkProbe(std::function<bool()> probe);

// Blocks until the calling thread holds the engine. Pairs with
// releaseDevelopEngine on the same thread.
void acquireDevelopEngine(bool foreground, const std::optional<platform::URL>& imageURL);
void releaseDevelopEngine();
// "name da Ns", or "nessuno (la serratura è libera)".
std::string developEngineHolderDescription();
// Foreground acquirers waiting now.
int developEngineForegroundWaiters();
// Tests: a free engine with no foreground release on record, as at launch.
// The recorded times are readings of the clock a test may have replaced.
// Only while no thread holds or waits for the engine.
void resetDevelopEngineForTesting();

// RAII form of the pair.
class DevelopEngineHold {
public:
    DevelopEngineHold(bool foreground, const std::optional<platform::URL>& imageURL) {
        acquireDevelopEngine(foreground, imageURL);
    }
    ~DevelopEngineHold() { releaseDevelopEngine(); }
    DevelopEngineHold(const DevelopEngineHold&) = delete;
    DevelopEngineHold& operator=(const DevelopEngineHold&) = delete;
};

// The quarantine holds for one build of the program; paths are standardized.
std::string currentBuildNumber();
std::vector<std::string> quarantinedProxyPaths();
bool isProxyQuarantined(const std::string& path);
void quarantineProxyPath(const std::string& path);
// True when this failure quarantined the path.
bool recordProxyRenderFailure(const std::string& path, const std::string& reason);
void clearProxyRenderFailures(const std::string& path);

// "proxy-crash-fence.txt" in the data folder: the path of the RAW file being
// rendered, present after a render only when the process died during it.
std::filesystem::path proxyCrashFencePath();
std::optional<std::string> readProxyCrashFence();
void writeProxyCrashFence(const std::string& path);
// Writes `path` into the fence file; a write that fails is logged.
void writeCrashFence(const std::filesystem::path& fence, const std::string& path);
void removeProxyCrashFence();

// The neutral proxy of a RAW file rendered under the engine lock and the
// fence; the long edge written, or none (not RAW, quarantined, failed).
std::optional<std::int64_t> exportGuardedNeutralProxy(const platform::URL& source,
                                                      const platform::URL& destination,
                                                      std::int64_t longEdge, bool hdr);

}  // namespace quillmarsh
