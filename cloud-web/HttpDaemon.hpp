// A libmicrohttpd daemon with threads of its own, listening on one numeric
// IPv4 or IPv6 address, that shares its connections among client addresses
// and closes those whose request does not arrive in time (ClientSlots); it
// stops when destroyed. Also what the service's daemons and programs share
// around it: a request's headers, queuing a reply, the address as a link, and
// waiting for an interruption. Start and destroy a daemon from one thread;
// the request helpers run on its threads.
#pragma once

#include <microhttpd.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "cloud-web/GalleryWebService.hpp"

namespace cloudweb {

class HttpDaemon {
public:
    // How many connections the daemon keeps and how long each may take.
    struct Limits {
        unsigned threads = 2;
        // In all; 0: what the process's descriptor limit leaves, which also
        // bounds a number given (connectionBudget).
        unsigned connections = 0;
        unsigned connectionsPerClient = 32;
        // A request's head arrives whole within this, then its body at
        // bodyBytesPerSecond on average after as long again.
        unsigned requestSeconds = 5;
        std::size_t bodyBytesPerSecond = 16 * 1024;
        // A client that takes nothing of its answer for this long is closed.
        unsigned idleSeconds = 30;
    };
    // What answers the requests: called as libmicrohttpd calls them, with
    // `context`; `completed` (when given) when a request ends.
    struct Handler {
        MHD_AccessHandlerCallback answer = nullptr;
        MHD_RequestCompletedCallback completed = nullptr;
        void* context = nullptr;
    };
    // The daemon on the address made from `host` and `port` (0: any free
    // port); a message when it does not listen.
    static std::expected<HttpDaemon, std::string> listen(const std::string& host,
                                                         std::uint16_t port, const Limits& limits,
                                                         const Handler& handler);

    std::uint16_t port() const { return port_; }

    struct Running;

private:
    struct Stop {
        void operator()(Running* running) const;
    };
    HttpDaemon() = default;
    std::unique_ptr<Running, Stop> running_;
    std::uint16_t port_ = 0;
};

// For a process that may open `descriptors` at once: the connections a
// daemon with `threads` keeps in all (`requested`, or when 0 or more than
// they allow, seven eighths of the descriptors left after those its store,
// threads and listening socket need) and the most the library may hold open,
// those being closed included, so that a new connection can still be judged.
struct ConnectionBudget {
    std::size_t kept = 0;
    std::size_t open = 0;
};
ConnectionBudget connectionBudget(std::size_t descriptors, unsigned threads, std::size_t requested);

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
