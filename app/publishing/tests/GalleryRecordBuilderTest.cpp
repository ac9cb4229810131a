#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/publishing/GalleryRecordBuilder.hpp"

namespace quillmarsh {
namespace {

using platform::cloud::Asset;
using platform::cloud::RecordZoneID;

// An exported photo whose files exist in `folder`, with the renditions asked for.
PublishExporter::Output galleryBuilderOutput(const std::filesystem::path& folder,
                                             const std::string& name, bool withSizes) {
    std::filesystem::create_directories(folder / name);
    auto file = [&](const std::string& leaf) {
        std::ofstream(folder / name / leaf) << name << leaf;
        return platform::URL::fileURL((folder / name / leaf).string());
    };
    PublishExporter::Output output;
    output.fileURL = file(name + ".jpg");
    output.thumbURL = file("thumb.jpg");
    if (withSizes) {
        output.thumb256URL = file("thumb256.jpg");
        output.image1024URL = file("image1024.jpg");
        output.image2048URL = file("image2048.jpg");
        output.captureDate = platform::Date::fromUnixTime(1'600'000'000);
    }
    output.filename = name + ".jpg";
    output.width = 2048;
    output.height = 1365;
    output.byteSize = 4321;
    return output;
}

TEST(GalleryRecordBuilder, EveryExportedFileAndFactLandsInItsKey) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "gallery-record-builder";
    std::filesystem::remove_all(folder);
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const RecordZoneID zone{"BTGallery-" + id, "__defaultOwner__"};
    // Three photos selected; the second did not export.
    const GalleryRecordBuilder::Exported exported{
        {0, galleryBuilderOutput(folder, "first", true)},
        {2, galleryBuilderOutput(folder, "third", false)}};

    const auto set = GalleryRecordBuilder::records(id, zone, "  Trip  ", exported,
                                                   platform::Date::fromUnixTime(100));
    const auto gallery = librarykit::GalleryRecord::read(set.gallery);
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->title, "Trip");
    EXPECT_EQ(gallery->photoCount, 2);
    EXPECT_EQ(gallery->coverThumb, Asset(exported[0].second.thumbURL.path()));
    ASSERT_EQ(set.photos.size(), 2u);
    const auto first = librarykit::GalleryPhotoRecord::read(set.photos[0]);
    const auto third = librarykit::GalleryPhotoRecord::read(set.photos[1]);
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->image, Asset(exported[0].second.fileURL.path()));
    EXPECT_EQ(first->image2048, Asset(exported[0].second.image2048URL->path()));
    EXPECT_EQ(first->thumb256, Asset(exported[0].second.thumb256URL->path()));
    EXPECT_EQ(first->image1024, Asset(exported[0].second.image1024URL->path()));
    EXPECT_EQ(first->captureDate, exported[0].second.captureDate);
    EXPECT_EQ(first->filename, "first.jpg");
    EXPECT_EQ(first->width, 2048);
    EXPECT_EQ(first->height, 1365);
    EXPECT_EQ(first->byteSize, 4321);
    EXPECT_EQ(third->sortOrder, 1);
    for (const char* absent : {"thumb256", "image1024", "image2048", "captureDate"})
        EXPECT_FALSE(set.photos[1].get(absent)) << absent;
    EXPECT_EQ(set.selectionIndexes[1], (std::pair{third->recordName, std::size_t{2}}));

    for (auto [access, permission] :
         {std::pair{PublishLinkAccess::anyoneWithLink,
                    platform::cloud::ParticipantPermission::readOnly},
          std::pair{PublishLinkAccess::invitedOnly, platform::cloud::ParticipantPermission::none}}) {
        const auto share = GalleryRecordBuilder::share(zone, " \n", exported, access);
        ASSERT_TRUE(share.share());
        EXPECT_EQ(share.share()->publicPermission, permission);
        EXPECT_EQ(*share.get<std::string>("cloudkit.title"), "Untitled gallery");
        const auto* thumbnail = share.get<platform::cloud::Bytes>("cloudkit.thumbnailImageData");
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(std::string(thumbnail->begin(), thumbnail->end()), "firstthumb.jpg");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillmarsh
