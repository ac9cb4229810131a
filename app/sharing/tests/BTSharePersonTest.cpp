#include <gtest/gtest.h>

#include "app/sharing/BTFolderShareValues.hpp"
#include "app/sharing/BTSharePerson.hpp"

namespace {

using platform::cloud::LookupInfo;
using platform::cloud::ParticipantRole;
using platform::cloud::PersonNameComponents;
using platform::cloud::ShareParticipant;
using quillmarsh::BTFolderShareState;
using quillmarsh::BTSharePerson;

ShareParticipant sharePersonParticipant(std::optional<std::string> record,
                                        std::optional<PersonNameComponents> name,
                                        std::optional<std::string> mail,
                                        std::optional<std::string> phone) {
    ShareParticipant participant;
    if (record) participant.userIdentity.userRecordID = platform::cloud::RecordID{*record, {}};
    participant.userIdentity.nameComponents = std::move(name);
    if (mail || phone) participant.userIdentity.lookupInfo = LookupInfo{mail, phone};
    return participant;
}

TEST(BTSharePersonTest, IdentityAndNameFollowTheirOwnOrders) {
    PersonNameComponents ada;
    ada.givenName = "Ada";
    ada.familyName = "Rowe";
    PersonNameComponents blank;
    blank.givenName = "";
    struct Case {
        std::optional<std::string> record;
        std::optional<PersonNameComponents> name;
        std::optional<std::string> mail, phone;
        std::string id;
        std::optional<std::string> displayName;
    };
    const std::vector<Case> cases{
        {"_u1", ada, "ada@example.org", "+39 1", "_u1", "Ada Rowe"},
        {"_u1", blank, "ada@example.org", std::nullopt, "_u1", "ada@example.org"},
        // The e-mail address identifies even when empty; it never names.
        {std::nullopt, std::nullopt, "", "+39 1", "", "+39 1"},
        {std::nullopt, std::nullopt, std::nullopt, "+39 1", "+39 1", "+39 1"},
        {std::nullopt, std::nullopt, "", "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto participant = sharePersonParticipant(c.record, c.name, c.mail, c.phone);
        EXPECT_EQ(BTSharePerson::identity(participant), c.id);
        EXPECT_EQ(BTSharePerson::displayName(participant), c.displayName);
    }
}

TEST(BTSharePersonTest, PersonCopiesTheCloudsFieldsAndOnlyTheOwnerRoleIsOwner) {
    auto participant = sharePersonParticipant("_u2", std::nullopt, "b@example.org", std::nullopt);
    participant.permission = platform::cloud::ParticipantPermission::readWrite;
    participant.acceptanceStatus = platform::cloud::ParticipantAcceptance::pending;
    for (auto role : {ParticipantRole::unknown, ParticipantRole::privateUser,
                      ParticipantRole::publicUser, ParticipantRole::owner}) {
        participant.role = role;
        const BTSharePerson person(participant);
        EXPECT_EQ(person.isOwner, role == ParticipantRole::owner);
        EXPECT_EQ(person.id, "_u2");
        EXPECT_EQ(person.name, "b@example.org");
        EXPECT_EQ(person.permission, platform::cloud::ParticipantPermission::readWrite);
        EXPECT_EQ(person.acceptance, platform::cloud::ParticipantAcceptance::pending);
    }
}

TEST(BTSharePersonTest, InviteesLeaveOutTheOwnerAndStatesCompareInOrder) {
    BTSharePerson owner, bob, carol;
    owner.id = "_o";
    owner.isOwner = true;
    bob.id = "_b";
    carol.id = "_c";
    BTFolderShareState state;
    state.participants = {owner};
    EXPECT_TRUE(state.invitees().empty());
    state.participants = {bob, owner, carol};
    EXPECT_EQ(state.invitees(), (std::vector<BTSharePerson>{bob, carol}));

    BTFolderShareState reordered = state;
    reordered.participants = {carol, owner, bob};
    EXPECT_NE(state, reordered);
}

}  // namespace
