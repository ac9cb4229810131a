#include "app/siblings/SuiteApp.hpp"

#include "app/log/BufferedLogger.hpp"
#include "platform/Applications.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

std::optional<SuiteApp> SuiteApp::forKey(std::string_view key) {
    for (const auto& app : suiteApps)
        if (app.key == key) return app;
    return std::nullopt;
}

std::optional<platform::URL> SuiteApp::documentLink(const platform::UUID& id) const {
    return platform::URL::fromString(std::string(scheme) +
                                     "://suite-doc?id=" + platform::Text::uppercased(id.string()));
}

std::optional<platform::URL> SuiteApp::lookup() const {
    for (std::string_view identifier : bundleIDs)
        if (auto entry = platform::Applications::urlForApplication(identifier)) return entry;
    return std::nullopt;
}

bool SuiteApp::open(const SuiteCatalogEntry& entry) {
    const auto app = forKey(entry.appKey);
    if (!app) return false;
    const auto link = app->documentLink(entry.id);
    if (!link) return false;
    const auto application = app->lookup();
    if (!application) {
        BufferedLogger::log("☁️ SuiteCatalog: non apro «" + entry.name + "» — " +
                            std::string(app->name) + " non è su questo Mac");
        return false;
    }
    BufferedLogger::log("☁️ SuiteCatalog: apro «" + entry.name + "» in " +
                        std::string(app->name) + " (da lanciare: " + application->path() + ")");
    if (auto opened = platform::Applications::open({*link}, *application); !opened)
        BufferedLogger::log("☁️ SuiteCatalog: " + std::string(app->name) +
                            " non ha aperto il documento — " + opened.error().description());
    return true;
}

}  // namespace quillmarsh
