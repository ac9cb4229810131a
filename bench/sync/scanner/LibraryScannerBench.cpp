// The library scanner beside the bare file calls of the same work, in one run
// over files made in a temporary folder:
//   - a first scan of 10,000 new photos (no sidecars): the scan vs pread of the
//       first 128 KiB and an OpenSSL SHA-256 of each file; budget anchor x 1.3
//   - an unchanged rescan of the same photos, without and then each with a
//       sidecar, with a new
//       scanner (empty digest caches) and again with the same one: image opens,
//       stats per photo and store queries (counted by link-time shims), vs a
//       bare statx loop over the photos and their sidecars; goal anchor x 1.5
//       plus the time of the two store queries alone; the folder's last change
//       lies 3 s back, as it does after a restart
// Each row prints scan_ms, anchor_ms, their ratio and the budget; medians of
// five runs.
#include <fcntl.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/sync/LibraryScanner.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/UUID.hpp"

namespace {

std::atomic<long> statCalls{0};
std::atomic<long> statementRuns{0};

}  // namespace

// Link-time shims (-Wl,--wrap): count the calls made from the project's code.
extern "C" {
int __real_statx(int, const char*, int, unsigned, struct statx*);
int __real_stat(const char*, struct stat*);
int __real_lstat(const char*, struct stat*);
int __real_fstatat(int, const char*, struct stat*, int);
int __real_sqlite3_step(sqlite3_stmt*);
int __wrap_statx(int dir, const char* path, int flags, unsigned mask, struct statx* out) {
    ++statCalls;
    return __real_statx(dir, path, flags, mask, out);
}
int __wrap_stat(const char* path, struct stat* out) {
    ++statCalls;
    return __real_stat(path, out);
}
int __wrap_lstat(const char* path, struct stat* out) {
    ++statCalls;
    return __real_lstat(path, out);
}
int __wrap_fstatat(int dir, const char* path, struct stat* out, int flags) {
    ++statCalls;
    return __real_fstatat(dir, path, out, flags);
}
// A store statement runs from its first step after a prepare or a reset.
int __wrap_sqlite3_step(sqlite3_stmt* statement) {
    if (!sqlite3_stmt_busy(statement)) ++statementRuns;
    return __real_sqlite3_step(statement);
}
}

namespace {

namespace fs = std::filesystem;
using quillmarsh::LibraryScanner;
using quillmarsh::ScanDelta;
using quillmarsh::SyncStore;
using librarykit::BTSyncStoreLite;
using Clock = std::chrono::steady_clock;

constexpr int photos = 10'000;
constexpr std::size_t photoBytes = 140 * 1024;
constexpr int runs = 5;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void row(const char* label, double scanMs, double anchorMs, double budgetMs) {
    std::printf("%-44s scan_ms %9.2f  anchor_ms %9.2f  ratio %5.2f  budget_ms %9.2f  %s\n", label,
                scanMs, anchorMs, scanMs / anchorMs, budgetMs,
                scanMs <= budgetMs ? "within" : "over");
}

struct Folder {
    fs::path root = fs::temp_directory_path() / ("qm-bench-scanner-" + platform::UUID::random().string());
    std::vector<fs::path> images;
    std::vector<fs::path> sidecars;
    Folder() {
        fs::create_directories(root / "Pictures");
        std::string bytes(photoBytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
        for (int n = 0; n < photos; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.jpg", n);
            const auto file = root / "Pictures" / name;
            std::snprintf(bytes.data(), 16, "%015d", n);  // every photo unique
            std::ofstream(file, std::ios::binary) << bytes;
            images.push_back(file);
        }
    }
    void addSidecars() {
        for (const auto& image : images) {
            auto sidecar = image;
            sidecar += ".xmp";
            std::ofstream(sidecar) << "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>"
                                      "<rdf:Description rdf:about=\"\" xmp:Rating=\"3\"/>"
                                      "</rdf:RDF></x:xmpmeta>";
            sidecars.push_back(sidecar);
        }
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::vector<quillmarsh::ImageFile> imageFiles(const std::vector<fs::path>& paths) {
    std::vector<quillmarsh::ImageFile> files;
    files.reserve(paths.size());
    for (const auto& p : paths) {
        quillmarsh::ImageFile f;
        f.id = p.string();
        f.url = platform::URL::fileURL(p.string());
        files.push_back(std::move(f));
    }
    return files;
}

std::shared_ptr<BTSyncStoreLite> openStore(const fs::path& file) {
    auto store = BTSyncStoreLite::open(file, "bench.scanner.sqlite",
                                       BTSyncStoreLite::Environment::production);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().description().c_str());
        std::abort();
    }
    return std::shared_ptr<BTSyncStoreLite>(std::move(*store));
}

std::atomic<long> imageOpens{0};

std::shared_ptr<LibraryScanner> makeScanner(SyncStore& store) {
    LibraryScanner::Ports ports;
    ports.deviceUUID = [] {
        return std::expected<platform::UUID, quillmarsh::SyncStoreError>(
            *platform::UUID::parse("11111111-2222-4333-8444-555555555555"));
    };
    ports.contentFingerprint = [](const fs::path& file, std::int64_t size) {
        ++imageOpens;
        return quillmarsh::contentFingerprint(file, size);
    };
    ports.uploadsProxies = [] { return true; };
    return LibraryScanner::make(store, std::move(ports));
}

ScanDelta scanOrDie(LibraryScanner& scanner, const fs::path& root,
                    const std::vector<quillmarsh::ImageFile>& files) {
    auto delta = scanner.scan(root, files, false);
    if (!delta) {
        std::fprintf(stderr, "%s\n", LibraryScanner::description(delta.error()).c_str());
        std::abort();
    }
    return std::move(*delta);
}

// The fingerprint's work done by hand: pread of the head, SHA-256 of it.
double fingerprintAnchor(const std::vector<fs::path>& images) {
    std::vector<unsigned char> head(128 * 1024);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const auto start = Clock::now();
    for (const auto& image : images) {
        const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        const auto got = ::pread(fd, head.data(), head.size(), 0);
        ::close(fd);
        SHA256(head.data(), std::size_t(std::max<ssize_t>(got, 0)), digest);
    }
    return msSince(start);
}

double statxAnchor(const std::vector<fs::path>& images, const std::vector<fs::path>& sidecars) {
    struct statx out {};
    const auto start = Clock::now();
    for (const auto* list : {&images, &sidecars})
        for (const auto& file : *list)
            __real_statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS, &out);
    return msSince(start);
}

void settle(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return;
    const auto settled = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec + 3);
    std::this_thread::sleep_until(settled);
}

void keep(BTSyncStoreLite& store, const ScanDelta& delta) {
    auto written = store.inTransaction([&]() -> BTSyncStoreLite::Result<void> {
        if (auto r = store.upsertFolder(delta.folder); !r) return r;
        for (const auto& e : delta.entries)
            if (auto r = store.upsertAsset(e.row); !r) return r;
        return {};
    });
    if (!written) std::abort();
}

}  // namespace

int main() {
    Folder folder;
    const auto pictures = folder.root / "Pictures";
    const auto files = imageFiles(folder.images);
    std::printf("%d photos of %zu KiB in %s\n", photos, photoBytes / 1024, pictures.c_str());

    // Every iteration scans into an empty store.
    std::vector<double> firstScans, anchors;
    long opens = 0;
    for (int run = 0; run < runs; ++run) {
        SyncStore store;
        store.install(openStore(folder.root / ("first-" + std::to_string(run) + ".sqlite")));
        auto scanner = makeScanner(store);
        imageOpens = 0;
        auto start = Clock::now();
        const auto delta = scanOrDie(*scanner, pictures, files);
        firstScans.push_back(msSince(start));
        opens = imageOpens;
        if (delta.entries.size() != std::size_t(photos)) std::abort();
        anchors.push_back(fingerprintAnchor(folder.images));
    }
    std::printf("first scan: %ld image opens (fingerprints)\n", opens);
    row("first scan vs pread 128 KiB + SHA-256", median(firstScans), median(anchors),
        median(anchors) * 1.3);

    // The store holds the photos' rows; first without sidecars, then with.
    const auto rescans = [&](const char* kind, const std::string& storeName) {
        SyncStore store;
        auto database = openStore(folder.root / storeName);
        store.install(database);
        {
            auto scanner = makeScanner(store);
            keep(*database, scanOrDie(*scanner, pictures, files));
        }
        const auto storedFolder = **store.folder(pictures.string());
        // As after a restart, the folder's last change lies seconds back: the
        // listings of a folder changed within the last 2 s are never kept.
        settle(pictures);
        for (const bool warm : {false, true}) {
            auto scanner = makeScanner(store);
            if (warm) scanOrDie(*scanner, pictures, files);
            std::vector<double> scans, bare, queries;
            long stats = 0, statements = 0;
            for (int run = 0; run < runs; ++run) {
                if (!warm && run > 0) scanner = makeScanner(store);
                imageOpens = 0;
                statCalls = 0;
                statementRuns = 0;
                auto start = Clock::now();
                const auto delta = scanOrDie(*scanner, pictures, files);
                scans.push_back(msSince(start));
                stats = statCalls;
                statements = statementRuns;
                if (!delta.entries.empty() || imageOpens != 0) {
                    std::fprintf(stderr, "unchanged rescan changed %zu rows, opened %ld images\n",
                                 delta.entries.size(), long(imageOpens));
                    std::abort();
                }
                bare.push_back(statxAnchor(folder.images, folder.sidecars));
                start = Clock::now();
                (void)store.folder(pictures.string());
                (void)store.assets(storedFolder);
                queries.push_back(msSince(start));
            }
            std::printf("%s, %s caches: 0 image opens, %.2f stats per photo, %ld store "
                        "queries, queries alone %.2f ms\n",
                        kind, warm ? "warm" : "cold", double(stats) / photos, statements,
                        median(queries));
            const std::string label = std::string("rescan ") + kind + (warm ? " warm" : " cold");
            row(label.c_str(), median(scans), median(bare), median(bare) * 1.5 + median(queries));
        }
    };
    rescans("no sidecars", "rescan-plain.sqlite");
    folder.addSidecars();
    rescans("with sidecars", "rescan-sidecars.sqlite");
    return 0;
}
