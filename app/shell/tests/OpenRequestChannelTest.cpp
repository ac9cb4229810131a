/*
 * Tests the channel through which a new start of the program hands its paths to the one already
 * running, over a Unix socket. A message is a four-byte length, most significant byte first, and
 * then a payload with the item count and a length and bytes for each item. Two tests check the
 * encoder and decoder on bytes alone; the others run a server in the same process and reach it
 * with sendOpenRequest or raw sockets. The handler runs on the server's thread, so the received
 * requests are read under a mutex and only after the sender got its answer.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/OpenRequestChannel.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// Uses replace so that group and others lose whatever rights the new folder had. The server
// refuses a folder that is open to others, so without this step listening could fail with
// noRuntimeFolder.
fs::path privateSocketPath() {
    fs::path folder = platform::testing::makeScratchFolder("runtime");
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder / "open.socket";
}

// The requests a server received, filled on the server's thread.
struct Received {
    std::mutex mutex;
    std::vector<std::vector<std::string>> requests;

    // The handler keeps a pointer to this object, so it has to outlive the server. The tests
    // declare it before the server for that reason.
    OpenRequestServer::Handler handler() {
        return [this](std::vector<std::string> items) {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(items));
        };
    }
};

// Drops the four-byte length in front, because the decoder takes the payload alone. The message
// has to be at least four bytes long.
std::vector<std::uint8_t> payloadOf(std::vector<std::uint8_t> message) {
    return {message.begin() + 4, message.end()};
}

TEST(OpenRequestChannel, HandsOverAHundredPathsAndCleansUp) {
    const fs::path path = privateSocketPath();
    Received received;
    {
        auto server = OpenRequestServer::listen(path, received.handler());
        ASSERT_TRUE(server) << description(server.error());
        // The mask leaves just the read, write and execute bits, and of these only the owner's
        // read and write may be set.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // A second program finds the first one listening.
        auto second = OpenRequestServer::listen(path, received.handler());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), OpenRequestChannelError::alreadyListening);

        std::vector<std::string> items;
        // Spaces and a letter outside ASCII have to arrive unchanged. So does the file URL added
        // below: its %20 isn't decoded on the way.
        for (int i = 0; i < 100; ++i) items.push_back("/photos/ü " + std::to_string(i) + ".jpg");
        items.push_back("file:///photos/a%20b.jpg");
        // This also shows that the refused second listener didn't take away the socket of the
        // first. The 101 items travel as one request.
        ASSERT_TRUE(sendOpenRequest(path, items));
        // The answer comes after the handler has run.
        std::lock_guard lock(received.mutex);
        ASSERT_EQ(received.requests.size(), 1u);
        EXPECT_EQ(received.requests.front(), items);
    }
    // The server is gone at the end of the block and must have removed its socket file. A sender
    // then learns that there is no server.
    EXPECT_FALSE(fs::exists(path));
    auto after = sendOpenRequest(path, std::vector<std::string>{"/a"});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), OpenRequestChannelError::noServer);
}

TEST(OpenRequestChannel, StaleSocketIsReplacedAndPublicFolderRefused) {
    const fs::path path = privateSocketPath();
    {
        // A socket file that nobody listens on, as a crashed program leaves it.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        // bind() creates the file, and closing the descriptor doesn't remove it. As listen() was
        // never called, connecting to it is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    }
    Received received;
    // The file exists but has no listener, so this has to succeed and not answer alreadyListening.
    auto server = OpenRequestServer::listen(path, received.handler());
    ASSERT_TRUE(server) << description(server.error());
    EXPECT_TRUE(sendOpenRequest(path, std::vector<std::string>{"/a"}));

    fs::path open = platform::testing::makeScratchFolder("shared");
    // Open to everybody, the opposite of privateSocketPath(). The server must refuse such a folder
    // before anyone can connect.
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    auto refused = OpenRequestServer::listen(open / "s", received.handler());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), OpenRequestChannelError::noRuntimeFolder);
}

TEST(OpenRequestChannel, EncoderRefusesBadItems) {
    struct Case {
        std::vector<std::string> items;
        OpenRequestChannelError error;
    };
    // The explicit length 4 keeps the zero byte inside the string; without it the item would end
    // at "/a", which is valid. The byte 0xff never occurs in UTF-8. The last two cases lie exactly
    // one over their limits: the slash plus maxItemBytes letters, and maxItems + 1 items.
    const std::vector<Case> cases = {
        {{"relative/path.jpg"}, OpenRequestChannelError::badItem},
        {{""}, OpenRequestChannelError::badItem},
        {{std::string("/a\0b", 4)}, OpenRequestChannelError::badItem},
        {{"/bad\xff"}, OpenRequestChannelError::badItem},
        {{"/" + std::string(OpenRequestLimits::maxItemBytes, 'a')},
         OpenRequestChannelError::itemTooLong},
        {std::vector<std::string>(OpenRequestLimits::maxItems + 1, "/a"),
         OpenRequestChannelError::tooManyItems},
    };
    for (const Case& c : cases) {
        auto encoded = encodeOpenRequest(c.items);
        ASSERT_FALSE(encoded);
        EXPECT_EQ(encoded.error(), c.error) << description(encoded.error());
    }
}

TEST(OpenRequestChannel, DecoderRefusesMalformedPayloads) {
    // For "/ab" the payload has 11 bytes: a count of 1, a length of 3 and three characters. The
    // broken variants below are made from it.
    const std::vector<std::uint8_t> good =
        payloadOf(*encodeOpenRequest(std::vector<std::string>{"/ab"}));
    auto decoded = decodeOpenRequestPayload(good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::string>{"/ab"});
    // A start without arguments hands over nothing: the window comes back.
    auto none = encodeOpenRequest(std::vector<std::string>{});
    ASSERT_TRUE(none);
    auto nothing = decodeOpenRequestPayload(payloadOf(*none));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());

    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    // The item still claims three bytes but only two are left. The variant above has the opposite
    // error, one byte more than the items account for.
    std::vector<std::uint8_t> shortItem(good.begin(), good.end() - 1);
    // Here and in hugeItem the expected error names the limit and not a malformed payload. The
    // claimed number has to be checked before the decoder looks for that much data.
    const std::vector<std::uint8_t> hugeCount = {0xff, 0xff, 0xff, 0xff};
    const std::vector<std::uint8_t> hugeItem = {0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xff, '/'};
    // Count and length are right here, so only the rule that a path starts with a slash can reject
    // it.
    const std::vector<std::uint8_t> relative = {0, 0, 0, 1, 0, 0, 0, 1, 'a'};
    struct Case {
        std::vector<std::uint8_t> payload;
        OpenRequestChannelError error;
    };
    const std::vector<Case> cases = {
        {{}, OpenRequestChannelError::malformed},
        {{0, 0, 0}, OpenRequestChannelError::malformed},
        {trailing, OpenRequestChannelError::malformed},
        {shortItem, OpenRequestChannelError::malformed},
        {hugeCount, OpenRequestChannelError::tooManyItems},
        {hugeItem, OpenRequestChannelError::itemTooLong},
        {relative, OpenRequestChannelError::badItem},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto result = decodeOpenRequestPayload(cases[i].payload);
        ASSERT_FALSE(result) << i;
        EXPECT_EQ(result.error(), cases[i].error) << i;
    }
}

// Raw clients that lie about lengths or stop half-way get a refusal and the
// server keeps serving.
TEST(OpenRequestChannel, ServerRefusesBrokenClients) {
    const fs::path path = privateSocketPath();
    Received received;
    // The short read time-out of 0.05 keeps the test fast, because one client below stops half-way
    // and is answered only when the time is up.
    auto server = OpenRequestServer::listen(path, received.handler(), 0.05);
    ASSERT_TRUE(server);
    auto rawExchange = [&](const std::vector<std::uint8_t>& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // MSG_NOSIGNAL turns a connection closed by the server into an error that the check
        // reports. Without it a signal could end the whole test program.
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        char reply = 0;
        // The server answers, or closes after its read timeout.
        const ssize_t got = ::recv(fd, &reply, 1, 0);
        ::close(fd);
        // A zero byte stands for a connection closed without an answer, so it can't be mistaken
        // for the expected 'R'.
        return got == 1 ? reply : '\0';
    };
    EXPECT_EQ(rawExchange({0x7f, 0, 0, 0}), 'R');           // payload over the limit
    // Announces 9 bytes and sends 4. The client keeps its side open, so the server can't see an
    // end and has to give up by its time-out.
    EXPECT_EQ(rawExchange({0, 0, 0, 9, 0, 0, 0, 1}), 'R');  // stops half-way
    EXPECT_EQ(rawExchange({0, 0, 0, 4, 0, 0, 0, 1}), 'R');  // count without items
    EXPECT_EQ((*server)->refusedCount(), 3u);
    EXPECT_TRUE(sendOpenRequest(path, std::vector<std::string>{"/still/served"}));
    // Declared after the server, so the mutex is released before the server is destroyed.
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.requests.size(), 1u);
}

// Peers that connect and say nothing wait beside the others: with a long
// read time-out the request that follows them is still served at once.
TEST(OpenRequestChannel, SilentPeersHoldUpNoOtherRequest) {
    const fs::path path = privateSocketPath();
    Received received;
    // With 600 seconds to wait, a server that read its clients one after the other would be held
    // up by the first silent peer far beyond the 5 seconds given to the request below.
    auto server = OpenRequestServer::listen(path, received.handler(), 600.0);
    ASSERT_TRUE(server);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(silent.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
                  0);
    }
    EXPECT_TRUE(sendOpenRequest(path, std::vector<std::string>{"/after/the/silent"}, 5.0));
    // The silent peers stay connected until the request has been answered, or the test would prove
    // nothing about waiting beside them.
    for (int fd : silent) ::close(fd);
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.requests.size(), 1u);
    EXPECT_EQ(received.requests.front(), std::vector<std::string>{"/after/the/silent"});
}

}  // namespace
}  // namespace quillmarsh
