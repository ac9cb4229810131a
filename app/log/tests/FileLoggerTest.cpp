/*
 * Exercises FileLogger on real files in scratch folders: the banner, the move of the last log to
 * its "previous" name, the fallback between candidate folders, the line format and the tail read
 * back from the previous log. Most tests build their own logger through quietOptions() and compare
 * the file's text with captured standard output. The tests of standard error turn the redirection
 * on, which changes descriptor 2 for the whole process, so they save it first and put it back
 * before the logger goes. LogRateLimit is also tested alone, with times passed in directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/log/FileLogger.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final line break adds no empty entry, so a banner of five lines gives exactly five.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Turns off everything that reaches beyond the candidate folders: descriptor 2, the stored path
// and the system log. Tests that need standard error switch that one option back on.
FileLogger::Options quietOptions(std::vector<fs::path> candidates) {
    FileLogger::Options options;
    options.candidates = std::move(candidates);
    options.redirectStandardError = false;
    options.storePathInDefaults = false;
    options.reportToSystemLog = false;
    return options;
}

// The log is readable by all (0644 under the usual umask); the data folder
// that holds it is the user's alone.
TEST(FileLogger, FirstLaunchWritesTheBannerIntoAReadableLog) {
    // The subfolder is not made here, so the logger has to create it.
    auto folder = platform::testing::makeScratchFolder("log") / "Mossgardener";
    // The mask belongs to the whole process, so it is fixed only while the logger creates its file
    // and then restored. With 022, the 0644 expected below shows that the file was created
    // readable by group and others.
    const mode_t umask = ::umask(022);
    FileLogger log(quietOptions({folder}));
    ::umask(umask);
    ASSERT_TRUE(log.hasFileHandle());
    EXPECT_EQ(log.logFileURL(), folder / "quillmarsh.log");
    EXPECT_EQ(log.previousLogFileURL(), folder / "quillmarsh-previous.log");
    EXPECT_FALSE(fs::exists(log.previousLogFileURL()));

    auto banner = lines(readText(log.logFileURL()));
    ASSERT_EQ(banner.size(), 5u);
    EXPECT_EQ(banner[0], std::string(80, '='));
    EXPECT_EQ(banner[1], "Mossgardener Application Log");
    EXPECT_TRUE(banner[2].starts_with("Started: 20")) << banner[2];
    // The start time varies from run to run, so only its beginning and its length are checked.
    EXPECT_EQ(banner[2].size(), std::string("Started: yyyy-MM-dd HH:mm:ss.SSS").size());
    EXPECT_EQ(banner[3], "Log File: " + log.logFileURL().string());
    EXPECT_EQ(banner[4], std::string(80, '='));

    struct stat st {};
    ASSERT_EQ(::stat(log.logFileURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Each inner scope destroys its logger before the next one opens the same folder, as successive
// launches would.
TEST(FileLogger, EachLaunchKeepsOnlyThePreviousLog) {
    auto folder = platform::testing::makeScratchFolder("log");
    {
        FileLogger first(quietOptions({folder}));
        first.writeLine("first launch", "A.cpp", 1);
    }
    {
        FileLogger second(quietOptions({folder}));
        second.writeLine("second launch", "A.cpp", 2);
        EXPECT_NE(readText(second.previousLogFileURL()).find("first launch"), std::string::npos);
        EXPECT_EQ(readText(second.logFileURL()).find("first launch"), std::string::npos);
    }
    FileLogger third(quietOptions({folder}));
    const auto previous = readText(third.previousLogFileURL());
    EXPECT_NE(previous.find("second launch"), std::string::npos);
    // The third opening replaced the archived first log with the second, so one older session is
    // kept, not a growing series.
    EXPECT_EQ(previous.find("first launch"), std::string::npos);
}

// Programs started at the same moment each get a log of their own: none
// truncates or shares another's, so every line stays in its writer's file.
TEST(FileLogger, LaunchesAtOnceEachKeepTheirOwnLog) {
    auto folder = platform::testing::makeScratchFolder("log");
    constexpr int launches = 12;
    for (int round = 0; round < 30; ++round) {
        // The loggers stay alive until the round's checks are done. Their open descriptors keep
        // the inode numbers from being reused, even for files whose names are gone, so 12
        // different numbers mean 12 different files.
        std::vector<std::unique_ptr<FileLogger>> logs(launches);
        std::vector<std::thread> starts;
        for (int k = 0; k < launches; ++k)
            starts.emplace_back([&, k] {
                logs[k] = std::make_unique<FileLogger>(quietOptions({folder}));
                logs[k]->writeLine("launch " + std::to_string(k), "A.cpp", 1);
            });
        for (auto& start : starts) start.join();
        std::set<ino_t> files;
        for (int k = 0; k < launches; ++k) {
            ASSERT_TRUE(logs[k]->hasFileHandle());
            const int fd = logs[k]->fileDescriptor();
            struct stat st {};
            ASSERT_EQ(::fstat(fd, &st), 0);
            files.insert(st.st_ino);
            // By now the path may name another logger's file, so the text is read through the
            // descriptor's entry in /proc. Opening that entry opens the same file anew for
            // reading, although the descriptor itself is write only.
            const auto text = readText("/proc/self/fd/" + std::to_string(fd));
            // A banner at the very start and the writer's own line after it show that no other
            // launch cut or replaced this file's contents.
            EXPECT_TRUE(text.starts_with(std::string(80, '='))) << round << " " << k;
            EXPECT_NE(text.find("launch " + std::to_string(k) + "\n"), std::string::npos)
                << round << " " << k << ": " << text;
        }
        EXPECT_EQ(files.size(), std::size_t(launches)) << round;
    }
}

TEST(FileLogger, UncreatableFolderFallsBackToTheNextCandidate) {
    auto scratch = platform::testing::makeScratchFolder("log");
    // A regular file stands where a parent folder is needed, so creating the folder below it fails
    // whatever the user's permissions.
    std::ofstream(scratch / "file") << "x";
    const fs::path blocked = scratch / "file" / "Mossgardener";

    FileLogger two(quietOptions({blocked, scratch / "second"}));
    ASSERT_TRUE(two.hasFileHandle());
    EXPECT_EQ(two.logFileURL(), scratch / "second" / "quillmarsh.log");
    ASSERT_EQ(two.openProblems().size(), 1u);
    EXPECT_TRUE(two.openProblems()[0].starts_with(blocked.string() + ": cartella non creabile — "));
    auto banner = lines(readText(two.logFileURL()));
    // The problem adds a sixth line at index 4, after the log's path and before the closing rule,
    // so the log that did open tells why the earlier candidate was passed over.
    ASSERT_EQ(banner.size(), 6u);
    EXPECT_EQ(banner[4], "⚠️  " + two.openProblems()[0]);

    // With no candidate left the logger still constructs, and writeLine() goes on printing to
    // standard output.
    FileLogger one(quietOptions({blocked}));
    EXPECT_FALSE(one.hasFileHandle());
    ::testing::internal::CaptureStdout();
    one.writeLine("nur auf stdout", "A.cpp", 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "nur auf stdout\n");
}

TEST(FileLogger, FailedArchiveAndOpenAreListedInTheBanner) {
    auto scratch = platform::testing::makeScratchFolder("log");
    auto folder = scratch / "blocked";
    // A non-empty folder where the previous log goes cannot be removed, and a
    // folder in place of the log cannot be opened for writing.
    fs::create_directories(folder / "quillmarsh-previous.log" / "inner");
    fs::create_directories(folder / "quillmarsh.log");

    // Both problems come from the first candidate: a failed archive does not end the attempt, and
    // only the failed open moves on to the second folder.
    FileLogger log(quietOptions({folder, scratch / "ok"}));
    ASSERT_EQ(log.openProblems().size(), 2u);
    EXPECT_TRUE(log.openProblems()[0].starts_with(folder.string() +
                                                  ": sessione precedente non archiviata — "));
    EXPECT_EQ(log.openProblems()[1],
              (folder / "quillmarsh.log").string() + ": open() Is a directory (errno 21)");
    // The failed archive must leave what it found in place, nested folder included.
    EXPECT_TRUE(fs::is_directory(folder / "quillmarsh-previous.log" / "inner"));
    EXPECT_TRUE(log.hasFileHandle());
}

TEST(FileLogger, LogIsNeverOpenedThroughASymbolicLink) {
    auto scratch = platform::testing::makeScratchFolder("log");
    auto folder = scratch / "folder";
    fs::create_directories(folder);
    std::ofstream(scratch / "elsewhere") << "keep me";
    // The archive step moves a planted link aside; the fresh log is a new file.
    fs::create_symlink(scratch / "elsewhere", folder / "quillmarsh.log");
    FileLogger log(quietOptions({folder}));
    log.writeLine("line", "A.cpp", 1);
    // Renaming a link moves the link and not its target, so neither the banner nor the line may
    // show up in the target's text.
    EXPECT_EQ(readText(scratch / "elsewhere"), "keep me");
    EXPECT_FALSE(fs::is_symlink(log.logFileURL()));
}

TEST(FileLogger, LineFormatCarriesDateFileNameAndLine) {
    // A quarter of a second is exact in a double, so the milliseconds come out as 250 with no
    // rounding in play.
    platform::Date date = platform::Date::fromUnixTime(1'700'000'000.25);
    setenv("TZ", "UTC", 1);
    tzset();
    // Only the last part of the source path is kept, and the message's own line break passes
    // through unescaped.
    EXPECT_EQ(FileLogger::formatLine(date, "/src/app/shell/Thing.cpp", 42, "ciao\nmondo"),
              "[2023-11-14 22:13:20.250] [Thing.cpp:42] ciao\nmondo\n");
}

TEST(FileLogger, LogLineWritesTheCallersPosition) {
    ::testing::internal::CaptureStdout();
    logLine("📦 riga di prova");
    // The call has to stay directly above this line, since the expected number is this line's less
    // one.
    const unsigned expectedLine = __LINE__ - 1;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "📦 riga di prova\n");
    const auto text = readText(FileLogger::shared().logFileURL());
    EXPECT_NE(
        text.find("] [FileLoggerTest.cpp:" + std::to_string(expectedLine) + "] 📦 riga di prova\n"),
        std::string::npos)
        << text;
}

TEST(FileLogger, StandardErrorIsAppendedToTheLog) {
    auto folder = platform::testing::makeScratchFolder("log");
    // The logger will point descriptor 2 at its pipe. This copy keeps the original, to be put back
    // before the checks and before the logger is destroyed.
    int saved = ::dup(STDERR_FILENO);
    {
        auto options = quietOptions({folder});
        options.redirectStandardError = true;
        FileLogger log(options);
        const char text[] = "from stderr\n";
        ASSERT_EQ(::write(STDERR_FILENO, text, sizeof text - 1), ssize_t(sizeof text - 1));
        // Writing a line first empties the pipe, so the text from standard error is in the file
        // ahead of "after", whether or not the reading thread has got to it.
        log.writeLine("after", "A.cpp", 9);
        ::dup2(saved, STDERR_FILENO);
        const auto content = readText(log.logFileURL());
        // The text sits between the banner's closing rule and the "[" of the next dated line:
        // standard error's lines get no date or position of their own.
        EXPECT_NE(content.find(std::string(80, '=') + "\nfrom stderr\n["), std::string::npos)
            << content;
    }
    ::close(saved);
}

// Colour escapes in a message or on standard error colour the terminal and
// never reach the file: it holds the text alone.
TEST(FileLogger, TheFileGetsNoTerminalEscapes) {
    auto folder = platform::testing::makeScratchFolder("log");
    int saved = ::dup(STDERR_FILENO);
    {
        auto options = quietOptions({folder});
        options.redirectStandardError = true;
        FileLogger log(options);
        // Holds two colour sequences and a window title ended by the bell character. The title's
        // text must go with its sequence, leaving "warning: slow disk".
        const std::string warning = "\x1b[1;33mwarning\x1b[0m: \x1b]0;title\x07slow disk\n";
        ASSERT_EQ(::write(STDERR_FILENO, warning.data(), warning.size()), ssize_t(warning.size()));
        ::testing::internal::CaptureStdout();
        // Covers a colour with several parameters, an erase-line sequence and a lone escape at the
        // very end. The file keeps the space between the last two, hence "opened " before the line
        // break.
        log.writeLine("\x1b[38;5;208mfull-screen viewer\x1b[0m opened\x1b[K \x1b", "A.cpp", 3);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\x1b[38;5;208mfull-screen viewer\x1b[0m opened\x1b[K \x1b\n");
        ::dup2(saved, STDERR_FILENO);
        const auto content = readText(log.logFileURL());
        EXPECT_EQ(content.find('\x1b'), std::string::npos) << content;
        EXPECT_NE(content.find("\nwarning: slow disk\n["), std::string::npos) << content;
        EXPECT_NE(content.find("] full-screen viewer opened \n"), std::string::npos) << content;
    }
    ::close(saved);
}

// One bad file makes a library print a warning per row: the log keeps the
// first lines of each second and says how many it left out.
TEST(FileLogger, StandardErrorFloodIsLimitedAndCounted) {
    // The clock stands still unless the test moves it, so the whole flood falls into one window
    // however slowly the test runs.
    platform::testing::TestTimeScope time;
    auto folder = platform::testing::makeScratchFolder("log");
    int saved = ::dup(STDERR_FILENO);
    {
        auto options = quietOptions({folder});
        options.redirectStandardError = true;
        FileLogger log(options);
        auto flood = [](int count) {
            for (int i = 0; i < count; ++i) {
                const std::string text = "warning " + std::to_string(i) + "\n";
                ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), ssize_t(text.size()));
            }
        };
        flood(200);
        // This line drains the flood before the clock moves. Warnings still in the pipe after the
        // advance would be admitted in the new window and upset the counts.
        log.writeLine("first", "A.cpp", 1);
        // More than the one-second window, so the next warning is admitted and brings the report:
        // 200 written less 20 let through leaves 180.
        time.clock().advance(1.5);
        flood(1);
        log.writeLine("two lines\npath " + logValue("/a\nb\x1b"), "A.cpp", 2);
        ::dup2(saved, STDERR_FILENO);
        const auto content = readText(log.logFileURL());
        std::size_t warnings = 0;
        for (const auto& line : lines(content)) warnings += line.starts_with("warning ");
        // 20 from the flood and the single one after the advance. The report about the lines left
        // out starts with a date, so it is not counted.
        EXPECT_EQ(warnings, LogRateLimit::defaultLimit + 1);
        EXPECT_NE(content.find("] 180 lines of standard error left out"), std::string::npos)
            << content;
        // The message keeps its own line break; the path's are escaped.
        EXPECT_NE(content.find("] two lines\npath /a\\nb\\x1b\n"), std::string::npos) << content;
    }
    ::close(saved);
}

TEST(LogRateLimit, LetsThroughTheLimitPerWindowAndCountsTheRest) {
    LogRateLimit limit(3, 1.0);
    struct Step {
        double at;
        bool write;
        std::size_t droppedBefore;
    };
    // With three lines a second, 0.3 and 0.9 are dropped and 1.0, exactly one window after 0.0, is
    // admitted reporting 2. At 4.0 the clock has gone back behind the window opened at 5.0, so a
    // new one starts; otherwise 5.0, 4.0 and 4.1 would use up the limit and 4.2 would be refused.
    const Step steps[] = {{0.0, true, 0},  {0.1, true, 0}, {0.2, true, 0}, {0.3, false, 0},
                          {0.9, false, 0}, {1.0, true, 2}, {1.1, true, 0}, {5.0, true, 0},
                          {4.0, true, 0},  {4.1, true, 0}, {4.2, true, 0}, {4.3, false, 0}};
    for (const Step& step : steps) {
        auto decision = limit.admit(step.at);
        EXPECT_EQ(decision.write, step.write) << step.at;
        EXPECT_EQ(decision.droppedBefore, step.droppedBefore) << step.at;
    }
}

TEST(FileLogger, RecentLogTextReadsOnlyTheTail) {
    auto folder = platform::testing::makeScratchFolder("log");
    {
        std::ofstream out(folder / "quillmarsh-previous.log", std::ios::binary);
        for (int i = 0; i < 20000; ++i) out << "é";  // two bytes each
        out << "END";
    }
    FileLogger log(quietOptions({folder}));
    // A count of zero or less gives no value at all, not an empty text.
    EXPECT_EQ(log.recentLogText(0), std::nullopt);
    EXPECT_EQ(log.recentLogText(-1), std::nullopt);

    // The file was archived by the opening itself: it now holds the banner only.
    {
        std::ofstream out(log.previousLogFileURL(), std::ios::binary | std::ios::trunc);
        // Makes 40,003 bytes, far more than the tail asked for below, so the reading has to start
        // in the middle of the file.
        for (int i = 0; i < 20000; ++i) out << "é";
        out << "END";
    }
    auto tail = log.recentLogText(4000);
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->ends_with("éEND"));
    // The limit counts characters, not bytes: three of one byte and 3997 of two, 7997 bytes in
    // all.
    EXPECT_EQ(tail->size(), 3u + 3997u * 2u);  // 4000 characters

    // The cut falls inside a character: it decodes as the replacement mark.
    auto odd = log.recentLogText(5);  // reads the last 20 bytes: "END" plus 17 bytes
    ASSERT_TRUE(odd);
    // The 17 bytes are half a character and eight whole ones. Decoded, that is the mark, eight "é"
    // and "END", 12 characters, of which the last five are kept, so the mark never shows.
    EXPECT_EQ(*odd, "ééEND");

    {
        std::ofstream out(log.previousLogFileURL(), std::ios::binary | std::ios::trunc);
        out << "short log";
    }
    // A file shorter than the limit comes back whole.
    EXPECT_EQ(log.recentLogText(4000), "short log");
    fs::remove(log.previousLogFileURL());
    // A missing file gives no value, which callers can tell from a log that is there but empty.
    EXPECT_EQ(log.recentLogText(4000), std::nullopt);
}

// Either sign is enough: a container ID with an ordinary home folder, or a home inside a
// Containers folder with no ID.
TEST(FileLogger, SandboxTest) {
    EXPECT_TRUE(computeIsSandboxed("container-id", "/home/ann"));
    EXPECT_TRUE(computeIsSandboxed(nullptr, "/Users/ann/Library/Containers/x/Data"));
    EXPECT_FALSE(computeIsSandboxed(nullptr, "/home/ann"));
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

TEST(FileLogger, OpenFailureTextHintsAtFolderPermissionsOnlyForDeniedAccess) {
    // On Linux 13 is EACCES and 1 is EPERM, the two refusals that bring the hint; 21 (EISDIR) and
    // 2 (ENOENT) have other causes, where advice on permissions would mislead.
    struct Case {
        int err;
        bool hint;
    } cases[] = {{13, true}, {1, true}, {21, false}, {2, false}};
    for (const auto& c : cases) {
        auto text = FileLogger::openFailureText("/x/quillmarsh.log", c.err);
        EXPECT_TRUE(text.starts_with("/x/quillmarsh.log: open() "));
        EXPECT_NE(text.find("(errno " + std::to_string(c.err) + ")"), std::string::npos);
        // Comparing with the flag checks both directions: the hint is there for a refusal and
        // absent otherwise.
        EXPECT_EQ(text.find(" — accesso negato: ") != std::string::npos, c.hint) << c.err;
    }
}

}  // namespace
}  // namespace quillmarsh
