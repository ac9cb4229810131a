#include <gtest/gtest.h>

#include "app/sync/ScanDelta.hpp"

namespace quillmarsh {
namespace {

ScanEntry entry(ScanChange changes) {
    ScanEntry e;
    e.row.assetID = platform::UUID::random();
    e.changes = changes;
    if (changes.contains(ScanChange::moved)) {
        e.previousRootPath = "/old";
        e.previousRelativePath = "a.jpg";
    }
    return e;
}

TEST(ScanDelta, SummaryCountsEachMemberAndAddsOptionalPiecesOnlyWhenPresent) {
    const auto newWithSidecar = ScanChange::newFile | ScanChange::sidecar;
    struct Case {
        const char* name;
        std::vector<ScanChange> changes;
        std::size_t deletions;
        std::optional<std::string> reason;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", {}, 0, std::nullopt, "+0 nuove, ~0 contenuto, →0 spostate, xmp0, -0 sparite"},
        {"new with sidecar counts twice",
         {newWithSidecar},
         0,
         std::nullopt,
         "+1 nuove, ~0 contenuto, →0 spostate, xmp1, -0 sparite"},
        {"realignments only",
         {ScanChange{}, ScanChange{}},
         0,
         std::nullopt,
         "+0 nuove, ~0 contenuto, →0 spostate, xmp0, -0 sparite, 2 riallineate"},
        {"mask is not counted",
         {ScanChange::mask},
         0,
         std::nullopt,
         "+0 nuove, ~0 contenuto, →0 spostate, xmp0, -0 sparite"},
        {"moved with content, tiers, deletions held back in part",
         {ScanChange::moved | ScanChange::content, ScanChange::thumbTiers, ScanChange::content},
         3,
         ScanDelta::missingParentReason(12),
         "+0 nuove, ~2 contenuto, →1 spostate, xmp0, -3 sparite, 1 con livelli nuovi "
         "(cancellazioni saltate: 12 con cartella padre assente)"},
        {"large counts are not grouped",
         std::vector<ScanChange>(1234, ScanChange::newFile),
         0,
         std::string(ScanDelta::emptyUnreadableFolderReason),
         "+1234 nuove, ~0 contenuto, →0 spostate, xmp0, -0 sparite "
         "(cancellazioni saltate: cartella non leggibile con elenco vuoto)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanDelta delta;
        for (const auto changes : c.changes) delta.entries.push_back(entry(changes));
        delta.deleted.resize(c.deletions);
        delta.deletionsSkippedReason = c.reason;
        EXPECT_EQ(delta.summary(), c.expected);
    }
}

TEST(ScanDelta, AnUnreachableRootSaysSoAloneAndCarriesNothing) {
    librarykit::BTSyncStoreLite::FolderRow folder;
    folder.folderID = platform::UUID::random();
    auto delta = ScanDelta::unavailable("/media/card/DCIM", folder, false);
    EXPECT_TRUE(delta.entries.empty());
    EXPECT_TRUE(delta.deleted.empty());
    EXPECT_EQ(delta.deletionsSkippedReason, "radice non raggiungibile");
    EXPECT_EQ(delta.folder, folder);
    // Whatever else a consumer adds, the line stays the fixed sentence.
    delta.entries.push_back(entry(ScanChange::newFile));
    EXPECT_EQ(delta.summary(), "radice non disponibile — nessuna modifica, nessuna cancellazione");
}

TEST(ScanDelta, DerivedListsKeepEntryOrderAndAnEntryMayBeInSeveral) {
    ScanDelta delta;
    delta.entries = {entry(ScanChange::newFile | ScanChange::sidecar), entry(ScanChange{}),
                     entry(ScanChange::moved | ScanChange::content | ScanChange::mask),
                     entry(ScanChange::sidecar | ScanChange::thumbTiers), entry(ScanChange{})};
    const auto indices = [&](const std::vector<const ScanEntry*>& list) {
        std::vector<std::ptrdiff_t> found;
        for (const auto* e : list) found.push_back(e - delta.entries.data());
        return found;
    };
    using V = std::vector<std::ptrdiff_t>;
    EXPECT_EQ(indices(delta.newEntries()), V({0}));
    EXPECT_EQ(indices(delta.contentEntries()), V({2}));
    EXPECT_EQ(indices(delta.movedEntries()), V({2}));
    EXPECT_EQ(indices(delta.sidecarEntries()), V({0, 3}));
    EXPECT_EQ(indices(delta.thumbTierEntries()), V({3}));
    EXPECT_EQ(indices(delta.realignedEntries()), V({1, 4}));
    EXPECT_EQ((ScanChange::moved | ScanChange::content).rawValue, 6);
    EXPECT_EQ(ScanChange::mask.rawValue, 32);
}

}  // namespace
}  // namespace quillmarsh
