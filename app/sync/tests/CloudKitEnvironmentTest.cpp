/*
 * Pins down how the cloud environment is chosen from a process's entitlements and how it marks
 * names. Detection is fed hand-built entitlement tables, a null pointer and finally the
 * entitlements of the running build, so the last expectations differ between debug and release
 * builds. The decoding that detection relies on, and the spelling of raw values, are checked apart
 * from it. The marking test covers names with and without a fragment and ties the short form to
 * the current environment.
 */
#include <gtest/gtest.h>

#include "app/sync/CloudKitEnvironment.hpp"

namespace quillmarsh {
namespace {

using CloudEnvironment = CloudKitEnvironment::Environment;
using EntitlementValue = platform::Entitlements::Value;
using EntitlementList = std::vector<std::string>;

// An environment entitlement that names a single environment wins, even against get-task-allow:
// "PRODUCTION" with the flag true stays production. A list naming both environments decides
// nothing, so the flag is asked next and true gives development. Without either the result is
// production. The flag has to be a boolean under its full key: the text "true" and the short key
// both count as no entitlement.
TEST(CloudKitEnvironment, DetectionTakesTheFirstRuleThatApplies) {
    const std::string env(platform::Entitlements::containerEnvironmentKey);
    const std::string allow(platform::Entitlements::getTaskAllowKey);
    const std::string shortAllow(platform::Entitlements::shortGetTaskAllowKey);
    struct Case {
        platform::Entitlements::Table table;
        CloudEnvironment environment;
        std::string reason;
    };
    const Case cases[] = {
        {{{env, EntitlementValue{std::string("Development")}}, {allow, EntitlementValue{false}}},
         CloudEnvironment::development,
         "entitlement dichiarato"},
        {{{env, EntitlementValue{std::string("PRODUCTION")}}, {allow, EntitlementValue{true}}},
         CloudEnvironment::production,
         "entitlement dichiarato"},
        {{{env, EntitlementValue{EntitlementList{"Development", "Production"}}},
          {allow, EntitlementValue{true}}},
         CloudEnvironment::development,
         "dedotto da get-task-allow"},
        {{{env, EntitlementValue{EntitlementList{"Development", "Production"}}}},
         CloudEnvironment::production,
         "nessun entitlement (binario non firmato?)"},
        {{{allow, EntitlementValue{std::string("true")}}},
         CloudEnvironment::production,
         "nessun entitlement (binario non firmato?)"},
        {{{shortAllow, EntitlementValue{true}}},
         CloudEnvironment::production,
         "nessun entitlement (binario non firmato?)"},
        {{}, CloudEnvironment::production, "nessun entitlement (binario non firmato?)"},
    };
    // The row index goes into each failure message, because several rows share the same
    // environment and reason.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const platform::Entitlements entitlements(cases[i].table);
        auto [environment, reason] = CloudKitEnvironment::detect(&entitlements);
        EXPECT_EQ(environment, cases[i].environment) << i;
        EXPECT_EQ(reason, cases[i].reason) << i;
    }
    // A null table also falls back to production but has its own reason, so unreadable
    // entitlements can be told from an empty table.
    EXPECT_EQ(CloudKitEnvironment::detect(nullptr),
              std::make_pair(CloudEnvironment::production,
                             std::string("entitlement del processo non leggibili")));
    // This build's table decides once, and both values agree with it.
    EXPECT_EQ(CloudKitEnvironment::current(), CloudKitEnvironment::detect().first);
    EXPECT_EQ(CloudKitEnvironment::detectionReason(), CloudKitEnvironment::detect().second);
#ifdef NDEBUG
    // Without an argument the build's own entitlements are read, so this expectation holds for a
    // release binary that declares its environment.
    EXPECT_EQ(CloudKitEnvironment::detect(),
              std::make_pair(CloudEnvironment::production, std::string("entitlement dichiarato")));
#else
    // A debug build gets development through get-task-allow, not through a declared environment.
    EXPECT_EQ(
        CloudKitEnvironment::detect(),
        std::make_pair(CloudEnvironment::development, std::string("dedotto da get-task-allow")));
#endif
}

// Entitlement text is matched without regard to case. A list decodes when its recognised names
// agree on one environment: "development" with "staging" gives development, and "Production" with
// "production" gives production, while both environments together give none.
TEST(CloudKitEnvironment, EntitlementValuesAndRawValuesDecode) {
    struct Case {
        std::optional<EntitlementValue> value;
        std::optional<CloudEnvironment> environment;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {EntitlementValue{std::string("development")}, CloudEnvironment::development},
        {EntitlementValue{std::string("PRODUCTION")}, CloudEnvironment::production},
        {EntitlementValue{std::string("staging")}, std::nullopt},
        {EntitlementValue{EntitlementList{"development", "staging"}},
         CloudEnvironment::development},
        {EntitlementValue{EntitlementList{"Production", "production"}},
         CloudEnvironment::production},
        {EntitlementValue{EntitlementList{"Development", "Production"}}, std::nullopt},
        {EntitlementValue{EntitlementList{}}, std::nullopt},
        {EntitlementValue{EntitlementList{"staging"}}, std::nullopt},
        {EntitlementValue{true}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CloudKitEnvironment::fromEntitlementValue(cases[i].value), cases[i].environment)
            << i;

    EXPECT_EQ(CloudKitEnvironment::fromRawValue("Production"), CloudEnvironment::production);
    EXPECT_EQ(CloudKitEnvironment::fromRawValue("Development"), CloudEnvironment::development);
    // Raw values, unlike entitlement text, must match in case.
    EXPECT_EQ(CloudKitEnvironment::fromRawValue("production"), std::nullopt);
    EXPECT_EQ(CloudKitEnvironment::rawValue(CloudEnvironment::development), "Development");
}

// The marker opens a fragment where there is none, so "a" ends in "a#~development", and extends an
// existing one, so "#photo" becomes "#photo~development" with no second "#". A name that already
// carries it is returned as it is, so marking twice does no harm.
TEST(CloudKitEnvironment, DevelopmentMarksNamesOnceAndProductionNever) {
    struct Case {
        std::string text;
        std::string development;
    };
    const Case cases[] = {
        {"https://share.example/a", "https://share.example/a#~development"},
        {"https://share.example/a#photo", "https://share.example/a#photo~development"},
        {"https://share.example/a#~development", "https://share.example/a#~development"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudKitEnvironment::markedName(c.text, CloudEnvironment::development),
                  c.development);
        // Production does not strip a marker either: the row that already ends in "#~development"
        // comes back whole.
        EXPECT_EQ(CloudKitEnvironment::markedName(c.text, CloudEnvironment::production), c.text);
    }
    EXPECT_EQ(CloudKitEnvironment::markedName("x"),
              CloudKitEnvironment::markedName("x", CloudKitEnvironment::current()));
}

}  // namespace
}  // namespace quillmarsh
