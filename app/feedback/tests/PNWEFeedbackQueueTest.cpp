#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PNWEFeedbackDelivery;
using quillmarsh::PNWEFeedbackQueue;

class PNWEFeedbackQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("outbox") / "feedback-outbox";
        queue = std::make_shared<PNWEFeedbackQueue>(folder);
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

    platform::testing::TestTimeScope time;
    std::filesystem::path folder;
    std::shared_ptr<PNWEFeedbackQueue> queue;
    platform::Subscription observer;
    std::vector<quillmarsh::PNWEFeedbackQueueDidUpdate> notes;
};

TEST_F(PNWEFeedbackQueueTest, OfflineSubmissionIsStoredAndReportedQueuedOnce) {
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
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{15}-42-[0-9A-F]{8}\.json)"))) << name;
    EXPECT_EQ(std::stoll(name.substr(0, 15)), static_cast<long long>(now * 1000));
    const auto record = *platform::FileSystem::readJSON(files()[0]);
    EXPECT_EQ(record["id"], 42.0);
    EXPECT_EQ(record["attempts"], 0);
    EXPECT_EQ(record["payload"]["message"], "hi");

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
    std::vector<std::string> reasons;
    queue->submit(nlohmann::json::array(), 7,
                  [&](const PNWEFeedbackDelivery& d) { reasons.push_back(d.reason); });
    time.runUntilIdle();
    EXPECT_EQ(reasons, std::vector<std::string>{std::string(PNWEFeedbackQueue::notSavedReason)});
    EXPECT_EQ(notes.size(), 2u);  // not saved, then offline: every outcome is posted
    EXPECT_EQ(queue->pendingCount.get(), 1);
}

TEST_F(PNWEFeedbackQueueTest, StartRunsOnce) {
    queue->start();
    EXPECT_TRUE(queue->started);
    EXPECT_FALSE(queue->isOnline);
    time.runUntilIdle();
    EXPECT_EQ(queue->pendingCount.get(), 0);
    EXPECT_TRUE(notes.empty());
}

}  // namespace
