// The HTTP side of the feedback intake: a libmicrohttpd daemon on one address
// that gathers each request's body (at most FeedbackIntake::maxBodyBytes; a
// longer one is answered 413: at once when its length is given, else once it
// ends, what came dropped) and hands it to a FeedbackIntake. A request its
// headers refuse (a missing or wrong key above all) is answered before any of
// its body is read. Its threads are the library's own pool; at most
// `connections` requests are open at once, so bodies held in memory stay
// bounded, shared among client addresses as HttpDaemon shares them. Start
// and stop from one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "cloud-web/FeedbackIntake.hpp"
#include "cloud-web/HttpDaemon.hpp"

namespace cloudweb {

class FeedbackIntakeServer {
public:
    struct Options {
        std::string host = "127.0.0.1";  // a numeric IPv4 or IPv6 address
        std::uint16_t port = 8766;       // 0: any free port
        unsigned threads = 2;
        unsigned connections = 8;           // in all
        unsigned connectionsPerClient = 4;  // from one client address
        // A request's head arrives whole within this, then its body at 16 KiB/s
        // on average after as long again, or the connection is closed, so idle
        // or slow clients cannot keep the slots (HttpDaemon); a client that
        // takes nothing of its answer for this long is closed too.
        unsigned requestSeconds = 5;
    };
    // The intake must outlive the server. A message when the address cannot
    // be used.
    static std::expected<std::unique_ptr<FeedbackIntakeServer>, std::string> start(
        const FeedbackIntake& intake, const Options& options);

    std::uint16_t port() const { return daemon_.port(); }

private:
    explicit FeedbackIntakeServer(HttpDaemon daemon) : daemon_(std::move(daemon)) {}
    HttpDaemon daemon_;
};

}  // namespace cloudweb
