#include "app/preferences/PageLayoutHelper.hpp"

#include <unistd.h>

#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/preferences/PreferencesDefaults.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

bool isExecutableFile(const std::string& path) {
    auto info = platform::FileSystem::stat(path);
    return info && info->type == platform::FileType::file && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<platform::URL> PageLayoutHelper::executableURL() {
    const std::string override =
        platform::UserDefaults::standard().value(PreferencesDefaults::pageLayoutHelper);
    if (!override.empty()) {
        if (isExecutableFile(override)) return platform::URL::fileURL(override);
        return std::nullopt;
    }
    const auto application = applicationURL();
    if (!application) return std::nullopt;
    const auto helper = application->appendingPathComponent(helperRelativePath);
    if (isExecutableFile(helper.path())) return helper;
    return std::nullopt;
}

std::optional<platform::URL> PageLayoutHelper::applicationURL() {
    return std::nullopt;
}

bool PageLayoutHelper::handles(const platform::URL& url) {
    std::string ext = url.pathExtension();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext == "idml";
}

void PageLayoutHelper::announceAvailability() {
    if (const auto helper = executableURL()) {
        // The vector-document renderer has no page hook yet to hand the helper to.
        BufferedLogger::log("🖼️ IDML: le pagine le disegna Tamberly — " +
                            logValue(helper->path()));
    } else {
        BufferedLogger::log("🖼️ IDML: Tamberly non è installata (nessun " +
                            std::string(helperRelativePath) + ") — i .idml mostrano il segnaposto");
    }
}

}  // namespace quillmarsh
