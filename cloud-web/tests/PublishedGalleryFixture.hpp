// A cloud container with galleries published the way the program publishes
// them (the library kit's writers, saved through alice's containers), beside
// what must never be served: a gallery in a private zone, one of the other
// environment, a photo another user slipped into alice's gallery straight
// through the store, and a blob of markup behind an image key. The service
// reads the container as it would: the SQLite file for reading only, or
// PostgreSQL as a public reader. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cloud-web/GalleryWebService.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/SHA256.hpp"
#include "platform/cloud/server/FieldCodec.hpp"
#include "platform/cloud/server/SqliteStore.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace cloudweb::testing {

using platform::cloud::Environment;
using platform::cloud::Record;
using platform::cloud::RecordZoneID;

inline const std::string kMarkupBytes = "<html><script>alert(document.cookie)</script></html>";

struct PublishedGalleries {
    static constexpr const char* publicID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    static constexpr const char* otherPublicID = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    static constexpr const char* privateID = "9C5B94B1-35AD-49BB-B118-8E8FC24ABF80";  // shared by link
    static constexpr const char* unsharedID = "4D3C2B1A-0F9E-4D8C-B7A6-958473625140";
    static constexpr const char* developmentID = "E2A5A0E1-5C9B-4D8F-A2C3-6B8D1F0E7A11";
    static constexpr const char* title = "<script>alert('x')</script> & Trip";
    // Record names of the public gallery's photos, by sortOrder.
    inline static const std::string photoNames[3] = {"A0000000-0000-4000-8000-000000000002",
                                                     "A0000000-0000-4000-8000-000000000003",
                                                     "A0000000-0000-4000-8000-000000000001"};
    static constexpr const char* injectedName = "B0000000-0000-4000-8000-0000000000BB";
    static constexpr const char* otherPhotoName = "C0000000-0000-4000-8000-0000000000CC";
    static constexpr const char* privatePhotoName = "D0000000-0000-4000-8000-0000000000DD";
    static constexpr const char* unsharedPhotoName = "E0000000-0000-4000-8000-0000000000EE";

    std::unique_ptr<platform::cloud::testing::BackendFixture> cloud;
    std::filesystem::path files;
    std::shared_ptr<platform::cloud::server::Store> readerStore;

    // A small JPEG of the fixtures (three colours by sortOrder) with the
    // rendition and record after its end, so that every blob differs.
    std::string bytesOf(const std::string& recordName, const std::string& rendition,
                        std::int64_t sortOrder) const {
        static const char* names[] = {"sea", "sand", "moss"};
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/cloud-web/tests/fixtures/" +
                             names[sortOrder % 3] + ".jpg",
                         std::ios::binary);
        std::string jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(jpeg.empty());
        return jpeg + rendition + recordName;
    }

    std::string sha(const std::string& bytes) const {
        return platform::SHA256::hexDigest(std::string_view(bytes));
    }

    platform::cloud::Asset file(const std::string& name, const std::string& bytes) const {
        std::ofstream(files / name, std::ios::binary) << bytes;
        return platform::cloud::Asset(files / name);
    }

    librarykit::GalleryPhotoRecord photo(const std::string& recordName, const char* galleryID,
                                         std::int64_t sortOrder) const {
        librarykit::GalleryPhotoRecord p;
        p.recordName = recordName;
        p.galleryID = galleryID;
        for (auto [key, asset] : {std::pair{"image", &p.image}, std::pair{"thumb", &p.thumb},
                                  std::pair{"thumb256", &p.thumb256},
                                  std::pair{"image2048", &p.image2048}})
            *asset = file(recordName + "-" + key + ".jpg", bytesOf(recordName, key, sortOrder));
        p.filename = "IMG_" + std::to_string(sortOrder) + ".jpg";
        p.sortOrder = sortOrder;
        p.width = 3000;
        p.height = 2000;
        p.byteSize = 12345 + sortOrder;
        return p;
    }

    librarykit::GalleryRecord gallery(const char* id, const std::string& name) const {
        return {id, librarykit::GalleryRecord::recordTitle(name), 3,
                platform::Date::fromUnixTime(1'767'000'000),
                file(std::string(id) + "-cover.jpg", bytesOf(id, "cover", 0)), 1};
    }

    void save(platform::cloud::Database& database, const Record& record) const {
        auto saved = database.saveRecord(record);
        ASSERT_TRUE(saved) << saved.error().description;
    }

    // False when the galleries are not there: no PostgreSQL server outside CI
    // (the test skips), or a failure already reported.
    bool SetUp(platform::cloud::testing::Backend backend) {
        auto made = platform::cloud::testing::BackendFixture::make(backend);
        if (!made) {
            const char* ci = std::getenv("CI");
            if (backend == platform::cloud::testing::Backend::postgresql &&
                std::getenv("QM_TEST_PG") == nullptr && !(ci && std::string(ci) == "true"))
                return false;
            ADD_FAILURE() << made.error().description;
            return false;
        }
        publish(std::move(*made));
        return !::testing::Test::HasFailure() && readerStore;
    }

    void publish(std::unique_ptr<platform::cloud::testing::BackendFixture> made) {
        cloud = std::move(made);
        files = cloud->folder() / "published-files";
        std::filesystem::create_directories(files);
        auto alice = cloud->container("alice", Environment::production);
        ASSERT_TRUE(alice);
        auto& web = alice->publicCloudDatabase();
        const RecordZoneID publicZone{};

        save(web, gallery(publicID, title).makeRecord(publicZone));
        // Saved out of their order; the second lacks its 256-pixel thumbnail and has a date.
        auto second = photo(photoNames[1], publicID, 1);
        second.thumb256.reset();
        second.captureDate = platform::Date::fromUnixTime(1'700'000'000);
        save(web, photo(photoNames[2], publicID, 2).makeRecord(publicZone));
        save(web, photo(photoNames[0], publicID, 0).makeRecord(publicZone));
        save(web, second.makeRecord(publicZone));

        save(web, gallery(otherPublicID, "Other").makeRecord(publicZone));
        auto other = photo(otherPhotoName, otherPublicID, 0);
        other.image = file("other-image.html", kMarkupBytes);
        save(web, other.makeRecord(publicZone));

        // A gallery shared by link lives in a private zone of its own; so does
        // one whose share was never made.
        for (const char* id : {privateID, unsharedID}) {
            const RecordZoneID privateZone{librarykit::GalleryRecord::zoneName(id),
                                           "__defaultOwner__"};
            platform::cloud::ModifyRecordZonesRequest zones;
            zones.recordZonesToSave.push_back({privateZone, std::nullopt});
            ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones(zones));
            save(alice->privateCloudDatabase(), gallery(id, "Private").makeRecord(privateZone));
            save(alice->privateCloudDatabase(),
                 photo(id == privateID ? privatePhotoName : unsharedPhotoName, id, 0)
                     .makeRecord(privateZone));
            if (id == privateID)
                save(alice->privateCloudDatabase(),
                     librarykit::GalleryRecord::makeShare(privateZone, "Private", std::nullopt,
                                                          true));
        }

        auto developer = cloud->container("alice", Environment::development);
        ASSERT_TRUE(developer);
        save(developer->publicCloudDatabase(),
             gallery(developmentID, "Development copy").makeRecord(publicZone));

        injectForeignPhoto();

        auto store = cloud->publicReaderStore();
        ASSERT_TRUE(store) << store.error().description;
        readerStore = *store;
    }

    // Bob's photo in alice's gallery, written past the server's own refusal,
    // as a store changed behind the server's back would hold it.
    void injectForeignPhoto() const {
        using namespace platform::cloud::server;
        auto t = cloud->store().begin(true);
        ASSERT_TRUE(t);
        auto bob = (*t)->userByRecordName(cloud->recordName("bob"));
        ASSERT_TRUE(bob && *bob);
        auto zone = (*t)->zone(Environment::production, 0, "_defaultZone");
        ASSERT_TRUE(zone && *zone);
        auto image = (*t)->record((*zone)->zonePK, photoNames[0]);
        ASSERT_TRUE(image && *image);
        auto seq = (*t)->nextSeq((*zone)->zonePK);
        ASSERT_TRUE(seq);
        RecordRow row = **image;
        row.recordName = injectedName;
        row.seq = *seq;
        row.changeTag = "x." + std::to_string(*seq);
        row.createdBy = row.modifiedBy = (*bob)->userID;
        ASSERT_TRUE((*t)->putRecord(row, {{"gallery", std::string("r:") + publicID}}, {publicID},
                                    {}));
        ASSERT_TRUE((*t)->commit());
    }

    cloudweb::GalleryWebService service() const {
        return cloudweb::GalleryWebService(cloudweb::PublicGalleryReader(readerStore));
    }
};

}  // namespace cloudweb::testing
