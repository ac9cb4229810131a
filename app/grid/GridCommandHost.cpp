/*
 * Fallbacks for a window that overrides nothing: confirmations are declined, warnings vanish, and
 * only rename and log have an effect.
 */
#include "app/grid/GridCommandHost.hpp"

#include "app/log/BufferedLogger.hpp"
#include "platform/AlertSound.hpp"

namespace quillmarsh {

bool GridCommandWindow::confirm(const std::string&, const std::string&, const std::string&,
                                const std::string&) {
    return false;
}

void GridCommandWindow::warn(const std::string&, const std::string&) {}

bool GridCommandWindow::refusesReadOnlyShare(const std::vector<platform::URL>&, std::string_view) {
    // False lets the writes go ahead, so a window that can show read-only shares must override
    // this.
    return false;
}

void GridCommandWindow::rename(const platform::URL&) {
    // The sound is the user's sign that nothing was renamed.
    platform::playAlertSound();
}

void GridCommandWindow::log(const std::string& line) {
    BufferedLogger::log(line);
}

}  // namespace quillmarsh
