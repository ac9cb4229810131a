/*
 * Exercises the notification centre: typed posts, observers of every notification, cancelling
 * through subscription tokens, and delivery on a queue. Observers without a queue run inside
 * post(), so those tests can check the calls straight after it. Observers with a queue run later,
 * so those tests first drain the queue with an empty sync() or run the main loop.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

using namespace platform;

namespace {
struct RatingChanged {
    static constexpr std::string_view name = "RatingChanged";
    std::vector<std::string> paths;
    int rating = 0;
};
struct LabelChanged {
    static constexpr std::string_view name = "LabelChanged";
};
struct N {
    static constexpr std::string_view name = "N";
};
// Another type under a taken name: its observers never see the other's posts.
struct Impostor {
    // The name equals that of RatingChanged on purpose: matching observers by name alone would mix
    // up the two types.
    static constexpr std::string_view name = "RatingChanged";
    int rating = 0;
};
}  // namespace

TEST(NotificationCenterTest, SynchronousDeliveryInRegistrationOrderByType) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto a = center.observe<RatingChanged>(
        [&](const RatingChanged& e) { calls.push_back("a:" + std::to_string(e.rating)); });
    // Registered between the two typed observers, so the expected order shows that both kinds
    // share one sequence of registration.
    auto all = center.observeEvery([&](const Notification& n) { calls.push_back("all:" + n.name); });
    auto b = center.observe<RatingChanged>(
        [&](const RatingChanged& e) { calls.push_back("b:" + e.paths.at(0)); });
    auto impostor = center.observe<Impostor>([&](const Impostor&) { calls.push_back("impostor"); });

    center.post(RatingChanged{{"/a.jpg"}, 4});
    center.post(LabelChanged{});
    EXPECT_EQ(calls, (std::vector<std::string>{"a:4", "all:RatingChanged", "b:/a.jpg",
                                               "all:LabelChanged"}));

    calls.clear();
    a.cancel();
    all = Subscription();  // replacing the token cancels it too
    center.post(RatingChanged{{"/b.jpg"}, 1});
    EXPECT_EQ(calls, std::vector<std::string>{"b:/b.jpg"});
}

TEST(NotificationCenterTest, ObserversOfEveryNotificationSeeTheTypedPayload) {
    NotificationCenter center;
    std::vector<int> ratings;
    auto all = center.observeEvery([&](const Notification& n) {
        if (const auto* e = n.as<RatingChanged>()) ratings.push_back(e->rating);
        // Holds for both posts below: the first has the same name but another type, the second has
        // neither in common.
        EXPECT_EQ(n.as<Impostor>(), nullptr);
    });
    center.post(RatingChanged{{}, 5});
    center.post(N{});
    EXPECT_EQ(ratings, std::vector<int>{5});
}

TEST(NotificationCenterTest, RemovalAndAdditionDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared up front because the first handler reaches all three by reference while a post is
    // running.
    Subscription first, second, late;
    first = center.observe<N>([&](const N&) {
        calls.push_back("first");
        first.cancel();   // itself
        second.cancel();  // a later observer of the same post
        // An observer added during a post waits for the next one, and then runs after those
        // registered earlier. The first handler has cancelled itself by then, so it runs once and
        // adds only one late observer.
        late = center.observe<N>([&](const N&) { calls.push_back("late"); });
    });
    second = center.observe<N>([&](const N&) { calls.push_back("second"); });
    auto third = center.observe<N>([&](const N&) { calls.push_back("third"); });

    center.post(N{});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    calls.clear();
    center.post(N{});
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));
}

TEST(NotificationCenterTest, QueuedObserversRunOnTheirQueueInOrderWithTheirPayload) {
    NotificationCenter center;
    DispatchQueue queue("test.notifications");
    // The handler writes from the queue's thread while the test reads from its own.
    std::mutex mutex;
    std::vector<int> calls;
    bool onQueue = true;
    auto token = center.observe<RatingChanged>(
        [&](const RatingChanged& e) {
            std::lock_guard lock(mutex);
            onQueue = onQueue && queue.isCurrent();
            calls.push_back(e.rating);
        },
        queue);
    for (int rating : {1, 2, 3}) center.post(RatingChanged{{"/x"}, rating});
    // The empty block queues up behind the three deliveries, so its return means that they have
    // run.
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(NotificationCenterTest, MainQueueObserversRunWhenTheMainLoopDrains) {
    platform::testing::TestTimeScope time;
    NotificationCenter center;
    std::vector<std::vector<std::string>> received;
    bool onMain = true;
    auto token = center.observe<RatingChanged>(
        [&](const RatingChanged& e) {
            onMain = onMain && DispatchQueue::isMainThread();
            received.push_back(e.paths);
        },
        DispatchQueue::main());
    // Joining the thread ensures that the post is complete before the check. The list needs no
    // lock, since the handler touches it only when the main loop runs below.
    std::thread([&] { center.post(RatingChanged{{"/a", "/b"}, 3}); }).join();
    EXPECT_TRUE(received.empty()) << "delivered only by the main loop";
    time.runUntilIdle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenterTest, QueuedDeliveryIsDroppedWhenCancelledBeforeItRuns) {
    NotificationCenter center;
    DispatchQueue queue("test.notifications.cancel");
    std::promise<void> release;
    // Blocks the queue until the promise is fulfilled, so the delivery posted below cannot run
    // before it is cancelled. The shared future keeps the block copyable.
    queue.async([gate = release.get_future().share()] { gate.wait(); });

    int calls = 0;
    auto token = center.observe<N>([&](const N&) { ++calls; }, queue);
    center.post(N{});
    token.cancel();
    // Must come before sync(), which would otherwise wait forever behind the blocked gate.
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, HasObserversCountsLiveObserversOfThatTypeOnly) {
    NotificationCenter center;
    EXPECT_FALSE(center.hasObservers<RatingChanged>());
    // An observer of every notification does not count as an observer of a particular type.
    auto all = center.observeEvery([](const Notification&) {});
    EXPECT_FALSE(center.hasObservers<RatingChanged>());
    EXPECT_FALSE(center.hasObservers(""));
    auto rating = center.observe<RatingChanged>([](const RatingChanged&) {});
    auto queued = center.observe<LabelChanged>([](const LabelChanged&) {}, DispatchQueue("label"));
    EXPECT_TRUE(center.hasObservers<RatingChanged>());
    EXPECT_TRUE(center.hasObservers(LabelChanged::name));
    // Names are compared whole, so the beginning of "RatingChanged" finds nothing.
    EXPECT_FALSE(center.hasObservers("Rating"));
    rating.cancel();
    EXPECT_FALSE(center.hasObservers<RatingChanged>());
    queued = Subscription();
    EXPECT_FALSE(center.hasObservers<LabelChanged>());
}
