/*
 * Runs a helper program on a plug-in binary, turns the way the child ended into a reason or none,
 * and remembers conclusive answers between scans. A scan is begin, then check for each binary,
 * then finish: begin loads the store, check answers from this scan, from the store or from a new
 * child, and finish writes back what was checked. The child functions keep no state; the memo
 * lives in the two maps of the class.
 */
#include "ofx-host/OFXDescribeProbe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "ofx-host/OFXBundle.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"

extern char** environ;

namespace ofxhost {

namespace {

using SteadyClock = std::chrono::steady_clock;

// No wait status is this: the child was reaped by someone else (SIGCHLD
// ignored), so how it ended is unknown.
constexpr int kStatusLost = -1;

// Waits for `pid` until `deadline`; the wait status, or none at the deadline.
std::optional<int> waitForChild(pid_t pid, SteadyClock::time_point deadline) {
    // A pidfd becomes readable when the child ends, so poll can wake at once. If the call fails,
    // the descriptor is negative and the loop uses short sleeps instead.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int status = 0;
        // The non-blocking wait comes before the deadline test, so a child that has already ended
        // is reaped and reported even when the time is up.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (pidfd >= 0) ::close(pidfd);
            return status;
        }
        if (done < 0 && errno != EINTR) {
            if (pidfd >= 0) ::close(pidfd);
            return kStatusLost;
        }
        // Truncated to whole milliseconds, so less than one millisecond left counts as the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            // One wait lasts at most 1000 ms, which keeps the value within poll's int argument;
            // the loop then looks at the child and the deadline again.
            pollfd ready{pidfd, POLLIN, 0};
            (void)::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return std::nullopt;
}

std::int64_t nanoseconds(const timespec& time) {
    // Widened first, so that the product is computed in 64 bits: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The parent folder is checked too, because whoever may write to it could put another file in the
// helper's place.
bool executableByUs(const std::filesystem::path& path) {
    return !path.empty() && !OFXUntrustedReason(path, true) &&
           !OFXUntrustedReason(path.parent_path(), false) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> OFXDescribeInChild(const std::filesystem::path& helper,
                                              const std::filesystem::path& binary,
                                              double timeoutSeconds, bool* conclusive) {
    if (conclusive) *conclusive = false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null and descriptors from 3 up are closed, so apart from
    // standard error the child inherits no open file of the host.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a hung child's own children end with it;
    // default signal handling and no blocked signals, whatever the caller has.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child lead a new group whose id is its own pid, which the kill of the
    // negative pid below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    std::string helperText = helper.string();
    std::string binaryText = binary.string();
    char* arguments[] = {helperText.data(), binaryText.data(), nullptr};
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, helperText.c_str(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0)
        return "the describe helper could not be started: " + std::string(std::strerror(spawned));

    // NaN, infinity and negative times become 0. Even then waitForChild looks once for a child
    // that has already ended.
    const double timeout = std::isfinite(timeoutSeconds) ? std::max(timeoutSeconds, 0.0) : 0.0;
    // Capped at one hour, so that a huge timeout can't overflow the clock's tick count.
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                 std::chrono::duration<double>(std::min(timeout, 3600.0)));
    std::optional<int> status = waitForChild(pid, deadline);
    if (!status) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // Reaps the killed child so that no zombie stays. An interrupted wait is repeated; any
        // other error ends the loop.
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        // Running out of time counts as an answer about the binary, so check remembers it and
        // doesn't run this version again.
        if (conclusive) *conclusive = true;
        return "no answer within " + platform::formatShortest(timeout) + " s while described";
    }
    if (*status == kStatusLost) return std::string("how the describe step ended is unknown");
    if (conclusive) *conclusive = true;
    if (WIFSIGNALED(*status)) {
        const int signal = WTERMSIG(*status);
        // sigdescr_np gives null for a signal number it doesn't know, hence the "?" below.
        const char* name = ::sigdescr_np(signal);
        return "crashed while described: signal " + std::to_string(signal) + " (" +
               (name ? name : "?") + ")";
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0)
        return "the describe step exited with status " + std::to_string(WEXITSTATUS(*status));
    return std::nullopt;
}

std::filesystem::path OFXFindDescribeHelper() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path isn't absolute, so when the link can't be read the lookup beside the program
    // is skipped.
    return OFXFindDescribeHelperFor(error ? std::filesystem::path() : self);
}

std::filesystem::path OFXFindDescribeHelperFor(const std::filesystem::path& program) {
    if (program.is_absolute()) {
        const std::filesystem::path beside = program.parent_path() / kOFXDescribeHelperName;
        if (executableByUs(beside)) return beside;
    }
#ifdef QM_OFX_DESCRIBE_HELPER
    if (executableByUs(QM_OFX_DESCRIBE_HELPER)) return QM_OFX_DESCRIBE_HELPER;
#endif
    return {};
}

OFXDescribeProbe::OFXDescribeProbe(Options options) : options_(std::move(options)) {}

void OFXDescribeProbe::begin() {
    // Cleared before the early returns, so a missing or unusable store starts the scan with no
    // remembered answers.
    stored_.clear();
    seen_.clear();
    dirty_ = false;
    if (options_.store.empty() || !platform::FileSystem::exists(options_.store)) return;
    auto json = platform::FileSystem::readJSON(options_.store);
    // Indexing a non-const object adds a null for a missing "binaries", which then fails the array
    // test.
    if (!json || !json->is_object() || !(*json)["binaries"].is_array()) return;
    try {
        for (const nlohmann::json& entry : (*json)["binaries"]) {
            if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string())
                continue;
            Outcome outcome;
            // value() gives the default for a missing key but throws when the type doesn't fit,
            // which ends in the catch below.
            outcome.version.size = entry.value("size", std::uint64_t{0});
            outcome.version.modified = entry.value("modified", std::int64_t{0});
            outcome.version.changed = entry.value("changed", std::int64_t{0});
            outcome.version.inode = entry.value("inode", std::uint64_t{0});
            if (entry.contains("problem") && entry["problem"].is_string())
                outcome.problem = entry["problem"].get<std::string>();
            stored_[entry["path"].get<std::string>()] = std::move(outcome);
        }
    } catch (const nlohmann::json::exception&) {
        stored_.clear();  // a damaged store: every binary is described again
    }
}

std::optional<std::string> OFXDescribeProbe::check(const std::filesystem::path& binary) {
    struct stat info {};
    if (::stat(binary.c_str(), &info) != 0) return "cannot be read";
    // The change time and inode tell apart a replaced file that has the same size and modification
    // time.
    const Version version{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                          nanoseconds(info.st_ctim), static_cast<std::uint64_t>(info.st_ino)};
    const std::string key = binary.string();
    if (auto known = seen_.find(key); known != seen_.end() && known->second.version == version)
        return known->second.problem;
    if (auto known = stored_.find(key);
        known != stored_.end() && known->second.version == version) {
        // Copied because finish writes only seen_; a stored entry that isn't copied drops out of
        // the store.
        seen_[key] = known->second;
        return known->second.problem;
    }
    // Tested after both lookups, so an answer remembered for this version still holds when there
    // is no helper.
    if (options_.helper.empty()) return "not checked: the describe helper is missing";
    bool conclusive = false;
    Outcome outcome{
        version, OFXDescribeInChild(options_.helper, binary, options_.timeoutSeconds, &conclusive)};
    // A helper that could not start, or whose end was lost, says nothing
    // about the binary: it is not remembered.
    if (!conclusive) return outcome.problem;
    seen_[key] = outcome;
    dirty_ = true;
    return outcome.problem;
}

void OFXDescribeProbe::finish() {
    // While dirty_ is false, each entry of seen_ was copied from stored_. Equal sizes then mean
    // the same entries, and a smaller seen_ means some stored binary wasn't checked in this scan.
    if (seen_.size() != stored_.size()) dirty_ = true;
    if (!dirty_ || options_.store.empty()) return;
    nlohmann::json binaries = nlohmann::json::array();
    for (const auto& [path, outcome] : seen_) {
        nlohmann::json entry{{"path", path},
                             {"size", outcome.version.size},
                             {"modified", outcome.version.modified},
                             {"changed", outcome.version.changed},
                             {"inode", outcome.version.inode}};
        // A clean result is stored by leaving "problem" out, which begin reads back as none.
        if (outcome.problem) entry["problem"] = *outcome.problem;
        binaries.push_back(std::move(entry));
    }
    const nlohmann::json store{{"binaries", std::move(binaries)}};
    (void)platform::FileSystem::createDirectories(options_.store.parent_path());
    if (platform::FileSystem::writeAtomically(options_.store, store.dump(1), 0600))
        platform::FileSystem::restrictToOwner(options_.store);
    // The maps now match, so another finish without new answers writes nothing.
    stored_ = seen_;
    dirty_ = false;
}

}  // namespace ofxhost
