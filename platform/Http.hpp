// A small HTTP client over libcurl for the few requests the program makes to
// a service of its own. Only `https` addresses are asked, plain `http` only on
// the loopback host; certificates and host names are always verified; an
// address with user information is refused. Redirects are followed only to
// the same scheme, host and port (the method and body kept); any other
// redirect ends the exchange with its 3xx answer, so headers never travel to
// another origin. The response body is read up to a cap.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DispatchQueue.hpp"

namespace platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // exactly these are sent
    std::string body;
    double timeout = 75.0;                     // seconds for the whole exchange
    std::size_t maxResponseBytes = 64 * 1024;  // more ends the transfer, truncated
    int maxRedirects = 5;
};

struct HttpResponse {
    int status = 0;
    std::string body;        // at most maxResponseBytes
    bool truncated = false;  // the server had more than the cap
    // The answer's Content-Type as the server sent it; none without one.
    std::optional<std::string> contentType = std::nullopt;
};

struct HttpError {
    std::string description;  // libcurl's text for the failure
};

using HttpResult = std::expected<HttpResponse, HttpError>;

class Http {
public:
    // Why `url` may not be asked (not a URL, a scheme other than https, http
    // off the loopback host, user information); none when it may.
    static std::optional<std::string> refusal(std::string_view url);
    // True for "localhost", 127.0.0.0/8 and ::1.
    static bool isLoopbackHost(std::string_view host);
    // True when both absolute addresses have the same scheme, host and port.
    static bool sameOrigin(std::string_view a, std::string_view b);

    // Runs the exchange on the calling thread (a work queue, never main).
    // A refused address fails at once with the refusal as description.
    static HttpResult perform(const HttpRequest& request);
    // perform() on `work`, then `completion` on `completionQueue`.
    static void send(HttpRequest request, const DispatchQueue& work, DispatchQueue completionQueue,
                     std::function<void(HttpResult)> completion);
};

}  // namespace platform
