/*
 * Answers the update command with a fixed explanation: checkForUpdates builds the text, writes it
 * to the log, then hands it to the presenter if setPresenter has installed one.
 */
#include "app/shell/BTUpdater.hpp"

#include <utility>

#include "app/log/FileLogger.hpp"
#include "platform/L10n.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

BTUpdater& BTUpdater::shared() {
    return platform::SharedInstance<BTUpdater>::get();
}

std::string BTUpdater::noUpdaterMessage() {
    return platform::L10n::text(
        "updater.builtFromSource",
        "This copy of Quillmarsh was built from its source code, and nothing updates it "
        "for you. To get a newer version, take the newer source code and build it again "
        "(scripts/run in its folder).");
}

void BTUpdater::checkForUpdates(const void* /*sender*/) {
    const std::string message = noUpdaterMessage();
    logLine("updates: " + message);
    // Calling an empty std::function throws std::bad_function_call, so without a presenter the
    // command ends at the log line.
    if (presenter_)
        presenter_(platform::L10n::text("updater.checkTitle", "Check for Updates"), message);
}

void BTUpdater::setPresenter(Presenter presenter) {
    presenter_ = std::move(presenter);
}

}  // namespace quillmarsh
