/*
 * Tests how Workspace reveals files and opens URLs. The fixture swaps the process launcher for one
 * that records each start, while FakeSessionBus runs a real dbus-daemon and can put a file manager
 * on it, served from its own thread. Calls answer later through a completion, so the tests run the
 * queues until idle before looking at the result. The tests at the end use real processes, with a
 * scripted xdg-open placed first on PATH.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Workspace.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using platform::URL;
using platform::Workspace;
using platform::WorkspaceError;

struct Start {
    std::string executable;
    std::vector<std::string> arguments;
    bool operator==(const Start&) const = default;
};

using Result = std::expected<void, WorkspaceError>;

// The answers that reached the main queue so far, in order.
struct Answers {
    // The callback keeps a pointer to this object, so it has to stay in place until the answer has
    // arrived.
    Workspace::Completion completion() {
        return [this](Result result) { results.push_back(std::move(result)); };
    }
    std::vector<Result> results;
};

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These hooks are static and outlive a test, so the teardown has to remove them: the
        // launcher points at this fixture.
        Workspace::setLauncherForTesting(
            [this](
                const std::string& executable,
                const std::vector<std::string>& arguments) -> std::expected<void, WorkspaceError> {
                // Recorded before the failure is decided, so a refused start is counted as well.
                starts.push_back({executable, arguments});
                if (executable == failing)
                    return std::unexpected(WorkspaceError{ENOENT, executable});
                return {};
            });
    }
    void TearDown() override {
        Workspace::setLauncherForTesting(nullptr);
        Workspace::setSessionBusForTesting({});
    }

    // The answer of one call, once the queues are idle.
    Result reveal(const URL& url) {
        Answers answers;
        Workspace::revealInFileManager(url, answers.completion());
        time.runUntilIdle();
        EXPECT_EQ(answers.results.size(), 1u);
        // The count check above does not stop the function, so front() has to be guarded against
        // an empty list.
        return answers.results.empty() ? Result{} : answers.results.front();
    }
    Result open(const std::vector<URL>& urls, const std::optional<URL>& application = {}) {
        Answers answers;
        Workspace::openURLs(urls, application, answers.completion());
        time.runUntilIdle();
        EXPECT_EQ(answers.results.size(), 1u);
        return answers.results.empty() ? Result{} : answers.results.front();
    }

    platform::testing::TestTimeScope time;
    std::vector<Start> starts;
    // The executable the fake launcher refuses to start; while empty, it refuses none of those
    // used here.
    std::string failing;
};

// A session bus of the test's own (dbus-daemon), and on it, when asked, a
// file manager that records what it was told to show and answers with
// `answerError` when that is set.
class FakeSessionBus {
public:
    FakeSessionBus() {
        const auto folder = platform::testing::makeScratchFolder("bus");
        const auto config = folder / "session.conf";
        // The stream is a temporary, so the configuration is complete on disk before the daemon is
        // started to read it.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                                 "<busconfig><type>session</type><listen>unix:dir="
                              << folder.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow user=\"*\"/><allow send_destination=\"*\" "
                                 "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/>"
                                 "</policy></busconfig>";
        // --fork prints the address and the pid once the bus listens.
        const std::string command =
            "dbus-daemon --fork --print-address=1 --print-pid=1 "
            "--config-file=" +
            config.string();
        FILE* out = popen(command.c_str(), "r");
        char line[512] = {};
        // The first line is the address and the second the pid. If the daemon cannot be started,
        // the address stays empty, which the tests assert against before using the bus.
        if (out && std::fgets(line, sizeof line, out)) address = line;
        if (out && std::fgets(line, sizeof line, out)) pid = std::atoi(line);
        if (out) pclose(out);
        while (!address.empty() && address.back() == '\n') address.pop_back();
    }
    // The loop is stopped and its thread joined first, because that thread uses the context, the
    // connection and the list of unanswered calls. After the join they can be released without the
    // lock.
    ~FakeSessionBus() {
        if (loop) {
            g_main_loop_quit(loop);
            serving.join();
            g_main_loop_unref(loop);
        }
        for (auto* invocation : unanswered) g_object_unref(invocation);
        if (connection) g_object_unref(connection);
        if (context) g_main_context_unref(context);
        // The daemon forked away from the shell that started it, so closing the pipe did not end
        // it. The check matters because kill() with pid 0 would signal the test's own process
        // group.
        if (pid > 0) kill(pid, SIGTERM);
    }

    void offerFileManager() {
        GError* error = nullptr;
        // The message bus flag makes the connection introduce itself to the bus, which it has to
        // do before it can own a name.
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            ADD_FAILURE() << "the fake file manager cannot connect to " << address << ": " << error->message;
            g_error_free(error);
            return;
        }
        // Calls are dispatched in the context that is the thread's default
        // when the object is registered: the serving thread's.
        context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable table{&FakeSessionBus::called, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                          node->interfaces[0], &table, this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the parsed
        // node can be released here.
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
        // The name is claimed after the object is registered, so a caller that finds the name also
        // finds the object. Calls arriving before the loop runs wait in the context.
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        // Set this late, the loop doubles as the sign that a thread was started: after a failed
        // connection it stays null and the destructor joins nothing.
        loop = g_main_loop_new(context, false);
        serving = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    }

    std::vector<std::string> shown() const {
        // Returns a copy taken under the lock, since the serving thread may be adding to the list.
        std::lock_guard lock(mutex);
        return shown_;
    }

    void refuseWith(std::string message) {
        std::lock_guard lock(mutex);
        answerError = std::move(message);
    }

    // Calls are taken and never answered.
    void keepSilent() {
        std::lock_guard lock(mutex);
        silent = true;
    }

    std::string address;

private:
    // Runs on the serving thread, while the test thread sets the answers and reads the list, hence
    // the locking.
    static void called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeSessionBus*>(data);
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // The iterator belongs to this function and is freed below. The strings, marked by &, are
        // borrowed from the parameters and so are copied into shown_.
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        {
            // The URIs are stored before any reply goes out, so a caller that has its answer can
            // already see them in shown().
            std::lock_guard lock(self->mutex);
            while (g_variant_iter_next(uris, "&s", &uri)) self->shown_.push_back(uri);
        }
        g_variant_iter_free(uris);
        std::lock_guard lock(self->mutex);
        // Replying hands the invocation back to GDBus. In the silent case no reply consumes it, so
        // the reference is kept for the destructor to drop.
        if (self->silent)
            self->unanswered.push_back(invocation);
        else if (self->answerError.empty())
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Failed",
                                                       self->answerError.c_str());
    }

    std::string answerError;
    bool silent = false;
    std::vector<GDBusMethodInvocation*> unanswered;  // owned until the bus goes
    // Stays 0 when no daemon reported its pid, and then no signal is sent.
    int pid = 0;
    GMainContext* context = nullptr;
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    std::thread serving;
    mutable std::mutex mutex;
    std::vector<std::string> shown_;
};

// The file is shown selected by the bus's file manager; without one that
// answers, its folder opens through xdg-open; when that cannot start either,
// the error names both causes.
TEST_F(WorkspaceTest, RevealAsksTheFileManagerThenOpensTheFolderThenFails) {
    const URL photo = URL::fileURL("/photos/a b.jpg");
    FakeSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    Workspace::setSessionBusForTesting(bus.address);

    // A bus without a file manager.
    ASSERT_TRUE(reveal(photo));
    // The fallback gets the photo's folder, since xdg-open given the photo would open the picture
    // itself.
    EXPECT_EQ(starts, (std::vector<Start>{{"xdg-open", {"/photos"}}}));

    bus.offerFileManager();
    starts.clear();
    ASSERT_TRUE(reveal(photo));
    // The file manager receives a file URL with the space encoded as %20, whereas xdg-open is
    // given plain paths.
    EXPECT_EQ(bus.shown(), std::vector<std::string>{"file:///photos/a%20b.jpg"});
    EXPECT_TRUE(starts.empty());

    // A file manager that refuses, and no xdg-open.
    bus.refuseWith("cannot show it");
    failing = "xdg-open";
    auto refused = reveal(photo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              "no file manager answered (cannot show it) and cannot start \"xdg-open\": No such "
              "file or directory");
    // One from the earlier success and one from the refusal, so the file manager really was asked
    // before the fallback.
    EXPECT_EQ(bus.shown().size(), 2u);

    // No bus at all.
    Workspace::setSessionBusForTesting("unix:path=/nonexistent/bus");
    starts.clear();
    failing.clear();
    ASSERT_TRUE(reveal(photo));
    EXPECT_EQ(starts, (std::vector<Start>{{"xdg-open", {"/photos"}}}));
}

// The caller does not wait for a file manager that takes the call and never
// answers, and the silence is no success: the folder opens through xdg-open,
// and when that fails too, the answer says both.
TEST_F(WorkspaceTest, AFileManagerThatNeverAnswersIsNotASuccessAndNobodyWaitsForIt) {
    const URL photo = URL::fileURL("/photos/a.jpg");
    FakeSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    bus.offerFileManager();
    bus.keepSilent();
    // The second argument is the wait in milliseconds; 200 appears as 0.2 s in the error text
    // below.
    Workspace::setSessionBusForTesting(bus.address, 200);

    for (const bool xdgOpenStarts : {true, false}) {
        failing = xdgOpenStarts ? "" : "xdg-open";
        starts.clear();
        Answers answers;
        Workspace::revealInFileManager(photo, answers.completion());
        // Runs what is ready on the main queue without waiting for the time limit, so an answer
        // here would have come too early. runUntilIdle() below then lets the limit pass.
        time.mainLoop().drain();
        EXPECT_TRUE(answers.results.empty()) << "answered before the file manager did";
        time.runUntilIdle();
        ASSERT_EQ(answers.results.size(), 1u);
        // The folder open is tried in both rounds; they differ in whether that start succeeds.
        EXPECT_EQ(starts, (std::vector<Start>{{"xdg-open", {"/photos"}}}));
        const Result& shown = answers.results.front();
        if (xdgOpenStarts) {
            EXPECT_TRUE(shown);
            continue;
        }
        ASSERT_FALSE(shown);
        EXPECT_EQ(shown.error().description(),
                  "no file manager answered (the file manager did not answer within 0.2 s) and "
                  "cannot start \"xdg-open\": No such file or directory");
    }
}

TEST_F(WorkspaceTest, DefaultApplicationGetsEachURLAloneAndAnApplicationGetsAll) {
    const std::vector<URL> urls{URL::fileURL("/photos/a b.jpg"),
                                *URL::fromString("https://example.org/g?x=1")};
    ASSERT_TRUE(open(urls));
    ASSERT_TRUE(open(urls, URL::fileURL("/opt/editor/bin/edit")));
    ASSERT_TRUE(open({}));
    // The first call makes two starts with one argument each, the second a single start with both.
    // The empty list succeeds and starts nothing. File URLs are passed as plain paths and web URLs
    // unchanged.
    const std::vector<Start> expected{
        {"xdg-open", {"/photos/a b.jpg"}},
        {"xdg-open", {"https://example.org/g?x=1"}},
        {"/opt/editor/bin/edit", {"/photos/a b.jpg", "https://example.org/g?x=1"}},
    };
    EXPECT_EQ(starts, expected);
}

TEST_F(WorkspaceTest, AFailedDefaultOpenStillTriesTheOthers) {
    failing = "xdg-open";
    auto result = open({URL::fileURL("/a.jpg"), URL::fileURL("/b.jpg")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "cannot start \"xdg-open\": No such file or directory");
    // The first failure does not stop the second file from being tried, and the call still gives
    // one answer.
    EXPECT_EQ(starts.size(), 2u);
}

// xdg-open's exit is its answer, however long it runs: none counts as opened
// while it still runs, and one that finds no program for its file fails the
// call. Each fake xdg-open exits with the
// status the test writes into the pipe named after its argument.
TEST(WorkspaceLaunchTest, XdgOpensExitIsTheAnswerHoweverLongItRuns) {
    // This suite does not use the fixture, so the real launcher runs and finds the script through
    // PATH.
    platform::testing::TestTimeScope time;
    const auto bin = platform::testing::makeScratchFolder("xdgopen");
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // The read blocks until the test writes to the pipe, which lets the test decide when each
    // process ends and with what status.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nread status < \"$1.pipe\"\nexit $status\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const auto exitWith = [](const std::filesystem::path& file, const char* status) {
        // Opening waits for the fake xdg-open to open its end.
        const int fd = ::open((file.string() + ".pipe").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, status, std::strlen(status)), ssize_t(std::strlen(status)));
        ::close(fd);
    };
    const auto a = bin / "a.jpg";
    const auto b = bin / "b.jpg";

    // In the first round b exits with 3, which fails the call even though a succeeded; in the
    // second both exit with 0.
    for (const char* bStatus : {"3\n", "0\n"}) {
        SCOPED_TRACE(bStatus);
        // Both pipes have to exist before the call, or the script would fail to read and exit at
        // once.
        for (const auto& file : {a, b})
            ASSERT_EQ(::mkfifo((file.string() + ".pipe").c_str(), 0600), 0);
        Answers answers;
        Workspace::openURLs({URL::fileURL(a.string()), URL::fileURL(b.string())}, std::nullopt,
                            answers.completion());
        exitWith(a, "0\n");
        time.mainLoop().drain();
        EXPECT_TRUE(answers.results.empty()) << "answered while xdg-open for b.jpg runs";
        exitWith(b, bStatus);
        time.runUntilIdle();
        ASSERT_EQ(answers.results.size(), 1u);
        // Removed before the round can end early, because mkfifo() fails on a name that still
        // exists.
        for (const auto& file : {a, b}) std::filesystem::remove(file.string() + ".pipe");
        if (bStatus[0] == '0') {
            EXPECT_TRUE(answers.results.front());
            continue;
        }
        ASSERT_FALSE(answers.results.front());
        // The exit status is kept as a number as well as in the text, so callers can tell this
        // case from a start that failed.
        EXPECT_EQ(answers.results.front().error().exitStatus, 3);
        EXPECT_EQ(answers.results.front().error().description(),
                  "\"xdg-open\" found nothing to open it with (exit status 3)");
    }
    ::setenv("PATH", path.c_str(), 1);
}

// A missing executable is reported by launch() itself with the system's error code, without
// waiting for a completion.
TEST(WorkspaceLaunchTest, RealStartReportsAMissingExecutable) {
    EXPECT_TRUE(Workspace::launch("/bin/true", {"-x"}));
    auto missing = Workspace::launch("/nonexistent/tool", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
