// Two costs of a document sync, each beside its anchor in the same run:
// an unchanged scan of 10,000 enrolled files against a bare statx walk of
// the folder plus "SELECT * FROM documents" through sqlite3 (budget 1.3 x),
// and the outbox copy of a 1 GiB document against `cp --reflink=auto`
// (budget 1.1 x). Medians of three rounds; prints both times and the ratio,
// and the scan's folder walk alone beside the bare statx walk.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

// Builds a temporary folder of enrolled files, times the sync's scans of it beside statxWalk() and
// selectAll(), then times copies of one large file and prints the medians. Enrolment and one
// rescan must come before the timed rounds, or the scans would find work to do. The walks' counts
// are compared with the number of files made, because a walk that missed some would look
// misleadingly fast. Going over a budget changes the printed word, not the exit code.
extern char** environ;

namespace fs = std::filesystem;
using suitesyncdocuments::SuiteDocumentSync;

namespace {

constexpr int kScanFiles = 10'000;
constexpr std::size_t kCopyBytes = std::size_t{1} << 30;
constexpr int kSyncRounds = 3;

// Every regular file below `folder`, by statx, hidden names skipped.
std::size_t statxWalk(const fs::path& folder) {
    std::size_t files = 0;
    // A stack of folders replaces recursion: a subfolder found below is pushed here and opened
    // after the current stream is closed, so one directory is open at a time.
    std::vector<std::string> pending{folder.string()};
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        DIR* stream = ::opendir(dir.c_str());
        // A folder that cannot be opened is skipped in silence; its files are then absent from the
        // count, which main() compares with kScanFiles.
        if (!stream) continue;
        while (const dirent* entry = ::readdir(stream)) {
            // Hidden names include "." and "..", so this test also keeps the walk from going back
            // into the same folder or its parent.
            if (entry->d_name[0] == '.') continue;
            struct statx info {};
            // The name is resolved against the open directory, so no full path is built per file.
            // Links are not followed: they count as neither file nor folder and cannot lead the
            // walk in a circle. Size and time are requested although the loop reads just the type.
            if (::statx(::dirfd(stream), entry->d_name, AT_SYMLINK_NOFOLLOW,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME, &info) != 0)
                continue;
            if (S_ISDIR(info.stx_mode))
                pending.push_back(dir + "/" + entry->d_name);
            else if (S_ISREG(info.stx_mode))
                ++files;
        }
        ::closedir(stream);
    }
    return files;
}

std::size_t selectAll(const fs::path& storeFile) {
    sqlite3* db = nullptr;
    qmbench::check(
        sqlite3_open_v2(storeFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
        "open the store");
    sqlite3_stmt* statement = nullptr;
    // If preparing fails, the statement stays null, sqlite3_step() returns an error instead of a
    // row, and the result is 0, which the caller's count check catches.
    sqlite3_prepare_v2(db, "SELECT * FROM documents", -1, &statement, nullptr);
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite decodes columns on demand, so stepping alone would leave values unread; asking
        // for each one makes the anchor pay for the whole row.
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            (void)sqlite3_column_blob(statement, column);
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Times cp from spawn to exit, so this anchor includes the cost of starting a process, while
// cloneFile() runs inside this one.
double cpReflinkMilliseconds(const fs::path& from, const fs::path& to) {
    // posix_spawnp() takes writable char pointers; these strings own the characters argv points to
    // and must outlive the call.
    std::string program = "cp", flag = "--reflink=auto", source = from.string(), target = to.string();
    char* argv[] = {program.data(), flag.data(), source.data(), target.data(), nullptr};
    return qmbench::millisecondsOf([&] {
        pid_t pid = 0;
        qmbench::check(posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) == 0, "run cp");
        int status = 0;
        waitpid(pid, &status, 0);
        qmbench::check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "cp succeeded");
    });
}

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("qm-bench-docsync-" + platform::UUID::random().string());
    const fs::path documents = root / "Docs";
    fs::create_directories(documents);
    SuiteDocumentSync::Options options;
    options.appKey = "bench";
    // The store lies beside Docs, not in it, so its own files never join the scanned ones.
    options.storeFile = root / "Support" / "docs.sqlite";
    options.documentsDirectory = documents;
    options.deviceName = "Bench";
    options.entitlementCheck = suitesynccore::SyncEntitlementCheck::assumePresent;
    auto made = SuiteDocumentSync::make(options);
    qmbench::check(made.has_value(), "make the document sync");
    auto sync = *made;

    for (int n = 0; n < kScanFiles; ++n) {
        // A hundred files go to each folder: file 250 becomes "Folder 2/Doc 250.svg", which makes
        // 100 folders in total.
        const fs::path file =
            documents / ("Folder " + std::to_string(n / 100)) / ("Doc " + std::to_string(n) + ".svg");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "<svg>" << n << "</svg>";
        qmbench::check(sync->enrolFile(file).has_value(), "enrol a file");
    }
    sync->onWork([&] { sync->rescanDocuments(); });  // warms the caches

    std::vector<double> scanTimes, walkTimes, listTimes, loopTimes;
    for (int round = 0; round < kSyncRounds; ++round) {
        std::size_t listed = 0, looped = 0;
        // The block has to finish before onWork() returns: listed is checked soon after, and the
        // time would otherwise cover just the queuing.
        listTimes.push_back(qmbench::millisecondsOf(
            [&] { sync->onWork([&] { listed = sync->scanDocumentsDirectory().size(); }); }));
        loopTimes.push_back(qmbench::millisecondsOf([&] { looped = statxWalk(documents); }));
        qmbench::check(listed == kScanFiles && looped == kScanFiles, "both walks saw every file");
        scanTimes.push_back(
            qmbench::millisecondsOf([&] { sync->onWork([&] { sync->rescanDocuments(); }); }));
        std::size_t files = 0, rows = 0;
        // Walk and query are timed as one sum, opening and closing the store included.
        walkTimes.push_back(qmbench::millisecondsOf([&] {
            files = statxWalk(documents);
            rows = selectAll(options.storeFile);
        }));
        qmbench::check(files == kScanFiles && rows == kScanFiles, "anchor saw every file");
    }
    const double scan = qmbench::median(scanTimes), walk = qmbench::median(walkTimes);
    std::printf("unchanged scan of %d files\n", kScanFiles);
    // With an anchor of 100 ms, a scan of up to 130 ms prints "ok".
    std::printf("scan_ms %8.1f  statx_walk_select_ms %8.1f  ratio %4.2f  budget 1.3  %s\n", scan,
                walk, scan / walk, scan <= walk * 1.3 ? "ok" : "OVER");
    const double list = qmbench::median(listTimes), loop = qmbench::median(loopTimes);
    std::printf("folder walk alone: walk_ms %8.1f  statx_walk_ms %8.1f  ratio %4.2f\n", list, loop,
                list / loop);

    const fs::path big = root / "big.bin";
    qmbench::writeRandomFile(big, kCopyBytes);
    std::vector<double> cloneTimes, cpTimes;
    for (int round = 0; round < kSyncRounds; ++round) {
        // Source and targets share one folder, since a reflink needs them on the same file system;
        // where it is unsupported, cp copies the bytes instead.
        const fs::path ours = root / "ours.bin", theirs = root / "theirs.bin";
        cloneTimes.push_back(qmbench::millisecondsOf([&] {
            qmbench::check(suitesyncdocuments::SuiteFileOps::cloneFile(big, ours).has_value(),
                           "clone");
        }));
        cpTimes.push_back(cpReflinkMilliseconds(big, theirs));
        // Removing both targets outside the timed parts lets the next round create new files and
        // keeps disk use from growing by 2 GiB a round.
        fs::remove(ours);
        fs::remove(theirs);
    }
    const double clone = qmbench::median(cloneTimes), cp = qmbench::median(cpTimes);
    std::printf("outbox copy of 1 GiB\n");
    std::printf("clone_ms %8.1f  cp_reflink_auto_ms %8.1f  ratio %4.2f  budget 1.1  %s\n", clone, cp,
                clone / cp, clone <= cp * 1.1 ? "ok" : "OVER");

    sync.reset();
    // With an error code, a failed clean-up is ignored instead of throwing after the results are
    // printed.
    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
