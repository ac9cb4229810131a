// Publishing a gallery to the public web beside its anchor, in one run; each
// row prints ours, the anchor, the ratio and the budget.
//     - a web publish of 100 photos on the SQLite cloud store through the
//       publishing service: content check (scripted), export of each photo
//       from a 1024 x 768 render, the gallery record and 20 requests of five
//       photo records. Anchor: the export alone (the same exporter over the
//       same renders) plus the same records saved by bare calls of the same
//       request sizes. Also the requests the service made.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "app/publishing/CloudKitPublishService.hpp"
#include "app/publishing/GalleryRecordBuilder.hpp"
#include "bench/support/BenchTiming.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/cloud/testing/FaultInjectingTransport.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using qmbench::msSince;

namespace fs = std::filesystem;
namespace cloud = platform::cloud;
using Clock = std::chrono::steady_clock;
using platform::URL;
using quillmarsh::PublishExporter;

// The photo count sets the size of both sides and of the anchor's upload: 100 photos in chunks of
// five make 20 photo requests.
constexpr int photoCount = 100;

// Noise, so that the JPEG files are of a realistic size.
quillmarsh::BitmapImage noisePicture() {
    // Four bytes per pixel, 1024 x 768 x 4 = 3,145,728 in all; the length has to agree with the
    // width and height returned below.
    std::vector<std::uint8_t> pixels(std::size_t(1024) * 768 * 4);
    // The seed is fixed, so the pixels, and with them the JPEG work, are the same from run to run.
    std::mt19937 random(7);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
    return {1024, 768, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

// Both the anchor's exporter and the service's are built from these sources, which keeps their
// export work alike. The photo's URL and the requested edge are ignored: a cached level is always
// absent, and a render always gives the same picture.
PublishExporter::Sources benchSources(const quillmarsh::BitmapImage& picture) {
    PublishExporter::Sources sources;
    sources.cachedLevel = [](const URL&, quillmarsh::CacheLevel) {
        return std::optional<quillmarsh::BitmapImage>();
    };
    // The picture is captured by value because the parameter is a reference and the sources live
    // on inside the exporter.
    sources.render = [picture](const URL&, int) { return std::optional(picture); };
    // Stated by hand, so it has to change together with the size in noisePicture.
    sources.orientedSize = [](const URL&) {
        return std::pair<std::int64_t, std::int64_t>{1024, 768};
    };
    return sources;
}

// The flag is taken by reference because the completion callback sets it while the loop runs; a
// copy would never turn true. One idle pass may end before the callback has come, hence the
// repetition.
void runUntil(platform::testing::TestTimeScope& time, const bool& done) {
    while (!done) time.runUntilIdle();
}

}  // namespace

int main() {
    platform::testing::TestTimeScope time;
    auto fixture =
        std::move(*cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite));
    // Declared outside the factory lambda so that main keeps a handle on the transport the
    // container talks through. It serves here as a call counter; no fault is set up on it.
    std::shared_ptr<cloud::testing::FaultInjectingTransport> injector;
    auto container = fixture->container("alice", cloud::Environment::development, [&](auto inner) {
        injector =
            std::make_shared<cloud::testing::FaultInjectingTransport>(inner, &fixture->clock());
        return injector;
    });
    std::vector<URL> urls;
    for (int i = 0; i < photoCount; ++i) {
        const auto path = fixture->folder() / ("photo" + std::to_string(i) + ".jpg");
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement. One byte is enough because the pixels come from the render source.
        std::ofstream(path) << "x";
        urls.push_back(URL::fileURL(path.string()));
    }
    const auto picture = noisePicture();

    // Anchor: the export alone, then the bare saves of its files.
    auto exporter = PublishExporter::create(benchSources(picture), fixture->folder() / "anchor");
    bool exported = false;
    std::vector<PublishExporter::Result> results;
    auto start = Clock::now();
    exporter->exportAll(urls, quillmarsh::PublishSizeOption::web, {},
                        [&](std::vector<PublishExporter::Result> all) {
                            // The results are stored before the flag is raised, since the flag is
                            // what ends the wait below.
                            results = std::move(all);
                            exported = true;
                        });
    runUntil(time, exported);
    const double exportMs = msSince(start);
    // Pairing the results with their indices and adding up the sizes falls between the two timed
    // spans, so it counts for neither. value() throws if an export failed, which keeps the anchor
    // from going on with fewer files.
    quillmarsh::GalleryRecordBuilder::Exported outputs;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        outputs.emplace_back(i, results[i].value());
        bytes += static_cast<std::uint64_t>(results[i]->byteSize);
    }
    auto& pub = container->publicCloudDatabase();
    // The clock restarts before the records are built, so building them counts as part of the
    // anchor's upload.
    start = Clock::now();
    const auto set = quillmarsh::GalleryRecordBuilder::records(
        librarykit::uppercaseUUIDString(platform::UUID::random()), {}, "Anchor", outputs,
        fixture->clock().now());
    cloud::ModifyRecordsRequest gallery;
    gallery.recordsToSave = {set.gallery};
    gallery.savePolicy = cloud::SavePolicy::allKeys;
    (void)pub.modifyRecords(gallery);
    // The end of a chunk is clamped to the list: 100 photos give starts 0, 5 and so on to 95,
    // while 12 photos would end with a chunk of two, from 10 to 12.
    for (std::size_t i = 0; i < set.photos.size(); i += 5) {
        cloud::ModifyRecordsRequest chunk;
        chunk.recordsToSave.assign(
            set.photos.begin() + static_cast<std::ptrdiff_t>(i),
            set.photos.begin() + static_cast<std::ptrdiff_t>(std::min(i + 5, set.photos.size())));
        chunk.savePolicy = cloud::SavePolicy::allKeys;
        (void)pub.modifyRecords(chunk);
    }
    const double uploadMs = msSince(start);

    // Ours: the whole publish.
    quillmarsh::CloudKitPublishServicePorts ports;
    // The ports capture the container, the picture and the fixture by reference. These are
    // declared before the service and so are destroyed after it; keep that order.
    ports.container = [&] { return container; };
    // Gives one verdict per URL, all verified, so the check costs next to nothing and holds no
    // photo back.
    ports.checkContent = [](const std::vector<URL>& given, bool) {
        quillmarsh::PublishContentReport report;
        report.urls = given;
        report.verdicts.assign(given.size(), quillmarsh::PublishContentVerdict::verified());
        return report;
    };
    // A work folder of its own keeps these files apart from the anchor's.
    ports.makeExporter = [&] {
        return PublishExporter::create(benchSources(picture), fixture->folder() / "ours");
    };
    ports.assetID = [](const URL&) { return std::optional<std::string>(); };
    ports.webLink = [](const std::string& id) {
        return quillmarsh::PublishedGalleryEntry::webLink(id, "http://127.0.0.1:8765/gallery/",
                                                          cloud::Environment::development);
    };
    // Returns at once, so a pause the service asks for adds nothing to the measured time.
    ports.sleep = [](double, std::stop_token) { return true; };
    ports.log = [](const std::string&) {};
    quillmarsh::CloudKitPublishService service(ports);
    // The anchor's saves went through the same container, 1 + 20 = 21 requests, so the count is
    // taken here and subtracted later to leave the service's own.
    const std::size_t requestsBefore = injector->callCount(cloud::testing::CallKind::modifyRecords);
    bool published = false;
    bool succeeded = false;
    start = Clock::now();
    service.publish("Bench", urls, quillmarsh::PublishSizeOption::web,
                    quillmarsh::PublishLinkAccess::anyoneWithLink,
                    quillmarsh::PublishDestination::publicWeb, {}, [&](auto answer) {
                        // Set before the published flag, which ends the wait; the summary line
                        // then reads the final outcome.
                        succeeded = answer.has_value();
                        published = true;
                    });
    runUntil(time, published);
    const double oursMs = msSince(start);
    const std::size_t requests =
        injector->callCount(cloud::testing::CallKind::modifyRecords) - requestsBefore;

    // The average size comes from the anchor's exports, which use the same picture and size option
    // as the service's.
    std::printf("web publish of %d photos, %.1f KB of main files each, %s\n", photoCount,
                double(bytes) / photoCount / 1024.0, succeeded ? "published" : "FAILED");
    qmbench::printRow("publish (check, export, upload)", oursMs, exportMs + uploadMs,
                      "none given");
    // One request is taken to be the gallery record and the rest photo records, so 21 requests
    // print as gallery + 20.
    std::printf(
        "   anchor parts: export %.3f ms, bare saves %.3f ms; requests %zu (gallery + %zu)\n",
        exportMs, uploadMs, requests, requests - 1);
    // Lets work still queued on the loop finish while the service, the container and the fixture
    // exist.
    time.runUntilIdle();
    return 0;
}
