#include <gtest/gtest.h>

#include "app/publishing/PublishError.hpp"
#include "app/sync/SyncStatusPresentation.hpp"
#include "platform/L10n.hpp"

namespace {

using quillmarsh::PublishError;
using quillmarsh::PublishServiceError;
using ServiceKind = quillmarsh::PublishServiceError::Kind;

TEST(PublishError, DescriptionsByCase) {
    platform::L10n::resetForTesting();
    platform::L10n::setLanguage("en");
    const std::string connection = "Couldn't reach the server. Check the connection and try again.";
    const struct {
        PublishError error;
        std::string text;
    } cases[] = {
        {PublishError::network(), connection},
        {PublishError::network(0.0), connection},
        {PublishError::network(-3.0), connection},
        {PublishError::network(0.4), "The server asked to try again in 1 second."},
        {PublishError::network(1.2), "The server asked to try again in 2 seconds."},
        {PublishError::network(3.2), "The server asked to try again in 4 seconds."},
        {PublishError::network(5.0), "The server asked to try again in 5 seconds."},
        {PublishError::network(1e300), "The server asked to try again in 2147483647 seconds."},
        {PublishError::quotaExceeded(), "Not enough online storage to publish this gallery."},
        {PublishError::cancelled(), "Publishing was cancelled."},
        {PublishError::underlying(PublishError::Other{"The disk is full."}), "The disk is full."},
        {PublishError::underlying(platform::cloud::CloudError::make(
             platform::cloud::CloudErrorCode::permissionFailure, "Not allowed.")),
         "Not allowed."},
        {PublishError::underlying(PublishServiceError::contentNotVerified(1)),
         "Nothing was published: 1 photo has not passed the content filter (flagged as "
         "explicit, or it could not be checked)."},
        {PublishError::underlying(PublishServiceError::contentNotVerified(2)),
         "Nothing was published: 2 photos have not passed the content filter (flagged as "
         "explicit, or they could not be checked)."},
        {PublishError::underlying(PublishServiceError::unknownParticipant("")),
         "The cloud doesn't know an account for “”."},
        {PublishError::underlying(PublishServiceError::unknownParticipant("+39 02 1234")),
         "The cloud doesn't know an account for “+39 02 1234”."},
        {PublishError::underlying(ServiceKind::nothingToPublish),
         "There are no photos to publish."},
        {PublishError::underlying(ServiceKind::busy),
         "Another gallery is being published. Wait for it to finish."},
        {PublishError::underlying(ServiceKind::shareWithoutURL),
         "The cloud service saved the gallery but didn't return a share link. Check that "
         "sharing is enabled for this app."},
        {PublishError::underlying(ServiceKind::wrongGeneration),
         "This gallery isn't a cloud share, so it has no sharing options."},
        {PublishError::underlying(ServiceKind::nothingToMigrate),
         "None of this gallery's photos could be downloaded from the old public copy."},
        {PublishError::notSignedIn(), "Publishing needs a cloud account on this computer. " +
                                          quillmarsh::cloudAccountSetupText()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
}

TEST(PublishError, ServiceErrorsTravelAsUnderlyingAndTranslate) {
    const auto busy = PublishError::underlying(ServiceKind::busy);
    EXPECT_EQ(busy.kind, PublishError::Kind::underlying);
    ASSERT_NE(busy.serviceError(), nullptr);
    EXPECT_EQ(busy.serviceError()->kind, ServiceKind::busy);
    EXPECT_EQ(PublishError::network().serviceError(), nullptr);

    platform::L10n::resetForTesting();
    platform::L10n::registerTable(
        "it", {{"publish.error.contentNotVerified", "Non pubblicato: %d foto non verificate."},
               {"publish.error.busy", "Un'altra galleria è in pubblicazione."}});
    platform::L10n::setLanguage("it");
    EXPECT_EQ(PublishServiceError::contentNotVerified(3).description(),
              "Non pubblicato: 3 foto non verificate.");
    EXPECT_EQ(busy.description(), "Un'altra galleria è in pubblicazione.");
    // Keys without a translation keep the English text.
    EXPECT_EQ(PublishServiceError::of(ServiceKind::wrongGeneration).description(),
              "This gallery isn't a cloud share, so it has no sharing options.");
    platform::L10n::resetForTesting();
}

}  // namespace
