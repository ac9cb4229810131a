// The feedback service's intake: takes one report that the program's feedback
// delivery posts to "/report" (a JSON body of the palette, window or crash
// form, the device id in "X-Device-Id", the key in "X-Api-Key" when the
// intake expects one), checks it and keeps it as one 0600 JSON file, written
// atomically, in its folder; answers "/health". Requests are plain values, so
// tests drive it without a socket. Thread-safe: it keeps no state beyond its
// folder and key.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud-web/GalleryWebService.hpp"

namespace cloudweb {

struct IntakeRequest {
    std::string method;  // "POST", "GET", …
    std::string path;    // decoded, without the query
    std::optional<std::string> contentType;
    std::optional<std::string> apiKey;    // "X-Api-Key"
    std::optional<std::string> deviceId;  // "X-Device-Id"
    std::string body;
};

class FeedbackIntake {
public:
    // The largest body taken: six attachments of 5,242,880 bytes in Base64
    // with room for the message, the context and the log's end.
    static constexpr std::size_t maxBodyBytes = 48 * 1024 * 1024;
    // Attachments one report may carry.
    static constexpr std::size_t maxAttachments = 6;

    // `folder` must exist; `key` none: reports are taken without one.
    explicit FeedbackIntake(std::filesystem::path folder, std::optional<std::string> key = {});

    // 201 with {"id"} for a kept report; 400, 401, 404, 405, 413, 415 with
    // {"error"} for what is refused; 500 when the report could not be kept.
    WebResponse handle(const IntakeRequest& request) const;
    // The answer to a request that its address, method and headers refuse
    // (404, 405, 401, 415, 400), judged before any of its body is read; none
    // when its body is to be read.
    std::optional<WebResponse> refusalOfHead(const IntakeRequest& request) const;

    // Why a parsed body is no report; none when it is one.
    static std::optional<std::string> refusal(const nlohmann::json& report);

    const std::filesystem::path& folder() const { return folder_; }

private:
    WebResponse keep(const IntakeRequest& request) const;

    std::filesystem::path folder_;
    std::optional<std::string> key_;
};

// The answer to a body longer than FeedbackIntake::maxBodyBytes.
WebResponse tooLargeAnswer();

}  // namespace cloudweb
