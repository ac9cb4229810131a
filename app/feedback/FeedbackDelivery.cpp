#include "app/feedback/FeedbackDelivery.hpp"

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

std::string trimmed(std::string text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string feedbackEndpoint() {
    const std::string endpoint =
        trimmed(platform::UserDefaults::standard().value(FeedbackDefaults::endpoint));
    return endpoint.empty() ? std::string(FeedbackDefaults::endpoint.defaultValue) : endpoint;
}

void startFeedbackKeepAlive() {
    static bool started = false;
    if (started || feedbackEndpoint().empty()) return;
    started = true;
    BufferedLogger::log("feedback keepalive: no HTTP client in this build — " +
                        logValue(feedbackEndpoint()) + "/health is not asked");
}

}  // namespace quillmarsh
