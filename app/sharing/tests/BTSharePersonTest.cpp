#include <gtest/gtest.h>

#include "app/sharing/BTSharePerson.hpp"

namespace {

using platform::cloud::CKShareParticipant;
using platform::cloud::PersonNameComponents;
using quillmarsh::BTSharePerson;

TEST(BTSharePersonTest, DisplayNamePrefersTheNameThenMailThenPhone) {
    platform::cloud::PersonNameComponents ada;
    ada.givenName = "Ada";
    ada.familyName = "Rowe";
    platform::cloud::PersonNameComponents blank;
    blank.givenName = "";
    struct Case {
        std::optional<platform::cloud::PersonNameComponents> name;
        std::optional<std::string> mail;
        std::optional<std::string> phone;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {ada, "ada@example.org", "+39 1", "Ada Rowe"},
        {blank, "ada@example.org", std::nullopt, "ada@example.org"},
        {std::nullopt, "", "+39 1", "+39 1"},
        {std::nullopt, "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        platform::cloud::CKShareParticipant participant;
        participant.userIdentity.nameComponents = c.name;
        participant.userIdentity.emailAddress = c.mail;
        participant.userIdentity.phoneNumber = c.phone;
        EXPECT_EQ(BTSharePerson::displayName(participant), c.expected);
    }
}

}  // namespace
