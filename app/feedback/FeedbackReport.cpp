#include "app/feedback/FeedbackReport.hpp"

#include <sys/utsname.h>

#include "app/log/BundleInfo.hpp"

namespace quillmarsh {

namespace {

// The first `count` characters (code points) of UTF-8 text.
std::string prefixCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == count) return std::string(text.substr(0, i));
            ++characters;
        }
    }
    return std::string(text);
}

}  // namespace

const std::string& feedbackBuildType() {
    static const std::string label(buildChannel());
    return label;
}

std::string feedbackOSVersion() {
    utsname name{};
    if (::uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::string crashTitle(std::string_view crashText) {
    while (!crashText.empty()) {
        const auto end = crashText.find('\n');
        const auto line = crashText.substr(0, end);
        if (!line.empty()) return std::string(line);
        if (end == std::string_view::npos) break;
        crashText.remove_prefix(end + 1);
    }
    return "crash";
}

nlohmann::json makeCrashReport(std::string_view crashText,
                               const std::optional<std::string>& previousLogTail,
                               long long nowMilliseconds) {
    nlohmann::json context{{"source", "crash"},
                           {"repo", feedbackRepositoryAddress},
                           {"appName", feedbackAppName},
                           {"bundle", kBundleIdentifier}};
    if (previousLogTail) context["log_tail"] = *previousLogTail;
    return nlohmann::json{
        {"type", "error"},
        {"app", feedbackAppName},
        {"bundle", kBundleIdentifier},
        {"version", kApplicationVersion},
        {"os", feedbackOSVersion()},
        {"message", "CRASH: " + prefixCharacters(crashTitle(crashText), 180)},
        {"stack", prefixCharacters(crashText, 60000)},
        {"ts", nowMilliseconds},
        {"build_type", feedbackBuildType()},
        {"repo", feedbackRepositoryAddress},
        {"context", std::move(context)},
    };
}

}  // namespace quillmarsh
