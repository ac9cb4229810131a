/*
 * Runs the report delivery and the health ping against local HTTP test servers and checks how a
 * reply, a transport failure or an unusable address becomes a FeedbackAnswer with a reason and a
 * kind. Endpoint, key and device id reach the delivery code through the standard UserDefaults, so
 * a test sets the endpoint first and posts afterwards, and the fixture removes the keys at the
 * end. The post helper makes the callback interface a blocking one by running the test main loop
 * until an answer is there. What went over the wire is then read from the requests the server
 * recorded.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/FeedbackDelivery.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Http.hpp"
#include "platform/testing/HttpTestServer.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::FeedbackAnswer;
using quillmarsh::FeedbackDefaults;
using C = quillmarsh::FeedbackAnswer::Class;
using platform::testing::HttpTestReply;
using platform::testing::HttpTestRequest;
using platform::testing::HttpTestServer;

class FeedbackDeliveryTest : public ::testing::Test {
protected:
    // The standard defaults belong to the process, not to the fixture, so a value left here would
    // reach the next test. The device id is removed too although no test sets it, because posting
    // a report stores one.
    void TearDown() override {
        for (const auto& key : {FeedbackDefaults::endpoint, FeedbackDefaults::ingestKey,
                                FeedbackDefaults::deviceId})
            defaults().removeObject(key.key());
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static void setEndpoint(const std::string& value) {
        defaults().set(FeedbackDefaults::endpoint.key(), value);
    }

    // Posts and waits for the answer; `before` tells whether it came before
    // the call returned.
    FeedbackAnswer post(const std::string& body, bool* before = nullptr, double timeout = 75) {
        // The callback writes into this local by reference, so the function may not return before
        // the callback has run; the loop below sees to that.
        std::optional<FeedbackAnswer> answer;
        quillmarsh::postFeedbackReport(body, [&](FeedbackAnswer a) { answer = std::move(a); },
                                       timeout);
        // Read before the loop runs: after it the answer is set in either case, and an answer
        // given inside the call could no longer be told from a later one.
        if (before) *before = answer.has_value();
        while (!answer) time.runUntilIdle();
        return *answer;
    }

    platform::testing::TestTimeScope time;
};

// The status picks the kind: 2xx is delivered, 408, 429 and 5xx are retried later, and the other
// refusals fail for good. The server's own words follow the reason only if the body is JSON with a
// text in "error": case g ends in "key revoked", while h (HTML), k (the number 7) and i (413, with
// its own wording) add nothing.
TEST_F(FeedbackDeliveryTest, EveryAnswerIsClassified) {
    struct Case {
        std::string target;  // the reply the server picks by body
        int status;
        std::string body;
        FeedbackAnswer expected;
    };
    const std::vector<Case> cases = {
        {"a", 200, "", {std::nullopt, C::delivered}},
        {"b", 204, "", {std::nullopt, C::delivered}},
        {"c", 408, "", {"the server is busy (HTTP 408) — will retry", C::retryLater}},
        {"d", 500, "", {"the server is busy (HTTP 500) — will retry", C::retryLater}},
        {"e", 503, "", {"the server is busy (HTTP 503) — will retry", C::retryLater}},
        {"f", 429, "", {"too many reports in a short time — will retry (HTTP 429)", C::retryLater}},
        {"g", 401, "{\"error\":\"key revoked\"}",
         {"the server refused this app’s key (HTTP 401) — key revoked", C::failedForGood}},
        {"h", 403, "<html>no</html>",
         {"the server refused this app’s key (HTTP 403)", C::failedForGood}},
        {"i", 413, "{\"error\":\"too big\"}",
         {"the attachments are too large for the server (HTTP 413)", C::failedForGood}},
        {"j", 400, "{\"error\":\"bad json\"}",
         {"the server rejected the report (HTTP 400) — bad json", C::failedForGood}},
        {"k", 400, "{\"error\":7}", {"the server rejected the report (HTTP 400)", C::failedForGood}},
        {"l", 404, "", {"the server rejected the report (HTTP 404)", C::failedForGood}},
    };
    // The handler picks its reply by the request body, so the result doesn't depend on arrival
    // order. It holds the cases by reference, which works because they are declared before the
    // server and outlive it.
    HttpTestServer server([&](const HttpTestRequest& r) {
        for (const auto& c : cases)
            if (r.body == c.target) return HttpTestReply::status_(c.status, c.body);
        // A body that matches no case gets a status that no case lists, so an altered body shows
        // up as a wrong answer.
        return HttpTestReply::status_(599);
    });
    setEndpoint("  " + server.base() + "\n");  // blanks around are trimmed
    for (const auto& c : cases) EXPECT_EQ(post(c.target), c.expected) << c.status;
    // Twelve posts make twelve requests: an answer of retryLater is handed back to the caller, and
    // posting doesn't try again by itself.
    EXPECT_EQ(server.requests().size(), cases.size());
    for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/report");
}

TEST_F(FeedbackDeliveryTest, RequestCarriesTheBodyAsGivenWithKeyAndStableDeviceId) {
    HttpTestServer server([](const HttpTestRequest&) { return HttpTestReply::status_(200); });
    setEndpoint(server.base());
    // The key is trimmed like the endpoint: " 0123abcd \t" goes out as "0123abcd".
    defaults().set(FeedbackDefaults::ingestKey.key(), std::string(" 0123abcd \t"));
    // The escaped é would be written differently if the body were parsed and dumped again, so
    // comparing the bytes shows that it is passed on untouched.
    const std::string body = "{\"message\":\"h\\u00e9\",\"ts\":1.5}";
    post(body);
    defaults().removeObject(FeedbackDefaults::ingestKey.key());
    post(body);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("X-Api-Key"), "0123abcd");
    // No built-in key: the header goes with the empty key.
    EXPECT_TRUE(seen[1].hasHeader("X-Api-Key"));
    EXPECT_EQ(seen[1].header("X-Api-Key"), "");
    const std::string id = seen[0].header("X-Device-Id");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                "[0-9A-F]{12}")))
        << id;
    // The second post reuses the id of the first, and the next line finds the same id in the
    // defaults, so it lasts longer than one request.
    EXPECT_EQ(seen[1].header("X-Device-Id"), id);
    EXPECT_EQ(defaults().value(FeedbackDefaults::deviceId), id);
    // The exact count also catches a header that the HTTP layer might add by itself, such as
    // User-Agent.
    EXPECT_EQ(seen[0].headers.size(), 5u);  // Host, Content-Length and the three of ours
    EXPECT_EQ(seen[1].headers.size(), 5u);
}

// Reports follow one another over one kept connection; a client that asks
// the server to close gets a fresh one next time, as does an answer whose end
// is the connection's.
TEST_F(FeedbackDeliveryTest, ReportsShareOneConnectionWhileBothEndsKeepIt) {
    HttpTestServer server([](const HttpTestRequest& r) {
        HttpTestReply reply = HttpTestReply::status_(200);
        // This reply has no announced length; its end is the closing of the connection, which
        // therefore can't be used again.
        if (r.body == "endless") reply.endlessBytes = 10;
        return reply;
    });
    setEndpoint(server.base());
    // Goes through platform::Http directly because postFeedbackReport takes no headers. The lambda
    // returns nothing because ASSERT_TRUE leaves the enclosing function with a plain return.
    const auto get = [&](std::vector<std::pair<std::string, std::string>> headers) {
        platform::HttpRequest request;
        request.url = server.base() + "/health";
        request.headers = std::move(headers);
        std::optional<platform::HttpResult> result;
        platform::Http::send(std::move(request), platform::DispatchQueue::global(),
                             platform::DispatchQueue::main(),
                             [&](platform::HttpResult r) { result = std::move(r); });
        while (!result) time.runUntilIdle();
        ASSERT_TRUE(*result);
    };
    post("a");
    post("b");
    get({{"Connection", "close"}});
    post("c");
    post("endless");
    post("d");
    std::vector<int> connections;
    for (const auto& r : server.requests()) connections.push_back(r.connection);
    // The requests a, b and the health check use connection 1, which the health check asks to
    // close. Then c opens connection 2, "endless" uses it up, and d needs connection 3.
    EXPECT_EQ(connections, (std::vector<int>{1, 1, 1, 2, 2, 3}));
}

// Without an address the report stays; an address that may not be asked
// fails it for good. Both are answered before the call returns.
TEST_F(FeedbackDeliveryTest, AMissingAddressKeepsTheReportAndAnUnusableOneFailsIt) {
    struct Case {
        std::string endpoint;
        FeedbackAnswer expected;
    };
    // An endpoint of blanks is trimmed to nothing and counts as missing, so the report waits; a
    // present but unusable one would fail again on a retry and ends the report.
    const Case cases[] = {
        {"", {std::string(quillmarsh::noServiceReason), C::retryLater}},
        {"   ", {std::string(quillmarsh::noServiceReason), C::retryLater}},
        {"not a url at all", {"the endpoint is misconfigured", C::failedForGood}},
        // The key would travel in clear.
        {"http://feedback.example.org", {"the endpoint is misconfigured", C::failedForGood}},
        {"https://me:pw@feedback.example.org", {"the endpoint is misconfigured", C::failedForGood}},
        // No host: "/report" after it must not become one.
        {"https://", {"the endpoint is misconfigured", C::failedForGood}},
    };
    for (const auto& c : cases) {
        setEndpoint(c.endpoint);
        bool before = false;
        EXPECT_EQ(post("{}", &before), c.expected) << c.endpoint;
        // A caller has to be ready for its callback to run inside postFeedbackReport, before the
        // call returns.
        EXPECT_TRUE(before) << c.endpoint;
    }
}

TEST_F(FeedbackDeliveryTest, TransportFailuresAndForeignRedirectsAreClassified) {
    // Declared before the redirecting server, whose handler refers to it.
    HttpTestServer other([](const HttpTestRequest&) { return HttpTestReply::status_(200); });
    HttpTestServer server([&](const HttpTestRequest& r) {
        if (r.body == "silent") return HttpTestReply::neverAnswer();
        if (r.body == "garbage") return HttpTestReply::notHttp();
        return HttpTestReply::redirect(302, other.base() + "/report");
    });
    setEndpoint(server.base());
    // The short limit of 0.3 seconds ends the wait soon; with the helper's default the silent
    // server would hold the test for 75.
    auto answer = post("silent", nullptr, 0.3);
    EXPECT_EQ(answer.kind, C::retryLater);
    // Only the prefix is compared in full, since the text after it comes from the transport layer.
    EXPECT_TRUE(answer.reason->starts_with("network error — ")) << *answer.reason;
    EXPECT_NE(answer.reason->find("timed out"), std::string::npos) << *answer.reason;

    answer = post("garbage");
    EXPECT_EQ(answer.kind, C::retryLater);
    EXPECT_TRUE(answer.reason->starts_with("network error — ")) << *answer.reason;

    // The key and the body never reach another origin.
    EXPECT_EQ(post("away"),
              (FeedbackAnswer{"the server rejected the report (HTTP 302)", C::failedForGood}));
    // A followed redirect would have left a request here. Instead the 302 itself is classified and
    // falls among the final rejections.
    EXPECT_TRUE(other.requests().empty());

    // Classification needs no server: a default-constructed response reads as no answer at all and
    // keeps the report for a retry.
    EXPECT_EQ(quillmarsh::classifyFeedbackResponse(platform::HttpResponse{}),
              (FeedbackAnswer{"no response from the server", C::retryLater}));
}

TEST_F(FeedbackDeliveryTest, HealthPingGoesOutAtOnceAndEvery600Seconds) {
    HttpTestServer server([&](const HttpTestRequest& r) {
        // The ping is answered with 503 on purpose, so the second ping below also shows that a
        // failed one doesn't end the series.
        return HttpTestReply::status_(r.target == "/health" ? 503 : 200);
    });
    setEndpoint(server.base());
    quillmarsh::startFeedbackKeepAlive();
    time.runUntilIdle();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/health");
    EXPECT_FALSE(server.requests()[0].hasHeader("X-Api-Key"));
    quillmarsh::startFeedbackKeepAlive();  // once per process
    time.runUntilIdle();
    EXPECT_EQ(server.requests().size(), 1u);
    // The test clock is moved instead of waiting. Had the second start call added a timer of its
    // own, three requests would be counted here rather than two.
    time.advanceAndRun(600);
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
