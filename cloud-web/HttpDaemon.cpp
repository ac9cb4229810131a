#include "cloud-web/HttpDaemon.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <pthread.h>

#include <cstring>

namespace cloudweb {

void HttpDaemon::Stop::operator()(MHD_Daemon* daemon) const {
    MHD_stop_daemon(daemon);
}

std::expected<HttpDaemon, std::string> HttpDaemon::listen(const std::string& host,
                                                          std::uint16_t port,
                                                          const Starter& start) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD;
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        return std::unexpected("Not a numeric address to listen on: " + host);
    }
    HttpDaemon daemon;
    daemon.daemon_.reset(start(flags, address));
    if (!daemon.daemon_)
        return std::unexpected("Cannot listen on " + host + " port " + std::to_string(port) + ": " +
                               std::strerror(errno));
    const auto* info = MHD_get_daemon_info(daemon.daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
    daemon.port_ = info ? info->port : port;
    return daemon;
}

std::optional<std::string> requestHeader(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool queueReply(MHD_Connection* connection, const WebResponse& reply, MHD_Response* body) {
    MHD_Response* response =
        body ? body
             : MHD_create_response_from_buffer(
                   reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

std::string httpAddress(const std::string& host, std::uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Interruptions::Interruptions() {
    sigemptyset(&stops_);
    sigaddset(&stops_, SIGINT);
    sigaddset(&stops_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops_, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void Interruptions::wait() const {
    int signal = 0;
    sigwait(&stops_, &signal);
}

}  // namespace cloudweb
