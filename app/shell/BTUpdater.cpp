#include "app/shell/BTUpdater.hpp"

#include <utility>

#include "app/log/FileLogger.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

BTUpdater& BTUpdater::shared() {
    return platform::SharedInstance<BTUpdater>::get();
}

std::string BTUpdater::systemPackagesMessage() {
    return platform::L10n::text(
        "updater.systemPackages",
        "Quillmarsh is updated with your system's packages. Use your system's software "
        "updates or package manager to check for a newer version.");
}

void BTUpdater::checkForUpdates(const void* /*sender*/) {
    const std::string message = systemPackagesMessage();
    logLine("updates: " + message);
    if (presenter_)
        presenter_(platform::L10n::text("updater.checkTitle", "Check for Updates"), message);
}

void BTUpdater::setPresenter(Presenter presenter) {
    presenter_ = std::move(presenter);
}

}  // namespace quillmarsh
