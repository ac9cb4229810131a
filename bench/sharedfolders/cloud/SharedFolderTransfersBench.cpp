// The mirrored folders' transfers beside their anchors, in one run; each row
// prints ours, the anchor, the ratio and the budget.
//     - one incoming page (50 folders, 200 photos with 30 KB thumbnails, 150
//       previews of 300 KB) from makeIncomingBatch() to the change notice.
//       Anchor: the same files copied with copy_file_range plus the
//       catalogue's save as nlohmann dump, write, fsync and rename.
//       Budget <= 2 x anchor.
//     - a device folder of 2,000 photos read again from the SQLite cloud
//       store. Anchor: the store's statements of that read, captured at the
//       link (sqlite3_step, sqlite3_exec), replayed through sqlite3. No budget.
//     - 1,000 noted, unchanged sidecars of 20 KB offered for sending.
//       Anchor: OpenSSL's SHA-256 over the same bytes. No budget.
#include <fcntl.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/sharing/BTSharePerson.hpp"
#include "bench/support/BenchTiming.hpp"
#include "library-kit/BTAssetProxyRecord.hpp"
#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTFolderRecord.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/Text.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestMainLoop.hpp"

// The cloud store's statements while capturing, each as sqlite3 would run it.
namespace {

using qmbench::msSince;
bool capturing = false;
std::string capturedFile;
std::vector<std::string> captured;
void capture(sqlite3* db, const char* sql) {
    if (!capturing || !sql) return;
    const char* file = sqlite3_db_filename(db, "main");
    if (file && std::string_view(file).starts_with(capturedFile)) captured.emplace_back(sql);
}
}  // namespace

extern "C" {
int __real_sqlite3_step(sqlite3_stmt*);
int __real_sqlite3_exec(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
int __wrap_sqlite3_step(sqlite3_stmt* statement) {
    if (capturing && !sqlite3_stmt_busy(statement)) {
        char* sql = sqlite3_expanded_sql(statement);
        capture(sqlite3_db_handle(statement), sql);
        sqlite3_free(sql);
    }
    return __real_sqlite3_step(statement);
}
int __wrap_sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* context,
                        char** error) {
    capture(db, sql);
    return __real_sqlite3_exec(db, sql, callback, context, error);
}
}

namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using librarykit::BTAssetProxyRecord;
using librarykit::BTAssetRecord;
using librarykit::BTFolderRecord;
using librarykit::BTSchema;
using platform::UUID;
using quillmarsh::SharedFolderCatalogFile;
using quillmarsh::SharedFolderEntry;
using quillmarsh::SharedFolderParticipantService;
using Clock = std::chrono::steady_clock;

// Each round's data folder is new: a service reads its catalogue once.
fs::path freshHome(const fs::path& base, const std::string& name, int round) {
    const fs::path home = base / (name + "-" + std::to_string(round));
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    return home / "Mossgardener" / "Shared";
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

void copyAnchor(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in >= 0 && out >= 0)
        while (::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0) > 0) {}
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
}

std::string bytes(std::size_t size, char seed) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return text;
}

UUID numbered(unsigned kind, unsigned n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", kind, n);
    return *UUID::parse(text);
}

std::size_t hits = 0;

void incomingPage(const fs::path& base, platform::testing::TestTimeScope& time) {
    const fs::path received = base / "received";
    fs::create_directories(received);
    const UUID top = numbered(0xAA000000, 1);
    const cloud::RecordZoneID zone{BTSchema::sharedFolderZoneName(top), "_ann"};
    std::vector<cloud::Record> records;
    std::vector<fs::path> files;
    for (unsigned f = 0; f < 50; ++f) {
        BTFolderRecord folder;
        folder.id = f == 0 ? top : numbered(0xF0000000, f);
        folder.displayName = f == 0 ? "Trip" : "Day " + std::to_string(f);
        folder.displayPath = f == 0 ? "Trip" : "Trip/Day " + std::to_string(f);
        folder.rootName = "Photos";
        records.push_back(folder.makeRecord(zone));
    }
    for (unsigned p = 0; p < 200; ++p) {
        BTAssetRecord photo;
        photo.id = numbered(0xA0000000, p);
        photo.folderID = p / 4 == 0 ? top : numbered(0xF0000000, p / 4);
        photo.fileName = "IMG_" + std::to_string(p) + ".jpg";
        photo.byteSize = 4'000'000;
        const fs::path thumb = received / (std::to_string(p) + ".thumb");
        std::ofstream(thumb, std::ios::binary) << bytes(30'000, static_cast<char>(p));
        files.push_back(thumb);
        photo.thumb = cloud::Asset(thumb);
        records.push_back(photo.newRecord(zone));
        if (p < 150) {
            BTAssetProxyRecord proxy;
            proxy.assetID = photo.id;
            const fs::path preview = received / (std::to_string(p) + ".proxy");
            std::ofstream(preview, std::ios::binary) << bytes(300'000, static_cast<char>(p));
            files.push_back(preview);
            proxy.proxy = cloud::Asset(preview);
            proxy.longEdge = 2048;
            records.push_back(proxy.newRecord(zone));
        }
    }
    double oursMs = 1e300, anchorMs = 1e300;
    std::string catalogueText;
    for (int round = 0; round < 5; ++round) {
        {
            freshHome(base, "page", round);
            SharedFolderParticipantService service;
            quillmarsh::sharedfolderstesting::useQuietPorts(service);
            service.work().sync([&] { service.loadCatalog(); });
            time.runUntilIdle();
            const auto start = Clock::now();
            service.applyIncomingBatch(service.makeIncomingBatch(records, {}));
            service.work().sync([] {});
            time.runUntilIdle();
            oursMs = std::min(oursMs, msSince(start));
            service.work().sync([&] { catalogueText = service.catalog().encoded(); });
            hits += service.snapshot().size();
        }
        const fs::path copies = base / ("copies-" + std::to_string(round));
        fs::create_directories(copies);
        const nlohmann::json document = nlohmann::json::parse(catalogueText);
        const auto start = Clock::now();
        for (const auto& file : files) copyAnchor(file, copies / file.filename());
        writeAnchor(copies / "index.json", document.dump(2));
        anchorMs = std::min(anchorMs, msSince(start));
        fs::remove_all(copies);
    }
    qmbench::printRow("incoming page, 400 records", oursMs, anchorMs, "<= 2x");
}

void deviceReread(const fs::path& base, platform::testing::TestTimeScope&) {
    auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
    if (!made) {
        std::printf("device re-read skipped: %s\n", made.error().description.c_str());
        return;
    }
    auto store = std::move(*made);
    auto bob = store->container("bob");
    auto& own = bob->privateCloudDatabase();
    const cloud::RecordZoneID library{std::string(BTSchema::libraryZoneName), std::string(cloud::currentUserDefaultName)};
    const cloud::RecordZoneID proxies{std::string(BTSchema::libraryProxiesZoneName),
                                      std::string(cloud::currentUserDefaultName)};
    cloud::ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {cloud::RecordZone{library, std::nullopt}, cloud::RecordZone{proxies, std::nullopt}};
    if (!own.modifyRecordZones(zones)) return;
    const UUID folderID = numbered(0xA7200000, 1);
    BTFolderRecord folder;
    folder.id = folderID;
    folder.displayName = "Laptop photos";
    folder.displayPath = "Laptop photos";
    folder.rootName = "Pictures";
    folder.deviceID = "OTHER-DEVICE";
    cloud::ModifyRecordsRequest save;
    save.savePolicy = cloud::SavePolicy::allKeys;
    save.recordsToSave.push_back(folder.makeRecord(library));
    for (unsigned p = 0; p < 2000; ++p) {
        BTAssetRecord photo;
        photo.id = numbered(0xA7100000, p);
        photo.folderID = folderID;
        photo.deviceID = "OTHER-DEVICE";
        photo.fileName = "IMG_" + std::to_string(p) + ".jpg";
        photo.byteSize = 4'000'000;
        save.recordsToSave.push_back(photo.newRecord(library));
        if (save.recordsToSave.size() == 400 || p == 1999) {
            if (auto saved = own.modifyRecords(save); !saved) {
                std::printf("device re-read skipped: %s\n", saved.error().description.c_str());
                return;
            }
            save.recordsToSave.clear();
        }
    }
    SharedFolderEntry entry;
    entry.folderID = folderID;
    entry.zoneName = library.zoneName;
    entry.ownerName = library.ownerName;
    entry.directoryName = entry.displayName = entry.displayPath = entry.rootName = "Laptop photos";
    entry.deviceID = "OTHER-DEVICE";
    entry.deviceName = "Laptop";
    entry.canEdit = entry.permissionKnown = true;
    entry.declaredPhotoCount = 2000;
    SharedFolderCatalogFile file;
    file.folders.push_back(entry);

    capturedFile = store->folder().string();
    double oursMs = 1e300;
    std::size_t photos = 0;
    for (int round = 0; round < 5; ++round) {
        const fs::path shared = freshHome(base, "reread", round);
        fs::create_directories(shared);
        std::ofstream(shared / "index.json") << file.encoded();
        SharedFolderParticipantService service;
        quillmarsh::SharedFolderCloudPorts ports;
        ports.container = [bob] { return bob; };
        ports.isSyncEnabled = [] { return true; };
        ports.personID = [](const cloud::ShareParticipant& who) { return quillmarsh::BTSharePerson::identity(who); };
        ports.personName = [](const cloud::ShareParticipant& who) { return quillmarsh::BTSharePerson::displayName(who); };
        service.setCloudPorts(ports);
        quillmarsh::sharedfolderstesting::useQuietPorts(service);
        service.work().sync([&] { service.loadCatalog(); });
        if (round == 0) {
            captured.clear();
            capturing = true;
        }
        const auto start = Clock::now();
        service.refetchDeviceFolder(folderID, "bench", platform::QoS::userInitiated);
        service.work().sync([] {});
        oursMs = std::min(oursMs, msSince(start));
        capturing = false;
        for (const auto& e : service.snapshot())
            if (e.folderID == folderID) photos = e.assets.size();
    }
    sqlite3* db = nullptr;
    const std::string storeFile = [&] {
        for (const auto& item : fs::recursive_directory_iterator(store->folder()))
            if (item.path().extension() == ".sqlite") return item.path().string();
        return std::string();
    }();
    sqlite3_open_v2(storeFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    double anchorMs = 1e300;
    int failed = 0;
    for (int round = 0; round < 5; ++round) {
        failed = 0;
        const auto start = Clock::now();
        for (const auto& sql : captured)
            failed += __real_sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK;
        anchorMs = std::min(anchorMs, msSince(start));
    }
    sqlite3_close(db);
    qmbench::printRow("device re-read, 2,000 photos (SQLite)", oursMs, anchorMs, "-");
    std::printf("%-48s %zu photos listed, %zu statements replayed, %d refused\n", "", photos, captured.size(),
                failed);
}

void unchangedSidecars(const fs::path& base) {
    const fs::path shared = freshHome(base, "sidecars", 0);
    const std::string directory = "Edits";
    fs::create_directories(shared / directory);
    SharedFolderEntry entry;
    entry.folderID = numbered(0xB6000000, 1);
    entry.zoneName = BTSchema::sharedFolderZoneName(entry.folderID);
    entry.ownerName = "_owner";
    entry.directoryName = entry.displayName = entry.displayPath = entry.rootName = directory;
    entry.canEdit = entry.permissionKnown = true;
    std::vector<std::string> packets;
    std::vector<platform::URL> images;
    for (unsigned p = 0; p < 1000; ++p) {
        const std::string name = "IMG_" + std::to_string(p);
        std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                             "<dc:description>";
        packet += bytes(20'000 - packet.size() - 90, static_cast<char>(p));
        packet += "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
        std::ofstream(shared / directory / (name + ".jpg")) << "jpeg";
        std::ofstream(shared / directory / (name + ".xmp"), std::ios::binary) << packet;
        quillmarsh::SharedFolderAssetEntry asset;
        asset.fileName = asset.localName = name + ".jpg";
        asset.xmpDigest = librarykit::BTXMPDocument::digest(packet);
        entry.assets[platform::Text::uppercased(numbered(0xB6100000, p).string())] = asset;
        images.push_back(platform::URL::fileURL((shared / directory / (name + ".jpg")).string()));
        packets.push_back(std::move(packet));
    }
    SharedFolderCatalogFile file;
    file.folders.push_back(entry);
    std::ofstream(shared / "index.json") << file.encoded();
    SharedFolderParticipantService service;
    quillmarsh::sharedfolderstesting::useQuietPorts(service);
    service.work().sync([&] { service.loadCatalog(); });
    double oursMs = 1e300, anchorMs = 1e300;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        service.work().sync([&] {
            for (const auto& image : images) service.sendSidecarEdit(image);
        });
        oursMs = std::min(oursMs, msSince(start));
        start = Clock::now();
        for (const auto& packet : packets) {
            SHA256(reinterpret_cast<const unsigned char*>(packet.data()), packet.size(), digest);
            hits += digest[0];
        }
        anchorMs = std::min(anchorMs, msSince(start));
    }
    qmbench::printRow("1,000 unchanged sidecars of 20 KB", oursMs, anchorMs, "-");
}

}  // namespace

// Arguments name the rows to run ("incoming", "reread", "sidecars"); none runs them all.
int main(int argc, char** argv) {
    const auto wanted = [&](std::string_view name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (name == argv[i]) return true;
        return false;
    };
    const fs::path base = fs::temp_directory_path() / ("qm-sharedfolder-transfers-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    platform::testing::TestTimeScope time;
    if (wanted("incoming")) incomingPage(base, time);
    if (wanted("reread")) deviceReread(base, time);
    if (wanted("sidecars")) unchangedSidecars(base);
    std::printf("(%zu)\n", hits);
    fs::remove_all(base);
    return 0;
}
