/*
 * Keeps a map from application identifier to the path and time of the copy last recorded, stored
 * as one value in the user defaults. Recording and recall both load the whole map, and both ask
 * SuiteAppBundleCheck for a verdict, so a rejected copy is neither stored nor, while its entry
 * exists, handed back. The map is read, changed and written back without a lock here, which relies
 * on callers staying on the main thread.
 */
#include "app/siblings/SuiteAppLastRun.hpp"

#include <filesystem>
#include <mutex>

#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppBundleCheck.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
namespace {

platform::ValueMap storedCopies() {
    return platform::UserDefaults::standard()
        .dictionaryForKey(std::string(SuiteAppLastRun::defaultsKey))
        .value_or(platform::ValueMap{});
}

void storeCopies(platform::ValueMap copies) {
    platform::UserDefaults::standard().set(std::string(SuiteAppLastRun::defaultsKey),
                                           platform::Value(std::move(copies)));
}

}  // namespace

void SuiteAppLastRun::remember(const std::string& bundleID, const platform::URL& appURL) {
    const auto app = SuiteApp::forBundleID(bundleID);
    // The table and trash tests come before the verdict, which may have to read files.
    if (!app || SuiteApp::isInTrash(appURL)) return;
    if (SuiteAppBundleCheck::verdict(appURL, app->scheme).rejection) return;
    auto copies = storedCopies();
    // Stays empty for a first record or one without a readable path, and the log line below is
    // then written. A repeat from the same path renews the time without a line.
    std::optional<std::string> earlier;
    if (auto it = copies.find(bundleID); it != copies.end())
        if (const auto* entry = it->second.get<platform::ValueMap>())
            if (auto path = entry->find("path"); path != entry->end())
                earlier = path->second.string();
    copies[bundleID] = platform::Value(
        platform::ValueMap{{"path", platform::Value(appURL.path())},
                           {"seen", platform::Value(platform::Date::now().unixTime())}});
    storeCopies(std::move(copies));
    if (earlier != appURL.path())
        SiblingsLog::write("☁️ SuiteCatalog: " + bundleID + " ora gira da " + appURL.path());
}

std::optional<std::pair<platform::URL, platform::Date>> SuiteAppLastRun::copy(
    const std::string& bundleID, std::string_view scheme) {
    auto copies = storedCopies();
    auto it = copies.find(bundleID);
    if (it == copies.end()) return std::nullopt;
    const auto* entry = it->second.get<platform::ValueMap>();
    if (!entry) return std::nullopt;
    const auto path = entry->contains("path") ? entry->at("path").string() : std::nullopt;
    const auto seen = entry->contains("seen") ? entry->at("seen").real() : std::nullopt;
    // A damaged record gives no copy but stays stored until remember() replaces it.
    if (!path || !seen) return std::nullopt;
    const platform::URL url = platform::URL::fileURL(*path);
    const auto seenAt = platform::Date::fromUnixTime(*seen);
    std::error_code error;
    // This overload of exists() answers false when the path cannot be examined, so that case
    // counts as missing too and the record is kept.
    if (!std::filesystem::exists(*path, error)) return std::pair(url, seenAt);
    const auto verdict = SuiteAppBundleCheck::verdict(url, scheme);
    if (!verdict.rejection) return std::pair(url, seenAt);
    copies.erase(it);
    storeCopies(std::move(copies));
    SiblingsLog::write("☁️ SuiteCatalog: dimentico " + *path + " come ultima copia di " +
                       bundleID + " — " + *verdict.rejection);
    return std::nullopt;
}

void SuiteAppLastRun::startWatching(SuiteAppWorkspace& workspace) {
    // The desktop sends no launch or termination notices to follow; the
    // copies running at the first call are recorded once.
    static std::mutex lock;
    static bool watching = false;
    std::lock_guard guard(lock);
    if (watching) return;
    watching = true;
    for (const RunningApplication& application : workspace.runningApplications())
        if (!application.terminated) noteRunningApplication(application);
}

void SuiteAppLastRun::noteRunningApplication(const RunningApplication& application) {
    if (!application.bundleID || !application.bundleURL) return;
    remember(*application.bundleID, *application.bundleURL);
}

}  // namespace quillmarsh
