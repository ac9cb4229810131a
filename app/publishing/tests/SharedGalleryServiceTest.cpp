/*
 * Follows a shared gallery from its link to saved files, with alice as owner and bob as receiver
 * on a SQLite-backed test cloud. SharedGalleryService does the work in a fixed order: accept()
 * turns share metadata into a zone and a database scope, loadGallery() lists the photos found
 * there, and downloadImage() fetches one full image. SharedGalleryViewModel runs the same steps in
 * the background and reports them as states, callbacks and alerts, so its tests run the test main
 * loop before they look. The tests at the end check texts, the grid and error messages without a
 * cloud.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/publishing/PublishingTexts.hpp"
#include "app/publishing/SharedGalleryService.hpp"
#include "app/publishing/SharedGalleryViewModel.hpp"
#include "library-kit/BTSchema.hpp"
#include "library-kit/GalleryRecord.hpp"
#include "platform/L10n.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace cloud = platform::cloud;
namespace fs = std::filesystem;
using quillmarsh::CKDatabaseScope;
using quillmarsh::SharedGalleryError;
using quillmarsh::SharedGalleryService;
using quillmarsh::SharedGalleryViewModel;
using SharedGalleryStateKind = SharedGalleryViewModel::State::Kind;

// A file that cannot be opened reads as an empty text, so a missing download shows up as a
// mismatch in the comparison.
std::string sharedGalleryFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Alice's gallery "Harbour" in a zone of its own, shared with anyone holding
// the link: photos with sortOrder 2, 0, 1 and 1 again, one without a file
// name, sizes or thumbnail, one whose name carries a folder.
class SharedGalleryServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = cloud::testing::BackendFixture::make(cloud::testing::Backend::sqlite);
        ASSERT_TRUE(made) << made.error().description;
        fixture = std::move(*made);
        alice = fixture->container("alice");
        bob = fixture->container("bob");
        // The process id keeps test processes running at the same time out of each other's files.
        // The folder is emptied first in case an earlier process had the same id.
        files = fs::path(::testing::TempDir()) / ("qm-shared-gallery-" + std::to_string(::getpid()));
        fs::remove_all(files);
        fs::create_directories(files);

        auto& db = alice->privateCloudDatabase();
        // The zone has to exist before the gallery, the photos and the share are saved into it.
        ASSERT_TRUE(db.modifyRecordZones({{cloud::RecordZone{zone, std::nullopt}}, {}}));
        librarykit::GalleryRecord gallery{galleryID, "Harbour", 4, platform::Date::fromUnixTime(1e9),
                                          std::nullopt, 1};
        ASSERT_TRUE(db.saveRecord(gallery.makeRecord(zone)));
        struct Photo {
            const char* name;
            const char* filename;
            std::int64_t sortOrder;
            bool thumb;
        };
        // P-one and P-bare share sortOrder 1, and the records are saved out of display order, so
        // the listing has to sort them.
        for (const Photo& p : {Photo{"P-two", "two.jpg", 2, true}, Photo{"P-zero", "zero.jpg", 0, true},
                               Photo{"P-one", "../one.jpg", 1, true}, Photo{"P-bare", "", 1, false}}) {
            librarykit::GalleryPhotoRecord photo;
            photo.recordName = p.name;
            photo.galleryID = galleryID;
            // The contents name both the photo and its role, "full P-two" or "thumb P-two", so a
            // test can tell which file it was given.
            photo.image = asset(std::string(p.name) + "-image", "full " + std::string(p.name));
            if (p.thumb) {
                photo.thumb = asset(std::string(p.name) + "-thumb", "thumb " + std::string(p.name));
                photo.width = 640;
                photo.height = 480;
            }
            photo.filename = p.filename;
            photo.sortOrder = p.sortOrder;
            auto record = photo.makeRecord(zone);
            // An empty name in the table means the field is taken out of the record altogether,
            // not stored as an empty text.
            if (!*p.filename) record.remove(std::string(librarykit::BTSchema::GalleryPhotoField::filename));
            ASSERT_TRUE(db.saveRecord(record));
        }
        auto share = db.saveRecord(librarykit::GalleryRecord::makeShare(zone, "Harbour", std::nullopt, true));
        ASSERT_TRUE(share);
        // The address comes from the record the save returns, not from the share that was passed
        // in.
        link = *share->share()->url;
    }

    void TearDown() override { fs::remove_all(files); }

    cloud::Asset asset(const std::string& name, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the asset is made from it.
        std::ofstream(files / name) << text;
        return cloud::Asset(files / name);
    }

    // Each service gets a download folder of its own, downloads-1, downloads-2 and so on, so files
    // fetched by one are not seen by another. The lambda holds the container by shared pointer.
    std::unique_ptr<SharedGalleryService> serviceFor(std::shared_ptr<cloud::Container> container) {
        return std::make_unique<SharedGalleryService>(
            [container] { return cloud::Result<std::shared_ptr<cloud::Container>>(container); },
            files / ("downloads-" + std::to_string(++services)));
    }

    // What the metadata says depends on whose container asks: the same link makes alice the owner
    // and bob a participant. ASSERT cannot be used in a function that returns a value, so a
    // failure is recorded and empty metadata is returned.
    cloud::CKShareMetadata metadataFor(cloud::Container& container) {
        auto metadata = container.shareMetadata(link);
        EXPECT_TRUE(metadata) << metadata.error().description;
        return metadata ? cloud::flatShareMetadata(*metadata) : cloud::CKShareMetadata{};
    }

    const std::string galleryID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // Built from galleryID, so it must stay declared after it. The owner is the placeholder for
    // the current user, which suits alice's own database only.
    const cloud::RecordZoneID zone{librarykit::GalleryRecord::zoneName(galleryID),
                                   std::string(cloud::currentUserDefaultName)};
    // Declared before the containers, so they are let go before the fixture itself.
    std::unique_ptr<cloud::testing::BackendFixture> fixture;
    std::shared_ptr<cloud::Container> alice, bob;
    fs::path files;
    std::string link;
    int services = 0;
};

TEST_F(SharedGalleryServiceTest, ASecondUserAcceptsTheLinkListsThePhotosAndFetchesOne) {
    auto service = serviceFor(bob);
    const auto metadata = metadataFor(*bob);
    auto accepted = service->accept(metadata);
    ASSERT_TRUE(accepted) << accepted.error().description();
    EXPECT_EQ(accepted->scope, CKDatabaseScope::sharedScope);
    // Only the zone name is compared, because the fixture's zone carries the current-user
    // placeholder as its owner, and bob is not the owner.
    EXPECT_EQ(accepted->zoneID.zoneName, zone.zoneName);
    // Accepting again, as "Try Again" does, still succeeds.
    ASSERT_TRUE(service->accept(metadata));

    auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
    ASSERT_TRUE(gallery) << gallery.error().description();
    EXPECT_EQ(gallery->title, "Harbour");
    std::vector<std::string> order;
    for (const auto& photo : gallery->photos) order.push_back(photo.id.recordName);
    // Sorted by sortOrder 0, 1, 1, 2. The tie is not settled by record name, which would put
    // P-bare before P-one.
    EXPECT_EQ(order, (std::vector<std::string>{"P-zero", "P-one", "P-bare", "P-two"}));
    const auto& zero = gallery->photos[0];
    EXPECT_EQ(zero.filename, "zero.jpg");
    EXPECT_EQ(zero.width, 640);
    ASSERT_TRUE(zero.thumbnailData);
    EXPECT_EQ(std::string(zero.thumbnailData->begin(), zero.thumbnailData->end()), "thumb P-zero");
    const auto& bare = gallery->photos[2];
    // With no file name in the record, the record name stands in; missing sizes read as 0 and a
    // missing thumbnail stays unset.
    EXPECT_EQ(bare.filename, "P-bare");
    EXPECT_EQ(bare.width, 0);
    EXPECT_EQ(bare.height, 0);
    EXPECT_FALSE(bare.thumbnailData);

    // The listing carries no full-size image; a download fetches it.
    auto file = service->downloadImage(zero, accepted->scope);
    ASSERT_TRUE(file) << file.error().description();
    EXPECT_EQ(file->parent_path(), service->downloadFolder());
    // The name is "BTShared-", the record name, a dash and the photo's file name. The record name
    // keeps photos with equal file names apart.
    EXPECT_EQ(file->filename(), "BTShared-P-zero-zero.jpg");
    EXPECT_EQ(sharedGalleryFileText(*file), "full P-zero");
    // Masked to the nine permission bits, the folder's mode must be exactly 0700, so other users
    // of the machine cannot list or open received images.
    EXPECT_EQ(fs::status(service->downloadFolder()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    // An existing file must not be taken as an earlier result: the second download writes the
    // image over it.
    std::ofstream(*file) << "stale";
    ASSERT_TRUE(service->downloadImage(zero, accepted->scope));
    EXPECT_EQ(sharedGalleryFileText(*file), "full P-zero");

    // A name with a folder in it stays inside the download folder.
    auto one = service->downloadImage(gallery->photos[1], accepted->scope);
    ASSERT_TRUE(one);
    // The stored name is "../one.jpg"; only its last part is used, so the path cannot climb out of
    // the folder.
    EXPECT_EQ(*one, service->downloadFolder() / "BTShared-P-one-one.jpg");

    // An empty file name adds nothing after the record name; "." and ".."
    // stay parts of one file name.
    for (const auto& [filename, expected] :
         std::vector<std::pair<std::string, std::string>>{{"", "BTShared-P-zero-"},
                                                          {"..", "BTShared-P-zero-.."},
                                                          {"day/", "BTShared-P-zero-day"}}) {
        auto named = zero;
        named.filename = filename;
        // Only the file name was changed in the copy. The record id is still that of P-zero, so
        // each download finds an image and differs in its name alone.
        auto made = service->downloadImage(named, accepted->scope);
        ASSERT_TRUE(made) << filename;
        EXPECT_EQ(*made, service->downloadFolder() / expected) << filename;
    }
}

// Thumbnails are read in display order ("thumb P-zero" 12 bytes, "thumb P-one"
// and "thumb P-two" 11) while the gallery's budget holds them.
TEST_F(SharedGalleryServiceTest, AGallerysThumbnailsTogetherStayWithinTheirBudget) {
    struct Case {
        std::uint64_t budget;
        std::vector<std::string> withThumbnail;
    };
    // With 23 bytes, P-zero (12) and P-one (11) fit exactly and nothing is left for P-two. With
    // 11, P-zero is too large and is skipped, but reading goes on and P-one takes the whole
    // budget. With 0 no thumbnail is read, yet the gallery still loads.
    const Case cases[] = {{23, {"P-zero", "P-one"}}, {11, {"P-one"}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        SharedGalleryService service(
            [this] { return cloud::Result<std::shared_ptr<cloud::Container>>(bob); },
            files / "budget", c.budget);
        auto accepted = service.accept(metadataFor(*bob));
        ASSERT_TRUE(accepted);
        auto gallery = service.loadGallery(accepted->zoneID, accepted->scope);
        ASSERT_TRUE(gallery);
        std::vector<std::string> read;
        for (const auto& photo : gallery->photos)
            if (photo.thumbnailData) read.push_back(photo.id.recordName);
        EXPECT_EQ(read, c.withThumbnail);
    }
}

TEST_F(SharedGalleryServiceTest, TheOwnersOwnLinkIsReadFromThePrivateDatabase) {
    auto service = serviceFor(alice);
    auto accepted = service->accept(metadataFor(*alice));
    ASSERT_TRUE(accepted);
    // The owner's zone lies in the private database, so the scope has to travel with the zone id
    // to the later calls; in the shared scope it would not be found.
    EXPECT_EQ(accepted->scope, CKDatabaseScope::privateScope);
    auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
    ASSERT_TRUE(gallery) << gallery.error().description();
    EXPECT_EQ(gallery->photos.size(), 4u);
    // The last photo is P-two, which has the highest sortOrder.
    auto file = service->downloadImage(gallery->photos.back(), accepted->scope);
    ASSERT_TRUE(file);
    EXPECT_EQ(sharedGalleryFileText(*file), "full P-two");
}

// Which links reach the service is the invitation router's choice: the
// service accepts the share it is handed, whatever container its link names.
TEST_F(SharedGalleryServiceTest, TheShareItIsHandedIsAcceptedAsItsLinkNamesIt) {
    auto service = serviceFor(bob);
    auto metadata = metadataFor(*bob);
    // Changed after the metadata was read, so only this field disagrees with the share; accept()
    // must not refuse because of it.
    metadata.containerIdentifier = "iCloud.example.other";
    auto accepted = service->accept(metadata);
    ASSERT_TRUE(accepted) << accepted.error().description();
    EXPECT_EQ(accepted->scope, CKDatabaseScope::sharedScope);
    auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
    ASSERT_TRUE(gallery) << gallery.error().description();
    EXPECT_EQ(gallery->photos.size(), 4u);
}

TEST_F(SharedGalleryServiceTest, LinksThatNameNoReadableGalleryFail) {
    struct Case {
        const char* what;
        // Changes either the metadata in hand or the records on the server, after the metadata was
        // read and before it is accepted.
        std::function<void(cloud::CKShareMetadata&)> change;
        bool failsAtAcceptance;
        SharedGalleryError::Kind kind;
        // Left unset where the exact cloud code does not matter; the check below is then skipped.
        std::optional<cloud::CloudErrorCode> code;
    };
    // The two cases fail at different steps. A zone name that does not match is refused on
    // acceptance, while a deleted gallery record leaves the zone and share in place, so only
    // loading notices. The deletion is not undone, so that case comes last.
    const Case cases[] = {
        {"a forged zone", [](auto& m) { m.zoneID.zoneName = "BTGallery-FORGED"; }, true,
         SharedGalleryError::Kind::cloud, std::nullopt},
        {"a gallery record the owner deleted",
         [this](auto&) {
             ASSERT_TRUE(alice->privateCloudDatabase().deleteRecord({galleryID, zone}));
         },
         false, SharedGalleryError::Kind::noGalleryInZone, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto service = serviceFor(bob);
        auto metadata = metadataFor(*bob);
        c.change(metadata);
        auto accepted = service->accept(metadata);
        if (c.failsAtAcceptance) {
            ASSERT_FALSE(accepted);
            EXPECT_EQ(accepted.error().kind, c.kind);
            ASSERT_TRUE(accepted.error().cloud);
            if (c.code) {
                EXPECT_EQ(accepted.error().cloud->code, *c.code);
            }
            EXPECT_FALSE(accepted.error().description().empty());
            // Nothing was accepted, so there is no zone to load from.
            continue;
        }
        ASSERT_TRUE(accepted);
        auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
        ASSERT_FALSE(gallery);
        EXPECT_EQ(gallery.error().kind, c.kind);
        EXPECT_EQ(gallery.error().description(),
                  "This gallery isn't available any more — the person who shared it may have "
                  "removed it.");
    }

    // Unpublished: the zone is gone, and so is what bob accepted before.
    auto service = serviceFor(bob);
    auto accepted = service->accept(metadataFor(*bob));
    ASSERT_TRUE(accepted);
    // Acceptance came first and succeeded; removing the whole zone makes the later load fail.
    ASSERT_TRUE(alice->privateCloudDatabase().modifyRecordZones({{}, {zone}}));
    auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
    ASSERT_FALSE(gallery);
    // A missing zone is reported as the cloud's own error, unlike a zone that is there but has no
    // gallery record in it.
    EXPECT_EQ(gallery.error().kind, SharedGalleryError::Kind::cloud);
    EXPECT_FALSE(gallery.error().description().empty());
}

TEST_F(SharedGalleryServiceTest, APhotoWithoutItsImageOrOneThatVanishedIsNotDownloaded) {
    auto service = serviceFor(bob);
    auto accepted = service->accept(metadataFor(*bob));
    ASSERT_TRUE(accepted);
    // The listing is read before the server is changed, so the downloads below work from photos
    // that are out of date.
    auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
    ASSERT_TRUE(gallery);
    auto& db = alice->privateCloudDatabase();
    auto record = db.fetchRecord({"P-zero", zone});
    ASSERT_TRUE(record);
    // The record stays and only its image field goes, which must give noImage and not the error
    // for a missing record.
    record->remove(std::string(librarykit::BTSchema::GalleryPhotoField::image));
    ASSERT_TRUE(db.saveRecord(*record, cloud::SavePolicy::changedKeys));
    auto noImage = service->downloadImage(gallery->photos[0], accepted->scope);
    ASSERT_FALSE(noImage);
    EXPECT_EQ(noImage.error().kind, SharedGalleryError::Kind::noImage);

    ASSERT_TRUE(db.deleteRecord({"P-two", zone}));
    auto gone = service->downloadImage(gallery->photos.back(), accepted->scope);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, SharedGalleryError::Kind::cloud);
    // The cloud's error is carried inside the service's own, so callers can still tell that the
    // record was gone.
    EXPECT_EQ(gone.error().cloud->code, cloud::CloudErrorCode::unknownItem);
}

TEST_F(SharedGalleryServiceTest, ReceivedImagesOlderThanAWeekAreRemoved) {
    auto service = serviceFor(bob);
    // Created by hand, since nothing has been downloaded through this service.
    fs::create_directories(service->downloadFolder());
    const auto now = std::chrono::system_clock::now();
    auto write = [&](const std::string& name, std::chrono::hours age) {
        const fs::path path = service->downloadFolder() / name;
        std::ofstream(path) << name;
        // File times use the file clock, so the system time has to be converted before it is set.
        fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
        return path;
    };
    // Eight and six days lie on either side of the one-week limit. The 30-day-old notes.txt is
    // well past it but lacks the "BTShared-" start, so it must stay.
    const auto old = write("BTShared-a-old.jpg", std::chrono::hours(24 * 8));
    const auto recent = write("BTShared-b-recent.jpg", std::chrono::hours(24 * 6));
    const auto other = write("notes.txt", std::chrono::hours(24 * 30));
    // The same instant the ages were counted from is passed in, so the result does not depend on
    // how long the test takes.
    service->removeStaleDownloads(platform::Date::fromUnixTime(
        std::chrono::duration<double>(now.time_since_epoch()).count()));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(SharedGalleryServiceTest, TheViewerOpensTheGalleryThroughBothLoadingScreens) {
    platform::testing::TestTimeScope time;
    auto service = serviceFor(bob);
    SharedGalleryViewModel model(metadataFor(*bob), *service, {});
    std::vector<std::string> screens;
    // Set after construction, so it misses the initial state, which is checked directly below.
    // start() reports the opening message again, and that makes the first of the three screens.
    model.onChange = [&] {
        const auto& state = model.state();
        // The loading states share one kind and differ by message, so the message is recorded for
        // them and a fixed word for the loaded state.
        screens.push_back(state.kind == SharedGalleryStateKind::loaded ? "loaded" : state.message);
    };
    EXPECT_EQ(model.state().message, "Opening the shared gallery…");
    model.start();
    time.runUntilIdle();
    EXPECT_EQ(screens, (std::vector<std::string>{"Opening the shared gallery…", "Loading photos…",
                                                 "loaded"}));
    ASSERT_TRUE(model.state().gallery);
    EXPECT_EQ(model.state().gallery->photos.size(), 4u);
    EXPECT_EQ(model.scope(), CKDatabaseScope::sharedScope);
}

TEST_F(SharedGalleryServiceTest, TheViewerFetchesEachPhotoOnceAtATimeAndAlertsOnFailure) {
    platform::testing::TestTimeScope time;
    auto service = serviceFor(bob);
    std::vector<std::string> alerts;
    SharedGalleryViewModel::Ports ports;
    ports.alert = [&](const std::string& message, const std::string& informative) {
        alerts.push_back(message + " | " + informative);
    };
    SharedGalleryViewModel model(metadataFor(*bob), *service, ports);
    model.start();
    time.runUntilIdle();
    ASSERT_TRUE(model.state().gallery);
    // A copy, so the photos stay usable whatever the model does to its state later.
    const auto photos = model.state().gallery->photos;

    std::vector<std::string> opened;
    model.fetchImage(photos[0], [&](const fs::path& file) { opened.push_back("open " + sharedGalleryFileText(file)); });
    // Checked before the loop runs: the photo is marked as downloading within the call, and that
    // mark is what turns the next request away.
    EXPECT_TRUE(model.downloading().contains("P-zero"));
    // "Save…" while the open is still fetching is dropped.
    model.fetchImage(photos[0], [&](const fs::path&) { opened.push_back("save"); });
    time.runUntilIdle();
    EXPECT_EQ(opened, std::vector<std::string>{"open full P-zero"});
    EXPECT_TRUE(model.downloading().empty());

    ASSERT_TRUE(alice->privateCloudDatabase().deleteRecord({"P-two", zone}));
    // Index 3 is P-two, just deleted on the server but still in the model's listing.
    model.fetchImage(photos[3], [&](const fs::path&) { opened.push_back("two"); });
    time.runUntilIdle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].starts_with("Couldn't download “two.jpg” | ")) << alerts[0];
    EXPECT_TRUE(model.downloading().empty());
    // The failure cleared the mark, so this is a real second attempt with an alert of its own. Had
    // the mark stayed, the call would be dropped and the count would remain 1.
    model.fetchImage(photos[3], [&](const fs::path&) { opened.push_back("two"); });
    time.runUntilIdle();
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(SharedGalleryServiceTest, TheViewerShowsTheFailureAndTriesAgain) {
    platform::testing::TestTimeScope time;
    auto service = serviceFor(bob);
    auto metadata = metadataFor(*bob);
    // Only the gallery record goes. The share still stands, so acceptance works and loading is
    // what fails.
    ASSERT_TRUE(alice->privateCloudDatabase().deleteRecord({galleryID, zone}));
    SharedGalleryViewModel::Ports ports;
    // Makes the failure text include the development hint, hence the `true` passed to
    // failureMessage() below.
    ports.developmentEnvironment = true;
    SharedGalleryViewModel model(metadata, *service, ports);
    model.start();
    time.runUntilIdle();
    EXPECT_EQ(model.state().kind, SharedGalleryStateKind::failed);
    EXPECT_EQ(model.state().message,
              SharedGalleryService::failureMessage(
                  SharedGalleryError{SharedGalleryError::Kind::noGalleryInZone, {}, {}}, true));

    // Puts the gallery record back under the same id, this time with an empty title. The photos
    // were never removed, so the same model can now load.
    librarykit::GalleryRecord again{galleryID, "", 4, platform::Date::fromUnixTime(1e9),
                                    std::nullopt, 1};
    auto record = again.makeRecord(zone);
    ASSERT_TRUE(alice->privateCloudDatabase().saveRecord(record));
    model.start();
    // The model leaves the failed state at once, within start(), before any queued work runs.
    EXPECT_EQ(model.state().kind, SharedGalleryStateKind::loading);
    time.runUntilIdle();
    ASSERT_EQ(model.state().kind, SharedGalleryStateKind::loaded);
    // An empty title is passed on as it is; no substitute is put into the gallery.
    EXPECT_EQ(model.state().gallery->title, "");
}

// The copy runs off the main thread; its failure is alerted on the main queue.
TEST_F(SharedGalleryServiceTest, SavingAFetchedImageKeepsTheOldFileWhenTheCopyFails) {
    platform::testing::TestTimeScope time;
    std::vector<std::string> alerts;
    const auto alert = [&](const std::string& message, const std::string&) {
        alerts.push_back(message);
    };
    // Not written until after the failed save, so each save has its own source.
    const fs::path fetched = files / "fetched.jpg";
    const fs::path destination = files / "mine.jpg";
    std::ofstream(destination) << "the user's file";
    // The source does not exist, so the copy must fail. The name in the alert is the third
    // argument, not taken from the path.
    SharedGalleryViewModel::save(files / "missing.jpg", destination, "missing.jpg", alert);
    // The failure reaches the caller through the queue, so nothing can be alerted before the loop
    // runs.
    EXPECT_TRUE(alerts.empty());
    time.runUntilIdle();
    EXPECT_EQ(sharedGalleryFileText(destination), "the user's file");
    EXPECT_EQ(alerts, std::vector<std::string>{"Couldn't save “missing.jpg”"});
    std::ofstream(fetched) << "received";
    // This time the source exists, and saving replaces the file that was already there.
    SharedGalleryViewModel::save(fetched, destination, "fetched.jpg", alert);
    time.runUntilIdle();
    EXPECT_EQ(sharedGalleryFileText(destination), "received");
    EXPECT_EQ(alerts.size(), 1u);
    std::size_t left = 0;
    // Counts leftover work files whose names start with ".mine.jpg". The destination itself has no
    // leading dot and is not counted. Neither the failed save nor the good one may leave any
    // behind.
    for (const auto& entry : fs::directory_iterator(files))
        left += entry.path().filename().string().starts_with(".mine.jpg") ? 1 : 0;
    EXPECT_EQ(left, 0u);
}

TEST(SharedGalleryViewModelTexts, WindowTitlesCountsAndToolTips) {
    struct TitleCase {
        std::optional<std::string> title;
        std::optional<std::string> given;
        std::string expected;
    };
    // The title wins when it has text. An empty title counts as missing and gives way to the
    // owner's given name, and with neither the general title is used.
    const TitleCase titles[] = {
        {std::nullopt, std::nullopt, "Shared Gallery"},
        {std::string(), std::string("Ada"), "Shared by Ada"},
        {std::string("Harbour"), std::string("Ada"), "Harbour"},
    };
    // The titles read as written in every language; the counts are translated.
    quillmarsh::PublishingTexts::registerTranslations();
    // The loop ends with Italian set, which the two counts right after it depend on.
    for (const char* language : {"en", "it"}) {
        platform::L10n::setLanguage(language);
        for (const auto& c : titles) {
            cloud::CKShareMetadata metadata;
            metadata.title = c.title;
            // The name components are left unset where no name is given, so the first case has no
            // owner name at all.
            if (c.given) {
                cloud::PersonNameComponents name;
                name.givenName = c.given;
                metadata.ownerIdentity.nameComponents = name;
            }
            EXPECT_EQ(SharedGalleryViewModel::windowTitle(metadata), c.expected) << language;
        }
    }
    // Italian has the same word for one and for many, so both counts end in "foto".
    EXPECT_EQ(SharedGalleryViewModel::photoCountText(1), "1 foto");
    EXPECT_EQ(SharedGalleryViewModel::photoCountText(12), "12 foto");
    platform::L10n::setLanguage("en");
    // Zero takes the plural; only 1 has the singular form.
    EXPECT_EQ(SharedGalleryViewModel::photoCountText(0), "0 photos");
    EXPECT_EQ(SharedGalleryViewModel::photoCountText(1), "1 photo");
    EXPECT_EQ(SharedGalleryViewModel::photoCountText(12), "12 photos");

    // Returns a fixed text, so the tool tip does not depend on the time zone or locale of the
    // machine.
    auto date = [](platform::Date) { return std::string("5 Jan 2024 10:00"); };
    quillmarsh::SharedPhoto photo;
    photo.filename = "a.jpg";
    EXPECT_EQ(SharedGalleryViewModel::toolTip(photo, date), "a.jpg");
    // The height is still 0, so no size line appears: both sides have to be known.
    photo.width = 640;
    EXPECT_EQ(SharedGalleryViewModel::toolTip(photo, date), "a.jpg");
    photo.height = 480;
    photo.captureDate = platform::Date::fromUnixTime(1.7e9);
    EXPECT_EQ(SharedGalleryViewModel::toolTip(photo, date), "a.jpg\n640 × 480\n5 Jan 2024 10:00");
}

TEST(SharedGalleryViewModelGrid, ColumnsFitFromTheirSmallestWidthAndGrowToTheirLargest) {
    using Columns = SharedGalleryViewModel::GridColumns;
    struct Case {
        int width;
        Columns expected;
    };
    // The values follow from columns of 140 to 220 with 10 between them. The count is (width + 10)
    // / 150 rounded down, at least 1; the space left is shared out, rounded down and capped at
    // 220. For 500: 510 / 150 gives 3, and (500 - 20) / 3 is 160. For 696: 706 / 150 gives 4, and
    // (696 - 30) / 4 is 166.5, so 166. At 289 the count is still 1 and the column stops at 220.
    const Case cases[] = {
        {100, {1, 140}},                   // narrower than one column: one at its smallest
        {140, {1, 140}}, {289, {1, 220}},  // one column grows no wider than its largest
        {290, {2, 140}},                   // two fit with the space between them
        {500, {3, 160}}, {696, {4, 166}}, {1190, {8, 140}}, {1000, {6, 158}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SharedGalleryViewModel::gridColumns(c.width), c.expected) << c.width;
}

TEST(SharedGalleryServiceTexts, WithoutASignedInAccountAcceptanceFailsWithTheCloudsError) {
    // The function that should supply the container fails on each call, as it would with nobody
    // signed in.
    SharedGalleryService service(
        [] {
            return cloud::Result<std::shared_ptr<cloud::Container>>(
                std::unexpected(cloud::CloudError::make(cloud::CloudErrorCode::notAuthenticated)));
        },
        fs::path(::testing::TempDir()) / "qm-shared-gallery-none");
    cloud::CKShareMetadata metadata;
    metadata.containerIdentifier = std::string(SharedGalleryService::containerIdentifier);
    metadata.zoneID = {"BTGallery-1", "owner"};
    // An owner has nothing to accept: the zone id is handed back unchanged with the private scope,
    // and the failing container does not get in the way.
    metadata.participantRole = cloud::CKShareParticipantRole::owner;
    auto own = service.accept(metadata);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->scope, CKDatabaseScope::privateScope);
    EXPECT_EQ(own->zoneID, metadata.zoneID);

    // Any use of the share by somebody else needs the container, so the same metadata with another
    // role brings out its error.
    metadata.participantRole = cloud::CKShareParticipantRole::privateUser;
    auto other = service.accept(metadata);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, SharedGalleryError::Kind::cloud);
    EXPECT_EQ(other.error().cloud->code, cloud::CloudErrorCode::notAuthenticated);
}

TEST(SharedGalleryServiceTexts, FailureMessageAddsTheHintOnlyInDevelopment) {
    // Carries no cloud error and no text of its own, so the message comes from the kind alone.
    const SharedGalleryError error{SharedGalleryError::Kind::noGalleryInZone, {}, {}};
    const std::string bare = SharedGalleryService::failureMessage(error, false);
    EXPECT_EQ(
        bare,
        "This gallery isn't available any more — the person who shared it may have removed it.");
    const std::string dev = SharedGalleryService::failureMessage(error, true);
    // The hint follows the plain message after an empty line; only its beginning is compared.
    EXPECT_TRUE(dev.starts_with(bare + "\n\nThis copy of Quillmarsh works in the Development"));
    const auto cloudError =
        SharedGalleryError::fromCloud(cloud::CloudError::make(cloud::CloudErrorCode::networkFailure));
    // For a cloud error the message is the cloud's own description, and the hint is added to it in
    // the same way.
    EXPECT_TRUE(SharedGalleryService::failureMessage(cloudError, true)
                    .starts_with(cloudError.cloud->description + "\n\nThis copy"));
}

}  // namespace
