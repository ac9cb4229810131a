#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cloud-web/FeedbackIntakeServer.hpp"
#include "cloud-web/tests/FeedbackReportFixture.hpp"
#include "cloud-web/tests/SlowClients.hpp"
#include "platform/Http.hpp"

namespace cloudweb {
namespace {

using nlohmann::json;
using testing::connectFrom;
using testing::FeedbackFolder;
using testing::holdUntilClosed;
using testing::openSlowClients;
using testing::SlowClient;
using testing::statusOfGet;

class FeedbackIntakeServerTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // Serves `intake` (the fixture's own when none) with `options` on a free port.
    void start(FeedbackIntakeServer::Options options, const FeedbackIntake* served = nullptr) {
        server.reset();
        options.port = 0;
        auto started = FeedbackIntakeServer::start(served ? *served : intake, options);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        base = "http://127.0.0.1:" + std::to_string(server->port());
    }

    // Sends `head`, `pieces` times `piece` and `tail` as they are on one
    // connection while the server reads; what it answered (at most 10 s).
    std::string exchange(const std::string& head, const std::string& piece = {},
                         std::size_t pieces = 0, const std::string& tail = {}) const {
        const int fd = connectFrom("127.0.0.1", server->port());
        if (fd < 0) return {};
        auto sendAll = [fd](const std::string& text) {
            for (std::size_t sent = 0; sent < text.size();) {
                const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += std::size_t(n);
            }
            return true;
        };
        pollfd wait{fd, POLLIN, 0};
        // Sending stops once the server answers.
        if (sendAll(head))
            for (std::size_t i = 0; i <= pieces && ::poll(&wait, 1, 0) == 0; ++i)
                if (!sendAll(i < pieces ? piece : tail)) break;
        std::string answer;
        char buffer[4096];
        while (::poll(&wait, 1, 10'000) > 0) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, std::size_t(got));
        }
        ::close(fd);
        return answer;
    }

    FeedbackFolder folder;
    FeedbackIntake intake{folder.path};
    std::unique_ptr<FeedbackIntakeServer> server;
    std::string base;
};

TEST_F(FeedbackIntakeServerTest, KeepsAReportPostedAsTheProgramPostsIt) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = base + "/report";
    request.headers = {{"Content-Type", "application/json"}, {"X-Device-Id", testing::deviceId}};
    // Large enough that the client asks to continue before it sends the body.
    json report = testing::paletteReport();
    report["message"] = std::string(2 * 1024 * 1024, 'm');
    request.body = report.dump();
    const auto answer = platform::Http::perform(request);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->status, 201) << answer->body;
    const auto files = folder.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(json::parse(testing::readFile(files[0])).at("report"), report);

    platform::HttpRequest health;
    health.url = base + "/health";
    const auto healthy = platform::Http::perform(health);
    ASSERT_TRUE(healthy) << healthy.error().description;
    EXPECT_EQ(healthy->status, 200);
}

TEST_F(FeedbackIntakeServerTest, RefusesABodyTooLongWithoutKeepingIt) {
    // Announced: answered before the body is sent.
    const std::string announced = exchange(
        "POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nX-Device-Id: " +
        std::string(testing::deviceId) + "\r\nExpect: 100-continue\r\nContent-Length: " +
        std::to_string(FeedbackIntake::maxBodyBytes + 1) + "\r\n\r\n");
    EXPECT_TRUE(announced.starts_with("HTTP/1.1 413")) << announced;
    EXPECT_EQ(announced.find("100 Continue"), std::string::npos) << announced;
    // In pieces of unknown total: answered when the body ends.
    const std::string piece(1024 * 1024, 'x');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    const std::string chunked = exchange(
        "POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nX-Device-Id: " +
            std::string(testing::deviceId) + "\r\nTransfer-Encoding: chunked\r\n\r\n",
        size + piece + "\r\n", FeedbackIntake::maxBodyBytes / piece.size() + 2, "0\r\n\r\n");
    EXPECT_TRUE(chunked.starts_with("HTTP/1.1 413")) << chunked.substr(0, 200);
    EXPECT_TRUE(folder.files().empty());
}

TEST_F(FeedbackIntakeServerTest, RefusesAWrongKeyBeforeReadingAnyBody) {
    const FeedbackIntake keyed(folder.path, "0123456789abcdef0123456789abcdef");
    start({}, &keyed);
    // The body is announced and never sent: only its headers can be answered.
    for (const std::string key : {"", "X-Api-Key: 0123456789abcdef0123456789abcdee\r\n"}) {
        const std::string answer =
            exchange("POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\n" + key +
                     "Content-Type: application/json\r\nX-Device-Id: " + testing::deviceId +
                     "\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << answer;
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    }
    EXPECT_TRUE(folder.files().empty());
}

// Two addresses hold every slot of the shipped figures (8 in all, 4 from one
// address) while a third is answered: the one holding most gives up a slot.
TEST_F(FeedbackIntakeServerTest, AnotherAddressIsAnsweredWhileTwoHoldEverySlot) {
    std::vector<SlowClient> clients;
    for (const char* source : {"127.0.0.2", "127.0.0.3"})
        openSlowClients(clients, source, server->port(), 4, false);
    ASSERT_EQ(clients.size(), 8u);
    // Well within the 5 s the held connections have for their requests.
    const int visitor = connectFrom("127.0.0.4", server->port(), std::chrono::seconds(2));
    ASSERT_GE(visitor, 0);
    EXPECT_EQ(statusOfGet(visitor, "/health"), 200);
    ::close(visitor);
    for (const auto& client : clients) ::close(client.fd);
}

// The shipped figures: 8 connections, 4 from one address, a request whole
// within 5 s.
class FeedbackIntakeServerSlow : public FeedbackIntakeServerTest {};

// Two addresses hold every slot: from each one client silent, two sending
// their request's head a byte every 3 s and one its body after a whole head.
// Each loses its slot 5 s after it came, and both addresses are answered again.
TEST_F(FeedbackIntakeServerSlow, ARequestNotWholeWithinFiveSecondsLosesItsSlot) {
    using namespace std::chrono_literals;
    const char* sources[] = {"127.0.0.2", "127.0.0.3"};
    const std::string head =
        "POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/json\r\nX-Device-Id: " +
        std::string(testing::deviceId) + "\r\nContent-Length: 1000\r\n\r\n";
    std::vector<SlowClient> clients;
    for (const char* source : sources) {
        openSlowClients(clients, source, server->port(), 1, false);
        openSlowClients(clients, source, server->port(), 3, true);
        ASSERT_EQ(::send(clients.back().fd, head.data(), head.size(), MSG_NOSIGNAL),
                  ssize_t(head.size()));
    }
    ASSERT_EQ(clients.size(), 8u);
    holdUntilClosed(clients, head, 3s, 8s);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const char* kind = !clients[i].trickles ? "silent" : i % 4 == 3 ? "body" : "head";
        ASSERT_TRUE(clients[i].openFor) << "a " << kind << " client still open after 8 s";
        EXPECT_GE(*clients[i].openFor, 4500ms) << kind;
        EXPECT_LE(*clients[i].openFor, 6500ms) << kind;
    }
    for (const char* source : sources) {
        const int fd = connectFrom(source, server->port(), 5s);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(statusOfGet(fd, "/health"), 200) << source;
        ::close(fd);
    }
}

}  // namespace
}  // namespace cloudweb
