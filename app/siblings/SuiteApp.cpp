/*
 * Looks up rows of the application table and chooses which copy of an application gets a document
 * link. The lookup tries running copies, then installed copies per identifier, then the desktop's
 * handler for the scheme, and stops at the first success. One list of rejected copies passes
 * through all these steps; it goes out with the result and at the end separates a too old
 * application from one not installed. A running copy that is chosen is remembered, which steers
 * later lookups when nothing is running.
 */
#include "app/siblings/SuiteApp.hpp"

#include <filesystem>

#include "app/siblings/SuiteAppBundleCheck.hpp"
#include "app/siblings/SuiteAppLastRun.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

// Stands in for a missing date, so that a copy without one loses to a copy with a later date.
constexpr platform::Date distantPast{-63'114'076'800.0};
constexpr std::string_view onlyUnsuitableRunning =
    "; in esecuzione solo copie che non sanno aprire il link";

bool sameCopy(const platform::URL& a, const platform::URL& b) {
    return a.resolvingSymlinksInPath().path() == b.resolvingSymlinksInPath().path();
}

}  // namespace

std::optional<SuiteApp> SuiteApp::forKey(std::string_view key) {
    for (const auto& app : suiteApps)
        if (app.key == key) return app;
    return std::nullopt;
}

std::optional<SuiteApp> SuiteApp::forBundleID(std::string_view bundleID) {
    for (const auto& app : suiteApps)
        if (std::ranges::find(app.bundleIDs, bundleID) != app.bundleIDs.end()) return app;
    return std::nullopt;
}

std::optional<platform::URL> SuiteApp::documentLink(const platform::UUID& id) const {
    return platform::URL::fromString(std::string(scheme) +
                                     "://suite-doc?id=" + platform::Text::uppercased(id.string()));
}

platform::Date SuiteApp::buildDate(const platform::URL& copy) {
    return SuiteAppBundleCheck::filesDate(copy).value_or(distantPast);
}

std::string SuiteApp::dateStamp(platform::Date date) {
    return date.format("yyyy-MM-dd'T'HH:mm:ss", platform::TimeZone::utc);
}

// Compares by path component and not by substring: ".Trash-1000" matches, while ".Trash-" and
// ".Trash-old" do not. The slash added to the trash path keeps a neighbour such as "Trash2" from
// matching.
bool SuiteApp::isInTrash(const platform::URL& copy) {
    const std::filesystem::path path = copy.standardized().path();
    const std::string trash = (platform::Paths::dataHome() / "Trash").lexically_normal().string();
    if (path.string().starts_with(trash + "/")) return true;
    for (const auto& component : path) {
        const std::string name = component.string();
        if (name == ".Trash") return true;
        if (name.starts_with(".Trash-") && name.size() > 7 &&
            name.find_first_not_of("0123456789", 7) == std::string::npos)
            return true;
    }
    return false;
}

// A copy already listed under another link to the same file still returns true; only the second
// entry is left out.
bool SuiteApp::checkCopy(const platform::URL& copy,
                         std::vector<SuiteAppRejectedCopy>& rejected) const {
    const auto verdict = SuiteAppBundleCheck::verdict(copy, scheme);
    if (!verdict.rejection) return false;
    for (const auto& earlier : rejected)
        if (sameCopy(earlier.url, copy)) return true;
    rejected.push_back({copy, *verdict.rejection});
    return true;
}

// Weighs the newest suitable listed copy against the one remembered as last run. Returns none when
// neither exists, and adds to the caller's rejected list on the way.
std::optional<std::pair<platform::URL, std::string>> SuiteApp::bestCopy(
    SuiteAppWorkspace& workspace, std::string_view bundleID,
    std::vector<SuiteAppRejectedCopy>& rejected) const {
    const std::string id(bundleID);
    std::vector<platform::URL> suitable;
    for (const platform::URL& copy : workspace.urlsForApplications(bundleID))
        if (!isInTrash(copy) && !checkCopy(copy, rejected)) suitable.push_back(copy);
    std::optional<std::pair<platform::URL, platform::Date>> newest;
    for (const platform::URL& copy : suitable) {
        const platform::Date built = buildDate(copy);
        // On equal build dates the copy the workspace listed first stays.
        if (!newest || built > newest->second) newest = std::pair(copy, built);
    }
    const std::string count = std::to_string(suitable.size());

    struct Remembered {
        platform::URL url;
        platform::Date seen, built;
    };
    std::optional<Remembered> remembered;
    // The remembered copy counts only while its entry is still a regular file outside the trash
    // and still yields this identifier. The error code keeps a failing file check from throwing;
    // it then reads as false.
    if (auto last = SuiteAppLastRun::copy(id, scheme)) {
        std::error_code error;
        if (!isInTrash(last->first) &&
            std::filesystem::is_regular_file(last->first.path(), error) &&
            SuiteAppBundleCheck::verdict(last->first, scheme).bundleID == id)
            remembered = Remembered{last->first, last->second, buildDate(last->first)};
    }
    if (!remembered) {
        if (!newest) return std::nullopt;
        return std::pair(newest->first, "build più recente fra " + count + " copie adatte di " +
                                            id + " (" + dateStamp(newest->second) + ")");
    }
    // A newer build displaces the remembered copy only if built after that copy was last seen and
    // after its own build. With a copy built on 1 March and seen on 10 March, a build of 5 March
    // loses and one of 12 March wins.
    if (newest && newest->second > remembered->seen && newest->second > remembered->built)
        return std::pair(newest->first, "build più recente fra " + count + " copie adatte di " +
                                            id + " (" + dateStamp(newest->second) +
                                            "), costruita dopo l'ultima che ha girato (" +
                                            remembered->url.path() + ", vista " +
                                            dateStamp(remembered->seen) + ")");
    // Changes only the wording of the reason, not the choice.
    const bool listed = std::ranges::any_of(
        suitable, [&](const platform::URL& copy) { return sameCopy(copy, remembered->url); });
    return std::pair(remembered->url,
                     "l'ultima copia di " + id + " che ha girato (vista " +
                         dateStamp(remembered->seen) + ", build " + dateStamp(remembered->built) +
                         (listed ? ")" : "; non è fra le desktop entry elencate)"));
}

SuiteAppLookup SuiteApp::lookup() const {
    return lookup(SuiteAppWorkspace::shared());
}

SuiteAppLookup SuiteApp::lookup(SuiteAppWorkspace& workspace) const {
    std::vector<SuiteAppRejectedCopy> rejected;
    std::vector<RunningApplication> suitableRunning, unsuitableRunning;
    for (const RunningApplication& running : workspace.runningApplications()) {
        // Processes that have ended or carry no identifier of this application are skipped, and so
        // are copies without a known entry or in the trash. They do not count as unsuitable.
        if (running.terminated || !running.bundleID ||
            std::ranges::find(bundleIDs, *running.bundleID) == bundleIDs.end())
            continue;
        if (!running.bundleURL || isInTrash(*running.bundleURL)) continue;
        (checkCopy(*running.bundleURL, rejected) ? unsuitableRunning : suitableRunning)
            .push_back(running);
    }
    if (!suitableRunning.empty()) {
        const RunningApplication* chosen = nullptr;
        // The first active copy wins; otherwise the latest launched, with an unknown launch date
        // counting as the distant past and ties going to the earlier one.
        for (const auto& running : suitableRunning)
            if (running.active) {
                chosen = &running;
                break;
            }
        if (!chosen)
            for (const auto& running : suitableRunning)
                if (!chosen || running.launchDate.value_or(distantPast) >
                                   chosen->launchDate.value_or(distantPast))
                    chosen = &running;
        if (chosen->bundleURL) {
            // Feeds the remembered copy that bestCopy reads once no suitable copy is running.
            SuiteAppLastRun::remember(*chosen->bundleID, *chosen->bundleURL);
            return {SuiteAppLocation{*chosen->bundleURL, *chosen, "in esecuzione",
                                     unsuitableRunning, rejected}};
        }
    }
    const std::string tail = unsuitableRunning.empty() ? "" : std::string(onlyUnsuitableRunning);
    // Order decides before build date: a copy under the first identifier wins even if a later
    // identifier has a newer build.
    for (std::string_view bundleID : bundleIDs)
        if (auto best = bestCopy(workspace, bundleID, rejected))
            return {SuiteAppLocation{best->first, std::nullopt, best->second + tail,
                                     unsuitableRunning, rejected}};
    // The link serves only to ask the desktop for its handler, so a random identifier will do. The
    // handler passes the same trash and suitability checks as other copies.
    if (const auto link = documentLink(platform::UUID::random()))
        if (auto handler = workspace.urlForApplicationToOpen(*link);
            handler && !isInTrash(*handler) && !checkCopy(*handler, rejected))
            return {SuiteAppLocation{*handler, std::nullopt,
                                     "gestore dello schema " + std::string(scheme) + "://" + tail,
                                     unsuitableRunning, rejected}};
    // Copies in the trash never enter the rejected list, so an application found only there counts
    // as not installed.
    if (!rejected.empty()) return {SuiteAppLookup::TooOld{rejected}};
    return {SuiteAppLookup::NotInstalled{}};
}

}  // namespace quillmarsh
