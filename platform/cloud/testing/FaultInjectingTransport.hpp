// A transport in front of another that fails, drops, holds or alters calls as
// a plan says, deterministically, and records every call. Rules match the
// call's kind and, optionally, a zone, a record-name prefix or a record type
// among its items, and fire on the nth matching call for `count` calls (0:
// every one from the nth). Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/cloud/Transport.hpp"

namespace platform::cloud::testing {

enum class CallKind {
    currentUser,
    fetchRecords,
    modifyRecords,
    query,
    allRecordZones,
    modifyRecordZones,
    recordZoneChanges,
    fetchDatabaseChanges,
    lookupParticipant,
    shareMetadata,
    acceptShare,
    currentDatabaseTokens,
};

struct FaultAction {
    enum class Kind {
        failCall,           // the whole call fails with `code` (and `retryAfter`)
        failItems,          // matching items fail with `code`, the rest go through
        lostAfterCommit,    // the inner call runs, then the answer is lost: 4
        expireToken,        // a call with a token answers 21
        limitAboveItems,    // more than `items` items: 27
        stripServerRecord,  // 14s lose their server record
        dropEntry,          // matching fetched records vanish from the answer
        failZoneSave,       // matching zone saves fail with `code`
        addZoneDeletion,    // database changes gain a deletion of `zone`
        hold,               // waits until the call's stop fires: 20
        run,                // runs `hook` before the call (an account change …)
        advanceClock,       // advances the test clock by `seconds` before the call
    };
    FaultAction(Kind kind = Kind::failCall, CloudErrorCode code = CloudErrorCode::networkFailure,
                std::optional<double> retryAfter = std::nullopt, std::size_t items = 0)
        : kind(kind), code(code), retryAfter(retryAfter), items(items) {}

    Kind kind;
    CloudErrorCode code;
    std::optional<double> retryAfter;
    std::size_t items;
    RecordZoneID zone;
    ZoneDeletionReason reason = ZoneDeletionReason::purged;
    double seconds = 0;
    std::function<void()> hook;
};

struct FaultRule {
    CallKind kind = CallKind::modifyRecords;
    std::optional<std::string> zoneName;
    std::optional<std::string> recordNamePrefix;
    std::optional<std::string> recordType;
    std::size_t nth = 1;
    std::size_t count = 1;  // 0: every matching call from the nth
    FaultAction action;
};

struct RecordedCall {
    CallKind kind;
    DatabaseScope scope;
    std::vector<RecordID> recordIDs;  // saved, deleted or fetched
    std::vector<std::string> zoneNames;
    bool failedByPlan = false;
};

class FaultInjectingTransport final : public Transport {
public:
    FaultInjectingTransport(std::shared_ptr<Transport> inner, TestClock* clock = nullptr);

    void add(FaultRule rule);
    void clear();
    std::vector<RecordedCall> calls() const;
    std::size_t callCount(CallKind kind) const;

    Result<SignedInUser> currentUser(Stop stop) override;
    Result<ShareParticipant> lookupParticipant(const LookupInfo& address, Stop stop) override;
    Result<ShareMetadata> shareMetadata(const std::string& token, Stop stop) override;
    Result<void> acceptShare(const ShareMetadata& metadata, Stop stop) override;
    Result<std::vector<Record>> fetchRecords(DatabaseScope scope,
                                             const FetchRecordsRequest& request,
                                             Stop stop) override;
    Result<ModifyRecordsResult> modifyRecords(DatabaseScope scope,
                                              const ModifyRecordsRequest& request,
                                              Stop stop) override;
    Result<QueryResult> query(DatabaseScope scope, const QueryRequest& request, Stop stop) override;
    Result<std::vector<RecordZone>> allRecordZones(DatabaseScope scope, Stop stop) override;
    Result<ModifyRecordZonesResult> modifyRecordZones(DatabaseScope scope,
                                                      const ModifyRecordZonesRequest& request,
                                                      Stop stop) override;
    Result<ZoneChanges> recordZoneChanges(DatabaseScope scope, const ZoneChangesRequest& request,
                                          Stop stop) override;
    Result<DatabaseChanges> fetchDatabaseChanges(DatabaseScope scope,
                                                 const std::optional<ServerChangeToken>& since,
                                                 Stop stop) override;
    Result<std::vector<DatabaseChangeToken>> currentDatabaseTokens(Stop stop) override;

private:
    struct Item {
        RecordID id;
        std::string type;
    };
    // Records the call; the rules that fire on it, in the order they were added.
    std::vector<FaultRule> firing(CallKind kind, DatabaseScope scope,
                                  const std::vector<Item>& items,
                                  const std::vector<std::string>& zones);
    static bool itemMatches(const FaultRule& rule, const Item& item);
    static bool has(const std::vector<FaultRule>& rules, FaultAction::Kind kind);
    // The call-wide actions that come before the inner call; an error ends the call.
    Result<void> before(const std::vector<FaultRule>& rules, Stop stop, bool hasToken,
                        std::size_t items);

    std::shared_ptr<Transport> inner_;
    TestClock* clock_;
    mutable std::mutex mutex_;
    struct Entry {
        FaultRule rule;
        std::size_t seen = 0;
    };
    std::vector<Entry> rules_;
    std::vector<RecordedCall> calls_;
};

}  // namespace platform::cloud::testing
