/*
 * Checks a report outbox by what it leaves in its folder, what it sends and what it tells through
 * callbacks and notifications. The first fixture keeps the network down and looks at storing; the
 * second holds back the service's answers so that a test can stop a sending pass between any two
 * reports. Time and the main loop are under test control, so an action takes effect once the loop
 * has run, and checks come after that. A test that needs files from an earlier run stores them
 * first and then builds a fresh queue over the same folder.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <vector>

#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PathJSON.hpp"
#include "platform/testing/HttpTestServer.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PNWEFeedbackDelivery;
using quillmarsh::PNWEFeedbackQueue;

class PNWEFeedbackQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("outbox") / "feedback-outbox";
        // No transport is passed here; these tests stay offline, so a report goes no further than
        // the folder.
        queue = std::make_shared<PNWEFeedbackQueue>(folder, offline);
        // Online is assumed until the monitor, once started, says otherwise.
        EXPECT_TRUE(queue->isOnline);
        // The monitor's state reaches isOnline through the main loop, so the loop has to run
        // before the flag turns false.
        queue->start();
        time.runUntilIdle();
        EXPECT_FALSE(queue->isOnline);
        // Subscribed after start, so notes holds what the test body causes and nothing from the
        // start itself.
        observer = platform::NotificationCenter::defaultCenter()
                       .observe<quillmarsh::PNWEFeedbackQueueDidUpdate>(
                           [this](const quillmarsh::PNWEFeedbackQueueDidUpdate& e) {
                               notes.push_back(e);
                           });
    }

    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        const auto entries = platform::FileSystem::listDirectory(folder);
        for (const auto& entry : entries.value()) out.push_back(entry.path);
        return out;
    }

    // Declared first, so the controlled clock and loop exist before the queue is built and are
    // destroyed after it.
    platform::testing::TestTimeScope time;
    std::shared_ptr<platform::ManualNetworkMonitor> offline =
        std::make_shared<platform::ManualNetworkMonitor>(false);
    std::filesystem::path folder;
    std::shared_ptr<PNWEFeedbackQueue> queue;
    platform::Subscription observer;
    std::vector<quillmarsh::PNWEFeedbackQueueDidUpdate> notes;
};

TEST_F(PNWEFeedbackQueueTest, OfflineSubmissionIsStoredAndReportedQueuedOnce) {
    // With the half second, the stamp in the name has to carry milliseconds: a time of 1000.5 s
    // would be written 000000001000500.
    time.clock().advance(1000.5);  // the file name carries the enqueue time
    const double now = platform::Date::now().unixTime();
    std::vector<std::string> outcomes;
    queue->submit({{"type", "feedback"}, {"message", "hi"}}, 42,
                  [&](const PNWEFeedbackDelivery& d) {
                      outcomes.push_back(std::string(d.stateName()) + ": " + d.reason);
                  });
    time.runUntilIdle();

    ASSERT_EQ(files().size(), 1u);
    const auto name = files()[0].filename().string();
    // Fifteen zero-padded digits of time, the id, then eight uppercase hex digits. The fixed width
    // makes name order the same as time order, which the sending pass depends on.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{15}-42-[0-9A-F]{8}\.json)"))) << name;
    EXPECT_EQ(std::stoll(name.substr(0, 15)), static_cast<long long>(now * 1000));
    const auto record = *platform::FileSystem::readJSON(files()[0]);
    EXPECT_EQ(record["id"], 42.0);
    EXPECT_EQ(record["attempts"], 0);
    EXPECT_EQ(record["payload"]["message"], "hi");

    // The callback and the notification must each report the one outcome a single time; storing
    // the file is not announced separately from being offline.
    EXPECT_EQ(outcomes,
              std::vector<std::string>{"queued: " + std::string(PNWEFeedbackQueue::offlineReason)});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].state, PNWEFeedbackDelivery::State::queued);
    EXPECT_EQ(queue->pendingCount.get(), 1);
}

TEST_F(PNWEFeedbackQueueTest, AReportThatCannotBeStoredSaysSoAndCountsFromTheFolder) {
    // Stray non-report files do not count.
    std::filesystem::create_directories(folder);
    (void)platform::FileSystem::writeAtomically(folder / "note.txt", std::string_view("x"));
    (void)platform::FileSystem::writeAtomically(folder / "0-1-AAAAAAAA.json",
                                                std::string_view("{}"));
    // The payload below is an array, not an object, so it is refused and no file is written for
    // it.
    std::vector<std::string> reasons;
    queue->submit(nlohmann::json::array(), 7,
                  [&](const PNWEFeedbackDelivery& d) { reasons.push_back(d.reason); });
    time.runUntilIdle();
    // The callback hears the first outcome alone, while the notifications carry both.
    EXPECT_EQ(reasons, std::vector<std::string>{std::string(PNWEFeedbackQueue::notSavedReason)});
    EXPECT_EQ(notes.size(), 2u);  // not saved, then offline: every outcome is posted
    // The one counted file holds just {}, so the count goes by what lies in the folder and not by
    // whether a file has a usable payload.
    EXPECT_EQ(queue->pendingCount.get(), 1);
}

// SetUp has already started the queue; a second start must leave its state as it was and post
// nothing.
TEST_F(PNWEFeedbackQueueTest, StartRunsOnce) {
    EXPECT_TRUE(queue->started);
    queue->start();
    time.runUntilIdle();
    EXPECT_FALSE(queue->isOnline);
    EXPECT_EQ(queue->pendingCount.get(), 0);
    EXPECT_TRUE(notes.empty());
}

}  // namespace

namespace {

using quillmarsh::FeedbackAnswer;
using State = quillmarsh::PNWEFeedbackDelivery::State;

// The outbox over a fake network and a fake service whose answers the test
// gives one by one.
class OutboxPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("outbox") / "feedback-outbox";
        // Subscribed before make(), because starting the queue can already send stored reports and
        // their outcomes must be recorded too.
        observer = platform::NotificationCenter::defaultCenter()
                       .observe<quillmarsh::PNWEFeedbackQueueDidUpdate>(
                           [this](const quillmarsh::PNWEFeedbackQueueDidUpdate& e) {
                               notes.push_back(e);
                           });
        make();
    }

    // Builds and starts a queue over the current folder, as a new run of the program would; tests
    // call it again after store() to have those files picked up. Without a post function it uses
    // the fake service, whose lambda reads setUp at the time of the call, so a test can flip that
    // flag later without a new queue.
    void make(quillmarsh::FeedbackTransport transport = {}) {
        if (!transport.post)
            transport = {.isSetUp = [this] { return setUp; },
                         .post =
                             [this](std::string body, std::function<void(FeedbackAnswer)> answer) {
                                 sent.push_back(nlohmann::json::parse(body)["message"]);
                                 // The callback is kept unanswered, which leaves the pass in
                                 // flight until the test calls answer().
                                 waiting.push_back(std::move(answer));
                             }};
        queue = std::make_shared<PNWEFeedbackQueue>(folder, network, std::move(transport));
        queue->start();
        time.runUntilIdle();
    }

    // Stores a report file as an earlier run left it.
    void store(const std::string& name, const std::string& content) {
        // The folder may not exist yet when nothing has been submitted.
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(platform::FileSystem::writeAtomically(folder / name, content, 0600));
    }
    // Has the same four fields as a record written by submit(). enqueuedAt is 1 in every one, so
    // the sending order cannot come from that field.
    static std::string record(double id, const std::string& message) {
        return nlohmann::json{
            {"id", id}, {"enqueuedAt", 1}, {"attempts", 0}, {"payload", {{"message", message}}}}
            .dump();
    }
    void answer(FeedbackAnswer a) {
        ASSERT_FALSE(waiting.empty());
        // The callback is taken out of the list before it is called, because the pass may go
        // straight on to the next report and append to waiting during the call.
        auto next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        next(std::move(a));
        time.runUntilIdle();
    }
    void deliver() { answer({std::nullopt, FeedbackAnswer::Class::delivered}); }
    void busy() {
        answer({"the server is busy (HTTP 503) — will retry", FeedbackAnswer::Class::retryLater});
    }
    // Counts .json files alone; the comparison adds 1 or 0.
    std::size_t fileCount() const {
        std::size_t n = 0;
        const auto entries = platform::FileSystem::listDirectory(folder);
        for (const auto& e : entries.value()) n += e.path.extension() == ".json";
        return n;
    }
    // The notes as "id state".
    std::vector<std::string> told() const {
        std::vector<std::string> out;
        for (const auto& n : notes)
            out.push_back(
                fmt::format("{} {}", n.id, PNWEFeedbackDelivery{n.state, {}}.stateName()));
        return out;
    }

    platform::testing::TestTimeScope time;
    std::shared_ptr<platform::ManualNetworkMonitor> network =
        std::make_shared<platform::ManualNetworkMonitor>(true);
    // Answer of the fake service's isSetUp; true means reports may be sent.
    bool setUp = true;
    std::filesystem::path folder;
    std::shared_ptr<PNWEFeedbackQueue> queue;
    platform::Subscription observer;
    std::vector<quillmarsh::PNWEFeedbackQueueDidUpdate> notes;
    std::vector<std::string> sent;
    // Callbacks of requests not yet answered, oldest first.
    std::vector<std::function<void(FeedbackAnswer)>> waiting;
};

TEST_F(OutboxPassTest, ReportsGoOldestFirstAndOneSubmittedDuringAPassFollows) {
    // Stored out of order on purpose: 3, 1, 2 must be sent as 1, 2, 3.
    store("000000000000003-3-AAAAAAAA.json", record(3, "third"));
    store("000000000000001-1-AAAAAAAA.json", record(1, "first"));
    store("000000000000002-2-AAAAAAAA.json", record(2, "second"));
    make();
    EXPECT_EQ(sent, (std::vector<std::string>{"first"}));  // one request at a time
    deliver();
    // Submitted while "second" is on the wire. The running pass does not take it in but notes that
    // another pass is needed, so the three deliveries below answer "second", "third" and then
    // "fourth".
    queue->submit({{"message", "fourth"}}, 4);
    time.runUntilIdle();
    EXPECT_TRUE(queue->needsAnotherPass);
    deliver();
    deliver();
    deliver();
    EXPECT_EQ(sent, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(told(), (std::vector<std::string>{"1 delivered", "2 delivered", "3 delivered",
                                                "4 delivered"}));
    EXPECT_EQ(fileCount(), 0u);
    EXPECT_FALSE(queue->flushing);
    EXPECT_EQ(queue->pendingCount.get(), 0);
    EXPECT_FALSE(queue->hasScheduledRetry());
}

// The stored record and the sent body are exactly the compact JSON text of
// the payload, whatever its strings hold.
TEST_F(OutboxPassTest, StoredAndSentBodiesAreTheCompactTextOfThePayload) {
    std::vector<std::string> bodies;
    // This transport keeps the raw body instead of the parsed message, so the text itself can be
    // compared.
    make({.isSetUp = [] { return true; },
          .post =
              [&](std::string body, std::function<void(FeedbackAnswer)> answer) {
                  bodies.push_back(std::move(body));
                  waiting.push_back(std::move(answer));
              }});
    // Covers a long string, escapes and control characters, text outside ASCII, nested and empty
    // values with sorted keys, and bytes that are not valid UTF-8.
    const nlohmann::json payloads[] = {
        {{"message", "plain"}, {"images", {{{"dataB64", std::string(40'000, 'A') + "+/=="}}}}},
        {{"message", "quote \" backslash \\ tab \t line\n bell \x07 del \x7f"}},
        {{"message", "Grüße 🐛 naïve"}, {"ts", 1700000000123LL}, {"ratio", 0.1}},
        {{"z", nullptr},
         {"a", {true, false, -3, 2.5e-9, nlohmann::json::object(), nlohmann::json::array()}},
         {"key \"quoted\"", "x"},
         {"ключ", "значение"}},
        // Sent from a folder named on another system: its stray bytes as U+FFFD.
        {{"browser", {{"folder", "/photos/Rom\xe9"}}}, {"images", {{{"name", "\xe9t\xe9.jpg"}}}}},
    };
    // Offline first, so that the stored file can be read before a pass sends and deletes it.
    network->setUsable(false);
    time.runUntilIdle();
    double id = 1;
    for (const auto& payload : payloads) {
        queue->submit(payload, id);
        time.runUntilIdle();
        ASSERT_EQ(fileCount(), 1u);
        const auto file = platform::FileSystem::listDirectory(folder)->front().path;
        // The keys stand in alphabetical order and the payload's text is spliced in unchanged. The
        // id is written as a floating-point number, so the first record has "id":1.0. The enqueue
        // time matches because the test clock is not advanced between submit and this check.
        EXPECT_EQ(*platform::FileSystem::readUTF8(file),
                  fmt::format(R"({{"attempts":0,"enqueuedAt":{},"id":{},"payload":)",
                              static_cast<long long>(platform::Date::now().unixTime() * 1000),
                              nlohmann::json(id).dump()) +
                      platform::pathjson::dump(payload) + "}");
        network->setUsable(true);
        time.runUntilIdle();
        // Ids run from 1 in step with the requests, so the id is also the number of bodies
        // expected so far.
        ASSERT_EQ(bodies.size(), static_cast<std::size_t>(id));
        EXPECT_EQ(bodies.back(), platform::pathjson::dump(payload));
        deliver();
        network->setUsable(false);
        time.runUntilIdle();
        ++id;
    }
}

TEST_F(OutboxPassTest, RetryableAnswerStopsThePassAndBacksOff) {
    for (int i = 1; i <= 3; ++i)
        store(fmt::format("00000000000000{}-{}-AAAAAAAA.json", i, i),
              record(i, fmt::format("r{}", i)));
    make();
    busy();
    EXPECT_EQ(sent.size(), 1u);  // the two younger ones are not tried
    EXPECT_EQ(told(), std::vector<std::string>{"1 queued"});
    EXPECT_EQ(*notes[0].reason, "the server is busy (HTTP 503) — will retry");
    EXPECT_EQ(fileCount(), 3u);

    // The first delay follows the busy() above, and each later one the busy() at the end of the
    // previous round. Half a second early nothing may be sent; at the full delay exactly one
    // request goes out. After 120 the delay stays at 300.
    for (double delay : {15.0, 30.0, 60.0, 120.0, 300.0, 300.0}) {
        time.advanceAndRun(delay - 0.5);
        EXPECT_TRUE(waiting.empty()) << delay;
        time.advanceAndRun(0.5);
        ASSERT_EQ(waiting.size(), 1u) << delay;
        busy();
    }
    // A delivery brings the next delay back to the first.
    time.advanceAndRun(300);
    // r1's delivery lets the same pass go on to r2. The refusal of r2 then waits 15 seconds, not
    // 300, and the retry starts with r2 because r1's file is gone.
    deliver();  // r1
    busy();     // r2
    time.advanceAndRun(14.5);
    EXPECT_TRUE(waiting.empty());
    time.advanceAndRun(0.5);
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_EQ(sent.back(), "r2");
}

// A pass stopped by a retryable answer reads nothing beyond the report it
// sent: a damaged file after it stays until a pass reaches it.
TEST_F(OutboxPassTest, AStoppedPassLeavesTheFilesAfterItsReportUnread) {
    store("000000000000001-1-AAAAAAAA.json", record(1, "r1"));
    // The first 30 characters end just inside the third key, {"attempts":0,"enqueuedAt":1," and so
    // are not valid JSON.
    store("000000000000002-2-AAAAAAAA.json", record(2, "cut").substr(0, 30));
    make();
    busy();
    EXPECT_EQ(fileCount(), 2u);
    time.advanceAndRun(15);
    // The retried pass delivers r1, reaches the cut file and deletes it, which empties the folder
    // without a second request.
    deliver();
    EXPECT_EQ(fileCount(), 0u);
}

// The pass looks at the network before each file: lost while a report was on
// the wire, it ends after that report's answer and reads nothing more.
TEST_F(OutboxPassTest, APassThatLostTheNetworkLeavesTheNextFilesUnread) {
    store("000000000000001-1-AAAAAAAA.json", record(1, "r1"));
    store("000000000000002-2-AAAAAAAA.json", record(2, "cut").substr(0, 30));
    store("000000000000003-3-AAAAAAAA.json", record(3, "r3"));
    make();
    // r1 is still waiting for its answer here; losing the network does not cancel it, and its
    // delivery still counts.
    network->setUsable(false);
    time.runUntilIdle();
    deliver();
    EXPECT_EQ(told(), std::vector<std::string>{"1 delivered"});
    EXPECT_EQ(fileCount(), 2u);  // the damaged file too, until a pass reaches it
    EXPECT_FALSE(queue->flushing);
    // The returning network starts a new pass, which drops the damaged file and sends r3.
    network->setUsable(true);
    time.runUntilIdle();
    deliver();
    EXPECT_EQ(sent, (std::vector<std::string>{"r1", "r3"}));
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(OutboxPassTest, PermanentFailureDropsTheReportAndThePassGoesOn) {
    store("000000000000001-1-AAAAAAAA.json", record(1, "bad"));
    store("000000000000002-2-AAAAAAAA.json", record(2, "good"));
    make();
    // Set by hand to a value other than zero, so that a reset would show.
    queue->backoffStep = 3;
    answer({"the server rejected the report (HTTP 400)", FeedbackAnswer::Class::failedForGood});
    EXPECT_EQ(sent, (std::vector<std::string>{"bad", "good"}));
    EXPECT_EQ(queue->backoffStep, 3);  // not reset by a refusal
    deliver();
    EXPECT_EQ(told(), (std::vector<std::string>{"1 failed", "2 delivered"}));
    EXPECT_EQ(*notes[0].reason, "the server rejected the report (HTTP 400)");
    EXPECT_EQ(fileCount(), 0u);
}

TEST_F(OutboxPassTest, FilesThatAreNoReportsLeaveTheOutboxSilently) {
    const std::string truncated = record(5, "cut").substr(0, 30);
    store("000000000000001-1-AAAAAAAA.json", truncated);
    // Valid JSON, but the payload is an array, so it is dropped like the cut file.
    store("000000000000002-2-AAAAAAAA.json", R"({"id":2,"payload":[1,2]})");
    // A missing id does not disqualify a report: it is sent and announced with id 0.
    store("000000000000003-3-AAAAAAAA.json", R"({"payload":{"message":"no id"}})");
    make();
    deliver();
    EXPECT_EQ(sent, std::vector<std::string>{"no id"});
    EXPECT_EQ(told(), std::vector<std::string>{"0 delivered"});
    EXPECT_EQ(fileCount(), 0u);
    // Deleted, nothing kept aside.
    EXPECT_TRUE(platform::FileSystem::listDirectory(folder)->empty());
    EXPECT_EQ(queue->pendingCount.get(), 0);
}

TEST_F(OutboxPassTest, OfflineReportGoesWhenTheNetworkReturnsAndCompletesOnce) {
    network->setUsable(false);
    time.runUntilIdle();
    // The id passes through JSON text on disk and must come back as the same double, fraction
    // included.
    const double id = 1767225600123.456;  // milliseconds with a fraction
    std::vector<std::string> completions;
    queue->submit({{"message", "later"}}, id, [&](const PNWEFeedbackDelivery& d) {
        completions.push_back(std::string(d.stateName()) + ": " + d.reason);
    });
    time.runUntilIdle();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fileCount(), 1u);
    // The network's return clears the backoff before any answer has come in.
    queue->backoffStep = 4;
    network->setUsable(true);
    time.runUntilIdle();
    EXPECT_EQ(queue->backoffStep, 0);
    deliver();
    // The callback was used up by the "queued" outcome; the later delivery is told by notification
    // alone.
    EXPECT_EQ(completions,
              std::vector<std::string>{"queued: " + std::string(PNWEFeedbackQueue::offlineReason)});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].state, State::delivered);
    EXPECT_EQ(notes[1].id, id);  // exactly, through the file
    EXPECT_FALSE(notes[1].reason);
}

TEST_F(OutboxPassTest, WithoutAServiceEveryReportStaysAndNothingIsTried) {
    setUp = false;
    make();
    queue->submit({{"message", "kept"}}, 9);
    time.runUntilIdle();
    // An hour is longer than the longest retry delay, so a scheduled attempt would have shown up
    // by now.
    time.advanceAndRun(3600);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fileCount(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(*notes[0].reason, quillmarsh::noServiceReason);
    EXPECT_FALSE(queue->hasScheduledRetry());
}

TEST_F(OutboxPassTest, WithoutAServiceTheOutboxKeepsABoundedNumberAndSaysSo) {
    setUp = false;
    make();
    const int limit = PNWEFeedbackQueue::maxReportsWithoutService;
    // Puts limit - 1 files in the folder after the queue has started, so the room left must be
    // judged from the folder itself. The report with id 1000 takes the last place and 1001 is
    // refused.
    for (int i = 1; i < limit; ++i)
        store(fmt::format("{:015d}-{}-AAAAAAAA.json", i, i), record(i, "earlier"));
    std::vector<std::string> outcomes;
    for (double id : {1000.0, 1001.0})
        queue->submit({{"message", "new"}}, id, [&](const PNWEFeedbackDelivery& d) {
            outcomes.push_back(std::string(d.stateName()) + ": " + d.reason);
        });
    time.runUntilIdle();
    EXPECT_EQ(fileCount(), std::size_t(limit));
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "queued: " + std::string(quillmarsh::noServiceReason),
                            "failed: " + std::string(PNWEFeedbackQueue::outboxFullReason)}));
    EXPECT_NE(PNWEFeedbackQueue::outboxFullReason.find(std::to_string(limit)), std::string::npos);
    EXPECT_EQ(queue->pendingCount.get(), limit);
    EXPECT_TRUE(sent.empty());
    // With a service the outbox takes every report again, and sends them.
    setUp = true;
    queue->submit({{"message", "sent"}}, 1002);
    time.runUntilIdle();
    EXPECT_EQ(fileCount(), std::size_t(limit) + 1);
    // One request, although the outbox holds limit + 1 reports: the next waits for this one's
    // answer.
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(OutboxPassTest, NoRetryIsScheduledForAnEmptyOutbox) {
    store("000000000000001-1-AAAAAAAA.json", record(1, "gone"));
    make();
    // The file vanishes while its report is on the wire. The retryable answer then finds nothing
    // left to send, so no retry is set.
    std::filesystem::remove(folder / "000000000000001-1-AAAAAAAA.json");
    queue->refreshPendingCount();
    time.runUntilIdle();
    busy();
    EXPECT_FALSE(queue->hasScheduledRetry());
    EXPECT_FALSE(queue->flushing);
}

// The real delivery against a loopback server: a failing server and one
// that never answers keep the report; it goes once the server recovers.
TEST_F(OutboxPassTest, RealDeliveryKeepsReportsThroughFailuresAndSilence) {
    std::atomic<int> mode{0};
    platform::testing::HttpTestServer server([&](const platform::testing::HttpTestRequest&) {
        if (mode == 0) return platform::testing::HttpTestReply::status_(500);
        if (mode == 1) return platform::testing::HttpTestReply::neverAnswer();
        return platform::testing::HttpTestReply::status_(200);
    });
    auto& defaults = platform::UserDefaults::standard();
    // The delivery function is given no address, so it finds the loopback server through this
    // default.
    defaults.set(quillmarsh::FeedbackDefaults::endpoint.key(), server.base());
    make({.isSetUp = [] { return true; },
          .post =
              [](std::string body, std::function<void(FeedbackAnswer)> done) {
                  quillmarsh::postFeedbackReport(std::move(body), std::move(done), 0.3);
              }});
    queue->submit({{"message", "through"}}, 1);
    auto settle = [&] {
        // Real answers arrive from outside the controlled loop, so one run of it may not be
        // enough. This turns it up to 100 times, until the pass has ended and at least one outcome
        // is noted.
        for (int i = 0; i < 100 && (queue->flushing || notes.empty()); ++i) time.runUntilIdle();
    };
    settle();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(*notes[0].reason, "the server is busy (HTTP 500) — will retry");
    mode = 1;
    // Fifteen seconds is the first retry delay; the silent server makes this attempt fail too, so
    // the next one comes after thirty.
    time.advanceAndRun(15);
    settle();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[1].reason->starts_with("network error — ")) << *notes[1].reason;
    EXPECT_EQ(fileCount(), 1u);
    mode = 2;
    time.advanceAndRun(30);
    settle();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].state, State::delivered);
    EXPECT_EQ(fileCount(), 0u);
    EXPECT_EQ(nlohmann::json::parse(server.requests().back().body)["message"], "through");
    // The standard defaults are shared beyond this test, so the endpoint is taken out again.
    defaults.removeObject(quillmarsh::FeedbackDefaults::endpoint.key());
}

}  // namespace
