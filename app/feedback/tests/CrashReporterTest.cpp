/*
 * Tests both halves of crash reporting: handlers that write a record as the process dies, and the
 * next launch turning that record into one outbox report. The death tests crash a child process,
 * and the parent judges it by the signal that killed it and the files it left, since no memory of
 * the child comes back. The sending tests put a PNWEFeedbackQueue on a scratch folder into the
 * shared slot before calling sendPendingCrashReport, then run the test main loop until idle before
 * looking at the disk. The last test joins the halves, feeding a real child's record to the
 * sender.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/feedback/CrashReporter.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/NetworkMonitor.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/FreshChildDeathTest.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PNWEFeedbackQueue;

// The title is the first line with text in it, cut to 180 characters, or "crash" when there is
// none. The stack is the whole text, leading line breaks included, cut to 60000.
TEST(CrashReportTest, TitleMessageAndStackAreCutToTheirLimits) {
    struct Case {
        std::string text;
        std::string message;
        std::size_t stackLength;
    };
    const std::string longLine(200, 'x');
    const std::string longText = "NATIVE SIGNAL 6\n" + std::string(70000, 'y');
    // The first stack counts 2 line breaks, 16 + 1 for the signal line and 17 + 1 for the heading:
    // 37. The last has 16 + 70000 characters and loses the 10016 beyond the limit.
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
    // The sender reaches its outbox through the shared slot, so the scratch queue has to be in
    // place before a test calls it.
    void SetUp() override {
        const auto root = platform::testing::makeScratchFolder("crash");
        crashFile = root / "pending_crash.txt";
        outbox = root / "outbox";
        platform::SharedInstance<PNWEFeedbackQueue>::replace(
            std::make_shared<PNWEFeedbackQueue>(outbox));
    }
    void TearDown() override { platform::SharedInstance<PNWEFeedbackQueue>::replace(nullptr); }

    // A folder that cannot be listed counts as empty, so a zero also covers an outbox that was
    // never created.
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
    // The second sequence can never occur in UTF-8: neither 0xFF nor 0xFE is a valid byte there.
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
    // The target holds a record that would be sent from a plain file, so an empty outbox points to
    // the link as the reason.
    const fs::path elsewhere = crashFile.parent_path() / "elsewhere.txt";
    ASSERT_TRUE(
        platform::FileSystem::writeAtomically(elsewhere, std::string_view("NATIVE SIGNAL 6\n")));
    fs::create_symlink(elsewhere, crashFile);
    quillmarsh::sendPendingCrashReport(crashFile);
    time.runUntilIdle();
    EXPECT_EQ(outboxCount(), 0u);
    // Removes the link itself and not its target, so the write below puts a regular file at the
    // same path as the counter-check.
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

// The record a crashing child left, read by the parent.
std::string crashInChild(const std::filesystem::path& crashFile, const std::function<void()>& crash,
                         int signalNumber) {
    // The statement runs in the child, so the replaced queue and the installed handlers do not
    // touch the test process. Handlers go in before the crash, which runs on a labelled queue so
    // that the record can be checked for that label.
    EXPECT_EXIT(
        {
            platform::SharedInstance<PNWEFeedbackQueue>::replace(
                std::make_shared<PNWEFeedbackQueue>(crashFile.parent_path() / "outbox"));
            quillmarsh::installCrashHandlers(crashFile);
            platform::DispatchQueue("mossgardener.test.crashing").sync(crash);
        },
        ::testing::KilledBySignal(signalNumber), "");
    // A missing record, or one that is not UTF-8, comes back as an empty string and fails the
    // callers' checks.
    auto text = platform::FileSystem::readUTF8(crashFile);
    return text ? *text : std::string();
}

// Frames as backtrace_symbols(_fd) write them: "image(symbol+0x…)[0x…]".
std::size_t frameLines(const std::string& text) {
    // Counts address brackets, not line breaks, so headings and the unbracketed load address add
    // nothing.
    std::size_t lines = 0;
    for (std::size_t at = text.find("[0x"); at != std::string::npos;
         at = text.find("[0x", at + 1))
        ++lines;
    return lines;
}

TEST(CrashHandlerDeathTest, EveryFatalSignalLeavesItsRecordWithFramesAndQueue) {
    // The texts are Linux's signal numbers, spelled out because the record holds the number and
    // not the name; SIGBUS is 7 there but differs on some other systems.
    const std::pair<int, const char*> signals[] = {{SIGSEGV, "11"}, {SIGBUS, "7"}, {SIGILL, "4"},
                                                   {SIGABRT, "6"},  {SIGFPE, "8"}, {SIGTRAP, "5"}};
    for (const auto& [number, text] : signals) {
        const auto crashFile = platform::testing::makeScratchFolder("signal") / "pending_crash.txt";
        // An unreadable old record stays in place; the new record replaces all of it.
        ASSERT_TRUE(platform::FileSystem::writeAtomically(crashFile, std::string(5000, '\xff')));
        const auto record = crashInChild(crashFile, [n = number] { std::raise(n); }, number);
        EXPECT_TRUE(record.starts_with(std::string("NATIVE SIGNAL ") + text + "\nimage: "))
            << record;
        EXPECT_NE(record.find("\nload address: 0x"), std::string::npos);
        const auto frames = record.find("\nsignal backtrace:\n");
        ASSERT_NE(frames, std::string::npos) << record;
        EXPECT_GE(frameLines(record.substr(frames)), 3u) << record;
        EXPECT_LE(frameLines(record), 64u);
        // The queue line comes last, so finding it at the end shows that the handler got through
        // the whole record.
        EXPECT_TRUE(record.ends_with("\nqueue: mossgardener.test.crashing\n")) << record;
        EXPECT_EQ(record.find('\xff'), std::string::npos);
        EXPECT_EQ(std::filesystem::status(crashFile).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// What the process wrote to standard error just before it crashed is still in
// the log's pipe: the handler moves it into the log before the process ends.
TEST(CrashHandlerDeathTest, TheLastLineOnStandardErrorReachesTheLog) {
    for (const int number : {SIGABRT, SIGSEGV}) {
        // A new folder for each signal keeps the first round's log out of the second's search.
        const auto folder = platform::testing::makeScratchFolder("last-words");
        const std::string words = fmt::format("last words before signal {}", number);
        // The line goes straight to the descriptor with write, so no stdio buffer holds it back,
        // and the signal follows at once: the handler is what must empty the pipe. The signal ends
        // the child without running destructors, so the logger gets no orderly shutdown to flush
        // in.
        EXPECT_EXIT(
            {
                quillmarsh::FileLogger::Options options;
                options.candidates = {folder};
                options.storePathInDefaults = false;
                options.reportToSystemLog = false;
                static quillmarsh::FileLogger log(options);
                platform::SharedInstance<PNWEFeedbackQueue>::replace(
                    std::make_shared<PNWEFeedbackQueue>(folder / "outbox"));
                quillmarsh::installCrashHandlers(folder / "pending_crash.txt");
                const std::string line = words + "\n";
                (void)!::write(STDERR_FILENO, line.data(), line.size());
                std::raise(number);
            },
            ::testing::KilledBySignal(number), "");
        const auto text = platform::FileSystem::readUTF8(folder / "quillmarsh.log").value_or("");
        EXPECT_NE(text.find(words + "\n"), std::string::npos) << text;
    }
}

[[gnu::noinline]] void throwGone() { throw std::runtime_error("the index is gone"); }
// An exception that leaves a noexcept function reaches std::terminate.
void failsInsideNoexcept() noexcept { throwGone(); }

// Volatile, so the compiler cannot work out where the recursion ends. With at least 1 KiB a frame,
// 2^30 levels would need 1 TiB.
volatile int overflowLimit = 1 << 30;  // far beyond any stack

// Each frame must really cost stack: the volatile buffer cannot be dropped, and reading it after
// the inner call keeps that call from becoming a loop. An 8 MiB stack is gone within 8192 levels.
[[gnu::noinline]] int overflow(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth >= overflowLimit) return pad[0];
    return overflow(depth + 1) + pad[0];
}

TEST(CrashHandlerDeathTest, AStackOverflowIsRecordedOnTheHandlersOwnStack) {
    const auto crashFile = platform::testing::makeScratchFolder("overflow") / "pending_crash.txt";
    // The exhausted stack has no room left for a handler's frame, so without a separate signal
    // stack the process would die with no record.
    const auto record = crashInChild(crashFile, [] { (void)overflow(0); }, SIGSEGV);
    EXPECT_TRUE(record.starts_with("NATIVE SIGNAL 11\n")) << record.substr(0, 200);
    EXPECT_TRUE(record.ends_with("queue: mossgardener.test.crashing\n"));
}

// A worker thread's overflow is recorded on that thread's own signal stack:
// a serial queue's, a global queue's, and a pool thread that was already
// running when the handlers were installed.
TEST(CrashHandlerDeathTest, AStackOverflowOnAWorkerThreadIsRecordedWithItsQueue) {
    // A forked child would have none of the pool's threads: the child runs
    // afresh and writes below the parent's folder, which it is told.
    const platform::testing::FreshChildDeathTest fresh("QM_TEST_WORKER_CRASH_FOLDER",
                                                       "worker-overflow");
    // The parent and the rerun child build the same paths from this folder, which is how the
    // parent finds the record.
    const auto& base = fresh.folder();

    struct Case {
        const char* name;
        bool threadStartedBeforeInstalling;
        bool onGlobalQueue;
        std::string label;
    };
    const Case cases[] = {
        {"serial-queue", false, false, "mossgardener.test.worker"},
        {"global-queue", false, true, "global.utility"},
        {"pool-thread-from-before", true, false, "mossgardener.test.worker"},
    };
    for (const auto& c : cases) {
        const auto crashFile = base / c.name / "pending_crash.txt";
        EXPECT_EXIT(
            {
                // The child's own scratch folders would outlive it.
                std::filesystem::remove_all(platform::testing::scratchRoot());
                std::filesystem::create_directories(crashFile.parent_path());
                platform::SharedInstance<PNWEFeedbackQueue>::replace(
                    std::make_shared<PNWEFeedbackQueue>(crashFile.parent_path() / "outbox"));
                const platform::DispatchQueue worker("mossgardener.test.worker");
                if (c.threadStartedBeforeInstalling) {
                    // Waiting for this job ensures that a pool thread is up before the handlers go
                    // in. It also keeps the semaphore, which the job holds by reference, alive
                    // until it has been signalled.
                    platform::Semaphore ran(0);
                    worker.async([&] { ran.signal(); });
                    ran.wait();
                }
                quillmarsh::installCrashHandlers(crashFile);
                const auto target = c.onGlobalQueue
                                        ? platform::DispatchQueue::global(platform::QoS::utility)
                                        : worker;
                target.async([] { (void)overflow(0); });
                platform::Semaphore(0).wait();  // the worker ends the process
            },
            ::testing::KilledBySignal(SIGSEGV), "")
            << c.name;
        const auto record = platform::FileSystem::readUTF8(crashFile).value_or("");
        EXPECT_TRUE(record.starts_with("NATIVE SIGNAL 11\n"))
            << c.name << ": " << record.substr(0, 200);
        EXPECT_TRUE(record.ends_with("queue: " + c.label + "\n")) << c.name;
    }
}

// The exception's record is written first; the abort that follows truncates
// the file for its signal record, which is what the next launch sends.
TEST(CrashHandlerDeathTest, AnUncaughtExceptionsAbortLeavesTheSignalRecordSentNextLaunch) {
    const auto crashFile = platform::testing::makeScratchFolder("exception") / "pending_crash.txt";
    const auto record = crashInChild(
        crashFile, [] { failsInsideNoexcept(); }, SIGABRT);
    EXPECT_TRUE(record.starts_with("NATIVE SIGNAL 6\nimage: ")) << record;
    // The starting line alone would not rule out a leftover of the exception's record further
    // down.
    EXPECT_EQ(record.find("NATIVE EXCEPTION"), std::string::npos) << record;
    EXPECT_GE(frameLines(record), 3u);
    EXPECT_TRUE(record.ends_with("queue: mossgardener.test.crashing\n"));

    // The next launch sends it.
    platform::testing::TestTimeScope time;
    // A different folder from the child's "outbox", so the count below covers what this launch
    // stored.
    const auto outbox = crashFile.parent_path() / "next-outbox";
    platform::SharedInstance<PNWEFeedbackQueue>::replace(
        std::make_shared<PNWEFeedbackQueue>(outbox, std::make_shared<platform::ManualNetworkMonitor>(false)));
    quillmarsh::sendPendingCrashReport(crashFile);
    time.runUntilIdle();
    EXPECT_FALSE(platform::FileSystem::exists(crashFile));
    const auto entries = platform::FileSystem::listDirectory(outbox);
    ASSERT_TRUE(entries && entries->size() == 1u);
    const auto payload = (*platform::FileSystem::readJSON(entries->front().path))["payload"];
    EXPECT_EQ(payload["message"], "CRASH: NATIVE SIGNAL 6");
    EXPECT_EQ(payload["stack"], record);
    EXPECT_EQ(payload["type"], "error");
    // A plain TEST has no TearDown, so the queue is taken out of the shared slot here.
    platform::SharedInstance<PNWEFeedbackQueue>::replace(nullptr);
}

}  // namespace
