// The content hash of a 1 GiB file against `sha256sum` of the same file, in
// one run, from the page cache (a first pass warms it). Prints both times,
// their ratio and the budget (anchor x 1.1), and the peak memory the hash
// added (budget 2 MiB).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"

// Hashes one random file in this process and through a spawned sha256sum in alternating rounds,
// then compares times, digests and memory. The peak is reset after the warming pass and read after
// the last round, so it covers the timed rounds alone; the child's memory is not part of it.
// Different digests make the exit code 1, while a missed budget is just printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kHashBenchBytes = std::size_t{1} << 30;
constexpr int kHashRounds = 3;

// Finds the line that starts with the field name and returns the number after it, or -1 if there
// is none. For "VmRSS:" and a line "VmRSS:   5120 kB", atol() starts behind the colon, skips the
// blanks and stops at the unit, giving 5120.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

double hashMilliseconds(const std::filesystem::path& file, std::string& digest) {
    const auto start = Clock::now();
    auto hex = suitesyncdocuments::SuiteFileHash::sha256Hex(file);
    // The clock stops before the result is examined, so error handling and copying the digest stay
    // out of the time.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!hex) {
        std::fprintf(stderr, "%s\n", hex.error().description().c_str());
        std::exit(1);
    }
    digest = *hex;
    return ms;
}

double sha256sumMilliseconds(const std::filesystem::path& file, std::string& digest) {
    const auto out = file.string() + ".sum";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, so the digest lands in a file beside the
    // content; O_TRUNC replaces the previous round's.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = "sha256sum", path = file.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ) != 0) std::exit(1);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream sum(out);
    // sha256sum prints the digest, then the file name; reading one word takes the digest alone.
    sum >> digest;
    return ms;
}

}  // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("qm-bench-suitehash-" + platform::UUID::random().string());
    std::filesystem::create_directories(folder);
    const auto file = folder / "content.bin";
    qmbench::writeRandomFile(file, kHashBenchBytes);
    std::string ours, theirs;
    (void)hashMilliseconds(file, ours);  // warms the page cache

    // The temporary stream closes at the semicolon, so the reset is written before the next line
    // reads the baseline. Without it, an earlier peak could be charged to the hash.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long before = statusKiB("VmRSS:");
    std::vector<double> hashTimes, anchorTimes;
    for (int round = 0; round < kHashRounds; ++round) {
        hashTimes.push_back(hashMilliseconds(file, ours));
        anchorTimes.push_back(sha256sumMilliseconds(file, theirs));
    }
    const long peak = statusKiB("VmHWM:");
    std::sort(hashTimes.begin(), hashTimes.end());
    std::sort(anchorTimes.begin(), anchorTimes.end());
    // The times are sorted and the round count is odd, so index 3 / 2 = 1 is the median.
    const double hash = hashTimes[kHashRounds / 2], anchor = anchorTimes[kHashRounds / 2];
    std::printf("SuiteFileHash of 1 GiB, median of %d rounds\n", kHashRounds);
    std::printf("hash_ms %8.1f  sha256sum_ms %8.1f  ratio %4.2f  budget_ms %8.1f  %s  digests %s\n",
                hash, anchor, hash / anchor, anchor * 1.1, hash <= anchor * 1.1 ? "ok" : "OVER",
                ours == theirs ? "agree" : "DIFFER");
    // A baseline of 5,000 KiB and a peak of 6,500 KiB give 1,500 KiB, within the 2 MiB limit.
    std::printf("extra_peak_KiB %ld  budget_KiB 2048  %s\n", peak - before,
                peak - before <= 2048 ? "ok" : "OVER");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return ours == theirs ? 0 : 1;
}
