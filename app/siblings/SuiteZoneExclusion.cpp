/*
 * Works out which zones to leave out from two sources: the zones derived from the list of suite
 * applications, and those pending zones whose name or owner marks them as foreign. The result is
 * returned as a list or merged into a fetch scope according to that scope's mode. The overloads
 * taking an engine only read the pending zones from its state and pass them on, so the rules sit
 * in the span overloads and can run without an engine.
 */
#include "app/siblings/SuiteZoneExclusion.hpp"

#include <set>

#include "app/siblings/SuiteApp.hpp"
#include "library-kit/BTSchema.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;

namespace {

// A zone no library engine may fetch, whatever the engine knows of it.
bool isForeignToLibrary(const cloud::RecordZoneID& zone) {
    // Document zones are refused by name alone, whoever owns them.
    if (suitesyncdocuments::SuiteDocsSchema::isDocumentZoneName(zone.zoneName)) return true;
    // Here the owner decides: a Zelko library zone of the current user stays fetchable.
    return librarykit::BTSchema::isZelkoLibraryZoneName(zone.zoneName) &&
           zone.ownerName != cloud::currentUserDefaultName;
}

std::set<cloud::RecordZoneID> exclusionSet(std::span<const cloud::RecordZoneID> unfetched) {
    std::set<cloud::RecordZoneID> excluded;
    for (const auto& app : suiteApps) {
        // Added even when nothing is pending in them; the set absorbs a zone that the pending list
        // names again.
        excluded.insert(suitesyncdocuments::SuiteDocsSchema::zoneID(app.key));
        excluded.insert(suitesyncdocuments::SuiteDocsSchema::bytesZoneID(app.key));
    }
    for (const auto& zone : unfetched)
        if (isForeignToLibrary(zone)) excluded.insert(zone);
    return excluded;
}

std::vector<cloud::RecordZoneID> unfetchedZones(cloud::SyncEngine& engine) {
    return engine.state().zoneIDsWithUnfetchedServerChanges();
}

}  // namespace

std::vector<cloud::RecordZoneID> suiteZoneExclusions(
    std::span<const cloud::RecordZoneID> zonesWithUnfetchedChanges) {
    auto excluded = exclusionSet(zonesWithUnfetchedChanges);
    return {excluded.begin(), excluded.end()};
}

std::vector<cloud::RecordZoneID> suiteZoneExclusions(cloud::SyncEngine& engine) {
    return suiteZoneExclusions(unfetchedZones(engine));
}

cloud::FetchChangesOptions fetchOptionsExcludingSuiteZones(
    const cloud::FetchChangesOptions& options,
    std::span<const cloud::RecordZoneID> zonesWithUnfetchedChanges) {
    using Mode = cloud::ZoneScope::Mode;
    auto narrowed = options;
    auto excluded = exclusionSet(zonesWithUnfetchedChanges);
    switch (options.scope.mode()) {
        case Mode::all:
            narrowed.scope = cloud::ZoneScope::allExcluding(std::move(excluded));
            break;
        case Mode::excluding: {
            // The caller's own exclusions are kept: {A} joined with {B, C} excludes A, B and C.
            auto joined = options.scope.zones();
            joined.insert(excluded.begin(), excluded.end());
            narrowed.scope = cloud::ZoneScope::allExcluding(std::move(joined));
            break;
        }
        case Mode::only: {
            std::vector<cloud::RecordZoneID> kept;
            // The listed zones are tested directly as well, because a foreign zone without pending
            // changes is not in `excluded`.
            for (const auto& zone : options.scope.zones())
                if (!isForeignToLibrary(zone) && !excluded.contains(zone)) kept.push_back(zone);
            narrowed.scope = cloud::ZoneScope::zoneIDs(kept);
            break;
        }
    }
    return narrowed;
}

cloud::FetchChangesOptions fetchOptionsExcludingSuiteZones(const cloud::FetchChangesOptions& options,
                                                          cloud::SyncEngine& engine) {
    return fetchOptionsExcludingSuiteZones(options, unfetchedZones(engine));
}

}  // namespace quillmarsh
