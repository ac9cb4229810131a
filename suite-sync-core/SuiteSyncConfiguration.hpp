// What a client of the suite sync engine syncs: its container, the zones it
// fetches, its state keys, whether the system syncs by itself, the schema
// gate's settings and the log sink. A value; the engine copies it when it is
// made, so later changes to the client's copy do not reach that engine.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cloud/values/Identifiers.hpp"

namespace suitesynccore {

using platform::cloud::RecordZoneID;

// Which zones are fetched: every zone of the engine's database but the
// excluded ones, or only the listed ones (each engine keeps the zones of its
// own kind of owner).
struct SyncFetchScope {
    enum class Kind { allZones, only };
    Kind kind = Kind::allZones;
    std::set<RecordZoneID> zones;  // only

    static SyncFetchScope allZones() { return {}; }
    static SyncFetchScope only(std::set<RecordZoneID> zones) {
        return {Kind::only, std::move(zones)};
    }
    bool operator==(const SyncFetchScope&) const = default;
};

// automatic: the container must be listed in the program's container
// entitlement, else the engine runs without one. assumePresent: no test.
enum class SyncEntitlementCheck { automatic, assumePresent };

// The schema gate's settings: record types whose records may lose a refused
// field, and fields closed together. Both empty: the gate removes nothing.
struct SchemaFieldGateConfiguration {
    struct FieldGroup {
        std::string recordType;  // empty: the group's fields carry no type
        std::vector<std::string> names;
        bool operator==(const FieldGroup&) const = default;
    };
    std::set<std::string> strippableRecordTypes;
    std::vector<FieldGroup> fieldGroups;
    bool operator==(const SchemaFieldGateConfiguration&) const = default;
};

struct SuiteSyncConfiguration {
    using ZoneNamePredicate = std::function<bool(const std::string& zoneName)>;
    using LogSink = std::function<void(const std::string& line)>;

    // Every field, in order; none has a default.
    SuiteSyncConfiguration(std::string containerIdentifier, SyncFetchScope fetchScope,
                           std::set<RecordZoneID> excludedZoneIDs,
                           ZoneNamePredicate excludesZoneNamed, bool usesSharedDatabase,
                           std::string privateStateKey, std::string sharedStateKey,
                           bool automaticallySync, SyncEntitlementCheck entitlementCheck,
                           SchemaFieldGateConfiguration schemaGate, std::string logPrefix,
                           LogSink log)
        : containerIdentifier(std::move(containerIdentifier)),
          fetchScope(std::move(fetchScope)),
          excludedZoneIDs(std::move(excludedZoneIDs)),
          excludesZoneNamed(std::move(excludesZoneNamed)),
          usesSharedDatabase(usesSharedDatabase),
          privateStateKey(std::move(privateStateKey)),
          sharedStateKey(std::move(sharedStateKey)),
          automaticallySync(automaticallySync),
          entitlementCheck(entitlementCheck),
          schemaGate(std::move(schemaGate)),
          logPrefix(std::move(logPrefix)),
          log(std::move(log)) {}

    std::string containerIdentifier;
    SyncFetchScope fetchScope;
    std::set<RecordZoneID> excludedZoneIDs;
    // Set: a zone whose name it accepts is never fetched.
    ZoneNamePredicate excludesZoneNamed;
    bool usesSharedDatabase;
    // The private and shared engines' state keys; each followed by
    // ".explicitFetch" keeps that engine's own change tokens.
    std::string privateStateKey;
    std::string sharedStateKey;
    bool automaticallySync;
    SyncEntitlementCheck entitlementCheck;
    SchemaFieldGateConfiguration schemaGate;
    // Every log line is the prefix, ": " and the message.
    std::string logPrefix;
    // May be called from any thread.
    LogSink log;
};

// The key of an engine's own change tokens beside its state key.
inline std::string explicitFetchKey(const std::string& stateKey) {
    return stateKey + ".explicitFetch";
}

}  // namespace suitesynccore
