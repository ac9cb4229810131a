/*
 * Maps the edit target that the preferences give for a file to an application's icon, or to
 * nothing when the target brings no application URL.
 */
#include "app/preferences/ui/OpenWithIcons.hpp"

#include "app/preferences/OpenWithPreferences.hpp"
#include "platform/qt/ApplicationIcons.hpp"

namespace quillmarsh {

std::optional<QPixmap> editTargetIcon(const platform::URL& file) {
    const auto target = OpenWithPreferences::editTarget(file);
    std::optional<platform::URL> application;
    // At most one of the two branches runs, as a variant holds one alternative at a time.
    if (const auto* chosen = std::get_if<OpenWithPreferences::EditInApplication>(&target))
        application = chosen->url;
    else if (const auto* system = std::get_if<OpenWithPreferences::EditInSystemDefault>(&target))
        application = system->application;
    if (!application) return std::nullopt;
    return platform::qt::ApplicationIcons::icon(*application, 16);
}

}  // namespace quillmarsh
