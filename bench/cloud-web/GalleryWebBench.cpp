// The public gallery service beside its anchors, in one run; each row prints
// ours, the anchor and the ratio.
//   listing  GET /gallery/api of a 500-photo public gallery over HTTP on the
//            loopback (one kept connection), and the same answer made
//            without HTTP. Anchor: the same SELECTs (zone, gallery, photos
//            by their gallery in pages of 400) through the sqlite3 C API on
//            the same file, every column read.
//   asset    GET of one 8 MiB image over HTTP. Anchor: `cat` of the blob
//            file, and a bare read() loop over it.
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/cloud/CloudBenchStore.hpp"
#include "cloud-web/GalleryHttpServer.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/SHA256.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Clock = std::chrono::steady_clock;

constexpr const char* galleryID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// Its reference as the query index keeps it.
constexpr const char* galleryReference = "r:6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr int photoCount = 500;
constexpr std::size_t imageBytes = 8u << 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void row(const char* name, double ours, double anchor) {
    std::printf("%-44s ours %9.3f ms  anchor %9.3f ms  ratio %5.2f\n", name, ours, anchor,
                ours / anchor);
}

template <class F>
double best(int runs, F&& work) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        work();
        fastest = std::min(fastest, millisecondsSince(start));
    }
    return fastest;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// Publishes the gallery the way the program does: the gallery, then its
// photos in requests of 200, each with its own small renditions.
void publish(qmbench::CloudBenchStore& bench, const fs::path& files) {
    fs::create_directories(files);
    std::mt19937 random(7);
    auto write = [&](const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        bytes[0] = '\xFF', bytes[1] = '\xD8', bytes[2] = '\xFF';
        for (std::size_t i = 3; i < size; ++i) bytes[i] = static_cast<char>(random());
        std::ofstream(files / name, std::ios::binary) << bytes;
        return cloud::Asset(files / name);
    };
    auto& db = bench.container->publicCloudDatabase();
    const cloud::RecordZoneID zone{};
    librarykit::GalleryRecord gallery{galleryID, "Five hundred", photoCount,
                                      platform::Date::fromUnixTime(1'767'000'000),
                                      write("cover.jpg", 4096), 1};
    (void)db.saveRecord(gallery.makeRecord(zone));
    std::vector<cloud::Record> batch;
    for (int i = 0; i < photoCount; ++i) {
        librarykit::GalleryPhotoRecord photo;
        char name[40];
        std::snprintf(name, sizeof name, "A0000000-0000-4000-8000-%012d", i);
        photo.recordName = name;
        photo.galleryID = galleryID;
        photo.thumb = write(std::string(name) + "-thumb.jpg", 2048);
        photo.thumb256 = write(std::string(name) + "-thumb256.jpg", 1024);
        photo.image2048 = write(std::string(name) + "-image2048.jpg", 4096);
        photo.image = i == 0 ? write("large.jpg", imageBytes) : write(std::string(name) + ".jpg", 4096);
        photo.filename = std::string(name) + ".jpg";
        photo.sortOrder = photoCount - i;
        photo.width = 6000;
        photo.height = 4000;
        photo.byteSize = 4096;
        photo.captureDate = platform::Date::fromUnixTime(1'700'000'000 + i);
        batch.push_back(photo.makeRecord(zone));
        if (batch.size() == 200 || i + 1 == photoCount) {
            cloud::ModifyRecordsRequest request;
            request.recordsToSave = std::move(batch);
            auto saved = db.modifyRecords(request);
            if (!saved) std::fprintf(stderr, "publishing failed: %s\n", saved.error().description.c_str());
            batch.clear();
        }
    }
}

// The listing's statements through the bare C API, every column of every row read.
std::size_t anchorListing(sqlite3* db) {
#define QM_BENCH_RECORD_COLUMNS                                                          \
    "zone_pk, record_name, record_type, seq, change_tag, deleted, fields, field_bytes, " \
    "created_at, created_by, modified_at, modified_by"
    std::size_t bytes = 0;
    auto readAll = [&](sqlite3_stmt* s) {
        std::string last;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, c));
                    (void)sqlite3_column_text(s, c);
                } else {
                    bytes += static_cast<std::size_t>(sqlite3_column_int64(s, c) & 1);
                }
            }
            last = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
        return last;
    };
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* zone = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT zone_pk, env, owner_id, zone_name, change_seq, floor_seq FROM zones "
                       "WHERE env = ? AND owner_id = ? AND zone_name = ?",
                       -1, &zone, nullptr);
    sqlite3_bind_text(zone, 1, "development", -1, SQLITE_STATIC);
    sqlite3_bind_int64(zone, 2, 0);
    sqlite3_bind_text(zone, 3, "_defaultZone", -1, SQLITE_STATIC);
    sqlite3_int64 zonePK = 0;
    if (sqlite3_step(zone) == SQLITE_ROW) zonePK = sqlite3_column_int64(zone, 0);
    sqlite3_finalize(zone);
    sqlite3_stmt* gallery = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT " QM_BENCH_RECORD_COLUMNS
                       " FROM records WHERE zone_pk = ? AND record_name = ?",
                       -1, &gallery, nullptr);
    sqlite3_bind_int64(gallery, 1, zonePK);
    sqlite3_bind_text(gallery, 2, galleryID, -1, SQLITE_STATIC);
    readAll(gallery);
    sqlite3_finalize(gallery);
    sqlite3_stmt* photos = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT " QM_BENCH_RECORD_COLUMNS
        " FROM records r WHERE zone_pk = ? AND deleted = 0 AND record_type = ? AND record_name IN "
        "(SELECT record_name FROM record_index WHERE zone_pk = ? AND record_type = ? AND field = ? "
        "AND value = ?) AND record_name > ? ORDER BY record_name LIMIT ?",
        -1, &photos, nullptr);
#undef QM_BENCH_RECORD_COLUMNS
    std::string after;
    for (int page = 0; page < 3; ++page) {
        sqlite3_reset(photos);
        sqlite3_bind_int64(photos, 1, zonePK);
        sqlite3_bind_text(photos, 2, "Photo", -1, SQLITE_STATIC);
        sqlite3_bind_int64(photos, 3, zonePK);
        sqlite3_bind_text(photos, 4, "Photo", -1, SQLITE_STATIC);
        sqlite3_bind_text(photos, 5, "gallery", -1, SQLITE_STATIC);
        sqlite3_bind_text(photos, 6, galleryReference, -1, SQLITE_STATIC);
        sqlite3_bind_text(photos, 7, after.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(photos, 8, 400);
        auto last = readAll(photos);
        if (last.empty()) break;
        after = last;
    }
    sqlite3_finalize(photos);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return bytes;
}

double catFile(const fs::path& file) {
    return best(5, [&] {
        const char* argv[] = {"/bin/cat", file.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A pipe, not /dev/null, so that cat copies the bytes as it would to a socket.
        int pipes[2];
        if (pipe(pipes) != 0) return;
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        pid_t pid = 0;
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        std::vector<char> buffer(1 << 16);
        while (read(pipes[0], buffer.data(), buffer.size()) > 0) {
        }
        close(pipes[0]);
        int status = 0;
        waitpid(pid, &status, 0);
    });
}

double readLoop(const fs::path& file) {
    return best(5, [&] {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(256 * 1024);
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
    });
}

}  // namespace

int main() {
    qmbench::CloudBenchStore bench("qm-cloud-web-bench-");
    auto start = Clock::now();
    publish(bench, bench.folder / "files");
    std::printf("published %d photos in %.0f ms\n", photoCount, millisecondsSince(start));

    auto store = platform::cloud::server::SqliteStore::openReadOnly(bench.folder);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().description.c_str());
        return 1;
    }
    cloudweb::GalleryWebService service{cloudweb::PublicGalleryReader(*store)};
    auto server = cloudweb::GalleryHttpServer::start(service, {"127.0.0.1", 0, 4});
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string((*server)->port());
    CURL* curl = curl_easy_init();
    std::size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    auto get = [&](const std::string& path) {
        curl_easy_setopt(curl, CURLOPT_URL, (base + path).c_str());
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    };

    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + (bench.folder / "container.sqlite").string() + "?mode=ro").c_str(),
                    &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::size_t anchorBytes = 0;
    const double anchor = best(20, [&] { anchorBytes = anchorListing(db); });
    sqlite3_close(db);

    const std::string api = std::string("/gallery/api?g=") + galleryID + "&env=development";
    long status = get(api);
    received = 0;
    const double http = best(20, [&] { get(api); });
    const std::size_t listingBytes = received / 20;
    std::size_t photos = 0;
    const double direct = best(20, [&] {
        auto r = service.handle({"GET", "/gallery/api", {{"g", galleryID}, {"env", "development"}},
                                 {}, {}});
        photos = r.body.size();
    });
    const double reading = best(20, [&] {
        auto gallery = service.reader().gallery(cloud::Environment::development, galleryID);
        photos = gallery && *gallery ? (*gallery)->photos.size() : 0;
    });
    std::printf("listing: status %ld, %zu bytes of JSON; anchor read %zu bytes of rows\n", status,
                listingBytes, anchorBytes);
    row("  of which the records read and decoded", reading, anchor);
    row("GET /gallery/api, 500 photos, over HTTP", http, anchor);
    row("the same listing without HTTP", direct, anchor);

    const std::string asset = std::string("/gallery/asset/development/") + galleryID +
                              "/A0000000-0000-4000-8000-000000000000/image";
    status = get(asset);
    received = 0;
    const double stream = best(5, [&] { get(asset); });
    std::ifstream large(bench.folder / "files" / "large.jpg", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(large), std::istreambuf_iterator<char>()};
    const auto sha = platform::SHA256::hexDigest(std::string_view(bytes));
    const fs::path blob = bench.folder / "assets" / "development" / "0" / sha.substr(0, 2) / sha;
    std::printf("asset: status %ld, %zu bytes a run\n", status, received / 5);
    row("GET one 8 MiB image over HTTP (vs cat)", stream, catFile(blob));
    row("GET one 8 MiB image over HTTP (vs read loop)", stream, readLoop(blob));
    curl_easy_cleanup(curl);
    (void)photos;
    return 0;
}
