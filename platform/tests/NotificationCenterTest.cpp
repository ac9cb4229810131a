#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestMainLoop.hpp"

using namespace platform;

TEST(NotificationCenterTest, SynchronousDeliveryInRegistrationOrderWithNameFilter) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto a = center.addObserver("RatingChanged",
                                [&](const Notification& n) { calls.push_back("a:" + n.name); });
    auto all =
        center.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name); });
    auto b = center.addObserver("RatingChanged",
                                [&](const Notification& n) { calls.push_back("b:" + n.name); });

    center.post("RatingChanged");
    center.post("LabelChanged");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:RatingChanged", "all:RatingChanged",
                                               "b:RatingChanged", "all:LabelChanged"}));

    calls.clear();
    a.cancel();
    all = Subscription();  // replacing the token cancels it too
    center.post("RatingChanged");
    EXPECT_EQ(calls, std::vector<std::string>{"b:RatingChanged"});
}

TEST(NotificationCenterTest, NoUserInfoIsDistinctFromAnEmptyMap) {
    NotificationCenter center;
    std::vector<std::optional<ValueMap>> received;
    auto token =
        center.addObserver("N", [&](const Notification& n) { received.push_back(n.userInfo); });
    center.post("N");
    center.post("N", ValueMap{});
    center.post("N", ValueMap{{"paths", ValueArray{"/a", "/b"}}, {"rating", 4}});
    ASSERT_EQ(received.size(), 3u);
    EXPECT_FALSE(received[0].has_value());
    ASSERT_TRUE(received[1].has_value());
    EXPECT_TRUE(received[1]->empty());
    EXPECT_EQ(received[2]->at("rating"), Value(4));
    EXPECT_EQ(received[2]->at("paths"), Value(ValueArray{"/a", "/b"}));
}

TEST(NotificationCenterTest, RemovalAndAdditionDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    Subscription first, second, late;
    first = center.addObserver("N", [&](const Notification&) {
        calls.push_back("first");
        first.cancel();   // itself
        second.cancel();  // a later observer of the same post
        late = center.addObserver("N", [&](const Notification&) { calls.push_back("late"); });
    });
    second = center.addObserver("N", [&](const Notification&) { calls.push_back("second"); });
    auto third = center.addObserver("N", [&](const Notification&) { calls.push_back("third"); });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));
}

TEST(NotificationCenterTest, QueuedObserversRunOnTheirQueueInOrder) {
    NotificationCenter center;
    DispatchQueue queue("test.notifications");
    std::mutex mutex;
    std::vector<std::string> calls;
    bool onQueue = true;
    auto token = center.addObserver(
        "",
        [&](const Notification& n) {
            std::lock_guard lock(mutex);
            onQueue = onQueue && queue.isCurrent();
            calls.push_back(n.name);
        },
        queue);
    for (const char* name : {"one", "two", "three"}) center.post(name);
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(NotificationCenterTest, MainQueueObserversRunWhenTheMainLoopDrains) {
    platform::testing::TestTimeScope time;
    NotificationCenter center;
    std::vector<std::optional<ValueMap>> received;
    bool onMain = true;
    auto token = center.addObserver(
        "Done",
        [&](const Notification& n) {
            onMain = onMain && DispatchQueue::isMainThread();
            received.push_back(n.userInfo);
        },
        DispatchQueue::main());
    std::thread([&] { center.post("Done", ValueMap{{"count", 3}}); }).join();
    EXPECT_TRUE(received.empty()) << "delivered only by the main loop";
    time.runUntilIdle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (ValueMap{{"count", 3}}));
    EXPECT_TRUE(onMain);
}

TEST(NotificationCenterTest, QueuedDeliveryIsDroppedWhenCancelledBeforeItRuns) {
    NotificationCenter center;
    DispatchQueue queue("test.notifications.cancel");
    std::promise<void> release;
    queue.async([gate = release.get_future().share()] { gate.wait(); });

    int calls = 0;
    auto token = center.addObserver(
        "N", [&](const Notification&) { ++calls; }, queue);
    center.post("N");
    token.cancel();
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, HasObserversCountsLiveObserversOfThatNameOnly) {
    NotificationCenter center;
    EXPECT_FALSE(center.hasObservers("RatingChanged"));
    auto all = center.addObserver("", [](const Notification&) {});
    EXPECT_FALSE(center.hasObservers("RatingChanged"));
    EXPECT_FALSE(center.hasObservers(""));
    auto rating = center.addObserver("RatingChanged", [](const Notification&) {});
    auto queued = center.addObserver(
        "LabelChanged", [](const Notification&) {}, DispatchQueue("label"));
    EXPECT_TRUE(center.hasObservers("RatingChanged"));
    EXPECT_TRUE(center.hasObservers("LabelChanged"));
    EXPECT_FALSE(center.hasObservers("Rating"));
    rating.cancel();
    EXPECT_FALSE(center.hasObservers("RatingChanged"));
    queued = Subscription();
    EXPECT_FALSE(center.hasObservers("LabelChanged"));
}
