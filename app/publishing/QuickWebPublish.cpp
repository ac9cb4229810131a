#include "app/publishing/QuickWebPublish.hpp"

#include <string>

#include "app/log/BufferedLogger.hpp"
#include "platform/AlertSound.hpp"

namespace quillmarsh {

void QuickWebPublish::toggle(const std::vector<platform::URL>& urls) {
    if (urls.empty()) {
        platform::playAlertSound();
        return;
    }
    BufferedLogger::log("⚡️ Ctrl+J publish fallito: " + std::string(unavailableText));
    platform::playAlertSound();
}

void QuickWebPublish::openPublishedPage(const std::vector<platform::URL>& urls) {
    if (urls.empty()) {
        platform::playAlertSound();
        return;
    }
    if (urls.size() == 1) {
        // A single photo would get a page of its own, which cannot be published here.
        BufferedLogger::log("⚡️ link unico fallito: " + std::string(unavailableText));
        platform::playAlertSound();
        return;
    }
    BufferedLogger::log("🌐 Ctrl+B: le " + std::to_string(urls.size()) +
                        " foto selezionate non stanno tutte in una stessa pagina "
                        "pubblicata — niente da aprire (Ctrl+J le pubblica)");
    platform::playAlertSound();
}

}  // namespace quillmarsh
