// The exchange of originals beside the bare file work beneath it, in one run
// on the embedded SQLite cloud store; each row prints ours, the anchor and the
// ratio (no budget).
//   upload   a 100 MB original uploaded as a photo's payload (the store copies
//            and hashes the file); anchor: `cp` of the file into the store's
//            folder and `sha256sum` of the copy.
//   fetch    another device of the account fetching that payload for its
//            fulfilled request and installing it at the photo's path (the
//            asset downloaded into its cache, the photo checked, the copy
//            written beside the destination, flushed and renamed, the request
//            deleted); anchor: the same `cp` and `sha256sum`.
// Usage: bench_OriginalExchangeBench [megabytes = 100] [rounds = 3]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/originals/OriginalExchangeService.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "bench/cloud/CloudBenchStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "library-kit/BTFingerprint.hpp"
#include "platform/cloud/Container.hpp"

// Times a payload upload and a fetch over several rounds, with two child processes as the
// yardstick for both. One generated file feeds every round: the bench's own container uploads it,
// then a second container on the same store, wired into the service through lambdas, fetches it.
// The order inside a round matters, because the fetch needs the payload and a saved request. Setup
// and clearing stay outside the timers, and medians are printed at the end.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using qmbench::check;
using qmbench::median;
using qmbench::millisecondsOf;
using quillmarsh::OriginalExchangeRecords;
using quillmarsh::OriginalExchangeService;

// Blocks until the child has exited, so a caller's timing includes process start as well as the
// work. The strings are taken by value because argv points into their writable buffers, which must
// stay alive through the spawn.
void run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    // The spawn call finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded, which keeps the printed digest out of the result table; the
    // child's stderr still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno, so 0 means success. It
    // searches PATH, which lets callers pass a bare "cp".
    check(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0, argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // A child killed by a signal has no exit code, so WIFEXITED has to hold before WEXITSTATUS
    // means anything.
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, argv[0]);
}

void row(const char* name, double ours, double anchor) {
    std::printf("%-8s %10.1f ms   anchor (cp + sha256sum) %10.1f ms   ratio %5.2f x   no budget\n",
                name, ours, anchor, ours / anchor);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1, so "abc" gives a 1 MB file, not
    // the default 100.
    const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    qmbench::CloudBenchStore bench("qm-exchange-bench-");
    const fs::path original = bench.folder / "original.raw";
    {
        // The enclosing block closes the stream, flushing the last bytes before the file is
        // measured and fingerprinted below.
        std::ofstream out(original, std::ios::binary);
        std::vector<char> block(1 << 20);
        // The seed must not be zero, since shifts and xors of zero stay zero. Being fixed, it
        // yields the same bytes on every run.
        std::uint64_t state = 88172645463325252ULL;
        for (long written = 0; written < megabytes; ++written) {
            for (auto& byte : block) {
                // One xorshift step per byte, of which the low eight bits are kept. The state runs
                // on across blocks, so the file is not one block repeated.
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                byte = static_cast<char>(state);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(original));

    // A second device of the same account on the same store.
    cloud::ContainerConfig config;
    config.store = bench.store;
    // Both containers carry the same user name, so the laptop looks in the private database that
    // the upload wrote to.
    config.user = bench.container->privateCloudDatabase().currentUser()->recordName;
    // A cache folder of its own, which can be emptied between rounds without touching the store.
    config.assetFolder = bench.folder / "laptop-cache";
    auto laptop = *cloud::Container::open("iCloud.tollbridgeyards.mossgardener", config);

    const auto assetID = platform::UUID::random(), laptopID = platform::UUID::random();
    const auto homeID = platform::UUID::random();
    const fs::path destination = bench.folder / "laptop" / "Trip";
    librarykit::BTSyncStoreLite::AssetRow photo;
    photo.assetID = assetID;
    photo.rootPath = destination.string();
    photo.relativePath = "original.raw";
    photo.byteSize = size;
    photo.fingerprint = *librarykit::BTFingerprint::fingerprint(original);

    quillmarsh::OriginalExchangePorts ports;
    ports.container = [laptop] { return laptop; };
    ports.deviceUUID = [laptopID] { return std::optional(laptopID); };
    // Answers with the same row whatever UUID is asked for, as the bench has a single photo.
    ports.asset = [photo](const platform::UUID&) { return std::optional(photo); };
    ports.installFile = [](const fs::path& from, const fs::path& root,
                           const fs::path& relative) -> std::expected<void, std::string> {
        // The port's error type is a string, so the installer's error is reduced to its
        // description.
        auto done = quillmarsh::installFileAtomically(from, root, relative);
        if (!done) return std::unexpected(done.error().description());
        return {};
    };
    // Log lines are collected, not printed, so terminal output does not enter the timings. The
    // lambdas hold this vector by reference, so it is declared before the service and outlives it.
    std::vector<std::string> lines;
    ports.log = [&lines](const std::string& line) { lines.push_back(line); };
    auto service = std::make_shared<OriginalExchangeService>(ports);

    const OriginalExchangeRecords records(
        [&lines](const std::string& line) { lines.push_back(line); });
    auto& home = bench.container->privateCloudDatabase();
    std::vector<double> uploads, fetches, anchors;
    for (int round = 0; round < rounds; ++round) {
        uploads.push_back(millisecondsOf([&] {
            check(records.uploadPayload(platform::URL::fileURL(original.string()), assetID,
                                        "original.raw", qmbench::benchLibrary, home, homeID),
                  "upload");
        }));
        // Built already fulfilled, which skips the asking and answering between devices. The fetch
        // deletes the saved request, so every round saves a new one before its timer starts.
        librarykit::BTOriginalRequestRecord request{assetID,
                                                    laptopID,
                                                    std::nullopt,
                                                    "original.raw",
                                                    platform::Date::now(),
                                                    librarykit::BTOriginalRequestState::fulfilled,
                                                    platform::Date::now(),
                                                    1};
        check(records.saveRecord(request.newRecord(qmbench::benchLibrary), home, "request"),
              "request");
        std::error_code ignored;
        // Without clearing both folders, later rounds could find the installed file or the cached
        // asset and measure less than a full fetch. In the first round there may be nothing to
        // remove, hence the ignored error.
        fs::remove_all(destination, ignored);
        fs::remove_all(config.assetFolder, ignored);
        fetches.push_back(millisecondsOf(
            [&] { service->fetchFulfilledOriginal(request, qmbench::benchLibrary, 2); }));
        // The fetch call's outcome is judged by its effect: a file of the full size at the
        // destination.
        check(fs::exists(destination / "original.raw") &&
                  fs::file_size(destination / "original.raw") == static_cast<std::uintmax_t>(size),
              "installed");
        const fs::path copy = bench.folder / "anchor-copy.raw";
        anchors.push_back(millisecondsOf([&] {
            run({"cp", original.string(), copy.string()});
            run({"sha256sum", copy.string()});
        }));
        // Removing the copy makes the next round's cp create a new file instead of overwriting
        // one.
        fs::remove(copy, ignored);
    }
    std::printf("%ld MB payload, %d rounds, medians\n", megabytes, rounds);
    // One anchor median divides both rows: with an anchor of 200 ms, an upload of 300 ms prints a
    // ratio of 1.50.
    const double anchor = median(anchors);
    row("upload", median(uploads), anchor);
    row("fetch", median(fetches), anchor);
    return 0;
}
