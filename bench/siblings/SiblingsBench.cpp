// The sibling applications' lookups and the Zelko mirror beside their
// anchors, in one run; each row prints ours, the anchor, the ratio and the
// budget.
//     - lookup() of the five applications over 200 desktop entries in four
//       folders, cold (every entry rewritten) and warm; anchor: GIO's
//       g_app_info_get_all() plus reading the same files. Budget: cold
//       <= 2 x anchor, warm <= 1 ms per lookup.
//     - the refresh signatures of 5 x 2,000 documents before and after a
//       fetch and the log line between them; anchor: building the same
//       strings (identifier and signature) in a bare loop. Budget <= 1.2 x
//       anchor.
//     - ingest of 1,000 chunk records (10,000 members) with its save, into
//       a sync folder that exists; anchor: nlohmann's dump of the same
//       document, write, fsync, rename. Medians of the rounds. Budget
//       <= 1.5 x anchor.
//     - device groups of 10,000 documents; anchor: std::stable_sort of the
//       same vector by date. Budget <= 2 x anchor.
#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/siblings/ZelkoCollectionStore.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"

namespace {

using qmbench::median;
using qmbench::msSince;

namespace fs = std::filesystem;
using quillmarsh::BTCollectionRecord;
using Clock = std::chrono::steady_clock;

std::vector<fs::path> writeEntries(const std::vector<fs::path>& folders) {
    std::vector<fs::path> files;
    int n = 0;
    for (const auto& app : quillmarsh::suiteApps)
        for (std::string_view id : app.bundleIDs)
            for (const auto& folder : folders) {
                files.push_back(folder / (std::string(id) + ".desktop"));
                std::ofstream(files.back())
                    << "[Desktop Entry]\nType=Application\nName=" << app.name
                    << "\nExec=/bin/true %u\nMimeType=x-scheme-handler/" << app.scheme << ";\n";
            }
    while (files.size() < 200) {
        files.push_back(folders[n % folders.size()] / ("filler" + std::to_string(n) + ".desktop"));
        std::ofstream(files.back())
            << "[Desktop Entry]\nType=Application\nName=Filler\nExec=/bin/true\n"
               "MimeType=image/png;\n";
        ++n;
    }
    return files;
}

void touch(const std::vector<fs::path>& files, int round) {
    for (const auto& file : files)
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(round));
}

void benchLookup(const fs::path& root) {
    std::vector<fs::path> folders;
    for (const char* name : {"home", "a", "b", "c"}) {
        folders.push_back(root / name / "applications");
        fs::create_directories(folders.back());
    }
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    const std::string dirs =
        (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string();
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const auto files = writeEntries(folders);

    constexpr int rounds = 20;
    double cold = 0, anchor = 0, warm = 0;
    for (int round = 1; round <= rounds; ++round) {
        touch(files, round);
        auto start = Clock::now();
        for (const auto& app : quillmarsh::suiteApps) (void)app.lookup();
        cold += msSince(start);
        start = Clock::now();
        for (int i = 0; i < 10; ++i)
            for (const auto& app : quillmarsh::suiteApps) (void)app.lookup();
        warm += msSince(start) / 50;
        start = Clock::now();
        GList* all = g_app_info_get_all();
        g_list_free_full(all, g_object_unref);
        std::string bytes;
        for (const auto& file : files) {
            std::ifstream in(file);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        anchor += msSince(start);
    }
    qmbench::printRow("lookup x5, cold", cold / rounds, anchor / rounds, "<= 2 x anchor");
    qmbench::printRow("lookup, warm (one application)", warm / rounds, anchor / rounds,
                      "<= 1 ms");
}

void benchIngest(const fs::path& root) {
    std::vector<quillmarsh::ZelkoCollectionStore::ZonePiece> pieces;
    for (int c = 0; c < 100; ++c) {
        std::vector<std::string> members;
        for (int m = 0; m < 100; ++m)
            members.push_back("asset-" + platform::UUID::random().string());
        for (auto& chunk : BTCollectionRecord::makeChunks(
                 platform::UUID::random(), "Collection " + std::to_string(c), "L1", "Library",
                 "device-1", "Desk", "Sets/Trips", members, platform::Date::fromReference(100), 10))
            pieces.emplace_back("zelkolib-L1", std::move(chunk));
    }
    // Medians: one round's flush can take many times the others' on a
    // loaded disk, and a mean would carry it to whichever side it fell on.
    constexpr int rounds = 11;
    std::vector<double> ours, anchor;
    for (int round = 0; round < rounds; ++round) {
        const auto file = root / ("mirror" + std::to_string(round)) / "zelko-collections.json";
        platform::NotificationCenter center;
        quillmarsh::ZelkoCollectionStore store(file, center);
        // The sync folder is there before the store's first save, as at launch.
        fs::create_directories(file.parent_path());
        auto start = Clock::now();
        store.ingest(pieces);
        ours.push_back(msSince(start));

        auto text = [&] {
            std::ifstream in(file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        auto document = nlohmann::ordered_json::parse(text);
        const auto anchorFile = file.parent_path() / "anchor.json";
        start = Clock::now();
        const std::string dumped = document.dump();
        const auto temporary = anchorFile.string() + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!::write(fd, dumped.data(), dumped.size());
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.c_str(), anchorFile.c_str());
        anchor.push_back(msSince(start));
    }
    qmbench::printRow("ingest 1,000 chunks + save (medians)", median(ours), median(anchor),
                      "<= 1.5 x anchor");
}

// 2,000 documents per application, newest first, on 20 devices; every tenth
// without a device ID, as older suite versions wrote them.
std::vector<quillmarsh::SuiteCatalogEntry> catalogEntries(std::string_view appKey, int count,
                                                          double shift) {
    std::vector<quillmarsh::SuiteCatalogEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        quillmarsh::SuiteCatalogEntry entry;
        entry.id = platform::UUID::random();
        entry.appKey = std::string(appKey);
        entry.name = "Document " + std::to_string(i) + ".doc";
        entry.contentHash = fmt::format("{:064x}", static_cast<unsigned>(i * 2654435761u));
        entry.modifiedAt = platform::Date::fromReference(7.5e8 - i * 37.25 + shift);
        entry.byteSize = 1000 + i;
        const int device = i % 20;
        if (i % 10 != 3) entry.deviceID = "device-" + std::to_string(device);
        entry.deviceName = "Tablet " + std::to_string(device);
        entry.platform = device % 2 ? "iOS" : "macOS";
        entries.push_back(std::move(entry));
    }
    return entries;
}

void benchRefreshLine() {
    using quillmarsh::SuiteAppsCatalog;
    std::map<std::string, std::vector<quillmarsh::SuiteCatalogEntry>> before, after;
    for (const auto& app : quillmarsh::suiteApps) {
        auto entries = catalogEntries(app.key, 2000, 0);
        auto changed = entries;
        for (std::size_t i = 0; i < changed.size(); i += 50) changed[i].contentHash += "x";
        changed.erase(changed.begin() + 100, changed.begin() + 110);
        before[std::string(app.key)] = std::move(entries);
        after[std::string(app.key)] = std::move(changed);
    }
    // The catalogue as the model reads it: the shared list it keeps of each application.
    struct BenchCatalog final : quillmarsh::BrowserSuiteDocuments {
        explicit BenchCatalog(const std::map<std::string, std::vector<quillmarsh::SuiteCatalogEntry>>& lists) {
            for (const auto& [key, entries] : lists)
                byApp[key] = std::make_shared<const std::vector<quillmarsh::SuiteCatalogEntry>>(entries);
        }
        std::map<std::string, quillmarsh::SuiteCatalogEntries, std::less<>> byApp;
        quillmarsh::SuiteCatalogEntries empty =
            std::make_shared<const std::vector<quillmarsh::SuiteCatalogEntry>>();
        quillmarsh::SuiteCatalogEntries entries(std::string_view key) const override {
            const auto it = byApp.find(key);
            return it == byApp.end() ? empty : it->second;
        }
    };
    const BenchCatalog beforeCatalog(before), afterCatalog(after);
    const auto signatures = [](const BenchCatalog& catalog) {
        return SuiteAppsCatalog::documentSignatures(catalog);
    };
    constexpr int rounds = 20;
    double ours = 0, anchor = 0;
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const auto line = SuiteAppsCatalog::refreshLine(signatures(beforeCatalog), signatures(afterCatalog));
        ours += msSince(start);
        sink += line ? line->size() : 0;

        start = Clock::now();
        for (const auto* side : {&before, &after}) {
            // Each document's identifier and signature.
            std::vector<std::pair<std::string, std::string>> texts;
            texts.reserve(10000);
            for (const auto& [key, entries] : *side)
                for (const auto& entry : entries)
                    texts.emplace_back(entry.id.string(),
                                       fmt::format("{}|{}|{}", entry.modifiedAt.unixTime(),
                                                   entry.contentHash, entry.name));
            sink += texts.size();
        }
        anchor += msSince(start);
    }
    // What the catalogue's reading interface costs alone: handing out its lists.
    double copies = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        for (const auto* catalog : {&beforeCatalog, &afterCatalog})
            for (const auto& app : quillmarsh::suiteApps) sink += catalog->entries(app.key)->size();
        copies += msSince(start);
    }
    if (sink == 0) std::puts("no line");
    qmbench::printRow("signatures 2 x 5 x 2,000 + log line", ours / rounds, anchor / rounds,
                      "<= 1.2 x anchor");
    std::printf("   of which the catalogue's handing out of its lists: %.3f ms\n", copies / rounds);
}

void benchDeviceGroups() {
    const auto entries = catalogEntries("penwhistle", 10000, 0);
    constexpr int rounds = 20;
    double ours = 0, anchor = 0;
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        sink += quillmarsh::SuiteDeviceGroup::groups(entries).size();
        ours += msSince(start);

        start = Clock::now();
        auto sorted = entries;
        std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) {
            return a.modifiedAt > b.modifiedAt;
        });
        anchor += msSince(start);
        sink += sorted.size();
    }
    if (sink == 0) std::puts("no groups");
    qmbench::printRow("device groups of 10,000", ours / rounds, anchor / rounds,
                      "<= 2 x anchor");
}

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("qm-bench-siblings-" + platform::UUID::random().string());
    fs::create_directories(root);
    benchLookup(root / "desktop");
    benchRefreshLine();
    benchIngest(root / "zelko");
    benchDeviceGroups();
    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
