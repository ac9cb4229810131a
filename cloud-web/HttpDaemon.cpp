/*
 * Runs a libmicrohttpd daemon whose callbacks report each connection's progress to a shared
 * ClientSlots, while a separate watch thread shuts down the sockets whose deadline has passed. A
 * connection enters the slots when the library announces it, moves from head to body to answer as
 * the access handler is called, goes back to waiting when a request ends, and leaves on the
 * closing notice. The slots, the wake time and the stop flag are shared under one mutex, which is
 * not held while the caller's handler runs. The rest works out the connection budget, queues
 * replies and waits for signals.
 */
#include "cloud-web/HttpDaemon.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "cloud-web/ClientSlots.hpp"

namespace cloudweb {

using Clock = ClientSlots::Clock;

// The daemon's slots and the thread that closes the connections whose
// request is late. A connection is let go by shutting its socket down, under
// the lock, so the library (which says a connection closed before it closes
// its descriptor) notices and closes it on its own thread.
struct HttpDaemon::Running {
    Running(const Handler& handler, const ClientSlots::Figures& figures)
        : handler(handler),
          requestTime(figures.requestTime),
          slots(figures),
          watch([this] { closeLate(); }) {}

    void letGo(ClientSlots::Connection connection) { ::shutdown(connection, SHUT_RDWR); }

    // Wakes the watch when `deadline` comes before the time it waits for.
    void deadlineAt(Clock::time_point deadline) {
        // Called with the mutex held. A watch with no wake time sleeps without limit, so the first
        // deadline has to wake it; a deadline later than its wake time needs no signal, since the
        // watch looks again by then anyway.
        if (!wakeAt || deadline < *wakeAt) wake.notify_one();
    }

    void closeLate() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            const auto now = Clock::now();
            auto expiry = slots.expire(now);
            for (const auto connection : expiry.late) letGo(connection);
            // A look at most every tenth of a second, however many deadlines.
            wakeAt = expiry.next;
            // A deadline 20 ms away is thus met after 100 ms: a connection may outlast its time
            // slightly, but close deadlines cannot keep the thread spinning. A wake that comes
            // early does no harm, as each turn asks the slots afresh.
            if (wakeAt) wakeAt = std::max(*wakeAt, now + std::chrono::milliseconds(100));
            if (wakeAt)
                wake.wait_until(lock, *wakeAt);
            else
                wake.wait(lock);
        }
    }

    Handler handler;
    Clock::duration requestTime;
    std::mutex mutex;
    std::condition_variable wake;
    ClientSlots slots;
    // When the watch next looks by itself; none while no deadline is pending. Guarded by the
    // mutex.
    std::optional<Clock::time_point> wakeAt;
    bool stopping = false;
    // Null until the library has started, and still null when starting fails, which Stop checks.
    MHD_Daemon* daemon = nullptr;
    // Declared last because members are made in order of declaration: the thread uses the mutex,
    // the slots and the flag at once.
    std::thread watch;
};

namespace {

// What the daemon keeps of a connection, as its socket context.
struct SocketState {
    ClientSlots::Connection socket;
    // True from the first handler call of a request until its end, so that later calls are not
    // taken for a new head.
    bool inRequest = false;
};

SocketState* connectionOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<SocketState*>(info->socket_context) : nullptr;
}

// A client's address as the bytes that tell it apart; an IPv4 address the
// same however it came.
std::string clientOf(const sockaddr* address) {
    // Without a known address the key is empty, the same for all such clients.
    if (!address) return {};
    if (address->sa_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (address->sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        // A mapped address holds the IPv4 one in the last 4 of its 16 bytes; dropping the first 12
        // gives the same key as a plain IPv4 socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            return std::string(reinterpret_cast<const char*>(&v6) + 12, 4);
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    }
    return {};
}

void noteConnection(void* cls, MHD_Connection* connection, void** socketContext,
                    MHD_ConnectionNotificationCode code) {
    auto& running = *static_cast<HttpDaemon::Running*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const auto* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const auto* address =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (!socket) return;
        auto* state = new SocketState{socket->connect_fd};
        *socketContext = state;
        const auto now = Clock::now();
        std::lock_guard lock(running.mutex);
        const auto admission = running.slots.open(
            state->socket, clientOf(address ? address->client_addr : nullptr), now);
        if (admission.displaced) running.letGo(*admission.displaced);
        // A refused connection keeps its state: the library still announces its close, and only
        // then is the state freed.
        if (!admission.kept) {
            running.letGo(state->socket);
            return;
        }
        running.deadlineAt(now + running.requestTime);
        return;
    }
    auto* state = static_cast<SocketState*>(*socketContext);
    if (!state) return;
    {
        // The slot must go before the library closes the descriptor. The system may give the
        // number to a new connection at once, and the watch would then shut down the wrong one.
        std::lock_guard lock(running.mutex);
        running.slots.closed(state->socket);
    }
    delete state;
    *socketContext = nullptr;
}

MHD_Result answerInSlot(void* cls, MHD_Connection* connection, const char* url, const char* method,
                        const char* version, const char* upload, std::size_t* uploadSize,
                        void** requestContext) {
    auto& running = *static_cast<HttpDaemon::Running*>(cls);
    auto* state = connectionOf(connection);
    bool whole = false;
    if (state) {
        std::lock_guard lock(running.mutex);
        // The library calls first with the head alone, then once for each piece of body, and
        // finally with size 0. A request without a body therefore takes two calls: the first marks
        // the head, the second finds the request whole. The size is read before the handler runs,
        // because the handler sets it to what it left unread.
        if (!state->inRequest) {
            state->inRequest = true;
            running.slots.headArrived(state->socket, Clock::now());
        } else if (*uploadSize != 0) {
            running.slots.bodyArrived(state->socket, *uploadSize);
        } else {
            whole = true;
        }
    }
    const MHD_Result result =
        running.handler.answer(running.handler.context, connection, url, method, version, upload,
                               uploadSize, requestContext);
    // Answered before its body came (a refusal), the request is over too.
    if (state && (whole || MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS))) {
        std::lock_guard lock(running.mutex);
        running.slots.answering(state->socket);
    }
    return result;
}

void requestEnded(void* cls, MHD_Connection* connection, void** requestContext,
                  MHD_RequestTerminationCode code) {
    auto& running = *static_cast<HttpDaemon::Running*>(cls);
    // The handler's own cleanup runs first and outside the lock, so it may take its time without
    // holding up other connections.
    if (running.handler.completed)
        running.handler.completed(running.handler.context, connection, requestContext, code);
    auto* state = connectionOf(connection);
    if (!state) return;
    // A connection kept alive can carry another request: the next handler call counts as a new
    // head, and its time starts now.
    state->inRequest = false;
    const auto now = Clock::now();
    std::lock_guard lock(running.mutex);
    running.slots.answered(state->socket, now);
    running.deadlineAt(now + running.requestTime);
}

std::size_t descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    // The cap of 1,048,576 also covers an unlimited setting and keeps the budget within the
    // unsigned value the library takes.
    return std::size_t(std::min<rlim_t>(limit.rlim_cur, rlim_t(1) << 20));
}

}  // namespace

// Also runs when the daemon never started, since the watch thread exists from construction and
// must be joined before the state is deleted.
void HttpDaemon::Stop::operator()(Running* running) const {
    // The library's own callbacks end with the daemon, before the watch.
    if (running->daemon) MHD_stop_daemon(running->daemon);
    {
        // Set under the lock, or the watch could test the flag, miss the signal and then sleep for
        // good.
        std::lock_guard lock(running->mutex);
        running->stopping = true;
    }
    running->wake.notify_one();
    running->watch.join();
    delete running;
}

ConnectionBudget connectionBudget(std::size_t descriptors, unsigned threads,
                                  std::size_t requested) {
    // The store's files and connections, the library's own descriptors for
    // each thread, the listening socket and the standard streams.
    const std::size_t reserved = 64 + 8 * std::size_t(std::max(1u, threads));
    // With 1024 descriptors and 2 threads, 80 are reserved and 944 left; an eighth (118) is held
    // back, so at most 826 are kept. Too few descriptors still count as 2 left, which also keeps
    // the subtraction from wrapping.
    const std::size_t left = descriptors > reserved + 2 ? descriptors - reserved : 2;
    const std::size_t most = std::max<std::size_t>(1, left - left / 8);
    ConnectionBudget budget;
    budget.kept = requested != 0 && requested < most ? requested : most;
    // The margin is an eighth of those kept but at least 8, within what is left: 826 kept gives
    // 929 open, 100 requested gives 112. At least one more than kept is always open, even if that
    // exceeds what is left.
    budget.open = std::max(budget.kept + 1,
                           std::min(left, budget.kept + std::max<std::size_t>(8, budget.kept / 8)));
    return budget;
}

std::expected<HttpDaemon, std::string> HttpDaemon::listen(const std::string& host,
                                                          std::uint16_t port, const Limits& limits,
                                                          const Handler& handler) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD;
    // Only numeric addresses parse here; a host name is refused, not looked up.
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
    const unsigned threads = std::max(1u, limits.threads);
    const auto budget = connectionBudget(descriptorLimit(), threads, limits.connections);
    HttpDaemon daemon;
    // Held on the heap, so the pointer given to the library and the watch stays good when the
    // HttpDaemon is moved to the caller.
    daemon.running_.reset(new Running(
        handler,
        {budget.kept, std::max(1u, limits.connectionsPerClient),
         std::chrono::seconds(std::max(1u, limits.requestSeconds)), limits.bodyBytesPerSecond}));
    Running* running = daemon.running_.get();
    running->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &answerInSlot, running, MHD_OPTION_SOCK_ADDR, address,
        MHD_OPTION_NOTIFY_CONNECTION, &noteConnection, running, MHD_OPTION_NOTIFY_COMPLETED,
        &requestEnded, running, MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT,
        std::max(1u, limits.idleSeconds), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(budget.open), MHD_OPTION_END);
    if (!running->daemon) {
        // Read first, because building the message may change it.
        const int error = errno;
        return std::unexpected("Cannot listen on " + host + " port " + std::to_string(port) + ": " +
                               std::strerror(error));
    }
    // With port 0 the system picks one, and only the library can tell which.
    const auto* info = MHD_get_daemon_info(running->daemon, MHD_DAEMON_INFO_BIND_PORT);
    daemon.port_ = info ? info->port : port;
    return daemon;
}

std::optional<std::string> requestHeader(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool queueReply(MHD_Connection* connection, const WebResponse& reply, MHD_Response* body) {
    // The reply's text is copied, since sending goes on after this call, when the reply may be
    // gone.
    MHD_Response* response =
        body ? body
             : MHD_create_response_from_buffer(
                   reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return false;
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up only this function's reference; a queued response stays alive until the library has
    // sent it. A body handed in is released here too, even when queuing fails.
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
    // New threads inherit the mask, so this must come before a daemon is started; otherwise a
    // signal could reach one of its threads and end the process instead of waking wait().
    pthread_sigmask(SIG_BLOCK, &stops_, nullptr);
    // Writing to a socket the client has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

void Interruptions::wait() const {
    int signal = 0;
    // A signal that arrived before this call is still pending and makes it return at once.
    sigwait(&stops_, &signal);
}

}  // namespace cloudweb
