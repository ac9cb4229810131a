/*
 * Serves handler-made HTTP answers over loopback sockets. The constructor binds a port and starts
 * an accept thread, which starts one thread for each connection it takes. Such a thread reads a
 * request, passes it to the handler, records it and writes the reply, over and over until a step
 * ends the connection. All threads share one State, whose mutex guards the request list and the
 * growing lists of descriptors and threads. Teardown raises the stop flag, shuts the sockets down
 * so that blocked calls return, joins the acceptor before the connection threads, and closes the
 * connection descriptors last.
 */
#include "platform/testing/HttpTestServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace platform::testing {

std::string HttpTestRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

// Tells an absent header from one sent with an empty value; header() returns an empty string for
// both.
bool HttpTestRequest::hasHeader(const std::string& name) const {
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

HttpTestReply HttpTestReply::status_(int code, std::string body) {
    HttpTestReply reply;
    reply.status = code;
    reply.body = std::move(body);
    return reply;
}

HttpTestReply HttpTestReply::redirect(int code, std::string location) {
    HttpTestReply reply;
    reply.status = code;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

struct HttpTestServer::State {
    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    // Waited on with the mutex by connections that give no answer; the destructor notifies it.
    std::condition_variable stopped;
    std::vector<HttpTestRequest> requests;
    // A descriptor stays listed after its thread ends and is closed only in the destructor. Its
    // number therefore cannot be reused while the list still names it, and the list's size can
    // number the connections.
    std::vector<int> connections;
    std::vector<std::thread> threads;
    std::thread acceptor;

    static bool sendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, so the loop goes on from where it stopped.
            // Without MSG_NOSIGNAL, a client that has already hung up would end the whole test
            // process with SIGPIPE.
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads one request; false when the peer went away first.
    static bool readRequest(int fd, std::string& buffer, HttpTestRequest& out) {
        char chunk[65536];
        size_t end;
        // The buffer outlives the call: bytes received beyond one request stay in it and are
        // searched first for the next one.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        const std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the first space is at 3 and the last at 6, so the target is the 2
        // characters from index 4, "/a".
        const auto sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
        out.method = requestLine.substr(0, sp1);
        out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        out.version = requestLine.substr(sp2 + 1);
        size_t length = 0;
        // The head was cut before its final line break, so the last header line has no terminator;
        // finding none there ends the loop after that line is handled.
        while (lineEnd != std::string::npos) {
            const size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos
                                                            ? std::string::npos
                                                            : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            // For a value of spaces alone the search gives npos, and erasing that many characters
            // leaves it empty.
            value.erase(0, value.find_first_not_of(' '));
            out.headers.emplace_back(line.substr(0, colon), value);
            if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0)
                length = std::strtoull(value.c_str(), nullptr, 10);
        }
        // Some or all of the body may have arrived with the head, so only the rest is received. A
        // request without Content-Length has length 0 and skips this loop.
        while (buffer.size() < length) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        out.body = buffer.substr(0, length);
        buffer.erase(0, length);
        return true;
    }

    // Whether the client wants the connection kept for another request.
    static bool keepsAlive(const HttpTestRequest& request) {
        const std::string connection = request.header("Connection");
        if (strcasecmp(connection.c_str(), "close") == 0) return false;
        return request.version != "HTTP/1.0" || strcasecmp(connection.c_str(), "keep-alive") == 0;
    }

    // Answers one request; false when the connection must end after it.
    bool answer(int fd, const HttpTestRequest& request) {
        // The handler runs without the mutex, so calls for different connections can overlap, and
        // a handler may itself call requests(). The request is recorded before the first byte of
        // the reply goes out: a client that has its answer will find its request in the list.
        HttpTestReply reply = handler(request);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        if (reply.kind == HttpTestReply::Kind::silence) {
            std::unique_lock lock(mutex);
            // The predicate is tested before sleeping, so a stop raised before this point is not
            // missed.
            stopped.wait(lock, [this] { return stopping.load(); });
            return false;
        }
        if (reply.kind == HttpTestReply::Kind::garbage) {
            sendAll(fd, "hello, this is not HTTP\r\n\r\n");
            return false;
        }
        // Without a length the end of the body is the end of the connection.
        const bool keep = keepsAlive(request) && reply.endlessBytes == 0;
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        if (reply.endlessBytes == 0)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += keep ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        out += reply.body;
        bool ok = sendAll(fd, out);
        const std::string filler(65536, 'x');
        // Goes out in blocks of at most 65536 bytes: 100000 is sent as 65536 and then 34464. The
        // stop flag is read between blocks, so a huge count does not hold up the destructor.
        for (std::uint64_t left = reply.endlessBytes; ok && left > 0 && !stopping;) {
            const auto n = std::min<std::uint64_t>(left, filler.size());
            ok = sendAll(fd, filler.substr(0, n));
            left -= n;
        }
        return ok && keep;
    }

    // Ends with a shutdown, which lets the client see the end of the stream, but leaves closing
    // the descriptor to the destructor.
    void serve(int fd, int ordinal) {
        std::string buffer;
        for (;;) {
            HttpTestRequest request;
            request.connection = ordinal;
            if (stopping || !readRequest(fd, buffer, request) || !answer(fd, request)) break;
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    void acceptLoop() {
        while (!stopping) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                if (stopping) break;
                continue;
            }
            std::lock_guard lock(mutex);
            // The destructor sets the flag with the mutex held. A connection accepted around that
            // moment is either listed in time to be cut there or closed here, never left with a
            // thread blocked in recv.
            if (stopping) {
                ::close(fd);
                break;
            }
            connections.push_back(fd);
            const int ordinal = static_cast<int>(connections.size());
            threads.emplace_back([this, fd, ordinal] { serve(fd, ordinal); });
        }
    }
};

HttpTestServer::HttpTestServer(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below. Listening
    // starts before the constructor returns, so a client can connect at once.
    address.sin_port = 0;
    if (state_->listener < 0 ||
        ::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state_->listener, 64) != 0)
        std::abort();
    socklen_t size = sizeof address;
    ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &size);
    state_->port = ntohs(address.sin_port);
    // The thread holds a plain pointer to the state; this is valid because the destructor joins it
    // before releasing state_.
    state_->acceptor = std::thread([state = state_.get()] { state->acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    {
        // Holding the mutex keeps the flag from changing between a silent connection's test of it
        // and its sleep, which would lose the wake-up.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
    }
    state_->stopped.notify_all();
    ::shutdown(state_->listener, SHUT_RDWR);
    ::close(state_->listener);
    // Only the acceptor adds threads, so once it has ended the list can be walked without the
    // mutex. Holding the mutex while joining would block a connection thread that still has a
    // request to record.
    state_->acceptor.join();
    for (auto& thread : state_->threads) thread.join();
    for (int fd : state_->connections) ::close(fd);
}

int HttpTestServer::port() const { return state_->port; }

std::string HttpTestServer::base() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<HttpTestRequest> HttpTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace platform::testing
