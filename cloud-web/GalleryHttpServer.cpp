/*
 * Connects libmicrohttpd to a GalleryWebService. The library calls answer several times for one
 * request; the last call builds a WebRequest, lets the service decide and queues the reply. A
 * reply that names a blob is not loaded into memory: the library pulls it through readBlobPiece as
 * the client takes it. The service is shared by the pool's threads and is used only as const.
 * parseListenAddress is separate from this path and reads the address from a command line.
 */
#include "cloud-web/GalleryHttpServer.hpp"

#include <microhttpd.h>

#include <charconv>
#include <cstring>

namespace cloudweb {
namespace {

// The block size given to the library for blob answers, and so the most that one call of
// readBlobPiece is normally asked for.
constexpr std::size_t blobPieceBytes = 256 * 1024;

// What a blob answer needs after answer has returned. The library's response owns it and frees it
// through freeBlobStream; the service is only pointed to and must live longer.
struct BlobStream {
    const GalleryWebService* service;
    BlobBody body;
};

// Fills the buffer from position, which counts from the start of the answer and not of the blob.
// For a body of 600000 bytes and a max of 262144 the calls return 262144, 262144 and 75712 bytes,
// and then the end is reached.
ssize_t readBlobPiece(void* cls, std::uint64_t position, char* buffer, std::size_t max) {
    auto* stream = static_cast<BlobStream*>(cls);
    if (position >= stream->body.length) return MHD_CONTENT_READER_END_OF_STREAM;
    const auto wanted = std::min<std::uint64_t>(max, stream->body.length - position);
    std::size_t filled = 0;
    auto read = stream->service->reader().readBlob(
        stream->body.environment, stream->body.sha256,
        [&](std::span<const std::uint8_t> bytes) -> platform::cloud::Result<void> {
            // The reader may hand over its bytes in several parts. Capping each at what is still
            // wanted keeps the copy inside the buffer.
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
    // A name without "=" has no value and is stored as empty. emplace leaves an existing entry
    // alone, so of a name given twice the first value counts.
    if (key) query.emplace(key, value ? value : "");
    return MHD_YES;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t* uploadSize, void** state) {
    // The first call brings the headers alone; answering then would make the
    // library close the connection, so the answer waits for the next call.
    // Nothing we serve takes a body: whatever a request sends is dropped.
    static int headersSeen;
    // Only the variable's address matters, as a mark that the headers were seen. It is never
    // written, so all requests can share it and nothing has to be freed when one ends.
    if (*state == nullptr) {
        *state = &headersSeen;
        return MHD_YES;
    }
    // Setting the size to 0 tells the library that the piece was consumed; the final call then
    // comes with a size of 0.
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    const auto& service = *static_cast<const GalleryWebService*>(cls);
    WebRequest request;
    request.method = method;
    request.path = url;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectQuery, &request.query);
    request.ifNoneMatch = requestHeader(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
    request.range = requestHeader(connection, MHD_HTTP_HEADER_RANGE);
    const WebResponse reply = service.handle(request);

    MHD_Response* blob = nullptr;
    if (reply.blob) {
        auto* stream = new BlobStream{&service, *reply.blob};
        blob = MHD_create_response_from_callback(reply.blob->length, blobPieceBytes, readBlobPiece,
                                                 stream, freeBlobStream);
        if (!blob) {
            // Without a response the library has taken nothing over, so the stream is freed here.
            // MHD_NO makes the library close the connection.
            delete stream;
            return MHD_NO;
        }
    }
    return queueReply(connection, reply, blob) ? MHD_YES : MHD_NO;
}

}  // namespace

std::optional<std::pair<std::string, std::uint16_t>> parseListenAddress(std::string_view text,
                                                                       std::uint16_t fallbackPort) {
    std::string_view host = text;
    std::string_view port;
    // Brackets set an IPv6 address apart from its port: "[::1]:8765" gives the host "::1" and port
    // 8765. After the closing bracket only ":" and a port may follow.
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
        // Reached only with exactly one colon. "::1" has more, so it stays whole as a host and
        // gets the fallback port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    std::uint16_t number = fallbackPort;
    // A text ending in ":" promises a port and gives none, so it is refused rather than given the
    // fallback. The number must fill the rest and fit 16 bits: "localhost:80x" and
    // "localhost:70000" are both refused.
    if (!port.empty() || text.ends_with(":")) {
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size())
            return std::nullopt;
    }
    return std::pair{std::string(host), number};
}

std::expected<std::unique_ptr<GalleryHttpServer>, std::string> GalleryHttpServer::start(
    const GalleryWebService& service, const Options& options) {
    HttpDaemon::Limits limits;
    limits.threads = options.threads;
    limits.connectionsPerClient = options.connectionsPerClient;
    // The library passes the service on as a plain void pointer, hence the cast; answer turns it
    // back into a const one. No completion callback is needed, as the per-request state owns no
    // memory.
    auto daemon = HttpDaemon::listen(options.host, options.port, limits,
                                     {&answer, nullptr, const_cast<GalleryWebService*>(&service)});
    if (!daemon) return std::unexpected(daemon.error());
    return std::unique_ptr<GalleryHttpServer>(new GalleryHttpServer(std::move(*daemon)));
}

GalleryHttpServer::~GalleryHttpServer() = default;

}  // namespace cloudweb
