// The only talk with the feedback service: one report body per POST to
// "<address>/report", its answer classified for the outbox, and a keep-alive
// that asks "<address>/health" every 600 s. The address, the key and the
// device id come from the user defaults, read for every request. This build
// has no service: with no address nothing is sent and reports stay queued.
// Requests run on one serial queue; completions arrive on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Http.hpp"

namespace quillmarsh {

struct FeedbackAnswer {
    enum class Class { retryLater, failedForGood, delivered };
    std::optional<std::string> reason;  // none for delivered
    Class kind = Class::retryLater;

    bool operator==(const FeedbackAnswer&) const = default;
};

// Reason of a report kept because no address is set.
inline constexpr std::string_view noServiceReason =
    "no feedback service is set up — it stays on this computer";
inline constexpr std::string_view misconfiguredReason = "the endpoint is misconfigured";
// Reasons of an answer, as platform::L10n::format patterns: "%lld" is the
// HTTP status, a trailing "%@" the server's own words (" — " and its
// "error"), else the transport's error.
namespace FeedbackAnswerReason {
inline constexpr std::string_view networkError = "network error — %@";
inline constexpr std::string_view noResponse = "no response from the server";
inline constexpr std::string_view busy = "the server is busy (HTTP %lld) — will retry";
inline constexpr std::string_view tooMany =
    "too many reports in a short time — will retry (HTTP 429)";
inline constexpr std::string_view keyRefused = "the server refused this app’s key (HTTP %lld)%@";
inline constexpr std::string_view tooLarge =
    "the attachments are too large for the server (HTTP 413)";
inline constexpr std::string_view rejected = "the server rejected the report (HTTP %lld)%@";
}  // namespace FeedbackAnswerReason
inline constexpr double feedbackRequestTimeout = 75.0;
inline constexpr double feedbackKeepAliveInterval = 600.0;

// The trimmed FeedbackDefaults::endpoint, or the built-in address (none).
std::string feedbackEndpoint();
// The trimmed FeedbackDefaults::ingestKey, or the built-in key (none).
std::string feedbackIngestKey();
// The stored device id; a new upper-case UUID is stored when there is none.
std::string feedbackDeviceId();

// The class and reason of one exchange's result.
FeedbackAnswer classifyFeedbackResponse(const platform::HttpResult& result);

// The request of one report to "<endpoint>/report": the headers in their
// order ("X-Api-Key" also with an empty key) and the body as given.
platform::HttpRequest feedbackReportRequest(std::string body);

// Sends one report. No address: retry later with noServiceReason; an address
// that may not be asked (not a URL, plain http off this computer): failed
// for good with misconfiguredReason. Both are told
// before the call returns; otherwise `completion` runs on the main queue
// when the exchange ends. Main thread.
void postFeedbackReport(std::string body, std::function<void(FeedbackAnswer)> completion,
                        double timeout = feedbackRequestTimeout);

// One GET of "<endpoint>/health"; only a failure or a status other than 200
// is logged. Nothing without a usable address.
void feedbackHealthPing();

// With an address set: pings at once and then every 600 s (30 s tolerance),
// once per process. Without one, does nothing. Main thread.
void startFeedbackKeepAlive();

}  // namespace quillmarsh
