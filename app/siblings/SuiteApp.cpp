#include "app/siblings/SuiteApp.hpp"

namespace quillmarsh {

std::optional<SuiteApp> SuiteApp::forKey(std::string_view key) {
    for (const auto& app : suiteApps)
        if (app.key == key) return app;
    return std::nullopt;
}

}  // namespace quillmarsh
