#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Http.hpp"
#include "platform/testing/HttpTestServer.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace {

using platform::Http;
using platform::HttpRequest;
using platform::testing::HttpTestReply;
using platform::testing::HttpTestRequest;
using platform::testing::HttpTestServer;

HttpRequest get(std::string url, double timeout = 75.0, std::size_t cap = 64 * 1024) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    request.maxResponseBytes = cap;
    return request;
}

TEST(HttpTest, OnlyHttpsOrLoopbackHttpWithoutUserInformationIsAsked) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://feedback.example.org", true},
        {"https://feedback.example.org:8443/report", true},
        {"http://127.0.0.1:8080/report", true},
        {"http://127.3.4.5/report", true},
        {"http://localhost:99/x", true},
        {"http://[::1]:99/x", true},
        {"http://feedback.example.org/report", false},
        {"http://127.0.0.1.example.org/report", false},
        {"ftp://feedback.example.org/report", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@feedback.example.org/report", false},
        {"https://user@feedback.example.org/report", false},
        {"not a url", false},
        {"feedback.example.org/report", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!Http::refusal(c.url).has_value(), c.allowed) << c.url;
    EXPECT_EQ(*Http::refusal("http://feedback.example.org/report"),
              "plain http is allowed only on this computer");
}

TEST(HttpTest, OriginIsSchemeHostAndEffectivePort) {
    EXPECT_TRUE(Http::sameOrigin("https://a.example/x", "https://A.example:443/y?z"));
    EXPECT_TRUE(Http::sameOrigin("http://127.0.0.1:80/x", "http://127.0.0.1/y"));
    EXPECT_FALSE(Http::sameOrigin("https://a.example/x", "http://a.example/x"));
    EXPECT_FALSE(Http::sameOrigin("https://a.example/x", "https://b.example/x"));
    EXPECT_FALSE(Http::sameOrigin("http://127.0.0.1:1/x", "http://127.0.0.1:2/x"));
    EXPECT_FALSE(Http::sameOrigin("http://127.0.0.1:1/x", "http://localhost:1/x"));
}

TEST(HttpTest, PostSendsExactlyTheGivenHeadersAndBody) {
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::status_(201, "ok"); });
    std::string body(3 * 1024 * 1024, '\0');  // large enough that libcurl would add Expect
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
    const auto result =
        Http::perform({.method = "POST",
                       .url = server.base() + "/report",
                       .headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "k1"}},
                       .body = body});
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, "ok");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/report");
    EXPECT_TRUE(seen[0].body == body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("X-Api-Key"), "k1");
    for (const char* added : {"Accept", "Expect", "Cookie", "Authorization", "User-Agent"})
        EXPECT_FALSE(seen[0].hasHeader(added)) << added;
}

TEST(HttpTest, TheAnswersContentTypeComesWithIt) {
    HttpTestServer server([](const HttpTestRequest& r) {
        auto reply = HttpTestReply::status_(200, "bytes");
        if (r.target == "/typed") reply.headers = {{"Content-Type", "image/png"}};
        return reply;
    });
    const auto typed = Http::perform(get(server.base() + "/typed"));
    ASSERT_TRUE(typed) << typed.error().description;
    EXPECT_EQ(typed->contentType, "image/png");
    const auto plain = Http::perform(get(server.base() + "/plain"));
    ASSERT_TRUE(plain) << plain.error().description;
    EXPECT_EQ(plain->contentType, std::nullopt);
}

TEST(HttpTest, RedirectsAreFollowedWithinTheOriginOnly) {
    HttpTestServer other([](const HttpTestRequest&) { return HttpTestReply::status_(200); });
    int hops = 0;
    std::string base;
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.target == "/report") return HttpTestReply::redirect(307, base + "/moved");
        if (r.target == "/moved") return HttpTestReply::redirect(302, "/final");
        if (r.target == "/final") return HttpTestReply::status_(204);
        if (r.target == "/away") return HttpTestReply::redirect(302, other.base() + "/steal");
        if (r.target == "/named")
            return HttpTestReply::redirect(301, "http://localhost:" + std::to_string(other.port()));
        ++hops;
        return HttpTestReply::redirect(302, "/loop");
    });
    base = server.base();
    const HttpRequest post{.method = "POST",
                           .url = base + "/report",
                           .headers = {{"X-Api-Key", "secret"}},
                           .body = "{\"a\":1}"};
    auto result = Http::perform(post);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 204);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST") << r.target;
        EXPECT_EQ(r.body, "{\"a\":1}") << r.target;
        EXPECT_EQ(r.header("X-Api-Key"), "secret") << r.target;
    }

    for (const char* target : {"/away", "/named"}) {
        auto request = post;
        request.url = base + target;
        result = Http::perform(request);
        ASSERT_TRUE(result) << target;
        EXPECT_EQ(result->status, std::string(target) == "/away" ? 302 : 301) << target;
    }
    EXPECT_TRUE(other.requests().empty());

    auto loop = post;
    loop.url = base + "/loop";
    result = Http::perform(loop);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "too many redirects");
    EXPECT_EQ(hops, 6);  // the first ask and five follow-ups
}

TEST(HttpTest, ResponseBodyIsCappedAndSilenceTimesOut) {
    HttpTestServer server([](const HttpTestRequest& r) {
        if (r.target == "/silent") return HttpTestReply::neverAnswer();
        if (r.target == "/garbage") return HttpTestReply::notHttp();
        auto reply = HttpTestReply::status_(200, "start");
        reply.endlessBytes = 1ull << 40;
        return reply;
    });
    auto result = Http::perform(get(server.base() + "/endless", 75, 1000));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->truncated);
    EXPECT_EQ(result->body.size(), 1000u);
    EXPECT_TRUE(result->body.starts_with("startxxx"));

    result = Http::perform(get(server.base() + "/silent", 0.3));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find("timed out"), std::string::npos)
        << result.error().description;

    result = Http::perform(get(server.base() + "/garbage"));
    EXPECT_FALSE(result);
}

TEST(HttpTest, RefusedAndUnreachableAddressesFailWithAText) {
    auto result = Http::perform(get("http://feedback.example.org/report"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, "plain http is allowed only on this computer");

    int port = 0;
    {
        HttpTestServer gone([](const HttpTestRequest&) { return HttpTestReply::status_(200); });
        port = gone.port();
    }
    result = Http::perform(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().description.empty());
}

// A TLS server with a certificate nobody vouches for: verification stays on.
TEST(HttpTest, UntrustedCertificateIsRefused) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
    const auto dir = platform::testing::makeScratchFolder("tls");
    const std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -days 1 -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);
    int port = 0;
    {
        HttpTestServer probe([](const HttpTestRequest&) { return HttpTestReply::status_(200); });
        port = probe.port();
    }
    const pid_t child = fork();
    if (child == 0) {
        const std::string accept = std::to_string(port);
        execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
               "-cert", cert.c_str(), "-key", key.c_str(), nullptr);
        _exit(127);
    }
    // Wait until it listens.
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto result = Http::perform(get("https://127.0.0.1:" + std::to_string(port) + "/", 10));
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find("certificate"), std::string::npos)
        << result.error().description;
}

}  // namespace
