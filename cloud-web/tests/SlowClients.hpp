// Clients that hold a server's connections: from loopback source addresses
// of their own (any of 127.0.0.0/8 on Linux), silent or sending a request
// one byte at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cloudweb::testing {

using SlowClock = std::chrono::steady_clock;

// A TCP connection to the loopback server on `port` from the loopback address
// `source`, its reads bounded by `readLimit`; -1 when none.
inline int connectFrom(const char* source, std::uint16_t port,
                       std::chrono::seconds readLimit = std::chrono::seconds(30)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, remote{};
    local.sin_family = remote.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    remote.sin_port = htons(port);
    // A bound on a faulty server's silence, not a wait the test relies on.
    timeval limit{static_cast<time_t>(readLimit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The status line's code of the answer to a GET of `path` on the connection;
// 0 when the server closes it or stays silent past its read limit.
inline int statusOfGet(int fd, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return 0;
    std::string got;
    char buffer[256];
    while (got.size() < 12) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return 0;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    if (!got.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(got.substr(9, 3));
}

// One held connection: when it was opened, whether it trickles its request
// or sends nothing, and how long it stayed open once the server closed it.
struct SlowClient {
    int fd = -1;
    SlowClock::time_point opened;
    bool trickles = true;
    std::optional<SlowClock::duration> openFor;
};

// `count` connections from `source` (those that cannot be made are left out).
inline void openSlowClients(std::vector<SlowClient>& clients, const char* source,
                            std::uint16_t port, int count, bool trickle) {
    for (int i = 0; i < count; ++i) {
        const int fd = connectFrom(source, port);
        if (fd >= 0) clients.push_back({fd, SlowClock::now(), trickle, std::nullopt});
    }
}

// Sends each trickling client the next byte of `request` every `interval`
// (the first at once) until the server closes it, and notes when it did; at
// most until `bound` after the call. Closes every connection before it returns.
inline void holdUntilClosed(std::vector<SlowClient>& clients, const std::string& request,
                            SlowClock::duration interval, SlowClock::duration bound) {
    const auto end = SlowClock::now() + bound;
    std::size_t sent = 0;
    auto nextByte = SlowClock::now();
    for (;;) {
        const auto now = SlowClock::now();
        if (now >= nextByte) {
            for (auto& client : clients)
                if (client.trickles && !client.openFor && sent < request.size())
                    ::send(client.fd, request.data() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ++sent;
            nextByte += interval;
        }
        std::vector<pollfd> open;
        std::vector<SlowClient*> owners;
        for (auto& client : clients)
            if (!client.openFor) {
                open.push_back({client.fd, POLLIN, 0});
                owners.push_back(&client);
            }
        if (open.empty() || now >= end) break;
        const auto wait = std::min(nextByte, end) - now;
        const int ready = ::poll(open.data(), open.size(),
                                 int(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        for (std::size_t i = 0; ready > 0 && i < open.size(); ++i) {
            if (open[i].revents == 0) continue;
            char buffer[256];
            // Anything but the end of the stream is an answer, read and passed over.
            const auto got = ::recv(open[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                owners[i]->openFor = SlowClock::now() - owners[i]->opened;
        }
    }
    for (auto& client : clients) ::close(client.fd);
}

}  // namespace cloudweb::testing
