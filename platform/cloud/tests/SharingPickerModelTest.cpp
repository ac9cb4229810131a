/*
 * Checks the texts a share's picker shows and the way its edits reach the stored share. The text
 * helpers run from tables. The model runs against an SQLite-backed service: it is built from a
 * saved zone-wide share, gathers edits locally and writes them in save(), while a second container
 * of the same account changes that share in between. The order of the steps matters, since later
 * row indexes and counts follow from the people added before.
 */
#include <gtest/gtest.h>

#include "platform/cloud/SharingPickerModel.hpp"
#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

TEST(SharingPickerTexts, NamesAndMarkedLinks) {
    struct Name {
        UserIdentity identity;
        std::optional<std::string> shown;
    };
    // A name is looked for in order: name components, email, phone, then nothing. Empty components
    // and an empty email count as missing, so {"", "+39"} shows the phone.
    const Name names[] = {
        {UserIdentity{std::nullopt, LookupInfo{"a@b.org", "+39"},
                      PersonNameComponents{"Anna", std::nullopt, "Rossi", std::nullopt}},
         "Anna Rossi"},
        {UserIdentity{std::nullopt, LookupInfo{"a@b.org", "+39"}, PersonNameComponents{}},
         "a@b.org"},
        {UserIdentity{std::nullopt, LookupInfo{"", "+39"}, std::nullopt}, "+39"},
        {UserIdentity{}, std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(participantDisplayName(n.identity), n.shown);

    const std::pair<std::string, std::string> links[] = {
        {"quillmarsh-cloud://local/share/T", "quillmarsh-cloud://local/share/T#~development"},
        {"https://a.org/share/T#x", "https://a.org/share/T#x~development"},
        {"https://a.org/share/T#~development", "https://a.org/share/T#~development"},
        {"", ""},
    };
    // The mark goes into the fragment: a link without one gains a #, one with #x becomes
    // #x~development, and a link already marked or empty stays as it is. Production returns the
    // link untouched, even a marked one.
    for (const auto& [link, marked] : links) {
        EXPECT_EQ(markedShareLink(link, Environment::development), marked);
        EXPECT_EQ(markedShareLink(link, Environment::production), link);
    }
}

using SharingPicker = Contract;
INSTANTIATE_TEST_SUITE_P(Embedded, SharingPicker, ::testing::Values(Backend::sqlite),
                         nameOfBackend);

TEST_P(SharingPicker, EditsAreSavedAndGoOnceMoreOntoAShareChangedMeanwhile) {
    makeZone(*alice, "Library");
    auto& mine = alice->privateCloudDatabase();
    auto first = mine.saveRecord(Record::makeZoneWideShare(zone("Library")));
    ASSERT_TRUE(first) << first.error().description;
    SharingPickerModel model(alice, *first);
    ASSERT_EQ(model.rows().size(), 1u);
    EXPECT_TRUE(model.rows()[0].isOwner);
    EXPECT_EQ(model.rows()[0].name, "You");

    auto unknown = model.addPerson("nobody@example.org", ParticipantPermission::readOnly);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().description, "No account on this server for nobody@example.org");
    EXPECT_FALSE(model.addPerson("  ", ParticipantPermission::readOnly));
    ASSERT_TRUE(model.addPerson(" bob@example.org ", ParticipantPermission::readWrite));
    model.setLinkAccess(ParticipantPermission::readOnly);
    model.setPermission(0, ParticipantPermission::readOnly);  // the owner's row stays
    EXPECT_EQ(model.rows()[1], (SharingPickerModel::Row{"Bob Tester", "Invited", "Can make changes",
                                                        false, ParticipantPermission::readWrite}));
    EXPECT_TRUE(model.hasChanges());

    // Another device of alice's adds carol first: the save answers 14 and the
    // edits go onto the server's share.
    auto device = fixture->container("alice");
    // Read before the model saves, so this copy's save is accepted and moves the share past the
    // version the model holds.
    Record other = *device->privateCloudDatabase().fetchRecord(first->recordID());
    other.share()->addParticipant(
        *device->shareParticipant(LookupInfo{"carol@example.org", std::nullopt}));
    ASSERT_TRUE(device->privateCloudDatabase().saveRecord(other));
    ASSERT_TRUE(model.save()) << "saved";
    EXPECT_FALSE(model.hasChanges());
    auto stored = mine.fetchRecord(first->recordID());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->share()->participants.size(), 2u);
    EXPECT_EQ(stored->share()->participants[1].permission, ParticipantPermission::readWrite);
    EXPECT_EQ(stored->share()->publicPermission, ParticipantPermission::readOnly);
    const auto rows = model.rows();
    // The owner has row 0 but no entry in participants, so row n is participants[n - 1]: Carol is
    // row 1, and Bob, put on after her, is row 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "Carol Tester");

    model.removePerson(1);
    ASSERT_TRUE(model.save());
    EXPECT_EQ(mine.fetchRecord(first->recordID())->share()->participants.size(), 1u);
    ASSERT_TRUE(model.link());
    EXPECT_EQ(*model.link(), *first->share()->url + "#~development");
    EXPECT_EQ(model.mailtoURL()->rfind("mailto:?subject=Photos%20shared%20with%20you&body=", 0),
              0u);
    // The link's # is escaped as %23; a bare one would end the mailto address's body there.
    EXPECT_NE(model.mailtoURL()->find("%23~development"), std::string::npos);
}

}  // namespace
}  // namespace platform::cloud::testing
