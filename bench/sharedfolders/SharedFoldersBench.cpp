// The mirrored-folder catalogue's hot paths beside their anchors, in one run;
// each row prints ours, the anchor, the ratio and the budget.
//     - isMirroredURL() over 100,000 paths (10 % with non-ASCII names);
//       anchor: four std::string_view::starts_with tests on the raw bytes.
//       Budget <= 2 x anchor on ASCII paths.
//     - entry(containing:) and presentations(in:) with 300 entries, one
//       folder of 5,000 photos; anchor: a plain loop building the same
//       lower-cased map. No budget.
//     - saveCatalog() / loadCatalog() of 300 entries with 20,000 photos;
//       anchor: nlohmann's dump / parse of the same document with write,
//       fsync and rename of the same bytes. Budget <= 1.5 x anchor.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/Text.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderEntry;
using quillmarsh::SharedFolderParticipantService;
using Clock = std::chrono::steady_clock;

SharedFolderCatalogFile catalogue(int folders, int photos, int bigFolderPhotos) {
    SharedFolderCatalogFile file;
    for (int f = 0; f < folders; ++f) {
        SharedFolderEntry entry;
        entry.folderID = platform::UUID::random();
        entry.zoneName = "shared-" + platform::Text::uppercased(entry.folderID.string());
        entry.ownerName = "_owner";
        entry.directoryName = "Folder " + std::to_string(f);
        entry.displayName = entry.directoryName;
        entry.displayPath = "Photos/" + entry.directoryName;
        entry.rootName = "Photos";
        const int count = f == 0 ? bigFolderPhotos : photos / folders;
        for (int p = 0; p < count; ++p) {
            quillmarsh::SharedFolderAssetEntry asset;
            asset.fileName = "IMG_" + std::to_string(p) + ".CR3";
            asset.localName = "IMG_" + std::to_string(p) + ".heic";
            asset.xmpDigest = std::string(64, 'a');
            asset.hasProxy = true;
            asset.proxyDownloaded = p % 2 == 0;
            asset.localSource = "proxy";
            asset.fileModifiedAt = platform::Date::fromReference(788918400.0 + p);
            asset.byteSize = 25'000'000;
            entry.assets[platform::Text::uppercased(platform::UUID::random().string())] = asset;
        }
        file.folders.push_back(std::move(entry));
    }
    return file;
}

void writeAnchor(const fs::path& path, const std::string& bytes) {
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main() {
    const fs::path base = fs::temp_directory_path() / ("qm-sharedfolders-bench-" + std::to_string(::getpid()));
    fs::create_directories(base);
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    SharedFolderParticipantService service;
    const std::string root = SharedFolderParticipantService::sharedFolderURL().path();
    const std::string devices = SharedFolderParticipantService::devicesFolderURL().path();
    const std::string data = fs::path(root).parent_path().string();

    std::vector<std::string> ascii, mixed;
    for (int i = 0; i < 100'000; ++i) {
        const std::string tail = i % 3 == 0 ? "/Trip/IMG_" + std::to_string(i) + ".heic"
                                            : "/sync/IMG_" + std::to_string(i) + ".jpg";
        ascii.push_back((i % 2 ? root : data + "/Other") + tail);
        mixed.push_back(i % 10 == 0 ? root + "/Caf\xC3\xA9 " + std::to_string(i) + "/a.jpg" : ascii.back());
    }
    std::vector<platform::URL> asciiURLs, mixedURLs;
    for (const auto& p : ascii) asciiURLs.push_back(platform::URL::fileURL(p));
    for (const auto& p : mixed) mixedURLs.push_back(platform::URL::fileURL(p));
    std::size_t hits = 0;
    const std::string legacyShared = data + "/SharedWithMe", legacyDevices = data + "/FromMyDevices";
    const auto anchor = [&](const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            const std::string_view v(p);
            hits += v.starts_with(root) || v.starts_with(devices) || v.starts_with(legacyShared) ||
                    v.starts_with(legacyDevices);
        }
    };
    const auto ours = [&](const std::vector<platform::URL>& urls) {
        for (const auto& url : urls) hits += service.isMirroredURL(url);
    };
    // Rounds of ours and the anchor alternate, so both meet the same load.
    const auto bestOfBoth = [&](const std::vector<platform::URL>& urls, const std::vector<std::string>& paths) {
        double oursMs = 1e300, anchorMs = 1e300;
        for (int round = 0; round < 15; ++round) {
            oursMs = std::min(oursMs, qmbench::fastestOf([&] { ours(urls); }, 1));
            anchorMs = std::min(anchorMs, qmbench::fastestOf([&] { anchor(paths); }, 1));
        }
        return std::pair{oursMs, anchorMs};
    };
    const auto [asciiOurs, asciiAnchor] = bestOfBoth(asciiURLs, ascii);
    qmbench::printRow("isMirroredURL, 100k ASCII paths", asciiOurs, asciiAnchor, "<= 2x");
    const auto [mixedOurs, mixedAnchor] = bestOfBoth(mixedURLs, mixed);
    qmbench::printRow("isMirroredURL, 100k paths, 10 % non-ASCII", mixedOurs, mixedAnchor, "-");

    {
        const auto file = catalogue(300, 0, 5000);
        fs::create_directories(root);
        std::ofstream(root + "/index.json") << file.encoded();
        service.work().sync([&] { service.loadCatalog(); });
        const platform::URL big = platform::URL::fileURL(root + "/Folder 0", true);
        const platform::URL inner = platform::URL::fileURL(root + "/Folder 299/IMG_1.heic");
        const double entryMs = qmbench::fastestOf([&] {
            for (int i = 0; i < 1000; ++i) hits += service.entry(inner).has_value();
        });
        const double presentationsMs =
            qmbench::fastestOf([&] { hits += service.presentations(big).size(); });
        const auto snapshot = service.snapshot();
        const double plainMs = qmbench::fastestOf([&] {
            std::unordered_map<std::string, std::pair<std::string, bool>> map;
            for (const auto& [key, asset] : snapshot[0].assets)
                map[platform::Text::lowercased(asset.localName)] = {asset.fileName, asset.proxyDownloaded};
            hits += map.size();
        });
        qmbench::printRow("presentations(in:), 5,000 photos", presentationsMs, plainMs, "-");
        std::printf("%-48s ours %9.3f ms per 1,000 lookups\n", "entry(containing:), 300 entries",
                    entryMs);
    }

    {
        const auto file = catalogue(300, 20'000, 20'000 / 300);
        SharedFolderParticipantService saving;
        saving.work().sync([&] {
            saving.loadCatalog();
            saving.catalog() = file;
        });
        const double saveMs =
            qmbench::fastestOf([&] { saving.work().sync([&] { saving.saveCatalog(); }); });
        const fs::path anchorFile = base / "anchor.json";
        std::string dumped;
        const nlohmann::json document = nlohmann::json::parse(file.encoded());
        const double anchorSaveMs = qmbench::fastestOf([&] {
            dumped = document.dump(2);
            writeAnchor(anchorFile, dumped);
        });
        const double loadMs = qmbench::fastestOf([&] {
            SharedFolderParticipantService loading;
            loading.work().sync([&] { loading.loadCatalog(); });
            hits += loading.snapshot().size();
        });
        const double anchorLoadMs = qmbench::fastestOf([&] {
            std::ifstream in(anchorFile);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            hits += nlohmann::json::parse(text).size();
        });
        qmbench::printRow("saveCatalog, 300 entries x 20,000 photos", saveMs, anchorSaveMs,
                          "<= 1.5x");
        qmbench::printRow("loadCatalog, 300 entries x 20,000 photos", loadMs, anchorLoadMs,
                          "<= 1.5x");
    }
    std::printf("(%zu)\n", hits);
    fs::remove_all(base);
    return 0;
}
