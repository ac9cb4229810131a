/*
 * Tests what happens when someone opens a share link or receives an invitation. Invitations are
 * routed by container and zone name: foreign ones are ignored, gallery zones go to the gallery,
 * and folder zones are accepted and then announced. Recording services keep the log and the calls
 * in separate lists, so that both the texts and the order can be compared. The last part checks
 * which URLs count as share links and, on a real cloud store with an injected fault, how a refusal
 * is worded for the user and for the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sharing/ShareInvitationHandler.hpp"
#include "app/sharing/ShareInvitationRoute.hpp"
#include "app/sharing/SharingTexts.hpp"
#include "app/sharing/tests/ShareCloudFixture.hpp"
#include "platform/L10n.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A folder's zone is "shared-" followed by a UUID. The prefix alone does not decide:
// "shared-holiday" has it too and is treated as a gallery.
constexpr const char* folderZone = "shared-1b4e28ba-2fa1-11d2-883f-0016d3cca427";

platform::cloud::CKShareMetadata invitation(std::string container, std::string zone) {
    platform::cloud::CKShareMetadata metadata;
    metadata.containerIdentifier = std::move(container);
    metadata.zoneID.zoneName = std::move(zone);
    platform::cloud::PersonNameComponents name;
    name.givenName = "Ada";
    name.familyName = "Rossi";
    metadata.ownerIdentity.nameComponents = name;
    return metadata;
}

struct Calls {
    std::vector<std::string> log, calls;
    bool acceptFails = false;
};

// The services write into the given Calls by reference, so it must outlive the handling, which
// goes on after acceptFolderShare has returned.
ShareInvitationServices recording(Calls& c) {
    ShareInvitationServices s;
    s.log = [&c](const std::string& line) { c.log.push_back(line); };
    s.showGallery = [&c](const platform::cloud::CKShareMetadata& m) {
        c.calls.push_back("gallery " + m.zoneID.zoneName);
    };
    s.accept = [&c](const platform::cloud::CKShareMetadata& m)
        -> std::expected<SharedGalleryAcceptance, SharedGalleryError> {
        // Recorded before the failure is returned, so a refused invitation still shows that
        // accepting was tried.
        c.calls.push_back("accept");
        if (c.acceptFails) return std::unexpected(SharedGalleryError{});
        return SharedGalleryAcceptance{m.zoneID, CKDatabaseScope::sharedScope};
    };
    s.describeAcceptError = [](const SharedGalleryError&) { return std::string("no iCloud"); };
    s.acceptedInvitation = [&c](const platform::cloud::RecordZoneID& zone,
                                const std::optional<std::string>& owner) {
        // A missing owner name is written as "-", which keeps it apart from an empty one.
        c.calls.push_back("accepted " + zone.zoneName + " " + owner.value_or("-"));
    };
    s.noteShareAccepted = [&c] { c.calls.push_back("sync"); };
    return s;
}

TEST(ShareInvitationHandler, RoutesByContainerAndZone) {
    platform::testing::TestTimeScope time;
    const std::string ours(programContainerIdentifier);
    const std::string received = std::string("🔗 SHARE: ricevuto un link di condivisione (");

    Calls other;
    // The zone is a valid folder zone, so only the foreign container can be the reason for
    // ignoring it.
    acceptFolderShare(invitation("iCloud.other.app", folderZone), recording(other));
    time.runUntilIdle();
    EXPECT_EQ(other.log, (std::vector<std::string>{
                             received + folderZone + ")",
                             "🔗 SHARE: container iCloud.other.app non e' il nostro — ignorato"}));
    EXPECT_TRUE(other.calls.empty());

    Calls gallery;
    acceptFolderShare(invitation(ours, "shared-holiday"), recording(gallery));
    EXPECT_TRUE(gallery.calls.empty());  // on the main queue
    time.runUntilIdle();
    EXPECT_EQ(gallery.calls, std::vector<std::string>{"gallery shared-holiday"});

    Calls folder;
    acceptFolderShare(invitation(ours, folderZone), recording(folder));
    time.runUntilIdle();
    EXPECT_EQ(folder.log.back(), std::string("🔗 SHARE: e' una CARTELLA della libreria (") +
                                     folderZone + ") — accetto; la sfoglia BT-MAC-022");
    // The order is part of the check: accept first, then pass on the zone and owner, then ask for
    // a sync.
    EXPECT_EQ(folder.calls,
              (std::vector<std::string>{
                  "accept", std::string("accepted ") + folderZone + " Ada Rossi", "sync"}));

    Calls refused;
    refused.acceptFails = true;
    acceptFolderShare(invitation(ours, folderZone), recording(refused));
    time.runUntilIdle();
    EXPECT_EQ(refused.log.back(), "🔗 SHARE: invito non accettato — no iCloud");
    // After a failed accept, neither the announcement nor the sync may follow.
    EXPECT_EQ(refused.calls, std::vector<std::string>{"accept"});
}

TEST(ShareInvitationHandler, OwnerNameFallsBackToTheAddressThenToNone) {
    platform::cloud::CKShareMetadata metadata =
        invitation(std::string(programContainerIdentifier), folderZone);
    EXPECT_EQ(shareOwnerName(metadata), "Ada Rossi");
    // With the name gone the address is used. An address that is present but empty counts as none,
    // so no blank owner is shown.
    metadata.ownerIdentity.nameComponents.reset();
    metadata.ownerIdentity.emailAddress = "ada@example.org";
    EXPECT_EQ(shareOwnerName(metadata), "ada@example.org");
    metadata.ownerIdentity.emailAddress = "";
    EXPECT_EQ(shareOwnerName(metadata), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

TEST(ShareInvitationHandler, ShareLinksByTheCloudsLinkForm) {
    // A link needs the segment "share" followed by exactly one non-empty token at the end of the
    // path. A path before it, a port, a query and a fragment do no harm, while the ftp and file
    // schemes are refused even when the path fits.
    const struct {
        std::string text;
        bool link;
    } cases[] = {
        {"quillmarsh-cloud://local/share/Abcdefghijklmnopqrstuv", true},
        {"https://cloud.example.org/share/Abcdefghijklmnopqrstuv", true},
        {"https://cloud.example.org/base/share/Abc?x=1#y", true},
        {"http://127.0.0.1:8765/share/Abc", true},
        {"https://cloud.example.org/share/", false},
        {"https://cloud.example.org/share/Abc/more", false},
        {"https://cloud.example.org/gallery/Abc", false},
        {"ftp://cloud.example.org/share/Abc", false},
        {"file:///home/me/share/Abc", false},
    };
    for (const auto& c : cases) {
        const auto url = platform::URL::fromString(c.text);
        // Each text must parse as a URL, so a false result comes from isShareLink and not from a
        // failed parse.
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(isShareLink(*url), c.link) << c.text;
    }
}

using ShareLinkRefusalTest = ShareCloudFixture;

// A link the cloud cannot answer for is refused with the cloud's own fixed
// description in the session's language; the log line keeps the English.
TEST_P(ShareLinkRefusalTest, TheCloudsFixedReasonIsToldInTheSessionsLanguage) {
    namespace cloud = platform::cloud;
    using cloud::testing::CallKind;
    platform::testing::TestTimeScope time;
    SharingTexts::registerTranslations();
    // The cloud's own description needs a translation as well, because the refusal joins a
    // headline from the sharing texts with this detail.
    platform::L10n::addTexts(
        "it", {{"Cannot connect to the cloud server", "Impossibile collegarsi al server cloud"}});
    // Makes the metadata call fail as if there were no network, so the refusal does not depend on
    // what the store contains.
    injector->add({CallKind::shareMetadata, std::nullopt, std::nullopt, std::nullopt, 1, 0,
                   cloud::testing::FaultAction(cloud::testing::FaultAction::Kind::failCall,
                                               cloud::CloudErrorCode::networkUnavailable)});
    ShareLinkPorts ports;
    ports.container = [this] { return container; };
    std::vector<std::string> log;
    ports.log = [&log](const std::string& line) { log.push_back(line); };
    std::vector<std::string> refusals;
    // The language is set for the whole process. It stays Italian until the loop is idle, so that
    // the refusal is composed in it, and goes back to English before the assertions, one of which
    // can leave the test early.
    platform::L10n::setLanguage("it");
    openShareLink(
        *platform::URL::fromString("quillmarsh-cloud://local/share/Abcdefghijklmnopqrstuv"), ports,
        nullptr, [&refusals](const std::string& headline, const std::string& detail) {
            refusals.push_back(headline + ": " + detail);
        });
    time.runUntilIdle();
    platform::L10n::setLanguage("en");
    EXPECT_EQ(refusals, std::vector<std::string>{"Non è possibile aprire il link di condivisione: "
                                                 "Impossibile collegarsi al server cloud"});
    ASSERT_EQ(log.size(), 1u);
    // Only the ending is compared: the reason must be the English text although the session was in
    // Italian.
    EXPECT_TRUE(log[0].ends_with(" — Cannot connect to the cloud server")) << log[0];
}

// Runs the refusal test once on each store; the PostgreSQL run may be skipped by the fixture.
INSTANTIATE_TEST_SUITE_P(Stores, ShareLinkRefusalTest,
                         ::testing::Values(platform::cloud::testing::Backend::sqlite,
                                           platform::cloud::testing::Backend::postgresql),
                         shareCloudBackendName);

}  // namespace
}  // namespace quillmarsh
