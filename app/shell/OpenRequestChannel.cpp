/*
 * Passes lists of absolute paths and URLs from one process to a running one over a Unix stream
 * socket, and answers each with one byte. A message is a big-endian 32-bit payload length, then
 * the payload: an item count followed by each item's length and bytes. sendOpenRequest encodes the
 * list, connects, checks the server's user and waits for the reply. OpenRequestServer::listen
 * binds the socket and starts a thread, whose poll loop collects bytes per peer, decodes complete
 * messages and calls the handler on that same thread. Encoder and decoder share checkItem, so both
 * ends apply the same item rules.
 */
#include "app/shell/OpenRequestChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace {

// The sender takes just this byte as success; a reply of any other value counts as rejected.
constexpr std::uint8_t acceptedReply = 'A';
constexpr std::uint8_t rejectedReply = 'R';
// Connections read at once; more wait in the listen queue's place are refused.
constexpr std::size_t maxPendingPeers = 32;

// Closes the descriptor when the scope ends.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }
};

// Most significant byte first: 1024 is appended as 00 00 04 00.
void putUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// Needs at least four bytes and does not check; callers test the length first. The casts come
// before the shifts because a byte would otherwise be promoted to int, where shifting 0x80 by 24
// reaches the sign bit.
std::uint32_t getUInt32(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
           (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

// Text that starts with '/' passes as a path without a look at the disk; other text must parse as
// a URL. The test for empty comes first because front() needs a character.
ChannelResult checkItem(std::string_view item) {
    if (item.empty() || item.find('\0') != std::string_view::npos ||
        !platform::Text::isValidUTF8(item))
        return std::unexpected(OpenRequestChannelError::badItem);
    if (item.size() > OpenRequestLimits::maxItemBytes)
        return std::unexpected(OpenRequestChannelError::itemTooLong);
    if (item.front() != '/' && !platform::URL::fromString(item))
        return std::unexpected(OpenRequestChannelError::badItem);
    return {};
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path is a fixed array that must also hold the final null, so a path as long as the array
    // is refused rather than cut to a different name.
    if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// The kernel supplies these credentials, not the peer. If they can't be read, the peer counts as
// foreign.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == ::getuid();
}

// Splits the seconds for the socket options: 2.5 becomes 2 s and 500000 µs. These limits affect
// blocking sockets, which here means the sender's.
void setTimeouts(int fd, double seconds) {
    timeval value{};
    value.tv_sec = time_t(seconds);
    value.tv_usec = suseconds_t((seconds - std::floor(seconds)) * 1e6);
    if (value.tv_sec == 0 && value.tv_usec == 0) value.tv_usec = 1;  // zero would never time out
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value));
}

// Reads errno, so it must be called right after the failed call. On a blocking socket with
// timeouts set, EAGAIN means that the time ran out.
ChannelResult ioError() {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::unexpected(OpenRequestChannelError::timedOut);
    return std::unexpected(OpenRequestChannelError::system);
}

using Deadline = std::chrono::steady_clock::time_point;

// The steady clock keeps deadlines unaffected when the system time is changed.
Deadline deadlineAfter(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

// A peer that sends slowly is held to one deadline for the whole message.
ChannelResult readExactly(int fd, std::uint8_t* data, std::size_t size, Deadline deadline) {
    while (size > 0) {
        const double left =
            std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return std::unexpected(OpenRequestChannelError::timedOut);
        // Each pass allows only what is left: with 5 s in total and a first byte after 3 s, the
        // next recv waits 2 s at most.
        setTimeouts(fd, left);
        const ssize_t got = ::recv(fd, data, size, 0);
        // Zero means the peer closed before sending everything that was expected.
        if (got == 0) return std::unexpected(OpenRequestChannelError::malformed);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ioError();
        }
        data += got;
        size -= std::size_t(got);
    }
    return {};
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a vanished
// peer into an error instead of a SIGPIPE that could end the process. On the server's non-blocking
// sockets a full buffer fails at once and does not stall the thread.
ChannelResult writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return ioError();
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return {};
}

}  // namespace

// No permission bit for group or others may be set: mode 0700 passes, 0750 does not. The listener
// relies on this between bind and chmod, while the socket file still has its default mode.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The limits 1024 and 4096 are spelled out in the texts, so they have to be changed together with
// OpenRequestLimits.
std::string description(OpenRequestChannelError error) {
    switch (error) {
        case OpenRequestChannelError::noRuntimeFolder:
            return "no private runtime folder ($XDG_RUNTIME_DIR) for the open-request socket";
        case OpenRequestChannelError::noServer:
            return "the program is not running";
        case OpenRequestChannelError::alreadyListening:
            return "another running program already receives open requests";
        case OpenRequestChannelError::tooManyItems:
            return "too many files in one open request (at most 1024)";
        case OpenRequestChannelError::itemTooLong:
            return "a path of the open request is longer than 4096 bytes";
        case OpenRequestChannelError::badItem:
            return "an item of the open request is not an absolute UTF-8 path or a URL";
        case OpenRequestChannelError::malformed:
            return "the open request is malformed";
        case OpenRequestChannelError::foreignPeer:
            return "the other end of the open-request socket belongs to another user";
        case OpenRequestChannelError::rejected:
            return "the running program refused the open request";
        case OpenRequestChannelError::timedOut:
            return "the open request timed out";
        case OpenRequestChannelError::system:
            return "the open-request socket failed";
    }
    return "the open request failed";
}

std::optional<std::filesystem::path> defaultOpenRequestSocketPath() {
    const std::optional<std::filesystem::path> runtime = platform::Paths::runtimeDir();
    if (!runtime) return std::nullopt;
    return *runtime / "quillmarsh-open.socket";
}

std::expected<std::vector<std::uint8_t>, OpenRequestChannelError> encodeOpenRequest(
    std::span<const std::string> items) {
    if (items.size() > OpenRequestLimits::maxItems)
        return std::unexpected(OpenRequestChannelError::tooManyItems);
    // Four bytes are held free for the payload length, which is known only after the items are
    // appended. A single item "/a" gives a payload of 4 + 4 + 2 = 10 bytes and a message of 14. An
    // empty list is valid and has a payload of 4.
    std::vector<std::uint8_t> message(4, 0);
    putUInt32(message, std::uint32_t(items.size()));
    for (const std::string& item : items) {
        if (ChannelResult checked = checkItem(item); !checked)
            return std::unexpected(checked.error());
        putUInt32(message, std::uint32_t(item.size()));
        message.insert(message.end(), item.begin(), item.end());
    }
    const std::size_t payload = message.size() - 4;
    if (payload > OpenRequestLimits::maxPayloadBytes)
        return std::unexpected(OpenRequestChannelError::malformed);
    // Fills the reserved bytes from the highest down, with shifts of 24, 16, 8 and 0, matching
    // getUInt32.
    for (int i = 0; i < 4; ++i) message[std::size_t(i)] = std::uint8_t(payload >> (24 - 8 * i));
    return message;
}

std::expected<std::vector<std::string>, OpenRequestChannelError> decodeOpenRequestPayload(
    std::span<const std::uint8_t> payload) {
    if (payload.size() < 4 || payload.size() > OpenRequestLimits::maxPayloadBytes)
        return std::unexpected(OpenRequestChannelError::malformed);
    const std::uint32_t count = getUInt32(payload);
    // Tested before the reserve, so a false count can't ask for a huge allocation.
    if (count > OpenRequestLimits::maxItems)
        return std::unexpected(OpenRequestChannelError::tooManyItems);
    std::vector<std::string> items;
    items.reserve(count);
    std::size_t offset = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // offset never passes payload.size(), so this unsigned subtraction can't wrap around. The
        // check of the item's size below keeps that true.
        if (payload.size() - offset < 4) return std::unexpected(OpenRequestChannelError::malformed);
        const std::uint32_t size = getUInt32(payload.subspan(offset, 4));
        offset += 4;
        if (size > OpenRequestLimits::maxItemBytes)
            return std::unexpected(OpenRequestChannelError::itemTooLong);
        if (payload.size() - offset < size)
            return std::unexpected(OpenRequestChannelError::malformed);
        // Built with an explicit length, so an embedded null stays in the string and checkItem can
        // refuse it.
        std::string item(reinterpret_cast<const char*>(payload.data() + offset), size);
        offset += size;
        if (ChannelResult checked = checkItem(item); !checked)
            return std::unexpected(checked.error());
        items.push_back(std::move(item));
    }
    // Bytes after the last counted item make the whole message invalid.
    if (offset != payload.size()) return std::unexpected(OpenRequestChannelError::malformed);
    return items;
}

ChannelResult sendOpenRequest(const std::filesystem::path& socketPath,
                              std::span<const std::string> items, double timeoutSeconds) {
    // Encoding first means a bad list fails before a connection is opened.
    auto message = encodeOpenRequest(items);
    if (!message) return std::unexpected(message.error());
    const std::optional<sockaddr_un> address = socketAddress(socketPath);
    if (!address) return std::unexpected(OpenRequestChannelError::system);
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) return std::unexpected(OpenRequestChannelError::system);
    setTimeouts(socket.fd, timeoutSeconds);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        // ENOENT means there is no socket file; ECONNREFUSED means that a file exists but nobody
        // listens on it.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return std::unexpected(OpenRequestChannelError::noServer);
        return ioError();
    }
    // Done before writing, so the paths are not sent to another user's process.
    if (!peerIsThisUser(socket.fd)) return std::unexpected(OpenRequestChannelError::foreignPeer);
    if (ChannelResult sent = writeAll(socket.fd, message->data(), message->size()); !sent)
        return sent;
    std::uint8_t reply = 0;
    // The server replies only after its handler returns, so the handler's time counts against this
    // deadline. A timeout here therefore does not prove that the request went unhandled.
    if (ChannelResult got = readExactly(socket.fd, &reply, 1, deadlineAfter(timeoutSeconds)); !got)
        return got;
    if (reply != acceptedReply) return std::unexpected(OpenRequestChannelError::rejected);
    return {};
}

std::expected<std::unique_ptr<OpenRequestServer>, OpenRequestChannelError>
OpenRequestServer::listen(const std::filesystem::path& socketPath, Handler handler,
                          double ioTimeoutSeconds) {
    if (!isPrivateFolder(socketPath.parent_path()))
        return std::unexpected(OpenRequestChannelError::noRuntimeFolder);
    const std::optional<sockaddr_un> address = socketAddress(socketPath);
    if (!address) return std::unexpected(OpenRequestChannelError::system);
    // Non-blocking, so that the accept loop in run ends when the queue is empty instead of
    // hanging.
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd < 0) return std::unexpected(OpenRequestChannelError::system);
    const auto* raw = reinterpret_cast<const sockaddr*>(&*address);
    if (::bind(socket.fd, raw, sizeof(*address)) != 0) {
        if (errno != EADDRINUSE) return std::unexpected(OpenRequestChannelError::system);
        // A socket left by a program that ended without removing it answers nobody.
        FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A successful connect shows that a live server owns the path. That server sees the probe
        // close without a message and counts it as refused.
        if (probe.fd >= 0 && ::connect(probe.fd, raw, sizeof(*address)) == 0)
            return std::unexpected(OpenRequestChannelError::alreadyListening);
        struct stat info {};
        // lstat judges the entry itself, not a link's target, so only a socket owned by this user
        // is removed. The order matters: bind can succeed again only once the old entry is gone.
        if (::lstat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
            info.st_uid != ::getuid() || ::unlink(socketPath.c_str()) != 0 ||
            ::bind(socket.fd, raw, sizeof(*address)) != 0)
            return std::unexpected(OpenRequestChannelError::system);
    }
    // The mode is narrowed before listen, because connections are refused until then. From here on
    // the socket file is this call's own, so each failure removes it.
    if (::chmod(socketPath.c_str(), 0600) != 0 || ::listen(socket.fd, 16) != 0) {
        ::unlink(socketPath.c_str());
        return std::unexpected(OpenRequestChannelError::system);
    }
    // The thread polls the read end along with the sockets; the destructor writes to the other end
    // to stop it.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::unlink(socketPath.c_str());
        return std::unexpected(OpenRequestChannelError::system);
    }
    return std::unique_ptr<OpenRequestServer>(new OpenRequestServer(
        socketPath, socket.release(), wake[0], wake[1], std::move(handler), ioTimeoutSeconds));
}

// Members are initialised in the order of their declaration, so thread_ has to be declared after
// everything run uses: the thread may start before this constructor returns.
OpenRequestServer::OpenRequestServer(std::filesystem::path path, int listenFd, int wakeRead,
                                     int wakeWrite, Handler handler, double ioTimeout)
    : path_(std::move(path)),
      listenFd_(listenFd),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite),
      handler_(std::move(handler)),
      ioTimeout_(ioTimeout),
      thread_([this] { run(); }) {}

// Wakes the thread and joins it before closing anything, since run still polls these descriptors.
// The join waits for a handler in progress, so a handler must neither destroy the server nor wait
// for the thread that does. Peers still pending are dropped without a reply.
OpenRequestServer::~OpenRequestServer() {
    const char stop = 1;
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::unlink(path_.c_str());
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// A connection that has not yet sent its whole message. Peers are served
// side by side, so one that stays silent holds only itself, until its deadline.
struct OpenRequestServer::Pending {
    explicit Pending(int fd, Deadline until) : socket(fd), deadline(until) {}
    FileDescriptor socket;
    Deadline deadline;
    std::vector<std::uint8_t> bytes;
};

void OpenRequestServer::run() {
    std::vector<std::unique_ptr<Pending>> pending;
    for (;;) {
        // Rebuilt on each pass: entry 0 is the listener, 1 the wake pipe, and pending[i] sits at i
        // + 2.
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        for (const auto& peer : pending) fds.push_back({peer->socket.fd, POLLIN, 0});
        int timeout = -1;
        if (!pending.empty()) {
            Deadline first = pending.front()->deadline;
            for (const auto& peer : pending) first = std::min(first, peer->deadline);
            // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and spin until the
            // deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                first - std::chrono::steady_clock::now());
            // A deadline already past gives 0. The upper bound keeps the value within an int;
            // waking early merely computes the wait again.
            timeout = int(std::clamp<std::int64_t>(left.count(), 0, 60'000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        std::vector<std::unique_ptr<Pending>> waiting;
        const Deadline now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Pending& peer = *pending[i];
            bool done = false;
            // Receiving comes before the deadline test, so a message completed just in time is
            // still served.
            if (fds[i + 2].revents != 0) done = receive(peer);
            if (!done && now >= peer.deadline) {
                refuse(peer.socket.fd);
                done = true;
            }
            // Finished peers stay behind in the old vector and are closed when it is replaced
            // below.
            if (!done) waiting.push_back(std::move(pending[i]));
        }
        pending = std::move(waiting);
        if ((fds[0].revents & POLLIN) == 0) continue;
        // Accepting comes after the loop over peers, because new connections have no entry in fds
        // yet. All that are queued are taken until accept4 fails.
        for (;;) {
            const int connection =
                ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) break;
            auto peer = std::make_unique<Pending>(connection, deadlineAfter(ioTimeout_));
            // A foreign peer, or one arriving while 32 are pending, is closed without a reply byte
            // as `peer` goes out of scope.
            if (!peerIsThisUser(connection) || pending.size() >= maxPendingPeers) {
                ++refused_;
                continue;
            }
            pending.push_back(std::move(peer));
        }
    }
}

// The reply is a best effort, as the peer may be gone already. The connection is closed later,
// once the caller reports the peer as done.
void OpenRequestServer::refuse(int connection) {
    ++refused_;
    const std::uint8_t reply = rejectedReply;
    (void)writeAll(connection, &reply, 1);
}

// Returns true when the peer is finished, whether served or refused, and false when more bytes
// must come. It first wants the 4 length bytes, then the whole message: a length of 10 raises
// `wanted` to 14. Partial data stays in peer.bytes between polls.
bool OpenRequestServer::receive(Pending& peer) {
    for (;;) {
        std::size_t wanted = 4;
        if (peer.bytes.size() >= 4) {
            const std::uint32_t size = getUInt32(peer.bytes);
            // Checked before the payload is collected, which bounds the memory per peer. The
            // minimum of 4 is the item count, and it makes `wanted` at least 8 once the length is
            // known.
            if (size < 4 || size > OpenRequestLimits::maxPayloadBytes) {
                refuse(peer.socket.fd);
                return true;
            }
            wanted = 4 + std::size_t(size);
        }
        if (peer.bytes.size() == wanted && wanted > 4) break;
        std::uint8_t buffer[65536];
        // Never asks for more than the message lacks, so `bytes` can't outgrow `wanted`. The room
        // is never zero either; a zero-length recv would look like a closed connection.
        const std::size_t room = std::min(sizeof buffer, wanted - peer.bytes.size());
        const ssize_t got = ::recv(peer.socket.fd, buffer, room, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (got <= 0) {
            refuse(peer.socket.fd);
            return true;
        }
        peer.bytes.insert(peer.bytes.end(), buffer, buffer + got);
    }
    // Skips the length prefix; the decoder expects the payload alone.
    auto items = decodeOpenRequestPayload(std::span(peer.bytes).subspan(4));
    if (!items) {
        refuse(peer.socket.fd);
        return true;
    }
    // Runs on the server's thread, so no other peer is read or accepted until it returns.
    // Acceptance is sent afterwards and means that the handler has finished with the call; a lost
    // reply undoes nothing.
    handler_(std::move(*items));
    const std::uint8_t reply = acceptedReply;
    (void)writeAll(peer.socket.fd, &reply, 1);
    return true;
}

}  // namespace quillmarsh
