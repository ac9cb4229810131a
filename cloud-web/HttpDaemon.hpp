// A libmicrohttpd daemon with threads of its own, listening on one numeric
// IPv4 or IPv6 address; it stops when destroyed. Also what the service's
// daemons and programs share around it: a request's headers, queuing a
// reply, the address as a link, and waiting for an interruption. Start and
// destroy a daemon from one thread; the request helpers run on its threads.
#pragma once

#include <signal.h>
#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud-web/GalleryWebService.hpp"

struct MHD_Connection;
struct MHD_Daemon;
struct MHD_Response;

namespace cloudweb {

class HttpDaemon {
public:
    // Starts the daemon with the flags and the address made from `host`
    // and `port` (0: any free port); a message when it does not listen.
    using Starter = std::function<MHD_Daemon*(unsigned flags, const sockaddr* address)>;
    static std::expected<HttpDaemon, std::string> listen(const std::string& host,
                                                         std::uint16_t port, const Starter& start);

    std::uint16_t port() const { return port_; }

private:
    struct Stop {
        void operator()(MHD_Daemon* daemon) const;
    };
    HttpDaemon() = default;
    std::unique_ptr<MHD_Daemon, Stop> daemon_;
    std::uint16_t port_ = 0;
};

// The value of a request's header; none when it has none.
std::optional<std::string> requestHeader(MHD_Connection* connection, const char* name);

// Queues `reply` with its status and headers: its body from `body` when given
// (taken over), else from reply.body. False when it cannot be queued.
bool queueReply(MHD_Connection* connection, const WebResponse& reply, MHD_Response* body = nullptr);

// "http://HOST:PORT", the host in brackets when it is an IPv6 address.
std::string httpAddress(const std::string& host, std::uint16_t port);

// A program's interruptions (SIGINT, SIGTERM) held back from every thread
// made after the call, and SIGPIPE ignored; wait() returns at the first.
class Interruptions {
public:
    Interruptions();
    void wait() const;

private:
    sigset_t stops_{};
};

}  // namespace cloudweb
