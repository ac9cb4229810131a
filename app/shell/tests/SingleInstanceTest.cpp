/*
 * Checks that one start at a time holds a data folder, and what a later start does instead.
 * SingleInstance::acquire() answers on two levels: whether the lock could be tried, and whether
 * this start now holds it. handOver() plays the later start: it sends its arguments over a socket
 * to an OpenRequestServer, reports through a callback what it could not do, and returns the exit
 * status, 0 when the items arrived and 1 when nobody took them. The server's callback fills a list
 * that the tests read under the same mutex.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "app/shell/SingleInstance.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, OnlyOneStartHoldsTheLockUntilItEnds) {
    const fs::path data = platform::testing::makeScratchFolder("instance") / "Data";
    {
        auto first = SingleInstance::acquire(data);
        ASSERT_TRUE(first && *first);
        // Being refused the lock is an answer and not an error: second has a value, and that value
        // is false.
        auto second = SingleInstance::acquire(data);
        ASSERT_TRUE(second);
        EXPECT_FALSE(*second);
    }
    // The end of the block destroyed first and let the lock go, so the same folder can be taken
    // again.
    auto later = SingleInstance::acquire(data);
    ASSERT_TRUE(later);
    EXPECT_TRUE(*later);
}

// Each of these once made a second start run beside the first.
TEST(SingleInstance, SecondStartHandsOverWhatItCanAndNamesTheRest) {
    const fs::path runtime = platform::testing::makeScratchFolder("runtime");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path socket = runtime / "open.socket";
    std::mutex mutex;
    std::vector<std::vector<std::string>> received;
    auto server = OpenRequestServer::listen(socket, [&](std::vector<std::string> items) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(items));
    });
    ASSERT_TRUE(server);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> handed;
        std::size_t ignored;
    };
    // 5001 bytes with the slash. Such a path is left out, but the item beside it must still
    // arrive.
    const std::string tooLong = "/" + std::string(5000, 'x');
    // Here handed is the whole list the server must get and ignored the number of lines said. A
    // start without arguments still hands over an empty list. A name that is not UTF-8 travels as
    // a file URL, its byte 0xE9 written as %E9, and a relative path is joined to the working
    // folder: rel.jpg under /home/u becomes /home/u/rel.jpg.
    const Case cases[] = {
        {"nothing", {}, {}, 0},
        {"empty argument", {""}, {}, 1},
        {"not UTF-8", {"/photos/caf\xe9.jpg"}, {"file:///photos/caf%E9.jpg"}, 0},
        {"too long", {tooLong, "/ok.jpg"}, {"/ok.jpg"}, 1},
        {"malformed URL", {"file:///%zz", "rel.jpg"}, {"/home/u/rel.jpg"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> said;
        int status =
            SingleInstance::handOver(c.arguments, "/home/u", socket, 1,
                                     [&](const std::string& line) { said.push_back(line); });
        // Items left out do not change the status; they show only in the lines said.
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(said.size(), c.ignored) << c.name;
        std::lock_guard lock(mutex);
        // There is no wait here, so the items must have reached the callback by the time
        // handOver() returns.
        ASSERT_FALSE(received.empty()) << c.name;
        EXPECT_EQ(received.back(), c.handed) << c.name;
        received.clear();
    }
    // The way back: %E9 decodes to the one byte 0xE9, so the receiver gets the exact file name.
    auto url = platform::URL::fromString("file:///photos/caf%E9.jpg");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->path(), "/photos/caf\xe9.jpg");
}

TEST(SingleInstance, SecondStartWithoutAListenerEndsWithAMessage) {
    const fs::path runtime = platform::testing::makeScratchFolder("silent");
    // Two ways to have no listener: no socket path at all, and a path where nothing listens. Both
    // give status 1 and a single line.
    for (const auto& socket : {std::optional<fs::path>(), std::optional(runtime / "none.socket")}) {
        std::vector<std::string> said;
        EXPECT_EQ(SingleInstance::handOver(std::vector<std::string>{"/a.jpg"}, "/", socket, 2,
                                           [&](const std::string& line) { said.push_back(line); }),
                  1);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said.front().find("already running"), std::string::npos);
    }
}

// The running program's note decides where a later start hands over, and a
// program started without a runtime folder is said at once.
TEST(SingleInstance, ALaterStartFollowsTheRunningProgramsNote) {
    const fs::path scratch = platform::testing::makeScratchFolder("noted");
    fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path data = scratch / "Data";
    {
        auto first = SingleInstance::acquire(data, std::nullopt);
        ASSERT_TRUE(first && *first);
        std::vector<std::string> said;
        // With the data folder given, the note of the first start counts: it was acquired without
        // a socket, so the later start's own mine.socket does not help.
        EXPECT_EQ(SingleInstance::handOver(
                      std::vector<std::string>{"/a.jpg"}, "/", scratch / "mine.socket", 100,
                      [&](const std::string& line) { said.push_back(line); }, data),
                  1);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said.front().find("without $XDG_RUNTIME_DIR"), std::string::npos) << said[0];
    }
    const fs::path theirs = scratch / "theirs.socket";
    std::vector<std::vector<std::string>> received;
    std::mutex mutex;
    auto server = OpenRequestServer::listen(theirs, [&](std::vector<std::string> items) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(items));
    });
    ASSERT_TRUE(server);
    // The block above released the lock, so the folder can be acquired again, this time with a
    // socket to note.
    auto first = SingleInstance::acquire(data, theirs);
    ASSERT_TRUE(first && *first);
    // The mask leaves just the permission bits: the owner may read and write the note, and nobody
    // else may do either.
    EXPECT_EQ(fs::status(data / SingleInstance::socketNoteName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // This start has no socket path of its own, so the note is its one way to the server.
    EXPECT_EQ(SingleInstance::handOver(std::vector<std::string>{"/a.jpg"}, "/", std::nullopt, 1,
                                       [](const std::string&) {}, data),
              0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<std::string>{"/a.jpg"});
}

}  // namespace
}  // namespace quillmarsh
