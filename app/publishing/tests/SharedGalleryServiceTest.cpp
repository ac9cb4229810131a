#include <gtest/gtest.h>

#include "app/publishing/QuickWebPublish.hpp"
#include "app/publishing/SharedGalleryService.hpp"
#include "platform/AlertSound.hpp"

namespace {

using platform::cloud::CKShareMetadata;
using platform::cloud::CKShareParticipantRole;
using quillmarsh::CKDatabaseScope;
using quillmarsh::SharedGalleryError;
using quillmarsh::SharedGalleryService;

TEST(SharedGalleryServiceTest, OwnLinksReadPrivatelyAndOthersFailWithoutTheCloud) {
    platform::cloud::CKShareMetadata metadata;
    metadata.zoneID = {"gallery-1", "owner"};
    metadata.participantRole = platform::cloud::CKShareParticipantRole::owner;
    auto own = SharedGalleryService::shared().accept(metadata);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->scope, CKDatabaseScope::privateScope);
    EXPECT_EQ(own->zoneID, metadata.zoneID);

    metadata.participantRole = platform::cloud::CKShareParticipantRole::privateUser;
    auto other = SharedGalleryService::shared().accept(metadata);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, SharedGalleryError::Kind::cloudUnavailable);
}

TEST(SharedGalleryServiceTest, FailureMessageAddsTheHintOnlyInDevelopment) {
    const SharedGalleryError error{SharedGalleryError::Kind::noGalleryInZone};
    const std::string bare = SharedGalleryService::failureMessage(error, false);
    EXPECT_EQ(
        bare,
        "This gallery isn't available any more — the person who shared it may have removed it.");
    const std::string dev = SharedGalleryService::failureMessage(error, true);
    EXPECT_TRUE(dev.starts_with(bare + "\n\nThis copy of Brambleton works in the Development"));
}

TEST(QuickWebPublishTest, EveryRequestEndsWithTheAlertSoundWhileNothingCanBePublished) {
    int beeps = 0;
    platform::setAlertSoundPlayer([&] { ++beeps; });
    const std::vector<platform::URL> none;
    const std::vector<platform::URL> two{platform::URL::fileURL("/a.jpg"),
                                         platform::URL::fileURL("/b.jpg")};
    quillmarsh::QuickWebPublish::toggle(none);
    quillmarsh::QuickWebPublish::toggle(two);
    quillmarsh::QuickWebPublish::openPublishedPage(none);
    quillmarsh::QuickWebPublish::openPublishedPage({two[0]});
    quillmarsh::QuickWebPublish::openPublishedPage(two);
    EXPECT_EQ(beeps, 5);
    platform::setAlertSoundPlayer({});
}

}  // namespace
