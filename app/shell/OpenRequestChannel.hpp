// The handover of an open request from a second start to the running program:
// a local stream socket in the user's runtime folder (mode 0600; each peer's
// uid is checked with SO_PEERCRED). A message is a 4-byte big-endian payload
// length, then a 4-byte count and per item a 4-byte length and UTF-8 bytes;
// the server answers one byte. The server reads on its own thread, from
// several peers side by side.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quillmarsh {

struct OpenRequestLimits {
    static constexpr std::size_t maxItems = 1024;
    static constexpr std::size_t maxItemBytes = 4096;
    static constexpr std::size_t maxPayloadBytes = 1024 * 1024;
};

enum class OpenRequestChannelError {
    noRuntimeFolder,   // $XDG_RUNTIME_DIR unset or not a private folder
    noServer,          // nothing listens: the caller is the first start
    alreadyListening,  // another running program owns the socket
    tooManyItems,
    itemTooLong,
    badItem,      // empty, not UTF-8, with a NUL, neither absolute path nor URL
    malformed,    // lengths that do not add up
    foreignPeer,  // the other end belongs to another user
    rejected,     // the server refused the message
    timedOut,
    system,  // a socket call failed
};

std::string description(OpenRequestChannelError error);

using ChannelResult = std::expected<void, OpenRequestChannelError>;

// Whether `folder` is a folder of this user that nobody else can enter (where
// a socket of the program may live).
bool isPrivateFolder(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR/"quillmarsh-open.socket"; none without a runtime folder.
std::optional<std::filesystem::path> defaultOpenRequestSocketPath();

// The whole message, length prefix included.
std::expected<std::vector<std::uint8_t>, OpenRequestChannelError> encodeOpenRequest(
    std::span<const std::string> items);
// The payload after the length prefix.
std::expected<std::vector<std::string>, OpenRequestChannelError> decodeOpenRequestPayload(
    std::span<const std::uint8_t> payload);

// Sends the items (absolute paths or URL texts) and waits at most
// `timeoutSeconds` for the server's answer.
ChannelResult sendOpenRequest(const std::filesystem::path& socketPath,
                              std::span<const std::string> items, double timeoutSeconds = 5.0);

class OpenRequestServer {
public:
    // Called on the server's thread with each accepted request.
    using Handler = std::function<void(std::vector<std::string>)>;

    // Listens at `socketPath`; a stale socket that nobody answers is replaced.
    // A connection that has not sent its whole message within
    // `ioTimeoutSeconds` is refused; it holds up no other.
    static std::expected<std::unique_ptr<OpenRequestServer>, OpenRequestChannelError> listen(
        const std::filesystem::path& socketPath, Handler handler, double ioTimeoutSeconds = 0.5);
    // Stops the thread and removes the socket file.
    ~OpenRequestServer();
    OpenRequestServer(const OpenRequestServer&) = delete;
    OpenRequestServer& operator=(const OpenRequestServer&) = delete;

    // Requests refused so far (malformed, foreign peer, too slow).
    std::size_t refusedCount() const { return refused_.load(); }

private:
    OpenRequestServer(std::filesystem::path path, int listenFd, int wakeRead, int wakeWrite,
                      Handler handler, double ioTimeout);
    struct Pending;
    void run();
    // Reads what the peer has sent; answers whether it is done with (served or refused).
    bool receive(Pending& peer);
    void refuse(int connection);

    std::filesystem::path path_;
    int listenFd_;
    int wakeRead_;
    int wakeWrite_;
    Handler handler_;
    double ioTimeout_;
    std::atomic<std::size_t> refused_{0};
    std::thread thread_;
};

}  // namespace quillmarsh
