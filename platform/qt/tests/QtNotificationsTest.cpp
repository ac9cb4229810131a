#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/qt/QtNotifications.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace platform::qt {
namespace {

struct Ping {
    static constexpr std::string_view name = "Ping";
    int value = 0;
};

TEST(QtNotificationsTest, DeliversOnTheMainQueueOnlyWhileTheReceiverLives) {
    testing::TestTimeScope time;
    NotificationCenter center;
    std::vector<int> received;
    auto receiver = std::make_unique<QObject>();
    const Subscription token = observeOnMain<Ping>(
        receiver.get(), [&](const Ping& ping) { received.push_back(ping.value); }, center);
    center.post(Ping{1});
    EXPECT_TRUE(received.empty());
    time.runUntilIdle();
    EXPECT_EQ(received, std::vector<int>{1});

    center.post(Ping{2});
    receiver.reset();
    time.runUntilIdle();
    EXPECT_EQ(received, std::vector<int>{1});
}

}  // namespace
}  // namespace platform::qt
