#include "platform/cloud/tests/contract/ContractFixture.hpp"

namespace platform::cloud::testing {
namespace {

using Sharing = Contract;
QM_CONTRACT_SUITE(Sharing);

TEST_P(Sharing, LookupFindsAccountsByTheirAddressAndTellsNothingMore) {
    using E = CloudErrorCode;
    auto email = [](std::string a) { return LookupInfo{std::move(a), std::nullopt}; };
    auto phone = [](std::string p) { return LookupInfo{std::nullopt, std::move(p)}; };
    struct Case {
        LookupInfo address;
        std::optional<std::string> user;  // found: this fixture user
        E error = E::internalError;
    };
    const Case cases[] = {
        {email("bob@example.org"), "bob"},
        {email("BOB@Example.ORG"), "bob"},
        {email("alice@example.org"), "alice"},
        {phone("+39 03"), "carol"},
        {email("nobody@example.org"), std::nullopt, E::unknownItem},
        {phone("+39 09"), std::nullopt, E::unknownItem},
        {email("bob@example.org' OR '1'='1"), std::nullopt, E::unknownItem},
        {email(""), std::nullopt, E::invalidArguments},
        {LookupInfo{"bob@example.org", "+39 02"}, std::nullopt, E::invalidArguments},
        {LookupInfo{}, std::nullopt, E::invalidArguments},
    };
    for (const auto& c : cases) {
        const std::string label =
            c.address.emailAddress.value_or(c.address.phoneNumber.value_or(""));
        auto found = alice->shareParticipant(c.address);
        if (!c.user) {
            ASSERT_FALSE(found) << label;
            EXPECT_EQ(found.error().code, c.error) << label;
            continue;
        }
        ASSERT_TRUE(found) << label << ": " << found.error().description;
        const auto& identity = found->userIdentity;
        EXPECT_EQ(identity.userRecordID, (RecordID{fixture->recordName(*c.user), RecordZoneID{}}))
            << label;
        // Only the address asked about comes back, never the other one.
        EXPECT_EQ(identity.lookupInfo, c.address) << label;
        ASSERT_TRUE(identity.nameComponents) << label;
        EXPECT_EQ(identity.nameComponents->familyName, "Tester") << label;
        EXPECT_TRUE(found->participantID.empty()) << label;
    }
    alice->accountEnded();
    auto ended = alice->shareParticipant(email("bob@example.org"));
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code, E::notAuthenticated);
}

}  // namespace
}  // namespace platform::cloud::testing
