#include "cloud-web/FeedbackIntakeServer.hpp"

#include <microhttpd.h>

#include <charconv>
#include <cstring>

namespace cloudweb {
namespace {

// One request as it arrives: its body so far, or how much of a body too
// long was dropped.
struct Exchange {
    std::string body;
    std::size_t dropped = 0;
};

// A body too long without a length given is read to its end and dropped, as
// the answer can only follow the whole request; past this the connection closes.
constexpr std::size_t maxDroppedBytes = 2 * FeedbackIntake::maxBodyBytes;

MHD_Result queue(MHD_Connection* connection, const WebResponse& reply) {
    return queueReply(connection, reply) ? MHD_YES : MHD_NO;
}

bool announcedTooLarge(MHD_Connection* connection) {
    const auto length = requestHeader(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length) return false;
    std::uint64_t bytes = 0;
    const auto [end, error] =
        std::from_chars(length->data(), length->data() + length->size(), bytes);
    return error == std::errc() && end == length->data() + length->size() &&
           bytes > FeedbackIntake::maxBodyBytes;
}

// What the request's line and headers say, without its body.
IntakeRequest headOf(MHD_Connection* connection, const char* url, const char* method) {
    IntakeRequest request;
    request.method = method;
    request.path = url;
    request.contentType = requestHeader(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
    request.apiKey = requestHeader(connection, "X-Api-Key");
    request.deviceId = requestHeader(connection, "X-Device-Id");
    return request;
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* upload, std::size_t* uploadSize, void** state) {
    const auto& intake = *static_cast<const FeedbackIntake*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) {
        *state = exchange = new Exchange;
        // A request its headers refuse (the key above all), or whose body is
        // announced as too long, is answered before any of its body is read.
        if (auto refusal = intake.refusalOfHead(headOf(connection, url, method)))
            return queue(connection, *refusal);
        if (announcedTooLarge(connection)) return queue(connection, tooLargeAnswer());
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        const std::size_t piece = *uploadSize;
        *uploadSize = 0;
        if (exchange->dropped == 0 &&
            exchange->body.size() + piece <= FeedbackIntake::maxBodyBytes) {
            exchange->body.append(upload, piece);
            return MHD_YES;
        }
        exchange->dropped += exchange->body.size() + piece;
        exchange->body = std::string();
        return exchange->dropped > maxDroppedBytes ? MHD_NO : MHD_YES;
    }
    if (exchange->dropped != 0) return queue(connection, tooLargeAnswer());
    IntakeRequest request = headOf(connection, url, method);
    request.body = std::move(exchange->body);
    return queue(connection, intake.handle(request));
}

void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
}

}  // namespace

std::expected<std::unique_ptr<FeedbackIntakeServer>, std::string> FeedbackIntakeServer::start(
    const FeedbackIntake& intake, const Options& options) {
    HttpDaemon::Limits limits;
    limits.threads = options.threads;
    limits.connections = options.connections;
    limits.connectionsPerClient = options.connectionsPerClient;
    limits.requestSeconds = options.requestSeconds;
    limits.idleSeconds = options.requestSeconds;
    auto daemon = HttpDaemon::listen(options.host, options.port, limits,
                                     {&answer, &completed, const_cast<FeedbackIntake*>(&intake)});
    if (!daemon) return std::unexpected(daemon.error());
    return std::unique_ptr<FeedbackIntakeServer>(new FeedbackIntakeServer(std::move(*daemon)));
}

}  // namespace cloudweb
