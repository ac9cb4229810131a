// The HTTP side of the gallery service: a libmicrohttpd daemon on one
// address that hands each request to a GalleryWebService and streams blob
// bodies from the store in pieces. Its threads are the library's own pool.
// Start and stop from one thread; requests run on the pool.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "cloud-web/GalleryWebService.hpp"
#include "cloud-web/HttpDaemon.hpp"

namespace cloudweb {

class GalleryHttpServer {
public:
    struct Options {
        std::string host = "127.0.0.1";  // a numeric IPv4 or IPv6 address
        std::uint16_t port = 8765;       // 0: any free port
        unsigned threads = 4;
        // Connections one client address may hold at once; more are closed
        // as they come. In all the service keeps what the process's
        // descriptor limit leaves, shared among addresses, and closes a
        // connection whose request's head is not whole within 5 s, or whose
        // client takes nothing of its answer for 30 s (HttpDaemon), so idle
        // or slow clients cannot take every slot.
        unsigned connectionsPerClient = 32;
    };
    // The service must outlive the server. A message when the address
    // cannot be used.
    static std::expected<std::unique_ptr<GalleryHttpServer>, std::string> start(
        const GalleryWebService& service, const Options& options);
    ~GalleryHttpServer();
    GalleryHttpServer(const GalleryHttpServer&) = delete;
    GalleryHttpServer& operator=(const GalleryHttpServer&) = delete;

    std::uint16_t port() const { return daemon_.port(); }

private:
    explicit GalleryHttpServer(HttpDaemon daemon) : daemon_(std::move(daemon)) {}
    HttpDaemon daemon_;
};

// "HOST:PORT", "[V6]:PORT" or "HOST"; none when it is not one of these.
std::optional<std::pair<std::string, std::uint16_t>> parseListenAddress(std::string_view text,
                                                                       std::uint16_t fallbackPort);

}  // namespace cloudweb
