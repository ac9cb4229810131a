/*
 * Turns a catalogue entry into at most one open request. The entry's key selects an application,
 * which makes the link and looks up its copies, and the workspace then receives the link with the
 * URL of the chosen copy. Each of these steps can end the attempt before anything is launched. The
 * real outcome comes later, in a completion callback that only writes to the log.
 */
#include "app/siblings/SuiteDocumentOpening.hpp"

#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/SuiteApp.hpp"

namespace quillmarsh {
namespace {

// The separator goes before each copy but the first, so copies /A and /B give "/A — why · /B —
// why" and an empty list gives an empty string.
std::string rejectedList(const std::vector<SuiteAppRejectedCopy>& rejected) {
    std::string out;
    for (const auto& copy : rejected)
        out += (out.empty() ? "" : " · ") + copy.url.path() + " — " + copy.why;
    return out;
}

}  // namespace

bool SuiteDocumentOpening::open(const SuiteCatalogEntry& entry, SuiteAppWorkspace& workspace) {
    const auto app = SuiteApp::forKey(entry.appKey);
    // An unknown key, or an entry for which no link can be made, ends here without a log line.
    if (!app) return false;
    const auto link = app->documentLink(entry.id);
    if (!link) return false;
    const std::string appName(app->name);
    const SuiteAppLookup lookup = app->lookup(workspace);
    const SuiteAppLocation* location = lookup.found();
    if (!location) {
        if (const auto* old = std::get_if<SuiteAppLookup::TooOld>(&lookup.result)) {
            SiblingsLog::write("☁️ SuiteCatalog: non apro «" + entry.name +
                               "» — nessuna copia di " + appName + " sa aprire " +
                               std::string(app->scheme) +
                               "://, non lancio niente. Scartate: " + rejectedList(old->rejected));
        } else {
            SiblingsLog::write("☁️ SuiteCatalog: non apro «" + entry.name + "» — " + appName +
                               " non è su questo computer");
        }
        return false;
    }
    // A new instance is asked for only when the chosen copy is idle while an unsuitable one runs.
    // If the chosen copy is running, it gets the link itself, whatever else runs.
    const bool newInstance = !location->running && !location->unsuitableRunning.empty();
    std::string line = "☁️ SuiteCatalog: apro «" + entry.name + "» in " + appName + " (" +
                       (location->running ? "in esecuzione" : "da lanciare") + ": " +
                       location->url.path() + " — " + location->reason + ")";
    if (newInstance) {
        std::string beside;
        for (const auto& running : location->unsuitableRunning)
            if (running.bundleURL)
                beside += (beside.empty() ? "" : ", ") + running.bundleURL->path();
        line += " — istanza nuova accanto a " + beside;
    }
    if (!location->rejected.empty()) line += ". Scartate: " + rejectedList(location->rejected);
    SiblingsLog::write(std::move(line));

    SuiteAppOpenConfiguration configuration;
    configuration.activates = true;
    // With substitution allowed, the desktop could pass the link to another running copy instead
    // of the one at `location->url`.
    configuration.allowsRunningApplicationSubstitution = false;
    configuration.createsNewApplicationInstance = newInstance;
    workspace.open(
        *link, location->url, configuration,
        [appName, chosen = location->url](const std::optional<std::string>& error,
                                          const std::optional<RunningApplication>& receiver) {
            if (error) {
                SiblingsLog::write("☁️ SuiteCatalog: " + appName +
                                   " non ha aperto il documento — " + *error);
                return;
            }
            if (!receiver || !receiver->bundleURL) return;
            // Symlinks are resolved on both sides, so two paths to the same bundle do not raise
            // the warning.
            if (receiver->bundleURL->resolvingSymlinksInPath().path() !=
                chosen.resolvingSymlinksInPath().path())
                SiblingsLog::write("☁️ SuiteCatalog: ⚠️ il link è arrivato a " +
                                   receiver->bundleURL->path() + ", non alla copia scelta " +
                                   chosen.path());
        });
    return true;
}

}  // namespace quillmarsh
