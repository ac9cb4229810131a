/*
 * Checks which record zones are kept out of a fetch and how that narrows the fetch options. The
 * helpers build zone ids with or without an explicit owner, along with the set of suite zones that
 * the expectations start from. One test looks at the exclusion list itself, the others at the
 * scope that comes out for each kind of scope that goes in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/siblings/SuiteZoneExclusion.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace {

using platform::cloud::FetchChangesOptions;
using platform::cloud::RecordZoneID;
using platform::cloud::ZoneScope;

RecordZoneID zoneExclusionOwn(std::string name) { return RecordZoneID{std::move(name)}; }
RecordZoneID zoneExclusionOf(std::string name, std::string owner) {
    return RecordZoneID{std::move(name), std::move(owner)};
}

// Five application keys with a document zone and a bytes zone each make ten ids. The first test
// asserts that number, so two ids that coincide would be noticed.
std::set<RecordZoneID> zoneExclusionSuiteZones() {
    std::set<RecordZoneID> zones;
    for (const auto* key : {"penwhistle", "tamberly", "orvel", "zelko", "marrowleaf"}) {
        zones.insert(suitesyncdocuments::SuiteDocsSchema::zoneID(key));
        zones.insert(suitesyncdocuments::SuiteDocsSchema::bytesZoneID(key));
    }
    return zones;
}

TEST(SuiteZoneExclusionTest, ExclusionsAreTheTenSuiteZonesAndForeignUnfetchedOnes) {
    const std::vector<RecordZoneID> unfetched{
        zoneExclusionOwn("Library"),                     // the library's own: kept
        zoneExclusionOwn("zelkolib-mine"),               // own Zelko library: kept
        zoneExclusionOf("zelkolib-theirs", "_anna"),     // someone else's: out
        zoneExclusionOwn("SuiteDocs-unknownapp"),        // a key outside the table: out
        zoneExclusionOf("shared-ABC", "_anna"),          // a shared folder: kept
    };
    // Two of the five unfetched zones join the ten: the zelkolib zone with a foreign owner, and
    // the SuiteDocs zone, which goes by its name alone. A foreign owner is not enough by itself,
    // as shared-ABC shows.
    const auto list = quillmarsh::suiteZoneExclusions(unfetched);
    const std::set<RecordZoneID> got(list.begin(), list.end());
    auto expected = zoneExclusionSuiteZones();
    ASSERT_EQ(expected.size(), 10u);
    expected.insert(zoneExclusionOf("zelkolib-theirs", "_anna"));
    expected.insert(zoneExclusionOwn("SuiteDocs-unknownapp"));
    EXPECT_EQ(got, expected);
    // The set has swallowed any repeats, so only the length of the list can reveal them.
    EXPECT_EQ(list.size(), got.size()) << "each zone once";
}

TEST(SuiteZoneExclusionTest, EachScopeKindIsNarrowed) {
    const auto theirs = zoneExclusionOf("zelkolib-theirs", "_anna");
    const auto mine = zoneExclusionOwn("zelkolib-mine");
    const auto library = zoneExclusionOwn("Library");
    const auto hidden = zoneExclusionOwn("Hidden");
    const auto suite = suitesyncdocuments::SuiteDocsSchema::zoneID("tamberly");
    const std::vector<RecordZoneID> unfetched{theirs, mine};

    FetchChangesOptions all;
    all.prioritizedZoneIDs = {library};
    // A scope without limits turns into one that excludes the ten suite zones plus theirs, while
    // the user's own zelkolib zone stays reachable.
    const auto fromAll = quillmarsh::fetchOptionsExcludingSuiteZones(all, unfetched);
    ASSERT_EQ(fromAll.scope.mode(), ZoneScope::Mode::excluding);
    auto expected = zoneExclusionSuiteZones();
    expected.insert(theirs);
    EXPECT_EQ(fromAll.scope.zones(), expected);
    EXPECT_FALSE(fromAll.scope.zones().contains(mine));
    EXPECT_EQ(fromAll.prioritizedZoneIDs, std::vector<RecordZoneID>{library}) << "other settings kept";

    // The suite zone given here is already among the ten, so only hidden enlarges the set: 10 +
    // theirs + hidden = 12.
    FetchChangesOptions excluding{ZoneScope::allExcluding({hidden, suite}), {}};
    const auto fromExcluding = quillmarsh::fetchOptionsExcludingSuiteZones(excluding, unfetched);
    ASSERT_EQ(fromExcluding.scope.mode(), ZoneScope::Mode::excluding);
    expected.insert(hidden);
    EXPECT_EQ(fromExcluding.scope.zones(), expected) << "union without duplicates";

    // Listed zones are filtered by name as well, even without unfetched changes.
    FetchChangesOptions only{
        ZoneScope::zoneIDs({library, mine, zoneExclusionOf("zelkolib-other", "_bo"),
                            zoneExclusionOwn("SuiteDocs-unknownapp-bytes"), suite}),
        {}};
    // Three of the five listed zones drop out: the foreign zelkolib zone, the bytes zone of an
    // unknown key and the tamberly zone. The mode stays a plain list, now with two zones.
    const auto fromOnly = quillmarsh::fetchOptionsExcludingSuiteZones(only, {});
    ASSERT_EQ(fromOnly.scope.mode(), ZoneScope::Mode::only);
    EXPECT_EQ(fromOnly.scope.zones(), (std::set<RecordZoneID>{library, mine}));
}

TEST(SuiteZoneExclusionTest, AListOfOnlyExcludedZonesStaysAnEmptyList) {
    const auto theirs = zoneExclusionOf("zelkolib-theirs", "_anna");
    FetchChangesOptions only{
        ZoneScope::zoneIDs({theirs, suitesyncdocuments::SuiteDocsSchema::bytesZoneID("zelko")}), {}};
    // Both listed zones are excluded, so nothing is left to fetch. If the empty list were taken
    // for "no limit", the fetch would cover precisely the zones it should avoid.
    const auto narrowed = quillmarsh::fetchOptionsExcludingSuiteZones(only, {});
    EXPECT_EQ(narrowed.scope.mode(), ZoneScope::Mode::only) << "not widened to every zone";
    EXPECT_TRUE(narrowed.scope.zones().empty());
    EXPECT_FALSE(narrowed.scope.contains(zoneExclusionOwn("Library")));
}

}  // namespace
