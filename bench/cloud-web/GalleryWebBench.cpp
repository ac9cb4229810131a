// The public gallery service beside its anchors, in one run; each row prints
// ours, the anchor and the ratio, the two run in turn (ours, anchor, ours …)
// and each the median of its runs, the ratio the median of the pairs'.
//   listing  GET /gallery/api of a 500-photo public gallery over HTTP on the
//            loopback (one kept connection). Anchor: a bare static server
//            (a blocking socket, one thread, sendfile) handing out the same
//            bytes from a file to the same client. Also the records read
//            and decoded beside the same SELECTs (zone, gallery, photos by
//            their gallery in pages of 400) through the sqlite3 C API on the
//            same file, every column read, and the listing without HTTP, from
//            the service's memory of it and made afresh.
//   asset    GET of one 8 MiB image over HTTP. Anchor: the same static
//            server handing out the blob file; and a bare read() loop of it.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/cloud/CloudBenchStore.hpp"
#include "cloud-web/GalleryHttpServer.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/SHA256.hpp"

namespace {

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using cloudweb::WebRequest;
using Clock = std::chrono::steady_clock;

constexpr const char* galleryID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// Its reference as the query index keeps it.
constexpr const char* galleryReference = "r:6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr int photoCount = 500;
// 8 * 1048576 = 8388608 bytes.
constexpr std::size_t imageBytes = 8u << 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ours and the anchor timed in turn, `runs` times each.
struct Paired {
    double ours = 0, anchor = 0, ratio = 0;  // medians, ms
};

// Takes a copy so that sorting leaves the caller's order alone. The list must not be empty. With
// an even count it picks the upper of the two middle values: index 10, the eleventh, of 20.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Each ratio comes from two neighbouring runs, so a slow spell of the machine tends to touch both
// halves. The median ratio can differ from the ratio of medians: ours 2, 3, 9 against 1, 3, 3
// gives medians 3 and 3, but ratios 2, 1, 3 with median 2. runs must be at least 1.
template <class A, class B>
Paired inTurn(int runs, A&& ours, B&& anchor) {
    std::vector<double> o, a, r;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        ours();
        o.push_back(millisecondsSince(start));
        start = Clock::now();
        anchor();
        a.push_back(millisecondsSince(start));
        r.push_back(o.back() / a.back());
    }
    return {median(o), median(a), median(r)};
}

void row(const char* name, const Paired& p) {
    std::printf("%-58s ours %9.3f ms  anchor %9.3f ms  ratio %5.2f\n", name, p.ours, p.anchor,
                p.ratio);
}

// The bare static server: one thread, blocking sockets, a kept connection
// served request by request; each path names a file whose bytes it sends
// with sendfile after a fixed header.
class StaticServer {
public:
    // Binds to port 0, so the system picks a free port, and getsockname reads back which one. The
    // thread starts last, once the listener and the file table it uses are set.
    explicit StaticServer(std::map<std::string, fs::path> files) : files_(std::move(files)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::perror("static server");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag is set first, shutdown then wakes a blocked accept4, and the
    // listener is closed only after the thread has ended. The thread may also be blocked reading
    // from a client, which shutdown of the listener does not end, so clients must have closed
    // their connections before this runs.
    ~StaticServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    // Serves one connection to its end before accepting the next. A second client waits in the
    // listen queue meanwhile.
    void serve() {
        while (!stopping_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const auto end = request.find("\r\n\r\n");
                // A request may arrive in pieces, so bytes gather until the blank line that ends
                // the headers. A read of 0 (the client closed) or an error ends this connection.
                if (end == std::string::npos) {
                    const ssize_t n = read(client, buffer, sizeof buffer);
                    if (n <= 0) break;
                    request.append(buffer, std::size_t(n));
                    continue;
                }
                // The path is what lies between the first two spaces of "GET /path?query
                // HTTP/1.1". The query stays in it, so the keys of files_ must include theirs.
                const auto space = request.find(' '), next = request.find(' ', space + 1);
                const std::string path = request.substr(space + 1, next - space - 1);
                // Only the answered request is removed, with the 4 bytes of its blank line.
                // Whatever already arrived behind it stays for the next round.
                request.erase(0, end + 4);
                if (!answer(client, path)) break;
            }
            close(client);
        }
    }
    // Returns whether the connection can go on. An unknown path or an unreadable file gets a 404
    // with a zero length, which lets the client keep the connection; a short header write or a
    // failed sendfile gives false, and serve then closes it.
    bool answer(int client, const std::string& path) {
        const auto file = files_.find(path);
        const int fd = file == files_.end() ? -1 : open(file->second.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            if (fd >= 0) close(fd);
            const char missing[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            // The - 1 leaves out the string's terminating zero byte.
            return write(client, missing, sizeof missing - 1) > 0;
        }
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: " +
            std::to_string(info.st_size) + "\r\n\r\n";
        bool ok = write(client, header.data(), header.size()) == ssize_t(header.size());
        off_t offset = 0;
        // sendfile may send less than asked and moves offset on by what it sent, so the loop asks
        // for the rest. An empty file skips the loop and still succeeds.
        while (ok && offset < info.st_size)
            ok = sendfile(client, fd, &offset, std::size_t(info.st_size - offset)) > 0;
        close(fd);
        return ok;
    }

    std::map<std::string, fs::path> files_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    // Atomic because the destroying thread sets it while the server thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// curl treats any return value other than the full size as a write error and ends the transfer.
// The pointer must be a std::size_t, to which the bytes are added; the caller resets it.
std::size_t discard(char*, std::size_t size, std::size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// Needs a std::string behind the pointer, so it and CURLOPT_WRITEDATA have to be switched
// together.
std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Publishes the gallery the way the program does: the gallery, then its
// photos in requests of 200, each with its own small renditions.
void publish(qmbench::CloudBenchStore& bench, const fs::path& files) {
    fs::create_directories(files);
    // The fixed seed gives the same bytes in each run, as long as the files are written in the
    // same order and sizes.
    std::mt19937 random(7);
    auto write = [&](const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        // The three bytes that open a JPEG; the rest is noise, so the files cannot be decoded as
        // pictures. size must be at least 3.
        bytes[0] = '\xFF', bytes[1] = '\xD8', bytes[2] = '\xFF';
        for (std::size_t i = 3; i < size; ++i) bytes[i] = static_cast<char>(random());
        // The temporary stream is closed at the end of this statement, so the asset is made from a
        // complete file.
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
        // Only photo 0 carries the 8 MiB image; it is the one the asset rows fetch. The others
        // stay at 4 KiB to keep publishing short.
        photo.image = i == 0 ? write("large.jpg", imageBytes) : write(std::string(name) + ".jpg", 4096);
        photo.filename = std::string(name) + ".jpg";
        // Runs against the record names: photo 0 gets 500 and the last gets 1, so sorting by this
        // field reverses the order by name.
        photo.sortOrder = photoCount - i;
        photo.width = 6000;
        photo.height = 4000;
        photo.byteSize = 4096;
        photo.captureDate = platform::Date::fromUnixTime(1'700'000'000 + i);
        batch.push_back(photo.makeRecord(zone));
        // The second condition sends the last, partial batch: 500 photos go out as 200, 200 and
        // 100.
        if (batch.size() == 200 || i + 1 == photoCount) {
            cloud::ModifyRecordsRequest request;
            request.recordsToSave = std::move(batch);
            auto saved = db.modifyRecords(request);
            if (!saved) std::fprintf(stderr, "publishing failed: %s\n", saved.error().description.c_str());
            // The vector was moved from, so clear puts it back into a known empty state before it
            // is filled again.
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
    // Steps through all rows and returns the record name of the last one, or an empty string when
    // there was none. The paging below builds on that.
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
            // Column 1 is record_name in the column list above, so that list's order matters here.
            // The copy into a string is needed because SQLite's pointer ends with the next step.
            last = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
        return last;
    };
    // One transaction around all statements lets them see the same state of the database and
    // spares each its own lock.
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
    // An empty string sorts before any record name, so the first page starts at the beginning.
    std::string after;
    // With 500 photos the pages hold 400, 100 and 0 rows; the empty third one ends the loop. Each
    // page continues after the last name of the one before, which works because the rows are
    // ordered by that name.
    for (int page = 0; page < 3; ++page) {
        // A statement that has been stepped must be reset before new values can be bound.
        sqlite3_reset(photos);
        sqlite3_bind_int64(photos, 1, zonePK);
        sqlite3_bind_text(photos, 2, "Photo", -1, SQLITE_STATIC);
        sqlite3_bind_int64(photos, 3, zonePK);
        sqlite3_bind_text(photos, 4, "Photo", -1, SQLITE_STATIC);
        sqlite3_bind_text(photos, 5, "gallery", -1, SQLITE_STATIC);
        sqlite3_bind_text(photos, 6, galleryReference, -1, SQLITE_STATIC);
        // SQLITE_TRANSIENT makes SQLite copy the text, because after changes while the statement
        // is still in use. The other strings are constants and need no copy.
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

// Reads without sending anything, so it shows the cost of the file alone. An 8 MiB file takes 32
// full reads and a last one that returns 0.
void readLoop(const fs::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(256 * 1024);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

}  // namespace

int main() {
    qmbench::CloudBenchStore bench("qm-cloud-web-bench-");
    auto start = Clock::now();
    publish(bench, bench.folder / "files");
    std::printf("published %d photos in %.0f ms\n", photoCount, millisecondsSince(start));

    // Opened only after publishing, so the service starts on the finished gallery.
    auto store = platform::cloud::server::SqliteStore::openReadOnly(bench.folder);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().description.c_str());
        return 1;
    }
    cloudweb::GalleryWebService service{cloudweb::PublicGalleryReader(*store)};
    // Port 0 leaves the choice to the system; the port in use is asked for below.
    auto server = cloudweb::GalleryHttpServer::start(service, {"127.0.0.1", 0, 4});
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    CURL* curl = curl_easy_init();
    std::string body;
    std::size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // One client for both servers: it keeps a connection to each.
    auto get = [&](std::uint16_t port, const std::string& path) {
        // curl copies the URL, so the temporary string may end with this statement. The returned
        // status stays 0 when no response arrived.
        curl_easy_setopt(curl, CURLOPT_URL,
                         ("http://127.0.0.1:" + std::to_string(port) + path).c_str());
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    };
    const std::uint16_t ours = (*server)->port();

    const std::string api = std::string("/gallery/api?g=") + galleryID + "&env=development";
    // discard only adds to received, so it is set to zero before each fetch whose size is
    // reported.
    received = 0;
    const long listingStatus = get(ours, api);
    const std::size_t listingBytes = received;
    // The static server's file holds the very bytes of our answer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    get(ours, api);
    std::ofstream(bench.folder / "listing.json", std::ios::binary) << body;
    // Back to counting before the timed runs: body must keep exactly one answer, as its size is
    // printed later and appending would add to the times.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    const std::string asset = std::string("/gallery/asset/development/") + galleryID +
                              "/A0000000-0000-4000-8000-000000000000/image";
    std::ifstream large(bench.folder / "files" / "large.jpg", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(large), std::istreambuf_iterator<char>()};
    // The store's blob is found by its content: the folder is named by the first two hex digits of
    // the SHA-256 and the file by the whole digest. A digest starting ab12 lies under ab/ab12 and
    // so on.
    const auto sha = platform::SHA256::hexDigest(std::string_view(bytes));
    const fs::path blob = bench.folder / "assets" / "development" / "0" / sha.substr(0, 2) / sha;
    // The keys are the exact request paths, query included, so the same get call works on both
    // servers by changing the port.
    StaticServer anchorServer({{api, bench.folder / "listing.json"}, {asset, blob}});
    const std::uint16_t anchor = anchorServer.port();
    get(anchor, api);

    // Opened before the timing and kept for all 20 runs, so the anchor's time does not include
    // opening the file.
    sqlite3* db = nullptr;
    sqlite3_open_v2(("file:" + (bench.folder / "container.sqlite").string() + "?mode=ro").c_str(),
                    &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::size_t anchorBytes = 0, photos = 0;
    const Paired reading = inTurn(
        20,
        [&] {
            auto gallery = service.reader().gallery(cloud::Environment::development, galleryID);
            // Stays 0 when the read failed or found no gallery, which then shows in the printed
            // summary.
            photos = gallery && *gallery ? (*gallery)->photos.size() : 0;
        },
        [&] { anchorBytes = anchorListing(db); });
    sqlite3_close(db);
    const Paired http = inTurn(
        200, [&] { get(ours, api); }, [&] { get(anchor, api); });
    // Without HTTP: answered from the service's memory of the listing, and
    // made afresh by a new service each time.
    std::vector<double> remembered, afresh;
    for (int i = 0; i < 20; ++i) {
        const WebRequest request{
            "GET", "/gallery/api", {{"g", galleryID}, {"env", "development"}}, {}, {}};
        auto start = Clock::now();
        // The HTTP requests above have already asked this service for the same listing, so even
        // the first pass here finds it remembered. An empty body ends the program rather than
        // counting as a fast answer.
        if (service.handle(request).body.empty()) std::abort();
        remembered.push_back(millisecondsSince(start));
        start = Clock::now();
        // The new service shares the reader but has no listing in memory yet. Making and
        // destroying it falls within the measured time.
        if (cloudweb::GalleryWebService(service.reader()).handle(request).body.empty())
            std::abort();
        afresh.push_back(millisecondsSince(start));
    }
    std::printf(
        "listing: status %ld, %zu bytes of JSON, the static server's file the same %zu "
        "bytes; %zu photos read, the bare SELECTs read %zu bytes of rows\n",
        listingStatus, listingBytes, body.size(), photos, anchorBytes);
    row("GET /gallery/api, 500 photos, over HTTP (vs static server)", http);
    // Turns a median in milliseconds into a rate on the single connection: 0.5 ms gives 1000 / 0.5
    // = 2000 requests a second.
    std::printf("  requests/s: ours %.0f, the static server %.0f (goal: ours >= 0.5x)\n",
                1000 / http.ours, 1000 / http.anchor);
    row("  of which the records read and decoded (vs bare SELECTs)", reading);
    std::printf(
        "  the listing without HTTP: %.3f ms from the service's memory, %.3f ms made "
        "afresh (medians of 20)\n",
        median(remembered), median(afresh));

    // The listing runs have been adding to received, so it is cleared to show the size of this one
    // asset.
    received = 0;
    const long assetStatus = get(ours, asset);
    std::printf("asset: status %ld, %zu bytes\n", assetStatus, received);
    row("GET one 8 MiB image over HTTP (vs static server)",
        inTurn(
            10, [&] { get(ours, asset); }, [&] { get(anchor, asset); }));
    // Ours is measured again here instead of reusing the row above, so each ratio comes from runs
    // made in turn with its own anchor.
    row("GET one 8 MiB image over HTTP (vs read loop)",
        inTurn(
            10, [&] { get(ours, asset); }, [&] { readLoop(blob); }));
    // Closes the kept connections. This has to happen before anchorServer is destroyed at the end
    // of main, since its thread is waiting for the next request on one of them and the destructor
    // joins that thread.
    curl_easy_cleanup(curl);
    return 0;
}
