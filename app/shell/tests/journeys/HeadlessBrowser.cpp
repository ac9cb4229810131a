/*
 * Runs a browser as a child process without a window and talks to it in JSON over two pipes, one
 * for each direction. start() spawns it and returns it only after a first call was answered;
 * read() opens a page in a tab of its own and evaluates an expression there until the caller
 * accepts the value. Both of them and the destructor go through call(), which sends one message
 * and waits for the answer with the same id. Bytes that arrive beyond that answer stay in pending_
 * for the next call, so calls have to be made one at a time.
 */
#include "app/shell/tests/journeys/HeadlessBrowser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "app/shell/tests/journeys/JourneyHarness.hpp"

namespace journeys {

namespace {

using json = nlohmann::json;

// A pipe whose ends lie above the descriptors the browser gets (3 and 4),
// so its dup2 calls never meet them.
bool highPipe(int (&ends)[2]) {
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        // Takes the lowest free descriptor from 10 up. Were out[1] itself 3, copying in[0] onto 3
        // would destroy it before it was copied to 4. Close-on-exec keeps the browser from
        // inheriting the test's own ends.
        ends[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

}  // namespace

bool HeadlessBrowser::installed() {
    return ::access(program, X_OK) == 0;
}

std::expected<std::unique_ptr<HeadlessBrowser>, std::string> HeadlessBrowser::start(
    const std::filesystem::path& profile) {
    std::error_code ec;
    // Whatever is in the profile folder is deleted, so callers must pass one that holds nothing to
    // keep.
    std::filesystem::remove_all(profile, ec);
    std::filesystem::create_directories(profile / "home");
    // Made before the process, so that once it has the pipes a failed return cleans up through the
    // destructor.
    std::unique_ptr<HeadlessBrowser> browser(new HeadlessBrowser());
    browser->outputFile_ = profile / "output.txt";
    int in[2], out[2];
    if (!highPipe(in) || !highPipe(out)) return std::unexpected("cannot make the browser's pipes");
    std::vector<std::string> argv = {program,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--window-size=1280,1600",
                                     "--user-data-dir=" + (profile / "data").string(),
                                     "--remote-debugging-pipe"};
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back("about:blank");
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which must not change from here on. The
    // closing null marks the end for posix_spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = environmentWith({{"HOME", (profile / "home").string()}});
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, browser->outputFile_.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order they were added, so descriptor 1 is already the output file
    // when 2 becomes its copy. Copies made by dup2 do not close on exec, which is how 3 and 4
    // reach the browser.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, in[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 4);
    const int spawned =
        posix_spawn(&browser->pid_, program, &actions, nullptr, args.data(), envp.data());
    // The test then closes its copies of the child's two ends. If it kept out[1], reading would
    // never report the end of the pipe after the browser has gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    browser->toBrowser_ = in[1];
    browser->fromBrowser_ = out[0];
    if (spawned != 0) {
        // After a failed spawn the stored ID is unspecified; -1 keeps the destructor from
        // signalling or awaiting some other process.
        browser->pid_ = -1;
        return std::unexpected("cannot start " + std::string(program));
    }
    // The 30 seconds also cover the browser's own start-up.
    if (auto version = browser->call("Browser.getVersion", json::object(), {}, 30); !version)
        return std::unexpected("the browser does not answer: " + version.error() + "\n" +
                               browser->output());
    return browser;
}

HeadlessBrowser::~HeadlessBrowser() {
    if (pid_ > 0) {
        (void)call("Browser.close", json::object(), {}, 5);
        // The close request above may go unanswered, so its result is ignored and the process
        // itself is watched. It has 10 seconds to end before it is killed, and waitpid collects it
        // either way. The pipes are closed last because the request still needs them.
        if (!pollUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
}

std::string HeadlessBrowser::output() const {
    std::ifstream in(outputFile_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<json, std::string> HeadlessBrowser::call(const std::string& method,
                                                       const json& params,
                                                       const std::string& session, double seconds) {
    // A new id for each call, so a late answer to one that timed out is not taken for the answer
    // to a later one.
    const int id = nextID_++;
    json message = {{"id", id}, {"method", method}, {"params", params}};
    // Without a session the message is for the browser itself, with one for the attached tab.
    if (!session.empty()) message["sessionId"] = session;
    std::string line = message.dump();
    // A NUL byte ends each message. It cannot occur inside, because dump() escapes control
    // characters.
    line.push_back('\0');
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::write(toBrowser_, line.data() + sent, line.size() - sent);
        if (n <= 0) return std::unexpected("the browser's pipe is closed");
        sent += std::size_t(n);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (true) {
        // Events and other answers are passed over.
        for (std::size_t end; (end = pending_.find('\0')) != std::string::npos;) {
            const json answer = json::parse(pending_.substr(0, end), nullptr, false);
            pending_.erase(0, end + 1);
            // An event has no id and counts as 0, so it is dropped like an answer to another call.
            if (answer.is_discarded() || answer.value("id", 0) != id) continue;
            if (answer.contains("error"))
                return std::unexpected(method + ": " + answer["error"].dump());
            return answer.value("result", json::object());
        }
        // Worked out afresh in each round, so a stream of events cannot stretch the call beyond
        // its deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(method + ": no answer in time");
        pollfd wait{fromBrowser_, POLLIN, 0};
        if (::poll(&wait, 1, int(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t got = ::read(fromBrowser_, chunk, sizeof(chunk));
        if (got <= 0) return std::unexpected(method + ": the browser ended");
        // A chunk can hold several messages or a piece of one; a piece waits here until its NUL
        // arrives.
        pending_.append(chunk, std::size_t(got));
    }
}

std::expected<json, std::string> HeadlessBrowser::read(const std::string& url,
                                                       const std::string& expression,
                                                       const std::function<bool(const json&)>& done,
                                                       double seconds) {
    auto target = call("Target.createTarget", {{"url", url}});
    if (!target) return std::unexpected(target.error());
    const std::string targetID = (*target)["targetId"];
    // With flatten, the tab's messages use the same pipe and are told apart by the session ID that
    // call() adds.
    auto attached = call("Target.attachToTarget", {{"targetId", targetID}, {"flatten", true}});
    if (!attached) return std::unexpected(attached.error());
    const std::string session = (*attached)["sessionId"];
    json last;
    std::string why;
    pollUntil(
        [&] {
            auto value = call("Runtime.evaluate",
                              {{"expression", expression}, {"returnByValue", true}}, session);
            if (!value) {
                why = value.error();
                return false;
            }
            const json result = (*value)["result"];
            // The expression has to yield a string of JSON, as JSON.stringify() does. Anything
            // else counts as not ready and is tried again.
            if (!result.contains("value") || !result["value"].is_string()) return false;
            last = json::parse(result["value"].get<std::string>(), nullptr, false);
            return !last.is_discarded() && done(last);
        },
        seconds, 0.2);
    (void)call("Target.closeTarget", {{"targetId", targetID}});
    // The outcome of the polling is not looked at: a value that done() never accepted is returned
    // all the same, so the caller has to check it. An error comes back only if last is still null
    // and an evaluation failed.
    if (last.is_null() && !why.empty()) return std::unexpected(why);
    return last;
}

}  // namespace journeys
