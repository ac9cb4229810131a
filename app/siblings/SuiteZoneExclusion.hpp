// Keeps the library engines away from zones that are not the library's: the
// suite documents' zones (the catalogue's own engine fetches them) and the
// Zelko library zones other users share with this one. Stateless; any thread,
// also inside an engine's delegate calls.
#pragma once

#include <span>
#include <vector>

#include "platform/cloud/SyncEngine.hpp"

namespace quillmarsh {

// The zones the engine must not fetch: both zones of every sibling
// application, and of the zones with unfetched changes those of the suite's
// documents and other owners' Zelko libraries. No defined order.
std::vector<platform::cloud::RecordZoneID> suiteZoneExclusions(platform::cloud::SyncEngine& engine);
std::vector<platform::cloud::RecordZoneID> suiteZoneExclusions(
    std::span<const platform::cloud::RecordZoneID> zonesWithUnfetchedChanges);

// `options` with its scope narrowed by those exclusions; every other setting
// is kept. A zone list that loses all its zones stays an empty list.
platform::cloud::FetchChangesOptions fetchOptionsExcludingSuiteZones(
    const platform::cloud::FetchChangesOptions& options, platform::cloud::SyncEngine& engine);
platform::cloud::FetchChangesOptions fetchOptionsExcludingSuiteZones(
    const platform::cloud::FetchChangesOptions& options,
    std::span<const platform::cloud::RecordZoneID> zonesWithUnfetchedChanges);

}  // namespace quillmarsh
