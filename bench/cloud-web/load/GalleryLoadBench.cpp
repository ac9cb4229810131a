// One user's galleries loading the public gallery service, and what another
// user's gallery page costs meanwhile, on each store: SQLite, and PostgreSQL
// when the private test server is there (QM_TEST_PG, as scripts/test starts
// it; the service signs in as a public reader). Alice fills 22 galleries to
// the store's limit of photos (220,000 public photo records, written straight
// into the store, as saves would index them); Bob has one of 50.
//   page     one page of 400 photos read by their gallery from a gallery of
//            10,000 (the store's query, as the service reads a listing).
//            Anchor: the same page from a gallery of 400. Goal: ratio <= 1.5,
//            a page costs what it returns.
//   load     GET /gallery/api of Bob's gallery over HTTP (4 service threads)
//            while four clients list Alice's galleries in turn; a public
//            write before each of Bob's pages moves the zone, so every listing
//            is made afresh from the store. Anchor: the same page, made
//            afresh the same way, with no load. Goal: under load within 1 s (it was
//            69.8 s with one gallery of 220,000).
// Options: --galleries=N of Alice's galleries at the limit (22).
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cloud-web/GalleryHttpServer.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/cloud/Limits.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace {

namespace cloud = platform::cloud;
using cloud::testing::Backend;
using cloud::testing::BackendFixture;
using Clock = std::chrono::steady_clock;
using Key = librarykit::BTSchema::GalleryPhotoField;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

std::string galleryName(int owner, int i) {
    char name[40];
    std::snprintf(name, sizeof name, "6F9619FF-8B86-D011-B42D-%04d%08d", owner, i);
    return name;
}

// What a published photo holds, its renditions' blobs named by hash alone.
cloud::server::Fields photoFields() {
    cloud::server::Fields fields;
    fields.emplace(std::string(Key::filename), std::string("IMG_0001.JPG"));
    fields.emplace(std::string(Key::sortOrder), std::int64_t{1});
    fields.emplace(std::string(Key::width), std::int64_t{6000});
    fields.emplace(std::string(Key::height), std::int64_t{4000});
    fields.emplace(std::string(Key::byteSize), std::int64_t{8'000'000});
    fields.emplace(std::string(Key::captureDate), platform::Date::fromUnixTime(1'700'000'000));
    int n = 0;
    for (auto key : {Key::thumb, Key::thumb256, Key::image1024, Key::image2048, Key::image})
        fields.emplace(
            std::string(key),
            cloud::Asset::server(
                cloud::Environment::development, "",
                cloud::AssetContent{std::string(63, 'a') + std::to_string(n++), 4096}, nullptr));
    return fields;
}

bool makeGallery(BackendFixture& fixture, cloud::Container& owner, const std::string& user,
                 const std::string& id, std::int64_t photos) {
    librarykit::GalleryRecord gallery{
        id, "Load", photos, platform::Date::fromUnixTime(1'767'000'000), std::nullopt, 1};
    if (auto saved = owner.publicCloudDatabase().saveRecord(gallery.makeRecord({})); !saved) {
        std::fprintf(stderr, "gallery: %s\n", saved.error().description.c_str());
        return false;
    }
    auto seeded = fixture.seedPublicReferrers(user, cloud::Environment::development, "Photo",
                                              std::string(Key::gallery), id, photos, photoFields());
    if (!seeded) std::fprintf(stderr, "photos: %s\n", seeded.error().description.c_str());
    return seeded.has_value();
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// One GET on a kept connection: its time, or a negative one when it failed.
struct Client {
    CURL* curl = curl_easy_init();
    ~Client() { curl_easy_cleanup(curl); }
    double get(const std::string& url) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        const auto start = Clock::now();
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return ok && status == 200 ? millisecondsSince(start) : -1;
    }
};

int run(Backend backend, int galleries) {
    const auto name = cloud::testing::backendName(backend);
    auto made = BackendFixture::make(backend);
    if (!made) {
        std::printf("%s: skipped: %s\n", name.c_str(), made.error().description.c_str());
        return 0;
    }
    auto& fixture = **made;
    auto alice = fixture.container("alice");
    auto bob = fixture.container("bob");
    const auto seedStart = Clock::now();
    std::vector<std::string> loads;
    for (int i = 0; i < galleries; ++i) {
        loads.push_back(galleryName(1, i));
        if (!makeGallery(fixture, *alice, "alice", loads.back(), cloud::limits::publicReferrers))
            return 1;
    }
    const std::string small = galleryName(1, 9999), bobs = galleryName(2, 0);
    if (!makeGallery(fixture, *alice, "alice", small, 400) ||
        !makeGallery(fixture, *bob, "bob", bobs, 50))
        return 1;
    std::printf("%s: %d galleries of %lld photos written in %.0f s\n", name.c_str(), galleries,
                static_cast<long long>(cloud::limits::publicReferrers),
                millisecondsSince(seedStart) / 1000);

    auto reader = fixture.publicReaderStore();
    if (!reader) {
        std::fprintf(stderr, "reader: %s\n", reader.error().description.c_str());
        return 1;
    }
    // The page: the store's own query of 400 rows, in turn with its anchor.
    auto page = [&](const std::string& gallery) {
        auto t = (*reader)->begin(false);
        auto zone =
            (*t)->zone(cloud::Environment::development, 0, std::string(cloud::defaultZoneName));
        const auto start = Clock::now();
        auto rows = (*t)->liveRecords((*zone)->zonePK, std::string("Photo"),
                                      cloud::server::IndexEntry{"gallery", "r:" + gallery}, "",
                                      cloud::limits::queryMaximumResults);
        const double ms = millisecondsSince(start);
        if (!rows || rows->size() != cloud::limits::queryMaximumResults) std::abort();
        return ms;
    };
    std::vector<double> full, anchor, ratios;
    for (int i = 0; i < 30; ++i) {
        full.push_back(page(loads[static_cast<std::size_t>(i) % loads.size()]));
        anchor.push_back(page(small));
        ratios.push_back(full.back() / anchor.back());
    }
    const double pageRatio = percentile(ratios, 0.5);
    std::printf(
        "%s page of 400 from a gallery of 10,000: ours %8.3f ms  anchor (gallery of 400) "
        "%8.3f ms  ratio %5.2f  goal <= 1.5 %s\n",
        name.c_str(), percentile(full, 0.5), percentile(anchor, 0.5), pageRatio,
        pageRatio <= 1.5 ? "met" : "NOT MET");

    cloudweb::GalleryWebService service{cloudweb::PublicGalleryReader(*reader)};
    auto server = cloudweb::GalleryHttpServer::start(service, {"127.0.0.1", 0, 4});
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().c_str());
        return 1;
    }
    const std::string base =
        "http://127.0.0.1:" + std::to_string((*server)->port()) + "/gallery/api?env=development&g=";
    Client mine;
    // Each of Bob's pages is made afresh: a public write before it moves the
    // zone, so the service's memory of every listing is out of date.
    int writes = 0;
    auto timed = [&](int count) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            cloud::Record note("Note", cloud::RecordID{"note-" + std::to_string(writes++), {}});
            if (!alice->publicCloudDatabase().saveRecord(note)) std::abort();
            const double ms = mine.get(base + bobs);
            if (ms < 0) std::abort();
            times.push_back(ms);
        }
        return times;
    };
    timed(3);
    const auto quiet = timed(50);

    std::atomic<bool> stop{false};
    std::atomic<int> listed{0}, failed{0};
    std::vector<double> listingTimes[4];
    std::vector<std::thread> load;
    for (int c = 0; c < 4; ++c)
        load.emplace_back([&, c] {
            Client client;
            for (std::size_t i = static_cast<std::size_t>(c) * loads.size() / 4; !stop; ++i) {
                const double ms = client.get(base + loads[i % loads.size()]);
                if (ms < 0)
                    ++failed;
                else
                    listingTimes[c].push_back(ms), ++listed;
            }
        });
    while (listed < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto loaded = timed(50);
    stop = true;
    for (auto& thread : load) thread.join();
    std::vector<double> listings;
    for (const auto& times : listingTimes)
        listings.insert(listings.end(), times.begin(), times.end());
    const double p50 = percentile(loaded, 0.5), worst = percentile(loaded, 1.0);
    std::printf(
        "%s Bob's page (50 photos) over HTTP: under load p50 %8.3f ms  p95 %8.3f ms  max "
        "%8.3f ms;  anchor (no load) p50 %6.3f ms  max %6.3f ms;  ratio p50 %6.1f  goal max "
        "<= 1000 ms %s\n",
        name.c_str(), p50, percentile(loaded, 0.95), worst, percentile(quiet, 0.5),
        percentile(quiet, 1.0), p50 / percentile(quiet, 0.5), worst <= 1000 ? "met" : "NOT MET");
    std::printf("%s   the load: %d listings of 10,000 photos, p50 %.0f ms each, %d failed\n",
                name.c_str(), listed.load(), listings.empty() ? 0 : percentile(listings, 0.5),
                failed.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int galleries = 22;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--galleries=", 12) == 0) galleries = std::atoi(argv[i] + 12);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    for (auto backend : {Backend::sqlite, Backend::postgresql})
        status |= run(backend, std::max(1, galleries));
    curl_global_cleanup();
    return status;
}
