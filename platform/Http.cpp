#include "platform/Http.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct URLParts {
    std::string scheme, host, port;
    bool hasUser = false;
};

std::optional<URLParts> parseURL(std::string_view text) {
    initialiseCurl();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return std::nullopt;
    const std::string owned(text);
    if (owned.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || !value)
            return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    URLParts parts;
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) return std::nullopt;
    parts.scheme = *scheme;
    parts.host = *host;
    for (auto& s : {&parts.scheme, &parts.host})
        std::ranges::transform(*s, s->begin(), [](unsigned char c) { return std::tolower(c); });
    parts.port = *port;
    parts.hasUser = part(CURLUPART_USER, 0).has_value() || part(CURLUPART_PASSWORD, 0).has_value();
    return parts;
}

struct Sink {
    std::string body;
    std::size_t cap = 0;
    bool truncated = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<Sink*>(userData);
    const size_t bytes = size * count;
    const size_t room = sink->cap - std::min(sink->cap, sink->body.size());
    sink->body.append(data, std::min(room, bytes));
    if (bytes > room) {
        sink->truncated = true;
        return 0;  // ends the transfer
    }
    return bytes;
}

struct Hop {
    HttpResult result;
    std::string redirect;  // where a 3xx points
};

// Easy handles kept between exchanges, each with its open connections: the
// next request to the same origin reuses one (keep-alive) instead of
// connecting again. A handle is reset before it is used again. Never destroyed.
class HandlePool {
public:
    static HandlePool& shared() {
        static auto* const pool = new HandlePool;
        return *pool;
    }
    struct GiveBack {
        void operator()(CURL* handle) const { shared().give(handle); }
    };
    using Handle = std::unique_ptr<CURL, GiveBack>;

    Handle take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* handle = idle_.back();
                idle_.pop_back();
                curl_easy_reset(handle);
                return Handle(handle);
            }
        }
        return Handle(curl_easy_init());
    }

private:
    static constexpr std::size_t kept = 4;

    void give(CURL* handle) {
        std::unique_lock lock(mutex_);
        if (idle_.size() < kept) {
            idle_.push_back(handle);
            return;
        }
        lock.unlock();
        curl_easy_cleanup(handle);
    }

    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

Hop performOnce(const HttpRequest& request, const std::string& url, bool loopback) {
    const HandlePool::Handle curl = HandlePool::shared().take();
    if (!curl) return {std::unexpected(HttpError{"could not start a request"}), {}};
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{.body = {}, .cap = request.maxResponseBytes, .truncated = false};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000.0));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_slist* headers = nullptr;
    // libcurl's own additions are taken out: only the caller's headers go.
    for (const char* own : {"Accept:", "Expect:"}) headers = curl_slist_append(headers, own);
    const bool typed = std::ranges::any_of(request.headers, [](const auto& header) {
        return strcasecmp(header.first.c_str(), "Content-Type") == 0;
    });
    if (request.method != "GET" && !typed) headers = curl_slist_append(headers, "Content-Type:");
    // "Name;" is libcurl's form of a header sent with an empty value
    // ("Name:" alone would take the header out).
    for (const auto& [name, value] : request.headers)
        headers =
            curl_slist_append(headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(h);
    curl_slist_free_all(headers);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.truncated && status > 0)) {
        std::string text = errorText[0] ? errorText : curl_easy_strerror(code);
        return {std::unexpected(HttpError{std::move(text)}), {}};
    }
    Hop hop{HttpResponse{.status = static_cast<int>(status),
                         .body = std::move(sink.body),
                         .truncated = sink.truncated},
            {}};
    if (char* type = nullptr;
        curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        hop.result->contentType = type;
    char* location = nullptr;
    if (status >= 300 && status < 400 &&
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.redirect = location;
    return hop;
}

}  // namespace

bool Http::isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

std::optional<std::string> Http::refusal(std::string_view url) {
    const auto parts = parseURL(url);
    if (!parts) return "not a valid address";
    if (parts->hasUser) return "an address with user information is not allowed";
    if (parts->scheme == "https") return std::nullopt;
    if (parts->scheme == "http" && isLoopbackHost(parts->host)) return std::nullopt;
    if (parts->scheme == "http") return "plain http is allowed only on this computer";
    return "only https addresses are allowed";
}

bool Http::sameOrigin(std::string_view a, std::string_view b) {
    const auto x = parseURL(a), y = parseURL(b);
    return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}

HttpResult Http::perform(const HttpRequest& request) {
    if (auto refused = refusal(request.url)) return std::unexpected(HttpError{*refused});
    std::string url = request.url;
    for (int hops = 0;; ++hops) {
        const bool loopback = isLoopbackHost(parseURL(url)->host);
        Hop hop = performOnce(request, url, loopback);
        if (!hop.result || hop.redirect.empty() || !sameOrigin(url, hop.redirect) ||
            refusal(hop.redirect))
            return std::move(hop.result);
        if (hops == request.maxRedirects)
            return std::unexpected(HttpError{"too many redirects"});
        url = std::move(hop.redirect);
    }
}

void Http::send(HttpRequest request, const DispatchQueue& work, DispatchQueue completionQueue,
                std::function<void(HttpResult)> completion) {
    work.async([request = std::move(request), completionQueue = std::move(completionQueue),
                completion = std::move(completion)]() mutable {
        auto result = std::make_shared<HttpResult>(perform(request));
        completionQueue.async([result, completion = std::move(completion)] {
            completion(std::move(*result));
        });
    });
}

}  // namespace platform
