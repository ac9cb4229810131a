/*
 * Keeps a private mount namespace alive through one sleeping process and does all mounting by
 * running nsenter against that process's pid. A disk is handed out only once the namespace is
 * known to differ from the test's own, a tmpfs covers the media folder and the mount point exists.
 * Plugging and unplugging then just add and remove a bind mount there, while the contents folder
 * itself stays in place.
 */
#include "app/shell/tests/journeys/RemovableDisk.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/shell/tests/journeys/JourneyHarness.hpp"

namespace journeys {

namespace {

constexpr const char* unshareProgram = "/usr/bin/unshare";
constexpr const char* nsenterProgram = "/usr/bin/nsenter";
// The folder of mount points a private tmpfs covers inside the namespace.
constexpr const char* mediaFolder = "/media";

// The link's text identifies the namespace, so two processes share one exactly when their texts
// are equal. A process that is gone or cannot be read gives an empty string instead of an
// exception.
std::string mountNamespace(const std::string& process) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + process + "/ns/mnt", ec).string();
}

}  // namespace

std::expected<std::unique_ptr<RemovableDisk>, std::string> RemovableDisk::make(
    const fs::path& contents, const std::string& name) {
    for (const char* program : {unshareProgram, nsenterProgram})
        if (::access(program, X_OK) != 0)
            return std::unexpected(std::string(program) + " is missing (util-linux)");
    std::error_code ec;
    if (!fs::is_directory(mediaFolder, ec))
        return std::unexpected(std::string("no ") + mediaFolder + " folder to mount below");
    std::unique_ptr<RemovableDisk> disk(new RemovableDisk());
    disk->contents_ = contents;
    disk->mountPoint_ = fs::path(mediaFolder) / "journey" / name;
    if (auto started = disk->holder_.start(
            unshareProgram, {"--mount", "--propagation", "private", "--", "/bin/sleep", "infinity"},
            "/dev/null");
        !started)
        return std::unexpected("cannot start unshare");
    const pid_t pid = disk->holder_.pid();
    const std::string own = mountNamespace("self");
    bool ended = false;
    // A started unshare is for a moment still in the test's own namespace, and entering it then
    // would mount on the real machine. The poll therefore waits until the two links differ. It
    // also stops early when the process has ended, as it does when unshare is refused, which is
    // why `ended` is checked beside the result.
    const bool separate = pollUntil(
        [&] {
            ended = !disk->holder_.running();
            const std::string held = mountNamespace(std::to_string(pid));
            return ended || (!held.empty() && held != own);
        },
        10);
    if (ended || !separate) {
        return std::unexpected(
            "cannot make a private mount namespace (unshare --mount needs "
            "CAP_SYS_ADMIN)");
    }
    // The tmpfs must come before the mkdir, so that the mount point is created in it and not in
    // the machine's own folder. It can be small because it holds only folders; the photos stay in
    // `contents_`.
    if (auto covered = disk->inside(
            {"mount", "-t", "tmpfs", "-o", "mode=0755,size=1m", "journey-media", mediaFolder});
        !covered)
        return std::unexpected(covered.error());
    if (auto made = disk->inside({"mkdir", "-p", disk->mountPoint_.string()}); !made)
        return std::unexpected(made.error());
    return disk;
}

std::vector<std::string> RemovableDisk::launcher() const {
    return {nsenterProgram, "--target", std::to_string(holder_.pid()), "--mount", "--"};
}

std::expected<void, std::string> RemovableDisk::inside(const std::vector<std::string>& command) {
    const std::vector<std::string> enter = launcher();
    // runProgram takes the program apart from its arguments, so the launcher's first element is
    // dropped. A plain unmount thus runs as nsenter with "--target PID --mount -- umount
    // MOUNTPOINT".
    std::vector<std::string> arguments(enter.begin() + 1, enter.end());
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ProgramRun run = runProgram(nsenterProgram, arguments, {}, 30);
    if (run.status != 0)
        return std::unexpected(command.front() + " in the disk's namespace failed (" +
                               std::to_string(run.status) + "): " + run.output);
    return {};
}

std::expected<void, std::string> RemovableDisk::plug() {
    return inside({"mount", "--bind", contents_.string(), mountPoint_.string()});
}

std::expected<void, std::string> RemovableDisk::unplug() {
    if (inside({"umount", mountPoint_.string()})) return {};
    // Reached after any failure of the plain unmount, whose error is dropped; the caller sees only
    // this one's. A lazy unmount takes the folder out of the tree at once, while files already
    // open stay usable until closed.
    return inside({"umount", "--lazy", mountPoint_.string()});
}

}  // namespace journeys
