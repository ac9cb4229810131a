// Test support: an HTTP/1.1 server on a loopback port, one thread per
// connection, answering each request with what the test's handler returns.
// A connection stays open for the next request unless the client asks to
// close it ("Connection: close", or HTTP/1.0 without "keep-alive") or the
// answer has no length. Every request is recorded. Stopped (connections cut)
// when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::testing {

struct HttpTestRequest {
    std::string method, target, version;  // version: "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;
    int connection = 0;  // which connection it came on: 1 for the first accepted, …

    // The first header of that name (case-insensitive); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct HttpTestReply {
    enum class Kind { answer, silence, garbage } kind = Kind::answer;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::uint64_t endlessBytes = 0;  // then this many more bytes of 'x' (0: none)

    static HttpTestReply status_(int code, std::string body = {});
    static HttpTestReply redirect(int code, std::string location);
    static HttpTestReply neverAnswer() { return of(Kind::silence); }
    static HttpTestReply notHttp() { return of(Kind::garbage); }
    static HttpTestReply of(Kind kind) {
        HttpTestReply reply;
        reply.kind = kind;
        return reply;
    }
};

class HttpTestServer {
public:
    using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>"
    std::string base() const;
    std::vector<HttpTestRequest> requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::testing
