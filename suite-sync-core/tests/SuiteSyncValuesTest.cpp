/*
 * Checks the small value helpers of suite sync against fixed inputs: environment detection and
 * naming, container entitlements, archived system fields, file installation, and the inherited
 * behaviour of the store and downstream interfaces. The pure helpers are driven with tables and
 * literals, while the install test works on real files in a scratch folder. For the two
 * interfaces, minimal subclasses record the calls that reach them, so a test can call an inherited
 * method and then read what arrived. Each test builds its own objects and needs no other test to
 * run first.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-core/AtomicInstall.hpp"
#include "suite-sync-core/CloudKitEnvironment.hpp"
#include "suite-sync-core/SuiteEntitlements.hpp"
#include "suite-sync-core/SyncDownstreamApplying.hpp"
#include "suite-sync-core/SyncStateStore.hpp"
#include "suite-sync-core/SyncSystemFields.hpp"

namespace suitesynccore {
namespace {

using platform::Entitlements;
namespace fs = std::filesystem;

TEST(SuiteSyncValuesTest, EnvironmentDetectionFollowsItsFiveSteps) {
    const std::string env(Entitlements::containerEnvironmentKey);
    const std::string allow(Entitlements::getTaskAllowKey);
    const std::string shortAllow(Entitlements::shortGetTaskAllowKey);
    using List = std::vector<std::string>;
    // One row: the entitlement table and the app's own declaration go in, the environment and the
    // exact reason text come out. Checking the reason tells apart rows that reach the same
    // environment by different routes.
    struct Case {
        Entitlements::Table table;
        std::optional<Environment> declared;
        Environment environment;
        std::string reason;
    };
    // The first two rows show a single recognised value winning, whether it is a plain string or
    // sits in a list beside an unknown one; in the first it also beats a true get-task-allow. A
    // list naming both environments is ambiguous and decides nothing, so row 2 falls through to
    // get-task-allow and row 3 to the app's declaration. The string "yes" is not a boolean true,
    // so row 5 ends at the production default, just as an empty table does.
    const std::vector<Case> cases = {
        {{{env, std::string("production")}, {allow, true}},
         std::nullopt,
         Environment::production,
         "declared entitlement"},
        {{{env, List{"Development", "other"}}},
         std::nullopt,
         Environment::development,
         "declared entitlement"},
        {{{env, List{"development", "production"}}, {allow, true}},
         std::nullopt,
         Environment::development,
         "inferred from get-task-allow"},
        {{{env, List{"development", "Production"}}},
         Environment::production,
         Environment::production,
         "declared by the app (entitlements unreadable)"},
        {{{shortAllow, true}},
         std::nullopt,
         Environment::development,
         "inferred from get-task-allow"},
        {{{allow, std::string("yes")}},
         std::nullopt,
         Environment::production,
         "no entitlement (unsigned binary?)"},
        {{}, std::nullopt, Environment::production, "no entitlement (unsigned binary?)"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto [environment, reason] =
            CloudKitEnvironment::detect(cases[i].declared, Entitlements(cases[i].table));
        // The row index is printed on failure, since rows carry no name.
        EXPECT_EQ(environment, cases[i].environment) << i;
        EXPECT_EQ(reason, cases[i].reason) << i;
    }
    // Raw values are case-sensitive here, although detection above accepts the lowercase
    // "production" from an entitlement.
    EXPECT_FALSE(CloudKitEnvironment::fromRawValue("development"));
    EXPECT_EQ(CloudKitEnvironment::fromRawValue("Development"), Environment::development);
}

TEST(SuiteSyncValuesTest, NamesAndLabelsAreMarkedOnlyInDevelopment) {
    const auto dev = Environment::development, prod = Environment::production;
    // An empty name stays empty, and a name already carrying the marker is not marked twice. A
    // name with a fragment gets only "~development" appended; one without also needs the "#", so
    // "plain" becomes "plain#~development".
    EXPECT_EQ(CloudKitEnvironment::markedName("", dev), "");
    EXPECT_EQ(CloudKitEnvironment::markedName("a#~development", dev), "a#~development");
    EXPECT_EQ(CloudKitEnvironment::markedName("link#frag", dev), "link#frag~development");
    EXPECT_EQ(CloudKitEnvironment::markedName("plain", dev), "plain#~development");
    EXPECT_EQ(CloudKitEnvironment::markedName("plain", prod), "plain");
    // The true flag takes precedence over the development environment.
    EXPECT_EQ(CloudKitEnvironment::buildLabel("T", true, dev), "T — Developer ID");
    EXPECT_EQ(CloudKitEnvironment::buildLabel("T", false, dev), "T — Development");
    EXPECT_EQ(CloudKitEnvironment::buildLabel("T", false, prod), "T");
}

TEST(SuiteSyncValuesTest, ContainerEntitlementMustBeAListHoldingTheIdentifier) {
    const std::string key(SuiteEntitlements::containerIdentifiersKey);
    EXPECT_TRUE(SuiteEntitlements::includesContainer(
        "c.one",
        Entitlements(Entitlements::Table{{key, std::vector<std::string>{"c.zero", "c.one"}}})));
    // A bare string equal to the identifier does not count; the value must be a list.
    EXPECT_FALSE(SuiteEntitlements::includesContainer(
        "c.one", Entitlements(Entitlements::Table{{key, std::string("c.one")}})));
    EXPECT_FALSE(
        SuiteEntitlements::includesContainer("c.one", Entitlements(Entitlements::Table{})));
    EXPECT_FALSE(SuiteEntitlements::value(key, Entitlements(Entitlements::Table{})));
}

TEST(SuiteSyncValuesTest, SystemFieldsRoundTripWithoutUserFields) {
    Record record("Doc", RecordID{"doc-1", platform::cloud::RecordZoneID{"Z", "someone"}});
    // A user field is set so that the empty key list after the round trip proves the archive drops
    // it.
    record.set("title", std::string("x"));
    platform::cloud::SystemFields system;
    system.recordChangeTag = "tag-9";
    record.setSystemFields(system);
    auto back = SyncSystemFields::record(SyncSystemFields::archive(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->recordType(), "Doc");
    EXPECT_EQ(back->recordID(), record.recordID());
    EXPECT_EQ(back->recordChangeTag(), "tag-9");
    EXPECT_TRUE(back->allKeys().empty());
    // Bytes that cannot be decoded give an empty result rather than a partly filled record.
    const std::vector<std::uint8_t> damaged = {'{', 'x'};
    EXPECT_FALSE(SyncSystemFields::record(damaged));
}

class InstallFolder {
public:
    InstallFolder() : path(platform::testing::makeScratchFolder("atomic-install")) {}
    std::vector<std::string> names(const fs::path& folder) const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        // Directory iteration order is unspecified, so sorting is what makes comparison with a
        // fixed list reliable.
        std::ranges::sort(out);
        return out;
    }
    fs::path path;
};

TEST(SuiteSyncValuesTest, InstallReplacesInOneStepAndLeavesNoStagingFileOnFailure) {
    InstallFolder folder;
    auto source = folder.path / "source.txt";
    ASSERT_TRUE(platform::FileSystem::writeAtomically(source, std::string_view("new")));
    // Neither "deep" nor "er" exists yet, so the first install also has to create the parent
    // folders.
    auto destination = folder.path / "deep" / "er" / "doc.txt";
    ASSERT_TRUE(AtomicInstall::install(source, destination));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(source, std::string_view("newer")));
    ASSERT_TRUE(AtomicInstall::install(source, destination));
    EXPECT_EQ(*platform::FileSystem::readUTF8(destination), "newer");
    // The source is still there afterwards: installing copies it and does not move it.
    EXPECT_EQ(*platform::FileSystem::readUTF8(source), "newer");
    EXPECT_EQ(folder.names(destination.parent_path()), (std::vector<std::string>{"doc.txt"}));

    // A missing source: the copy fails, the old destination stays.
    auto failed = AtomicInstall::install(folder.path / "missing", destination);
    ASSERT_FALSE(failed);
    EXPECT_EQ(*platform::FileSystem::readUTF8(destination), "newer");
    // A rename onto a folder fails with its errno and the exact text.
    auto occupied = folder.path / "occupied";
    // The destination is a folder with content, so a file cannot be renamed over it.
    fs::create_directories(occupied / "inside");
    auto refused = AtomicInstall::install(source, occupied);
    // Must stop here on success, because the next check reads the error.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              "rename of occupied failed (errno " + std::to_string(refused.error().code) + ")");
    EXPECT_EQ(folder.names(destination.parent_path()), (std::vector<std::string>{"doc.txt"}));
    // The refused install targeted this folder, so a leftover staging file would show up in this
    // listing.
    EXPECT_EQ(folder.names(folder.path),
              (std::vector<std::string>{"deep", "occupied", "source.txt"}));
    EXPECT_TRUE(AtomicInstall::stagingName("a.txt").starts_with(".a.txt.incoming-"));
    // Eight characters follow the prefix: for "a.txt" that is 16 + 8 = 24.
    EXPECT_EQ(AtomicInstall::stagingName("a.txt").size(),
              std::string(".a.txt.incoming-").size() + 8);
}

// A store and a downstream that implement only what they must.
class MinimalStore final : public SyncStateStore {
public:
    std::optional<Bytes> loadState(const std::string&) override { return std::nullopt; }
    void saveState(const std::optional<Bytes>&, const std::string&) override {}
    // Logs each call in order, including an empty tag, which lets the test see what the inherited
    // system-field methods pass on.
    void storeChangeTag(const std::optional<std::string>& tag, const RecordID& id) override {
        tags.emplace_back(id.recordName, tag);
    }
    std::optional<Record> storedRecord(const RecordID&) override { return std::nullopt; }
    std::vector<std::pair<std::string, std::optional<std::string>>> tags;
};

class MinimalDownstream final : public SyncDownstreamApplying {
public:
    void applyFetchedRecords(const std::vector<Record>& records, DatabaseScope scope) override {
        // Keeps the scope with the name so a test can check that it was passed through unchanged.
        for (const auto& r : records) applied.emplace_back(r.recordID().recordName, scope);
    }
    void applyFetchedDeletions(const std::vector<RecordID>&, DatabaseScope) override {}
    void zoneRemoved(const RecordZoneID&, ZoneDeletionReason, DatabaseScope) override {}
    void fetchFinished(DatabaseScope) override {}
    std::vector<std::pair<std::string, DatabaseScope>> applied;
};

TEST(SuiteSyncValuesTest, DefaultRequirementsGoThroughChangeTagsAndFetchedRecords) {
    MinimalStore store;
    Record record("Doc", RecordID{"a", platform::cloud::RecordZoneID{}});
    platform::cloud::SystemFields system;
    system.recordChangeTag = "t1";
    record.setSystemFields(system);
    // Neither method is overridden in the store above; storing arrives as the tag "t1" and
    // removing as an empty tag.
    store.storeSystemFields(record);
    store.removeSystemFields(record.recordID());
    ASSERT_EQ(store.tags.size(), 2u);
    EXPECT_EQ(store.tags[0].second, "t1");
    EXPECT_FALSE(store.tags[1].second);

    MinimalDownstream downstream;
    EXPECT_EQ(
        downstream.resolveConflict(ServerRecordChanged{record}, DatabaseScope::sharedDatabase),
        SyncConflictResolution::retry);
    EXPECT_EQ(downstream.resolveConflict(RecordDeletedOnServer{record.recordID()},
                                         DatabaseScope::privateDatabase),
              SyncConflictResolution::retry);
    // Two conflicts but one applied record: the server's newer copy is applied in its own scope
    // before retrying, while a record deleted on the server adds nothing here.
    ASSERT_EQ(downstream.applied.size(), 1u);
    EXPECT_EQ(downstream.applied[0].second, DatabaseScope::sharedDatabase);
}

}  // namespace
}  // namespace suitesynccore
