#include "cloud-web/GalleryHttpServer.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace cloudweb {
namespace {

constexpr std::size_t blobPieceBytes = 256 * 1024;

struct BlobStream {
    const GalleryWebService* service;
    BlobBody body;
};

ssize_t readBlobPiece(void* cls, std::uint64_t position, char* buffer, std::size_t max) {
    auto* stream = static_cast<BlobStream*>(cls);
    if (position >= stream->body.length) return MHD_CONTENT_READER_END_OF_STREAM;
    const auto wanted = std::min<std::uint64_t>(max, stream->body.length - position);
    std::size_t filled = 0;
    auto read = stream->service->reader().readBlob(
        stream->body.environment, stream->body.sha256,
        [&](std::span<const std::uint8_t> bytes) -> platform::cloud::Result<void> {
            const auto n = std::min<std::size_t>(bytes.size(), wanted - filled);
            std::memcpy(buffer + filled, bytes.data(), n);
            filled += n;
            return {};
        },
        {stream->body.offset + position, wanted});
    // A blob that ends before the length its record gave is a broken stream,
    // never a short success.
    if (!read || filled == 0) return MHD_CONTENT_READER_END_WITH_ERROR;
    return static_cast<ssize_t>(filled);
}

void freeBlobStream(void* cls) { delete static_cast<BlobStream*>(cls); }

MHD_Result collectQuery(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& query = *static_cast<std::map<std::string, std::string>*>(cls);
    if (key) query.emplace(key, value ? value : "");
    return MHD_YES;
}

std::optional<std::string> header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t* uploadSize, void** state) {
    // The first call brings the headers alone; answering then would make the
    // library close the connection, so the answer waits for the next call.
    // Nothing we serve takes a body: whatever a request sends is dropped.
    static int headersSeen;
    if (*state == nullptr) {
        *state = &headersSeen;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    const auto& service = *static_cast<const GalleryWebService*>(cls);
    WebRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectQuery, &request.query);
    request.ifNoneMatch = header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
    request.range = header(connection, MHD_HTTP_HEADER_RANGE);
    const WebResponse reply = service.handle(request);

    MHD_Response* response = nullptr;
    if (reply.blob) {
        auto* stream = new BlobStream{&service, *reply.blob};
        response = MHD_create_response_from_callback(reply.blob->length, blobPieceBytes,
                                                     readBlobPiece, stream, freeBlobStream);
        if (!response) delete stream;
    } else {
        response = MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

std::optional<std::pair<std::string, std::uint16_t>> parseListenAddress(std::string_view text,
                                                                       std::uint16_t fallbackPort) {
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with("[")) {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(":")) return std::nullopt;
            port = rest.substr(1);
        }
    } else if (auto colon = text.rfind(':');
               colon != std::string_view::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    std::uint16_t number = fallbackPort;
    if (!port.empty() || text.ends_with(":")) {
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size())
            return std::nullopt;
    }
    return std::pair{std::string(host), number};
}

std::expected<std::unique_ptr<GalleryHttpServer>, std::string> GalleryHttpServer::start(
    const GalleryWebService& service, const Options& options) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD;
    if (inet_pton(AF_INET, options.host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(options.port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, options.host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(options.port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        return std::unexpected("Not a numeric address to listen on: " + options.host);
    }
    std::unique_ptr<GalleryHttpServer> server(new GalleryHttpServer());
    server->daemon_ = MHD_start_daemon(
        flags, options.port, nullptr, nullptr, &answer, const_cast<GalleryWebService*>(&service),
        MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max(1u, options.threads)), MHD_OPTION_CONNECTION_TIMEOUT, 30u,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, std::max(1u, options.connectionsPerClient),
        MHD_OPTION_END);
    if (!server->daemon_)
        return std::unexpected("Cannot listen on " + options.host + " port " +
                               std::to_string(options.port) + ": " + std::strerror(errno));
    const auto* info = MHD_get_daemon_info(server->daemon_, MHD_DAEMON_INFO_BIND_PORT);
    server->port_ = info ? info->port : options.port;
    return server;
}

GalleryHttpServer::~GalleryHttpServer() {
    if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace cloudweb
