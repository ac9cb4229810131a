#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>
#include <vector>

#include "platform/qt/QtMainExecutor.hpp"

namespace platform::qt {
namespace {

TEST(QtMainExecutorTest, RunsBlocksFromWorkersOnTheQtThread) {
    int argc = 1;
    char name[] = "QtMainExecutorTest";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto previous = DispatchQueue::mainExecutor();
    const auto executor = QtMainExecutor::install();
    const auto qtThread = std::this_thread::get_id();

    constexpr int count = 100;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    int syncValue = 0;
    std::thread worker([&] {
        DispatchQueue::main().sync([&] {
            syncValue = 1;
            threads.push_back(std::this_thread::get_id());
        });
        for (int i = 0; i < count; ++i) {
            DispatchQueue::main().async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == count - 1) QCoreApplication::quit();
            });
        }
    });
    // Only a safety net so a broken executor fails instead of hanging.
    bool gaveUp = false;
    QTimer::singleShot(60'000, &app, [&] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    worker.join();

    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(syncValue, 1);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) EXPECT_EQ(id, qtThread);
    DispatchQueue::setMainExecutor(previous);
}

}  // namespace
}  // namespace platform::qt
