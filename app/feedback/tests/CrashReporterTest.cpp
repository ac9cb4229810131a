#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "app/feedback/CrashReporter.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/log/BundleInfo.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PNWEFeedbackQueue;

TEST(CrashReportTest, TitleMessageAndStackAreCutToTheirLimits) {
    struct Case {
        std::string text;
        std::string message;
        std::size_t stackLength;
    };
    const std::string longLine(200, 'x');
    const std::string longText = "NATIVE SIGNAL 6\n" + std::string(70000, 'y');
    const std::vector<Case> cases{
        {"\n\nNATIVE SIGNAL 11\nsignal backtrace:\n", "CRASH: NATIVE SIGNAL 11", 37},
        {"\n\n", "CRASH: crash", 2},
        {longLine, "CRASH: " + std::string(180, 'x'), 200},
        {longText, "CRASH: NATIVE SIGNAL 6", 60000},
    };
    for (const auto& c : cases) {
        const auto report = quillmarsh::makeCrashReport(c.text, "tail", nlohmann::json::object(), 1234);
        EXPECT_EQ(report["message"], c.message);
        EXPECT_EQ(report["stack"].get<std::string>().size(), c.stackLength);
        EXPECT_EQ(report["type"], "error");
        EXPECT_EQ(report["ts"], 1234);
        EXPECT_EQ(report["build_type"], std::string(quillmarsh::buildChannel()));
        EXPECT_EQ(report["context"]["source"], "crash");
        EXPECT_EQ(report["context"]["log_tail"], "tail");
    }
}

class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto root = platform::testing::makeScratchFolder("crash");
        crashFile = root / "pending_crash.txt";
        outbox = root / "outbox";
        platform::SharedInstance<PNWEFeedbackQueue>::replace(
            std::make_shared<PNWEFeedbackQueue>(outbox));
    }
    void TearDown() override { platform::SharedInstance<PNWEFeedbackQueue>::replace(nullptr); }

    std::size_t outboxCount() const {
        auto entries = platform::FileSystem::listDirectory(outbox);
        return entries ? entries->size() : 0;
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path crashFile;
    std::filesystem::path outbox;
};

TEST_F(CrashReporterTest, ALeftCrashBecomesOneOutboxReportAndIsRemoved) {
    ASSERT_TRUE(platform::FileSystem::writeAtomically(
        crashFile, std::string_view("NATIVE SIGNAL 11\nqueue: \n")));
    quillmarsh::sendPendingCrashReport(crashFile);
    time.runUntilIdle();
    EXPECT_FALSE(platform::FileSystem::exists(crashFile));
    ASSERT_EQ(outboxCount(), 1u);
    const auto entry = platform::FileSystem::listDirectory(outbox)->front().path;
    const auto record = *platform::FileSystem::readJSON(entry);
    EXPECT_EQ(record["payload"]["message"], "CRASH: NATIVE SIGNAL 11");
}

TEST_F(CrashReporterTest, EmptyOrInvalidCrashFilesStayAndSendNothing) {
    for (std::string_view bytes : {std::string_view(""), std::string_view("\xff\xfe")}) {
        ASSERT_TRUE(platform::FileSystem::writeAtomically(crashFile, bytes));
        quillmarsh::sendPendingCrashReport(crashFile);
        time.runUntilIdle();
        EXPECT_TRUE(platform::FileSystem::exists(crashFile));
        EXPECT_EQ(outboxCount(), 0u);
    }
}

// The report holds the previous log: the outbox and its files are private,
// and a crash file that is a link is not read.
TEST_F(CrashReporterTest, ReportsArePrivateAndALinkedCrashFileIsNotRead) {
    namespace fs = std::filesystem;
    const fs::path elsewhere = crashFile.parent_path() / "elsewhere.txt";
    ASSERT_TRUE(
        platform::FileSystem::writeAtomically(elsewhere, std::string_view("NATIVE SIGNAL 6\n")));
    fs::create_symlink(elsewhere, crashFile);
    quillmarsh::sendPendingCrashReport(crashFile);
    time.runUntilIdle();
    EXPECT_EQ(outboxCount(), 0u);
    fs::remove(crashFile);

    ASSERT_TRUE(
        platform::FileSystem::writeAtomically(crashFile, std::string_view("NATIVE SIGNAL 6\n")));
    quillmarsh::sendPendingCrashReport(crashFile);
    time.runUntilIdle();
    ASSERT_EQ(outboxCount(), 1u);
    EXPECT_EQ(fs::status(outbox).permissions() & fs::perms::all, fs::perms::owner_all);
    const auto entry = platform::FileSystem::listDirectory(outbox)->front().path;
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(CrashHandlerDeathTest, AFatalSignalLeavesItsRecordAndEndsTheProcessByThatSignal) {
    const auto crashFile = platform::testing::makeScratchFolder("signal") / "pending_crash.txt";
    // An unreadable old record stays in place; the new record replaces all of it.
    ASSERT_TRUE(platform::FileSystem::writeAtomically(crashFile, std::string(5000, '\xff')));
    EXPECT_EXIT(
        {
            platform::SharedInstance<PNWEFeedbackQueue>::replace(
                std::make_shared<PNWEFeedbackQueue>(crashFile.parent_path() / "outbox"));
            quillmarsh::installCrashHandlers(crashFile);
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const auto text = *platform::FileSystem::readUTF8(crashFile);
    EXPECT_TRUE(text.starts_with("NATIVE SIGNAL 11\nimage: ")) << text;
    EXPECT_NE(text.find("\nload address: 0x"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nsignal backtrace:\nqueue: \n")) << text;
    EXPECT_EQ(text.find('\xff'), std::string::npos);
}

}  // namespace
