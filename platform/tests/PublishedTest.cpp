/*
 * Checks how Published hands values to its subscribers under the different SubscribeOptions.
 * Without deliverOnMain a callback has run by the time set returns; with it, deliveries wait until
 * the test drains the main loop. The tests therefore set values, often on another thread, join
 * that thread, and drain before they look at what arrived. The later tests cover the end of a
 * subscription and setters running at the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Published.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform {
namespace {

class PublishedTest : public ::testing::Test {
protected:
    // As a fixture member it is built before the test body and destroyed after it, so the main
    // loop outlives the local subscriptions.
    testing::TestTimeScope time;
};

TEST_F(PublishedTest, OptionsShapeWhatIsDelivered) {
    struct Case {
        const char* name;
        SubscribeOptions options;
        std::vector<int> sets;
        std::vector<int> expected;
    };
    // By default subscribing delivers the current 1 at once and repeats pass. With onlyWhenChanged
    // the first set of 1 is dropped because 1 was just delivered, but the last 2 passes: it is
    // compared with the 3 before it, not with all earlier values.
    const Case cases[] = {
        {"default", {}, {2, 2, 3}, {1, 2, 2, 3}},
        {"skipCurrent", {.skipCurrent = true}, {2, 2, 3}, {2, 2, 3}},
        {"onlyWhenChanged", {.onlyWhenChanged = true}, {1, 2, 2, 3, 2}, {1, 2, 3, 2}},
        // Nothing delivered yet, so the first value passes even if unchanged.
        {"skipCurrent+onlyWhenChanged",
         {.skipCurrent = true, .onlyWhenChanged = true},
         {1, 1, 2},
         {1, 2}},
    };
    for (const auto& c : cases) {
        Published<int> value(1);
        std::vector<int> got;
        // Declared after `got`, so the subscription ends before the vector its callback writes to
        // is destroyed.
        auto subscription = value.subscribe([&](const int& v) { got.push_back(v); }, c.options);
        for (int v : c.sets) value.set(v);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(value.get(), c.sets.back()) << c.name;
    }
}

TEST_F(PublishedTest, DeliverOnMainHopsToTheMainQueueInSetOrder) {
    Published<int> value(0);
    std::vector<int> got;
    bool alwaysOnMain = true;
    auto subscription = value.subscribe(
        [&](const int& v) {
            got.push_back(v);
            alwaysOnMain = alwaysOnMain && DispatchQueue::isMainThread();
        },
        {.deliverOnMain = true, .onlyWhenChanged = true});
    // Setting from another thread is what makes the main-thread check below meaningful.
    std::thread setter([&] {
        for (int v : {1, 1, 2, 3, 3}) value.set(v);
    });
    setter.join();
    // Even the current 0 from subscribing is still queued, which is why it appears first after the
    // drain.
    EXPECT_TRUE(got.empty());
    time.mainLoop().drain();
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(alwaysOnMain);
}

// A large value set many times before the main queue runs waits there once:
// only the latest is delivered, still after the earlier ones of its turn.
TEST_F(PublishedTest, LatestOnlyKeepsOneValueWaitingForTheMainQueue) {
    Published<std::vector<int>> value(std::vector<int>{0});
    std::vector<std::vector<int>> got;
    auto subscription =
        value.subscribe([&](const std::vector<int>& v) { got.push_back(v); },
                        {.skipCurrent = true, .deliverOnMain = true, .latestOnly = true});
    // A second subscriber without latestOnly on the same value shows that the merging belongs to
    // the subscription, not to the value.
    std::vector<std::vector<int>> every;
    auto all = value.subscribe([&](const std::vector<int>& v) { every.push_back(v); },
                               {.skipCurrent = true, .deliverOnMain = true});
    std::thread setter([&] {
        for (int v : {1, 2, 3}) value.set(std::vector<int>(1000, v));
    });
    setter.join();
    EXPECT_TRUE(got.empty());
    time.mainLoop().drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().front(), 3);
    EXPECT_EQ(every.size(), 3u);  // the others still see every value
    // Once the waiting value has been delivered, a new set must queue again, or the subscriber
    // would go silent after its first turn.
    value.set({4});
    time.mainLoop().drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.back(), std::vector<int>{4});
}

TEST_F(PublishedTest, CancellingStopsDeliveries) {
    Published<int> value(0);

    // From inside its own callback.
    std::vector<int> selfCancelled;
    // Declared before subscribing so that the callback can capture it. With skipCurrent no
    // callback runs before the assignment is done.
    Subscription self;
    self = value.subscribe(
        [&](const int& v) {
            selfCancelled.push_back(v);
            if (v == 2) self.cancel();
        },
        {.skipCurrent = true});

    // By dropping the token.
    std::vector<int> dropped;
    // Held by pointer so that reset() can destroy the token at a chosen moment between two sets.
    auto token = std::make_unique<Subscription>(
        value.subscribe([&](const int& v) { dropped.push_back(v); }, {.skipCurrent = true}));

    // While a delivery to main is still queued.
    std::vector<int> onMain;
    auto mainToken = value.subscribe([&](const int& v) { onMain.push_back(v); },
                                     {.skipCurrent = true, .deliverOnMain = true});

    // The 1 reaches the first two subscribers and is queued for main. The 2 reaches only the
    // first, which then cancels itself, and is queued too. Cancelling mainToken must discard both
    // queued values, and the 3 reaches nobody.
    value.set(1);
    token.reset();
    value.set(2);
    mainToken.cancel();
    value.set(3);
    time.mainLoop().drain();

    EXPECT_EQ(selfCancelled, (std::vector<int>{1, 2}));
    EXPECT_FALSE(self.isActive());
    EXPECT_EQ(dropped, (std::vector<int>{1}));
    EXPECT_TRUE(onMain.empty());
}

TEST_F(PublishedTest, SubscriptionMayOutliveThePublished) {
    Subscription subscription;
    int calls = 0;
    {
        Published<int> value(7);
        subscription = value.subscribe([&](const int&) { ++calls; });
    }
    // The value is already destroyed, so cancelling must not reach back into it. The one call
    // counted is the delivery of 7 on subscribing.
    subscription.cancel();
    EXPECT_EQ(calls, 1);
}

TEST_F(PublishedTest, ConcurrentSettersDeliverEveryValue) {
    Published<int> value(0);
    // Atomic because callbacks can run on several setter threads at once.
    std::atomic<int> deliveries{0};
    auto subscription = value.subscribe([&](const int&) { ++deliveries; }, {.skipCurrent = true});
    constexpr int threads = 4;
    constexpr int setsPerThread = 1000;
    std::vector<std::thread> setters;
    for (int t = 0; t < threads; ++t) {
        setters.emplace_back([&, t] {
            for (int i = 0; i < setsPerThread; ++i) value.set(t * setsPerThread + i);
        });
    }
    // Subscribers coming and going meanwhile.
    for (int i = 0; i < 200; ++i) {
        // The token dies at the end of each pass, so the list of subscribers changes while the
        // setters deliver.
        auto passing = value.subscribe([](const int&) {});
    }
    for (auto& setter : setters) setter.join();
    // No drain comes before this check: 4 threads with 1000 sets make 4000 deliveries, all
    // finished once the setters are joined.
    EXPECT_EQ(deliveries, threads * setsPerThread);
}

}  // namespace
}  // namespace platform
