// The develop engine's priority lock, the proxy quarantine and the crash fence.
#include "app/cache/DevelopEngineLock.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

// The state behind every lock function here. `held` alone says whether the engine is taken;
// `holder` only feeds the log lines and the description, and `holderIsForeground` tells the
// release whether to note its time. One mutex covers all fields, so a decision that reads several
// of them sees one moment.
struct Engine {
    std::mutex lock;  // guards every field; never held across a render
    std::condition_variable changed;
    bool held = false;
    std::optional<std::pair<std::string, double>> holder;  // name, uptime taken
    bool holderIsForeground = false;
    // Minus infinity makes the time since the last foreground release infinite, so before the
    // first one neither the 0.3 s grace nor the 30 s of the override holds a background acquirer
    // back.
    double lastForegroundRelease = -std::numeric_limits<double>::infinity();
    // Foreground callers from their entry into acquireDevelopEngine until they take the engine;
    // anything above 0 makes background acquirers step aside.
    int foregroundWaiters = 0;
    std::function<bool()> priorityWork;
};

// Allocated once and never destroyed, so a thread that still waits or renders while the process
// exits does not meet a destroyed mutex.
Engine& engine() {
    static Engine* const state = new Engine;
    return *state;
}

double uptime() {
    return platform::Clock::shared().uptime();
}

// The caller holds `lock`. A holder that took the engine at uptime 100 is described at 112.4 as
// "name da 12s".
std::string describeLocked(const Engine& e) {
    if (!e.holder) return "nessuno (la serratura è libera)";
    return fmt::format("{} da {:.0f}s", e.holder->first, uptime() - e.holder->second);
}

// The caller holds `lock` and has just seen `held` false under that same hold. Without a URL the
// holder is named "?".
void takeLocked(Engine& e, const std::optional<platform::URL>& imageURL, bool foreground) {
    e.held = true;
    e.holder = std::pair{imageURL ? imageURL->lastPathComponent() : std::string("?"), uptime()};
    e.holderIsForeground = foreground;
}

}  // namespace

// A waiting background acquirer copies the probe again at every poll, so a new one takes effect
// within about 0.02 s and needs no wake-up.
void setPriorityWorkProbe(std::function<bool()> probe) {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    e.priorityWork = std::move(probe);
}

std::string developEngineHolderDescription() {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    return describeLocked(e);
}

int developEngineForegroundWaiters() {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    return e.foregroundWaiters;
}

// Leaves the installed probe in place; only the holder, the release time and the waiter count go
// back to their first values.
void resetDevelopEngineForTesting() {
    Engine& e = engine();
    std::lock_guard guard(e.lock);
    e.held = false;
    e.holder.reset();
    e.holderIsForeground = false;
    e.lastForegroundRelease = -std::numeric_limits<double>::infinity();
    e.foregroundWaiters = 0;
}

// Foreground callers wait on the condition and take the engine as soon as it is free. Background
// callers poll instead, because part of what they wait for, the probe's answer and the passing of
// time, signals nothing.
void acquireDevelopEngine(bool foreground, const std::optional<platform::URL>& imageURL) {
    Engine& e = engine();
    auto& clock = platform::Clock::shared();
    const std::string name = imageURL ? imageURL->lastPathComponent() : "?";
    std::unique_lock guard(e.lock);
    if (foreground) {
        // Counted before the wait: a background acquirer that polls meanwhile sees the count and
        // leaves the next free moment to this caller.
        ++e.foregroundWaiters;
        const auto free = [&] { return !e.held; };
        // The first wait ends after 10 s at the latest, and running out of time only brings a log
        // line.
        if (!clock.waitUntil(guard, e.changed, uptime() + foregroundPatience, free)) {
            // Described while the lock is held, then logged with it open, so that writing the line
            // holds up neither the holder's release nor other acquirers.
            const std::string holder = describeLocked(e);
            guard.unlock();
            BufferedLogger::log(fmt::format("⏳ MOTORE: {} aspetta da {:.0f}s — lo tiene {}", name,
                                            foregroundPatience, holder));
            guard.lock();
            // The same condition is tested again, since the engine may have been released while
            // the lock was open for the log line.
            clock.waitUntil(guard, e.changed, std::numeric_limits<double>::infinity(), free);
        }
        // Clamped at 0, because resetDevelopEngineForTesting may have zeroed the count in between.
        e.foregroundWaiters = std::max(e.foregroundWaiters - 1, 0);
        takeLocked(e, imageURL, true);
        return;
    }
    const double start = uptime();
    bool logged = false;
    for (;;) {
        // The probe is copied under the lock and called without it: the cache's probe takes the
        // work queue's own lock, and holding both would tie the two together.
        auto probe = e.priorityWork;
        guard.unlock();
        const bool priority = probe && probe();
        guard.lock();
        // Read after the probe: a foreground request may have come meanwhile.
        const int waiters = e.foregroundWaiters;
        const double sinceRelease = uptime() - e.lastForegroundRelease;
        const double waited = uptime() - start;
        // The normal way in: no foreground caller waits, the last foreground release is at least
        // 0.3 s old and no priority work is queued. The grace leaves a foreground caller that
        // renders several images in a row the time to come back.
        const bool clear = waiters == 0 && sinceRelease >= backgroundGrace && !priority;
        // Keeps background work from waiting for ever. With priority work queued, a caller that
        // has waited 45 s still stays back if the last foreground release was 5 s ago, and goes
        // ahead if it was 31 s ago; in both ways in, the engine must be free.
        const bool overdue = waited >= backgroundOverride && sinceRelease >= backgroundOverride;
        if ((clear || overdue) && !e.held) break;
        // At most one line for each acquire, however long it goes on waiting.
        if (!logged && waited > foregroundPatience) {
            logged = true;
            const std::string holder = describeLocked(e);
            guard.unlock();
            BufferedLogger::log(fmt::format(
                "⏳ MOTORE (sfondo): {} aspetta da {:.0f}s — {} in primo piano davanti, lo tiene {}",
                name, foregroundPatience, waiters, holder));
            guard.lock();
        }
        // The predicate never holds, so this is a plain pause of 0.02 s with the lock open, after
        // which everything is judged afresh.
        clock.waitUntil(guard, e.changed, uptime() + backgroundPoll, [] { return false; });
    }
    // The lock has been held since `held` was tested, so no other thread can have taken the engine
    // in between.
    takeLocked(e, imageURL, false);
}

void releaseDevelopEngine() {
    Engine& e = engine();
    {
        std::lock_guard guard(e.lock);
        // Must come before the flag is cleared below. A background release leaves the time alone,
        // so background renders can follow each other without the grace.
        if (e.holderIsForeground) e.lastForegroundRelease = uptime();
        e.held = false;
        e.holder.reset();
        e.holderIsForeground = false;
    }
    // Wakes all foreground waiters; the first to get the lock takes the engine and the others find
    // it held and wait on. Notified with the lock open, so that a woken thread can take it at
    // once.
    e.changed.notify_all();
}

// --- Quarantine ---

namespace {

const std::string buildKey = CacheDefaults::proxyQuarantineBuild.key();
const std::string pathsKey = CacheDefaults::proxyQuarantinedPaths.key();
const std::string failuresKey = CacheDefaults::proxyRenderFailures.key();

// Recursive because the functions nest: recordProxyRenderFailure calls quarantineProxyPath, which
// calls quarantinedProxyPaths, and each of them locks.
std::recursive_mutex& quarantineLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The way to the stored quarantine for every function here, called with quarantineLock held. When
// the stored build is not the running one, the paths and the failure counts are dropped before
// anything reads them, so each build starts afresh.
platform::UserDefaults& quarantineDefaults() {
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.stringForKey(buildKey) != currentBuildNumber()) {
        defaults.removeObject(pathsKey);
        defaults.removeObject(failuresKey);
        defaults.set(buildKey, platform::Value(currentBuildNumber()));
    }
    return defaults;
}

// No table gives no counts. A single value that is not an integer discards the whole table, and
// the counting starts over.
std::map<std::string, std::int64_t> failureCounts(const platform::UserDefaults& defaults) {
    std::map<std::string, std::int64_t> counts;
    const auto stored = defaults.object(failuresKey);
    const auto* map = stored ? stored->get<platform::ValueMap>() : nullptr;
    if (!map) return counts;
    for (const auto& [path, value] : *map) {
        const auto* count = value.get<std::int64_t>();
        if (!count) return {};
        counts[path] = *count;
    }
    return counts;
}

void storeFailureCounts(platform::UserDefaults& defaults,
                        const std::map<std::string, std::int64_t>& counts) {
    platform::ValueMap map;
    for (const auto& [path, count] : counts) map[path] = platform::Value(count);
    defaults.set(failuresKey, platform::Value(std::move(map)));
}

std::string fileName(const std::string& path) {
    return platform::URL::fileURL(path).lastPathComponent();
}

}  // namespace

std::string currentBuildNumber() {
    return kApplicationVersion;
}

// Values that are not strings are skipped.
std::vector<std::string> quarantinedProxyPaths() {
    std::lock_guard guard(quarantineLock());
    std::vector<std::string> paths;
    const auto stored = quarantineDefaults().object(pathsKey);
    if (const auto* list = stored ? stored->get<platform::ValueArray>() : nullptr) {
        for (const auto& value : *list)
            if (auto text = value.string()) paths.push_back(*text);
    }
    return paths;
}

// Compares whole strings, so the path must be standardized in the same way as when it was
// recorded.
bool isProxyQuarantined(const std::string& path) {
    const auto paths = quarantinedProxyPaths();
    return std::ranges::find(paths, path) != paths.end();
}

// A path already listed returns early and writes nothing, so the list holds no duplicates.
void quarantineProxyPath(const std::string& path) {
    std::lock_guard guard(quarantineLock());
    auto paths = quarantinedProxyPaths();
    if (std::ranges::find(paths, path) != paths.end()) return;
    paths.push_back(path);
    platform::ValueArray list;
    for (auto& p : paths) list.emplace_back(std::move(p));
    auto& defaults = quarantineDefaults();
    defaults.set(pathsKey, platform::Value(std::move(list)));
    defaults.set(buildKey, platform::Value(currentBuildNumber()));
}

// With a limit of 2, the first failure makes n = 1, which is stored and returns false; the second
// makes n = 2, which removes the count, quarantines the path and returns true.
bool recordProxyRenderFailure(const std::string& path, const std::string& reason) {
    std::lock_guard guard(quarantineLock());
    auto& defaults = quarantineDefaults();
    auto counts = failureCounts(defaults);
    const std::int64_t n = counts[path] + 1;
    if (n < proxyFailureLimit) {
        counts[path] = n;
        storeFailureCounts(defaults, counts);
        BufferedLogger::log(fmt::format(
            "🎞 RAW PROXY: {} — base neutra fallita ({}), tentativo {}/{}: si riprova",
            fileName(path), reason, n, proxyFailureLimit));
        return false;
    }
    // From here the quarantine speaks for the path, so its count is no longer kept.
    counts.erase(path);
    storeFailureCounts(defaults, counts);
    quarantineProxyPath(path);
    BufferedLogger::log(fmt::format(
        "🎞 RAW PROXY: {} — base neutra fallita {} volte ({}): in QUARANTENA per questa build, "
        "non si riprova piu' (la prossima build ci riprova da sola)",
        fileName(path), n, reason));
    return true;
}

void clearProxyRenderFailures(const std::string& path) {
    std::lock_guard guard(quarantineLock());
    auto& defaults = quarantineDefaults();
    auto counts = failureCounts(defaults);
    // Nothing recorded means nothing to write, which spares the defaults a write after each
    // success.
    if (counts.erase(path) == 0) return;
    storeFailureCounts(defaults, counts);
}

std::filesystem::path proxyCrashFencePath() {
    return platform::Paths::applicationSupport() / "proxy-crash-fence.txt";
}

std::optional<std::string> readProxyCrashFence() {
    // The path's bytes, UTF-8 or not.
    auto bytes = platform::FileSystem::readFile(proxyCrashFencePath());
    // An empty file names no path and counts as no fence.
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void writeCrashFence(const std::filesystem::path& fence, const std::string& path) {
    // A fence that cannot be written leaves the render unguarded, nothing more.
    (void)platform::FileSystem::writeAtomically(fence, path);
}

void writeProxyCrashFence(const std::string& path) {
    writeCrashFence(proxyCrashFencePath(), path);
}

void removeProxyCrashFence() {
    (void)platform::FileSystem::removeItem(proxyCrashFencePath());
}

// The order matters: extension and quarantine are checked before the engine is waited for, the
// engine is held before the fence is written, and the fence stands only around the render itself.
// A failure is logged but not counted here.
std::optional<std::int64_t> exportGuardedNeutralProxy(const platform::URL& source,
                                                      const platform::URL& destination,
                                                      std::int64_t longEdge, bool hdr) {
    std::string extension = source.pathExtension();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (!MultiResolutionCache::isRawExtension(extension)) return std::nullopt;
    // The standardized path is the key of the quarantine and the text of the fence; the exporter
    // gets the path as it was given.
    const std::string path = source.standardized().path();
    const std::string name = source.lastPathComponent();
    if (isProxyQuarantined(path)) {
        BufferedLogger::log("🎞 RAW PROXY: " + name +
                            " in QUARANTENA (ha ucciso una sessione) — salto");
        return std::nullopt;
    }
    // Taken as background work and held until the function returns. It comes before the fence
    // because there is one fence file: two renders at a time would overwrite each other's path.
    DevelopEngineHold hold(false, source);
    BufferedLogger::log("🎞 RAW PROXY: rendo " + name + "…");
    writeProxyCrashFence(path);
    const double start = platform::Clock::shared().uptime();
    std::int64_t written = 0;
    const auto exported = cameraraw::MGProxyExporter::exportNeutralProxy(
        source.path(), destination.path(), longEdge, hdr, &written);
    // Removed after success and failure alike. An error the exporter returned is no crash, and a
    // fence left behind would be read as one.
    removeProxyCrashFence();
    if (!exported) {
        BufferedLogger::log(fmt::format("🎞 RAW PROXY: {} {} fallito — {}", name,
                                        hdr ? "HDR PQ" : "SDR", exported.error().description()));
        return std::nullopt;
    }
    const double took = platform::Clock::shared().uptime() - start;
    BufferedLogger::log(fmt::format("🎞 RAW PROXY: {} → {}px (neutral, {}) in {:.2f}s", name,
                                    written, hdr ? "HEIC 10-bit Rec.2100 PQ" : "HEIC 8-bit sRGB",
                                    took));
    ThumbnailScheduler::shared().extendInteractionWindow(took);
    // `written` starts at 0, so a render that reports no long edge counts as failed.
    if (written < 1) return std::nullopt;
    return written;
}

}  // namespace quillmarsh
