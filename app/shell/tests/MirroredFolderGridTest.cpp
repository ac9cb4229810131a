/*
 * Checks that the names and pictures the grid shows for a mirrored folder come from the
 * shared-folder service and the received mosaics. The fixture catalogues one folder with two
 * photos, loads it into a service, and installs that service and a new FolderThumbMirror as the
 * shared instances. The lookups and the picture source are not handed these objects by the tests,
 * so both must be installed before a test body runs and replaced with care afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/grid/GridFolderPreviews.hpp"
#include "app/sharedfolders/FolderThumbMirror.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/shell/MirroredFolderGrid.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// The grid's lookups and folder pictures, as the window installs them, answer
// from the shared-folder service's catalogue and the received mosaics.
class MirroredFolderGridTest : public sharedfolderstesting::SharedFolderCatalogFixture {
protected:
    void SetUp() override {
        sharedfolderstesting::SharedFolderCatalogFixture::SetUp();
        SharedFolderCatalogFile file;
        auto holiday = entry("a9000000-0000-4000-8000-000000000001", "Holiday");
        // The two photos differ on purpose: this one has a JPEG file under a raw name, the next
        // has one name on both sides and is marked as an original. One must be reported as a
        // preview and the other not.
        holiday.assets["A9100000-0000-4000-8000-000000000001"] =
            photo("IMG_1.CR3", "IMG_1.jpg", true);
        holiday.assets["A9100000-0000-4000-8000-000000000002"] =
            photo("IMG_2.CR3", "IMG_2.CR3", true, "original");
        file.folders = {holiday};
        writeCatalog(file);
        // Inner exists on disk but has no catalogue entry, so the tests can ask about a folder
        // that merely lies inside a mirrored one.
        std::filesystem::create_directories(shared / "Holiday" / "Inner");
        folder = platform::URL::fileURL((shared / "Holiday").string(), true);
        folderID = holiday.folderID;
        service = std::make_shared<SharedFolderParticipantService>();
        service->setCloudPorts({});
        load(*service);
        platform::SharedInstance<SharedFolderParticipantService>::replace(service);
        platform::SharedInstance<FolderThumbMirror>::replace(std::make_shared<FolderThumbMirror>());
    }
    void TearDown() override {
        // Queued work finishes while the service and the picture source are still installed.
        time.runUntilIdle();
        GridFolderPreviewSource::install({});
        // An unloaded service takes over, so later tests do not see the Holiday folder.
        platform::SharedInstance<SharedFolderParticipantService>::replace(
            std::make_shared<SharedFolderParticipantService>());
        sharedfolderstesting::SharedFolderCatalogFixture::TearDown();
    }

    platform::testing::TestTimeScope time;
    std::shared_ptr<SharedFolderParticipantService> service;
    platform::URL folder;
    platform::UUID folderID;
};

TEST_F(MirroredFolderGridTest, TheGridShowsTheOwnersNamesAndWhichFilesArePreviews) {
    GridLookups::Services lookups;
    addMirroredFolderLookups(lookups);
    EXPECT_EQ(lookups.mirrored, service.get());
    ASSERT_TRUE(lookups.presentations);
    const auto shown = lookups.presentations(folder);
    ASSERT_EQ(shown.size(), 2u);
    // The key is the file's name in lower case; the value is the name to show and whether the file
    // is a preview.
    EXPECT_EQ(shown.at("img_1.jpg"), std::pair(std::string("IMG_1.CR3"), true));
    EXPECT_EQ(shown.at("img_2.cr3"), std::pair(std::string("IMG_2.CR3"), false));
    EXPECT_TRUE(lookups.presentations(folder.appendingPathComponent("Inner")).empty());
}

TEST_F(MirroredFolderGridTest, AMirroredFolderCellShowsItsReceivedMosaic) {
    installGridFolderPictures();
    // This reference is used again after the mirror is replaced below, without a second install,
    // so the callback has to find the current shared mirror at each call.
    const auto& source = GridFolderPreviewSource::installed();
    ASSERT_TRUE(source.mirrorMosaic);
    EXPECT_FALSE(source.mirrorMosaic(folder)) << "no mosaic received yet";

    // Four bytes per pixel: 6 * 4 * 4 = 96. Width and height differ, so swapping them would fail
    // the checks below.
    const platform::ImageThumbnail mosaic{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 200)};
    const auto file = FolderThumbMirror::fileURL(folderID).path();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(platform::ImageDestination::writePNG(mosaic, file));
    // The lookup above found nothing for this folder; a new mirror starts without any memory of
    // that miss.
    platform::SharedInstance<FolderThumbMirror>::replace(std::make_shared<FolderThumbMirror>());

    const auto picture = source.mirrorMosaic(folder);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 6);
    EXPECT_EQ(picture->height, 4);
    // Neither a folder inside the mirrored one nor one outside the shared root may borrow its
    // mosaic.
    EXPECT_FALSE(source.mirrorMosaic(folder.appendingPathComponent("Inner")));
    EXPECT_FALSE(source.mirrorMosaic(platform::URL::fileURL((base / "Elsewhere").string(), true)));
}

}  // namespace
}  // namespace quillmarsh
