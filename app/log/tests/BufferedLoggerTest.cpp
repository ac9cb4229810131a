/*
 * Checks that messages given to append() reach the log after a second of main-loop time or on
 * flushSynchronously(), whole and in each thread's order. The fixture supplies a FileLogger in a
 * scratch folder, with its effects outside that folder switched off, and a clock the tests move by
 * hand. Standard output and the file are checked separately, because a flush prints each message
 * twice but writes it to the file once.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test's BufferedLogger borrows `file` by raw pointer; as a local of the test body it is gone
// before the fixture's members are destroyed.
struct BufferedLoggerTest : ::testing::Test {
    BufferedLoggerTest() {
        // The log writes dates in the local zone, so the zone is pinned to make the expected text
        // the same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        FileLogger::Options options;
        options.candidates = {platform::testing::makeScratchFolder("log")};
        options.redirectStandardError = false;
        options.storePathInDefaults = false;
        options.reportToSystemLog = false;
        file = std::make_unique<FileLogger>(options);
        // This is 2023-11-14 22:13:20 UTC, the start from which the first test's expected flush
        // time is counted.
        time.clock().setNow(platform::Date::fromUnixTime(1'700'000'000.0));
    }
    platform::testing::TestTimeScope time;
    std::unique_ptr<FileLogger> file;
};

TEST_F(BufferedLoggerTest, FlushesOnceASecondWithTheFlushTimeAndItsOwnPosition) {
    BufferedLogger logger(file.get());
    ::testing::internal::CaptureStdout();
    logger.append("🔎 SearchIndex: uno");
    logger.append("🔎 SearchIndex: due");
    time.runUntilIdle();
    // Running the loop without moving the clock must not flush, nor must the half second that
    // follows.
    EXPECT_EQ(readText(file->logFileURL()).find("uno"), std::string::npos);

    time.clock().advance(0.5);
    time.runUntilIdle();
    EXPECT_EQ(readText(file->logFileURL()).find("uno"), std::string::npos);

    // The two halves make one full second, so the flush is stamped 22:13:21.000, not the
    // 22:13:20.000 at which the messages were appended.
    time.advanceAndRun(0.5);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string text = readText(file->logFileURL());
    EXPECT_NE(text.find("[2023-11-14 22:13:21.000] [BufferedLogger.cpp:"), std::string::npos)
        << text;
    EXPECT_LT(text.find("] 🔎 SearchIndex: uno\n"), text.find("] 🔎 SearchIndex: due\n"));
    // The position in each line is that of the flush in BufferedLogger.cpp; the caller of append()
    // is not recorded.
    EXPECT_EQ(text.find("BufferedLoggerTest.cpp"), std::string::npos);
    // Standard output gets the batch as one text, then each line as the log
    // writes it: every message twice.
    EXPECT_EQ(out,
              "🔎 SearchIndex: uno\n🔎 SearchIndex: due\n🔎 SearchIndex: uno\n🔎 SearchIndex: due\n");
}

TEST_F(BufferedLoggerTest, EmptyFlushWritesAndPrintsNothing) {
    BufferedLogger logger(file.get());
    // Taken once the logger exists, so the comparison covers the idle seconds and the explicit
    // flush; the banner is already in it.
    const auto before = readText(file->logFileURL());
    ::testing::internal::CaptureStdout();
    time.advanceAndRun(3.0);
    logger.flushSynchronously();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readText(file->logFileURL()), before);
}

TEST_F(BufferedLoggerTest, LinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    BufferedLogger logger(file.get());
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i) logger.append(fmt::format("t{} n{:03}", t, i));
        });
    }
    // The writers are joined before the flush, so every append has returned and the counts below
    // can be exact.
    for (auto& th : threads) th.join();
    logger.flushSynchronously();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The logger cannot report its own failed writes: a line short or cut here
    // is most often a full disk, so say how much room there was.
    std::error_code ec;
    const auto room = std::filesystem::space(file->logFileURL().parent_path(), ec).available;
    SCOPED_TRACE(fmt::format("{} bytes free beside the log", room));
    // 8 threads times 200 messages, each printed twice, give 3200 line ends.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * 1600);

    std::stringstream lines(readText(file->logFileURL()));
    std::vector<int> next(8, 0);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // The message follows the "] " that closes the position, so pos + 2 is its "t" and pos + 3
        // the thread's digit, which works while thread numbers have one digit. Banner lines have
        // no such mark and are skipped.
        auto pos = line.find("] t");
        if (pos == std::string::npos) continue;
        int t = line[pos + 3] - '0';
        // next[t] is the number due from thread t: a lost, repeated, cut or reordered line fails
        // here, while lines of different threads may interleave freely.
        EXPECT_EQ(line.substr(pos + 2), fmt::format("t{} n{:03}", t, next[t]));
        ++next[t];
        ++count;
    }
    EXPECT_EQ(count, 1600);
}

}  // namespace
}  // namespace quillmarsh
