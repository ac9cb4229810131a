// The offline disk shadow beside the bare work beneath it, in one run; each
// row prints ours, the anchor, the ratio and the budget.
//   second walk   the walk of an unchanged tree (2,000 folders of 25 files and
//                 the 51 folders above them); anchor: a bare statx loop over
//                 the same folders. Budget <= 1.5 x.
//   first walk    the walk of the same tree into an empty shadow, sidecars
//                 beside 30 % of the files; anchor: readdir + statx of every
//                 entry, copy_file_range of the sidecars and SHA-256 of the
//                 copies. No budget.
//   index save    saving the index of that volume (50,000 files); anchor:
//                 nlohmann's dump of the same document and write + fsync +
//                 rename of its bytes. No budget.
//   lookups       isOffline, fileEntry and a memoised servedTransform per
//                 call on the unplugged volume; anchor: a string prefix test
//                 and an unordered_map lookup. No budget.
//   write-back    reconciling 1,000 pending offline edits when the volume
//                 returns; anchor: 1,000 atomic writes of the same texts.
//                 No budget.
// The volume is a scratch folder under /mnt that a fake mount table calls
// mounted; the walk is paced by nothing and never waits.
// Usage: bench_OfflineDiskShadowBench [leaf folders = 2000] [files per folder = 25]
//                                     [edits = 1000]
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/URL.hpp"
#include "platform/Volumes.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
using quillmarsh::OfflineDiskShadow;
using platform::URL;
using Clock = std::chrono::steady_clock;

// Rows are printed at the end, after the shadow's log lines.
std::vector<std::string> rows;

void row(const std::string& name, double ours, double anchor, const char* unit,
         const char* budget) {
    char text[256];
    std::snprintf(text, sizeof text, "%-46s ours %10.3f %s  anchor %10.3f %s  ratio %6.2f  budget %s",
                  name.c_str(), ours, unit, anchor, unit, anchor > 0 ? ours / anchor : 0.0, budget);
    rows.emplace_back(text);
}

std::string packet(int rating) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
           std::to_string(rating) + "\" xmp:ModifyDate=\"2025-01-01T00:00:00Z\"/></rdf:RDF></x:xmpmeta>";
}

void writeBytes(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::perror(path.c_str());
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::perror("write");
    ::close(fd);
}

// write + fsync + rename, as a program stores a file without a library.
void writeAtomicallyBare(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::perror(temporary.c_str());
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::perror("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
}

struct Tree {
    std::vector<std::string> folders;  // breadth first, the root first
    std::vector<std::string> images;   // every image file
    std::vector<std::string> withSidecar;
};

// root/dNN/fNN/IMG_NNNNNNN.JPG: 50 middle folders over the leaves, a sidecar
// beside three files in ten.
Tree makeTree(const std::string& root, int leaves, int filesPerFolder, const std::string& jpeg) {
    Tree tree;
    tree.folders.push_back(root);
    const int middles = std::max(1, std::min(50, leaves));
    std::vector<std::string> leafFolders;
    for (int m = 0; m < middles; ++m) {
        const std::string middle = root + "/d" + std::to_string(m);
        fs::create_directory(middle);
        tree.folders.push_back(middle);
    }
    for (int l = 0; l < leaves; ++l) {
        const std::string leaf = tree.folders[1 + l % middles] + "/f" + std::to_string(l / middles);
        fs::create_directory(leaf);
        leafFolders.push_back(leaf);
    }
    std::sort(leafFolders.begin(), leafFolders.end());
    tree.folders.insert(tree.folders.end(), leafFolders.begin(), leafFolders.end());
    const std::string sidecarText = packet(1);
    int n = 0;
    for (const auto& leaf : leafFolders) {
        for (int f = 0; f < filesPerFolder; ++f, ++n) {
            const std::string stem = leaf + "/IMG_" + std::to_string(1'000'000 + n);
            writeBytes(stem + ".JPG", jpeg);
            tree.images.push_back(stem + ".JPG");
            if (n % 10 < 3) {
                writeBytes(stem + ".xmp", sidecarText);
                tree.withSidecar.push_back(stem + ".JPG");
            }
        }
    }
    return tree;
}

struct Mounts {
    std::mutex lock;
    std::set<std::string> points;
};

std::unique_ptr<OfflineDiskShadow> makeShadow(const fs::path& root,
                                              std::shared_ptr<platform::Volumes> table) {
    OfflineDiskShadow::Pacing pacing;
    pacing.backgroundDelay = [] { return std::optional<double>(); };
    pacing.backgroundPause = [] { return std::optional<double>(); };
    pacing.cacheBusy = [] { return false; };
    pacing.tryAcquireSlot = [] { return true; };
    pacing.releaseSlot = [] {};
    pacing.sleep = [](double) {};
    OfflineDiskShadow::Ports ports;
    ports.cachedVariants = [](const URL&) {
        return std::vector<OfflineDiskShadow::CachedVariant>{{"", {}}};
    };
    ports.sidecarMetadata = [](const URL&) { return std::optional<quillmarsh::XMPMetadata>(); };
    ports.rekeyCache = [](const URL&, const URL&) {};
    ports.recordHistory = [](const URL&, const std::string&) {};
    return std::make_unique<OfflineDiskShadow>(
        OfflineDiskShadow::Options{root, std::move(table), pacing, ports});
}

// readdir + statx of every entry below the root, copy_file_range of each
// sidecar into `copies` and SHA-256 of the copy.
std::size_t bareFirstWalk(const std::string& root, const fs::path& copies) {
    std::size_t seen = 0;
    std::deque<std::string> queue{root};
    std::vector<char> buffer(1 << 16);
    unsigned char digest[EVP_MAX_MD_SIZE];
    while (!queue.empty()) {
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) continue;
        const fs::path copyFolder = copies / fs::path(folder).lexically_relative(root);
        bool madeCopyFolder = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct statx sx {};
            if (::statx(::dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
                continue;
            ++seen;
            if (S_ISDIR(sx.stx_mode)) {
                queue.push_back(folder + "/" + entry->d_name);
                continue;
            }
            if (!name.ends_with(".xmp")) continue;
            if (!madeCopyFolder) {
                fs::create_directories(copyFolder);
                madeCopyFolder = true;
            }
            const int in = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
            const std::string copy = (copyFolder / name).string();
            const int out = ::open(copy.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (in >= 0 && out >= 0) {
                off_t left = off_t(sx.stx_size);
                while (left > 0) {
                    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(left), 0);
                    if (moved <= 0) break;
                    left -= moved;
                }
                const ssize_t got = ::pread(out, buffer.data(), buffer.size(), 0);
                unsigned int length = 0;
                EVP_Digest(buffer.data(), std::size_t(std::max<ssize_t>(got, 0)), digest, &length,
                           EVP_sha256(), nullptr);
                seen += digest[0] & 1;
            }
            if (in >= 0) ::close(in);
            if (out >= 0) ::close(out);
        }
        ::closedir(dir);
    }
    return seen;
}

}  // namespace

int main(int argc, char** argv) {
    const int leaves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int filesPerFolder = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
    const int editsWanted = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;

    const fs::path base =
        fs::temp_directory_path() / ("qm-shadow-bench-" + std::to_string(::getpid()));
    fs::create_directories(base);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        ::setenv(variable, base.c_str(), 1);
    char pattern[] = "/mnt/qmshadowbenchXXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp under /mnt");
        return 1;
    }
    const std::string volume = pattern;
    const std::string uuid = "B3C4D5E6-0042";
    fs::create_directories(base / "by-uuid");
    fs::create_symlink("/dev/qmsdz9", base / "by-uuid" / uuid);
    auto mounts = std::make_shared<Mounts>();
    mounts->points.insert(volume);
    auto table = std::make_shared<platform::Volumes>(
        [mounts]() -> std::expected<std::string, std::error_code> {
            std::lock_guard guard(mounts->lock);
            std::string text = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
            for (const auto& point : mounts->points)
                text += "21 20 8:33 / " + point + " rw - vfat /dev/qmsdz9 rw\n";
            return text;
        },
        (base / "by-uuid").string());
    auto setMounted = [&](bool mounted) {
        std::lock_guard guard(mounts->lock);
        if (mounted)
            mounts->points.insert(volume);
        else
            mounts->points.erase(volume);
    };

    std::fflush(stdout);
    std::printf("load at the start: ");
    std::fflush(stdout);
    if (std::system("uptime") != 0) std::printf("\n");
    std::string jpeg;
    {
        std::ifstream in(QM_BENCH_IMAGE, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto made = Clock::now();
    const Tree tree = makeTree(volume, leaves, filesPerFolder, jpeg);
    std::printf("tree: %zu folders, %zu images, %zu sidecars under %s (made in %.0f ms)\n",
                tree.folders.size(), tree.images.size(), tree.withSidecar.size(), volume.c_str(),
                msSince(made));
    const std::string treeName = std::to_string(tree.folders.size()) + " folders, " +
                                 std::to_string(tree.images.size()) + " files";
    std::size_t sink = 0;

    // The first walk, into an empty shadow; once, since a second round would
    // find the copies made.
    const double bareFirstMs =
        qmbench::fastestOf([&] { sink += bareFirstWalk(volume, base / "bare-copies"); }, 1);
    auto shadow = makeShadow(base / "OfflineDisks", table);
    const double firstMs = qmbench::fastestOf(
        [&] {
            shadow->trackExternalFolders({URL::fileURL(volume, true)});
            shadow->waitForWorkForTesting();
        },
        1);
    row("first walk, " + treeName, firstMs, bareFirstMs, "ms", "-");
    shadow->saveDirtyIndexes();
    {
        const auto index = shadow->index(uuid);
        std::size_t files = 0;
        if (index)
            for (const auto& [path, folder] : index->folders) files += folder.files.size();
        std::printf("shadow after the first walk: %zu folders, %zu files\n",
                    index ? index->folders.size() : 0, files);
    }

    // A save the walk scheduled runs saveDelay after it on the shadow's own
    // queue; it is let go first so that it takes no round's work below.
    const auto letScheduledSavesRun = [] {
        std::this_thread::sleep_for(std::chrono::duration<double>(OfflineDiskShadow::saveDelay + 0.2));
    };
    letScheduledSavesRun();

    // The second walk of the unchanged tree.
    const double bareSecondMs = qmbench::fastestOf(
        [&] {
            for (const auto& folder : tree.folders) {
                struct statx sx {};
                sink += ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MTIME, &sx) == 0;
            }
        },
        5);
    const double secondMs = qmbench::fastestOf(
        [&] {
            shadow->trackExternalFolders({URL::fileURL(volume, true)});
            shadow->waitForWorkForTesting();
        },
        5);
    row("second walk, " + treeName + " unchanged", secondMs, bareSecondMs, "ms", "<= 1.5x");

    // Saving the index of the walked volume. Each round marks it changed,
    // which schedules another save saveDelay later: the rounds end before it.
    letScheduledSavesRun();
    const URL touched = URL::fileURL(tree.images.front());
    const double saveMs = qmbench::fastestOf(
        [&] {
            shadow->updateFileEntry(touched, [](OfflineDiskShadow::FileEntry&) {});
            shadow->saveDirtyIndexes();
        },
        5);
    const std::string encoded = OfflineDiskShadow::encode(*shadow->index(uuid));
    const nlohmann::json document = nlohmann::json::parse(encoded);
    const std::string anchorFile = (base / "anchor-index.json").string();
    const double bareSaveMs = qmbench::fastestOf(
        [&] {
            const std::string dumped = document.dump();
            writeAtomicallyBare(anchorFile, dumped);
        },
        5);
    row("index save, " + std::to_string(tree.images.size()) + " files (" +
            std::to_string(encoded.size() / 1024) + " KiB)",
        saveMs, bareSaveMs, "ms", "-");

    // Lookups on the unplugged volume.
    setMounted(false);
    shadow->volumeDidUnmount(volume);
    const std::size_t lookups = std::min<std::size_t>(10'000, tree.images.size());
    std::vector<std::string> paths;
    std::vector<URL> urls;
    for (std::size_t i = 0; i < lookups; ++i) {
        paths.push_back(tree.images[i * tree.images.size() / lookups]);
        urls.push_back(URL::fileURL(paths.back()));
    }
    std::unordered_map<std::string, OfflineDiskShadow::FileEntry> plain;
    const auto walked = shadow->index(uuid);
    for (const auto& [relative, folder] : walked->folders)
        for (const auto& file : folder.files)
            plain.emplace(volume + (relative.empty() ? "" : "/" + relative) + "/" + file.name, file);
    const std::string volumePrefix = volume + "/";
    const auto perCall = [&](double ms) { return ms * 1e6 / double(lookups); };
    const double prefixNs = perCall(qmbench::fastestOf(
        [&] {
            for (const auto& path : paths) sink += path == volume || path.starts_with(volumePrefix);
        },
        5));
    const double mapNs = perCall(qmbench::fastestOf(
        [&] {
            for (const auto& path : paths)
                if (auto it = plain.find(path); it != plain.end()) {
                    const OfflineDiskShadow::FileEntry copy = it->second;
                    sink += std::size_t(copy.size);
                }
        },
        5));
    const double offlineNs = perCall(qmbench::fastestOf(
        [&] {
            for (const auto& path : paths) sink += shadow->isOffline(path);
        },
        5));
    const double entryNs = perCall(qmbench::fastestOf(
        [&] {
            for (const auto& url : urls)
                if (auto entry = shadow->fileEntry(url)) sink += std::size_t(entry->size);
        },
        5));
    for (const auto& url : urls) sink += shadow->servedTransform(url).has_value();
    const double servedNs = perCall(qmbench::fastestOf(
        [&] {
            for (const auto& url : urls) sink += shadow->servedTransform(url).has_value();
        },
        5));
    row("isOffline, per call", offlineNs, prefixNs, "ns", "-");
    row("fileEntry, per call", entryNs, mapNs, "ns", "-");
    row("servedTransform (memoised), per call", servedNs, mapNs, "ns", "-");

    // Write-back of offline edits when the volume returns.
    setMounted(true);
    shadow->volumeDidMount(volume);
    const std::size_t edits = std::min<std::size_t>(std::size_t(editsWanted), tree.withSidecar.size());
    int round = 0;
    double reconcileMs = 1e300;
    std::size_t writtenBack = 0;
    for (int r = 0; r < 3; ++r) {
        ++round;
        setMounted(false);
        shadow->volumeDidUnmount(volume);
        const std::string text = packet(2 + round % 4);
        for (std::size_t i = 0; i < edits; ++i) {
            const URL image = URL::fileURL(tree.withSidecar[i]);
            writeBytes(shadow->shadowSidecarURL(image)->path(), text);
            shadow->recordOfflineSidecarWrite(image);
        }
        setMounted(true);
        shadow->volumeDidMount(volume);
        const auto start = Clock::now();
        shadow->reconcileVolume(volume, nullptr);
        shadow->waitForWorkForTesting();
        reconcileMs = std::min(reconcileMs, msSince(start));
        writtenBack = 0;
        for (std::size_t i = 0; i < edits; ++i) {
            std::ifstream in(fs::path(tree.withSidecar[i]).replace_extension(".xmp"), std::ios::binary);
            writtenBack += std::string(std::istreambuf_iterator<char>(in), {}) == text;
        }
    }
    const std::size_t stillPending = shadow->index(uuid)->pendingOfflineEdits.size();
    const std::string editText = packet(7);
    const double bareEditsMs = qmbench::fastestOf(
        [&] {
            for (std::size_t i = 0; i < edits; ++i)
                writeAtomicallyBare(fs::path(tree.withSidecar[i]).replace_extension(".anchor.xmp"),
                                    editText);
        },
        3);
    row("write-back of " + std::to_string(edits) + " offline edits", reconcileMs, bareEditsMs, "ms",
        "-");

    shadow->saveDirtyIndexes();
    shadow->waitForWorkForTesting();
    shadow.reset();
    quillmarsh::BufferedLogger::shared().flushSynchronously();
    std::fflush(stdout);
    std::printf("\nload at the end: ");
    std::fflush(stdout);
    if (std::system("uptime") != 0) std::printf("\n");
    for (const auto& line : rows) std::printf("%s\n", line.c_str());
    std::printf("(written back %zu of %zu in the last round, %zu still pending; %zu)\n", writtenBack,
                edits, stillPending, sink);
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(volume, ignored);
    fs::remove_all(base, ignored);
    return 0;
}
