/*
 * Sends feedback reports over HTTP and turns the result of each exchange into an answer that says
 * whether to retry, give up or count the report as delivered. postFeedbackReport checks the
 * address, builds the request from the current settings and passes the outcome through
 * classifyFeedbackResponse to its caller. Nothing is cached here: address, key and device id are
 * read again for each request, so a changed setting counts from the next one. Reports and health
 * pings share one queue, while the keep-alive timer is created and kept on the main queue.
 */
#include "app/feedback/FeedbackDelivery.hpp"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

std::string trimmed(std::string text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Text made of blanks alone becomes empty, which setting() then treats the same as a missing
    // value.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string setting(const platform::DefaultsKey<std::string_view>& key) {
    const std::string value = trimmed(platform::UserDefaults::standard().value(key));
    return value.empty() ? std::string(key.defaultValue) : value;
}

// A function-local static, so the queue is created on first use and then shared by reports and
// pings.
const platform::DispatchQueue& httpQueue() {
    static const platform::DispatchQueue queue{"mossgardener.feedback.http"};
    return queue;
}

// The server's own words: " — " + "error" of a JSON object, else nothing.
std::string detail(const std::string& body) {
    // The last argument turns exceptions off: a body that is not JSON, such as an HTML error page,
    // gives a discarded value, which is no object and so yields no detail.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return {};
    const auto found = parsed.find("error");
    if (found == parsed.end() || !found->is_string()) return {};
    return " — " + found->get<std::string>();
}

}  // namespace

std::string feedbackEndpoint() { return setting(FeedbackDefaults::endpoint); }

std::string feedbackIngestKey() { return setting(FeedbackDefaults::ingestKey); }

// The id is stored on first use and returned unchanged afterwards, so the service sees one id
// across launches as long as the defaults keep it.
std::string feedbackDeviceId() {
    auto& defaults = platform::UserDefaults::standard();
    std::string id = defaults.value(FeedbackDefaults::deviceId);
    if (!id.empty()) return id;
    id = platform::UUID::random().string();
    // The cast to unsigned char comes first because std::toupper is undefined for negative char
    // values.
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    defaults.set(std::string(FeedbackDefaults::deviceId.name), id);
    return id;
}

FeedbackAnswer classifyFeedbackResponse(const platform::HttpResult& result) {
    using C = FeedbackAnswer::Class;
    namespace R = FeedbackAnswerReason;
    // English: the history keeps it so, and the palette shows it translated.
    const auto reason = [](std::string_view pattern, const auto&... values) {
        return platform::L10n::format(pattern, values...);
    };
    // Must stay first: the lines below dereference the result, which is valid only when the
    // exchange produced a response.
    if (!result) return {reason(R::networkError, result.error().description), C::retryLater};
    const int status = result->status;
    if (status < 100) return {std::string(R::noResponse), C::retryLater};
    if (status >= 200 && status <= 299) return {std::nullopt, C::delivered};
    if (status == 408 || (status >= 500 && status <= 599))
        return {reason(R::busy, status), C::retryLater};
    if (status == 429) return {std::string(R::tooMany), C::retryLater};
    // These statuses depend on the key or the request itself, so sending the same report again is
    // not asked for. The server's own words are added: 403 with {"error":"bad key"} ends in "(HTTP
    // 403) — bad key".
    if (status == 401 || status == 403)
        return {reason(R::keyRefused, status, detail(result->body)), C::failedForGood};
    if (status == 413) return {std::string(R::tooLarge), C::failedForGood};
    // Whatever no case above took ends here for good, redirects included: a 302 counts as a
    // rejection just as a 404 does.
    return {reason(R::rejected, status, detail(result->body)), C::failedForGood};
}

platform::HttpRequest feedbackReportRequest(std::string body) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = feedbackEndpoint() + "/report";
    request.timeout = feedbackRequestTimeout;
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("X-Api-Key", feedbackIngestKey());
    request.headers.emplace_back("X-Device-Id", feedbackDeviceId());
    request.body = std::move(body);
    return request;
}

void postFeedbackReport(std::string body, std::function<void(FeedbackAnswer)> completion,
                        double timeout) {
    const std::string endpoint = feedbackEndpoint();
    // Tested before the request is built, since building it calls feedbackDeviceId(), which would
    // create and store an id although nothing is sent.
    if (endpoint.empty()) {
        completion({std::string(noServiceReason), FeedbackAnswer::Class::retryLater});
        return;
    }
    auto request = feedbackReportRequest(std::move(body));
    request.timeout = timeout;
    // The address itself is checked: "https://" + "/report" would name a host.
    auto refused = platform::Http::refusal(endpoint);
    if (!refused) refused = platform::Http::refusal(request.url);
    if (refused) {
        completion({std::string(misconfiguredReason), FeedbackAnswer::Class::failedForGood});
        return;
    }
    platform::Http::send(std::move(request), httpQueue(), platform::DispatchQueue::main(),
                         [completion = std::move(completion)](platform::HttpResult result) {
                             completion(classifyFeedbackResponse(result));
                         });
}

// Carries no key and no device id, unlike a report. The request is filled in before the address is
// checked, but leaves only if all three checks pass.
void feedbackHealthPing() {
    platform::HttpRequest request;
    request.url = feedbackEndpoint() + "/health";
    request.timeout = feedbackRequestTimeout;
    if (feedbackEndpoint().empty() || platform::Http::refusal(feedbackEndpoint()) ||
        platform::Http::refusal(request.url))
        return;
    platform::Http::send(std::move(request), httpQueue(), httpQueue(),
                         [](platform::HttpResult result) {
                             // A status below 100 is passed over silently, while a 204 is logged
                             // although it is a success code.
                             if (!result)
                                 logLine("feedback keepalive /health failed: " +
                                         result.error().description);
                             else if (result->status >= 100 && result->status != 200)
                                 logLine(fmt::format("feedback keepalive /health non-200: {}",
                                                     result->status));
                         });
}

void startFeedbackKeepAlive() {
    if (feedbackEndpoint().empty()) return;
    platform::DispatchQueue::main().async([] {
        // Touched only in this main-queue block, so the check and the assignment need no lock. A
        // call made without an address returns earlier and leaves the timer unset, so a later call
        // can still start it.
        static std::unique_ptr<platform::Timer> timer;
        if (timer) return;
        feedbackHealthPing();
        timer = std::make_unique<platform::Timer>(platform::DispatchQueue::main(),
                                                  [] { feedbackHealthPing(); });
        // The first firing is a full interval away because the ping above already covers the
        // start.
        timer->schedule(feedbackKeepAliveInterval, feedbackKeepAliveInterval, 30.0);
        timer->resume();
    });
}

}  // namespace quillmarsh
