/*
 * Every call here takes the same path: firing() records it and picks the rules that fire, before()
 * carries out those that act ahead of the inner transport, and the method then forwards the call
 * and bends the answer. Calls that carry several records or zones are split first, so items the
 * plan fails are held back and their errors merged into the inner answer. Rules, their counters
 * and the call log share one mutex, held only inside firing() and the small accessors. The fired
 * rules travel as copies, so hooks, waits and inner calls run without the lock.
 */
#include "platform/cloud/testing/FaultInjectingTransport.hpp"

#include <algorithm>
#include <stop_token>

namespace platform::cloud::testing {

using K = FaultAction::Kind;

namespace {

// The inner answer with the plan's item errors added: a partial failure
// holding both, unless the whole call failed.
template <class T>
Result<T> withInjected(Result<T>& answer, std::vector<PartialError> injected) {
    // A whole-call failure of the inner transport wins: the injected errors are then dropped,
    // since the caller has one error that covers every item.
    if (injected.empty() || (!answer && answer.error().code != CloudErrorCode::partialFailure))
        return std::move(answer);
    // The plan's errors come first in the list and the inner ones follow.
    if (!answer)
        for (auto& item : answer.error().partialErrors) injected.push_back(std::move(item));
    // With anything injected, even a successful inner answer becomes a partial failure and its
    // value is not returned, because a Result holds either a value or an error.
    return std::unexpected(CloudError::partial(std::move(injected)));
}

}  // namespace

// The clock is borrowed, so it must outlive this object. It may be null, and advanceClock then
// does nothing.
FaultInjectingTransport::FaultInjectingTransport(std::shared_ptr<Transport> inner, TestClock* clock)
    : inner_(std::move(inner)), clock_(clock) {}

// Counting starts at zero here, so a rule's nth is relative to the matching calls made after it
// was added, not to the whole call log.
void FaultInjectingTransport::add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(rule), 0});
}

// Drops the rules with their counters but keeps the recorded calls. A call that already passed
// firing() goes on with its own copies of the rules.
void FaultInjectingTransport::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::vector<RecordedCall> FaultInjectingTransport::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Counts every recorded call, also those the plan ended before they reached the inner transport.
std::size_t FaultInjectingTransport::callCount(CallKind kind) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(calls_, [&](const RecordedCall& c) { return c.kind == kind; }));
}

// The filters are joined by "and"; one that is not set lets every item pass.
bool FaultInjectingTransport::itemMatches(const FaultRule& rule, const Item& item) {
    if (rule.zoneName && item.id.zoneID.zoneName != *rule.zoneName) return false;
    if (rule.recordNamePrefix && !item.id.recordName.starts_with(*rule.recordNamePrefix))
        return false;
    if (rule.recordType && item.type != *rule.recordType) return false;
    return true;
}

// Looks through rules that already fired for this call, not through the whole plan.
bool FaultInjectingTransport::has(const std::vector<FaultRule>& rules, FaultAction::Kind kind) {
    return std::ranges::any_of(rules, [&](const FaultRule& r) { return r.action.kind == kind; });
}

// Matching, counting and recording happen under one lock, so concurrent calls get distinct counts
// for a rule. Returning copies lets a hook call add(), clear() or calls() later without blocking
// on this mutex.
std::vector<FaultRule> FaultInjectingTransport::firing(CallKind kind, DatabaseScope scope,
                                                       const std::vector<Item>& items,
                                                       const std::vector<std::string>& zones) {
    std::lock_guard lock(mutex_);
    RecordedCall call{kind, scope, {}, zones, false};
    for (const auto& item : items) call.recordIDs.push_back(item.id);
    std::vector<FaultRule> fired;
    for (auto& entry : rules_) {
        const auto& rule = entry.rule;
        if (rule.kind != kind) continue;
        bool filtered = rule.zoneName || rule.recordNamePrefix || rule.recordType;
        // A rule without filters matches by kind alone, even when the call carries no items.
        bool matches = !filtered;
        if (filtered) {
            // One matching item is enough to fire the rule for the call; methods that act on
            // single items therefore test each one again with itemMatches().
            matches =
                std::ranges::any_of(items, [&](const Item& i) { return itemMatches(rule, i); });
            // Calls that name zones instead of records can match only on the zone. A rule that
            // also filters by record name or type stays unmatched there, as no item could satisfy
            // it.
            if (!matches && rule.zoneName && !rule.recordNamePrefix && !rule.recordType)
                matches = std::ranges::find(zones, *rule.zoneName) != zones.end();
        }
        if (!matches) continue;
        // Matching calls are counted also before the rule starts to fire and after it is spent.
        ++entry.seen;
        if (entry.seen < rule.nth) continue;
        // With nth 2 and count 3 the rule fires when seen is 2, 3 and 4, and stops at 5. A count
        // of 0 skips this upper bound.
        if (rule.count != 0 && entry.seen >= rule.nth + rule.count) continue;
        fired.push_back(rule);
    }
    // True as soon as any rule fired, including one that only runs a hook or moves the clock.
    call.failedByPlan = !fired.empty();
    // Recorded before the inner call, so the log holds calls in the order they entered here,
    // whatever their outcome.
    calls_.push_back(std::move(call));
    return fired;
}

// Rules act in the order they were added and the first error ends the loop. A run rule added
// before a failCall still runs its hook; one added after it does not.
Result<void> FaultInjectingTransport::before(const std::vector<FaultRule>& rules, Stop stop,
                                             bool hasToken, std::size_t items) {
    for (const auto& rule : rules) {
        const auto& a = rule.action;
        switch (a.kind) {
            case K::run:
                if (a.hook) a.hook();
                break;
            case K::advanceClock:
                if (clock_) clock_->advance(a.seconds);
                break;
            case K::failCall: {
                CloudError error = CloudError::make(a.code);
                // A rule without a delay leaves whatever CloudError::make() set.
                if (a.retryAfter) error.retryAfterSeconds = a.retryAfter;
                return std::unexpected(error);
            }
            case K::expireToken:
                // A call without a token passes on to the next rule, so a first fetch is not
                // affected.
                if (hasToken) return fail(CloudErrorCode::changeTokenExpired);
                break;
            case K::limitAboveItems:
                // The limit itself is still allowed: with items at 2, two items pass and three
                // fail. Methods that pass 0 never trip it.
                if (items > a.items) return fail(CloudErrorCode::limitExceeded);
                break;
            // The predicate is always false, so only a stop request ends the wait; one made
            // earlier ends it at once, and a token that can never be stopped would block for good.
            // The mutex is local, so other calls continue meanwhile.
            case K::hold: {
                std::mutex m;
                std::condition_variable_any cv;
                std::unique_lock lock(m);
                cv.wait(lock, stop, [] { return false; });
                return fail(CloudErrorCode::operationCancelled);
            }
            // The remaining kinds need the items or the inner answer, so the calling methods
            // handle them.
            default:
                break;
        }
    }
    return {};
}

Result<SignedInUser> FaultInjectingTransport::currentUser(Stop stop) {
    // The call has no scope of its own and is logged under the private database. It offers no
    // items or zones, so only rules without filters can fire.
    auto rules = firing(CallKind::currentUser, DatabaseScope::privateDatabase, {}, {});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    auto answer = inner_->currentUser(stop);
    // Checked after the inner call, so its effects stand while its answer, success or error, is
    // replaced.
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return answer;
}

Result<ShareParticipant> FaultInjectingTransport::lookupParticipant(const LookupInfo& address,
                                                                    Stop stop) {
    auto rules = firing(CallKind::lookupParticipant, DatabaseScope::privateDatabase, {}, {});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    // Only the actions of before() shape this call; the inner answer is passed on as it is.
    return inner_->lookupParticipant(address, stop);
}

Result<ShareMetadata> FaultInjectingTransport::shareMetadata(const std::string& token, Stop stop) {
    auto rules = firing(CallKind::shareMetadata, DatabaseScope::sharedDatabase, {}, {});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    return inner_->shareMetadata(token, stop);
}

Result<void> FaultInjectingTransport::acceptShare(const ShareMetadata& metadata, Stop stop) {
    // The zone name is handed over so that a rule filtered by zone alone can fire.
    auto rules = firing(CallKind::acceptShare, DatabaseScope::sharedDatabase, {},
                        {metadata.zoneID.zoneName});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    return inner_->acceptShare(metadata, stop);
}

Result<std::vector<Record>> FaultInjectingTransport::fetchRecords(
    DatabaseScope scope, const FetchRecordsRequest& request, Stop stop) {
    std::vector<Item> items;
    for (const auto& id : request.recordIDs) items.push_back({id, ""});
    auto rules = firing(CallKind::fetchRecords, scope, items, {});
    if (auto r = before(rules, stop, false, items.size()); !r) return std::unexpected(r.error());
    // Dropping is tested before failing: an ID that matches both is left out silently, with no
    // error and no callback.
    auto dropped = [&](const RecordID& id) {
        return std::ranges::any_of(rules, [&](const FaultRule& rule) {
            return rule.action.kind == K::dropEntry && itemMatches(rule, {id, ""});
        });
    };
    // Where several fired rules match one item, the one added first gives the code.
    auto failedItem = [&](const RecordID& id) -> std::optional<CloudErrorCode> {
        for (const auto& rule : rules)
            if (rule.action.kind == K::failItems && itemMatches(rule, {id, ""}))
                return rule.action.code;
        return std::nullopt;
    };
    // Copying the request keeps its other settings, callbacks included; only the ID list is
    // rebuilt.
    FetchRecordsRequest forwarded = request;
    forwarded.recordIDs.clear();
    std::vector<PartialError> injected;
    for (const auto& id : request.recordIDs) {
        if (dropped(id)) continue;
        if (auto code = failedItem(id)) {
            injected.push_back({id, CloudError::make(*code)});
            // The inner transport never sees this ID, so its callback has to be made from here,
            // ahead of the inner call.
            if (request.perRecord) request.perRecord(id, std::unexpected(CloudError::make(*code)));
            continue;
        }
        forwarded.recordIDs.push_back(id);
    }
    auto answer = inner_->fetchRecords(scope, forwarded, stop);
    // This also outranks the injected item errors, though their callbacks have already run.
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return withInjected(answer, std::move(injected));
}

Result<ModifyRecordsResult> FaultInjectingTransport::modifyRecords(
    DatabaseScope scope, const ModifyRecordsRequest& request, Stop stop) {
    // Saves come first, then deletions; both count towards limitAboveItems, and an atomic failure
    // lists its errors in this order.
    std::vector<Item> items;
    for (const auto& r : request.recordsToSave) items.push_back({r.recordID(), r.recordType()});
    for (const auto& id : request.recordIDsToDelete) items.push_back({id, ""});
    auto rules = firing(CallKind::modifyRecords, scope, items, {});
    if (auto r = before(rules, stop, false, items.size()); !r) return std::unexpected(r.error());

    auto failedItem = [&](const Item& item) -> std::optional<CloudErrorCode> {
        for (const auto& rule : rules)
            if (rule.action.kind == K::failItems && itemMatches(rule, item))
                return rule.action.code;
        return std::nullopt;
    };
    std::vector<PartialError> injected;
    ModifyRecordsRequest forwarded = request;
    forwarded.recordsToSave.clear();
    forwarded.recordIDsToDelete.clear();
    for (const auto& r : request.recordsToSave) {
        if (auto code = failedItem({r.recordID(), r.recordType()}))
            injected.push_back({r.recordID(), CloudError::make(*code)});
        else
            forwarded.recordsToSave.push_back(r);
    }
    for (const auto& id : request.recordIDsToDelete) {
        if (auto code = failedItem({id, ""}))
            injected.push_back({id, CloudError::make(*code)});
        else
            forwarded.recordIDsToDelete.push_back(id);
    }
    // Returns before anything is forwarded and before any per-record callback. Saving A and B and
    // deleting C with B failed by the plan gives B its own code and A and C batchRequestFailed.
    if (!injected.empty() && request.atomic) {
        // An atomic request fails whole: the innocent items get 22.
        std::vector<PartialError> all;
        for (const auto& item : items) {
            // In this method each injected error was built with a RecordID, which std::get relies
            // on; it throws for another alternative.
            auto it = std::ranges::find_if(injected, [&](const PartialError& e) {
                return std::get<RecordID>(e.item) == item.id;
            });
            all.push_back(
                it != injected.end()
                    ? *it
                    : PartialError{item.id, CloudError::make(CloudErrorCode::batchRequestFailed)});
        }
        return std::unexpected(CloudError::partial(std::move(all)));
    }
    for (const auto& e : injected) {
        const auto& id = std::get<RecordID>(e.item);
        // A PartialError does not say whether it belongs to a save or a deletion, so the ID is
        // looked up among the saves to choose the callback.
        bool isSave = std::ranges::any_of(request.recordsToSave,
                                          [&](const Record& r) { return r.recordID() == id; });
        if (isSave && request.perRecordSaved) request.perRecordSaved(id, std::unexpected(e.error));
        if (!isSave && request.perRecordDeleted)
            request.perRecordDeleted(id, std::unexpected(e.error));
    }
    auto answer = inner_->modifyRecords(scope, forwarded, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    // Covers both places a conflict can sit: the error of the whole call and the items of a
    // partial failure.
    auto strip = [&](CloudError& error) {
        if (!has(rules, K::stripServerRecord)) return;
        if (error.code == CloudErrorCode::serverRecordChanged) error.serverRecord.reset();
        for (auto& item : error.partialErrors)
            if (item.error.code == CloudErrorCode::serverRecordChanged)
                item.error.serverRecord.reset();
    };
    if (!answer) {
        // Stripping comes before the merge below, while the inner errors are still in the answer.
        strip(answer.error());
        // As in withInjected(), an inner failure of the whole call is returned alone, without the
        // plan's item errors.
        if (injected.empty() || answer.error().code != CloudErrorCode::partialFailure)
            return answer;
        for (auto& item : answer.error().partialErrors) injected.push_back(std::move(item));
    }
    if (injected.empty()) return answer;
    return std::unexpected(CloudError::partial(std::move(injected)));
}

Result<QueryResult> FaultInjectingTransport::query(DatabaseScope scope, const QueryRequest& request,
                                                   Stop stop) {
    // A query without a zone is matched under the name of a default-constructed RecordZoneID, so a
    // zone rule can reach it too.
    std::vector<std::string> zones{request.zoneID.value_or(RecordZoneID{}).zoneName};
    auto rules = firing(CallKind::query, scope, {}, zones);
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    auto answer = inner_->query(scope, request, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return answer;
}

Result<std::vector<RecordZone>> FaultInjectingTransport::allRecordZones(DatabaseScope scope,
                                                                        Stop stop) {
    auto rules = firing(CallKind::allRecordZones, scope, {}, {});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    auto answer = inner_->allRecordZones(scope, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return answer;
}

Result<ModifyRecordZonesResult> FaultInjectingTransport::modifyRecordZones(
    DatabaseScope scope, const ModifyRecordZonesRequest& request, Stop stop) {
    // Saved and deleted zones both serve for matching and both count towards the item limit.
    std::vector<std::string> zones;
    for (const auto& z : request.recordZonesToSave) zones.push_back(z.zoneID.zoneName);
    for (const auto& z : request.recordZoneIDsToDelete) zones.push_back(z.zoneName);
    auto rules = firing(CallKind::modifyRecordZones, scope, {}, zones);
    if (auto r = before(rules, stop, false, zones.size()); !r) return std::unexpected(r.error());
    ModifyRecordZonesRequest forwarded = request;
    // Only saves are rebuilt; the deletions stay in the copy and always go through to the inner
    // call.
    forwarded.recordZonesToSave.clear();
    std::vector<PartialError> injected;
    for (const auto& zone : request.recordZonesToSave) {
        // The zone is compared again because the rule may have fired for another zone of the same
        // request. Without a zone name, the rule fails every save in the call.
        auto rule = std::ranges::find_if(rules, [&](const FaultRule& r) {
            return r.action.kind == K::failZoneSave &&
                   (!r.zoneName || *r.zoneName == zone.zoneID.zoneName);
        });
        if (rule != rules.end())
            injected.push_back({zone.zoneID, CloudError::make(rule->action.code)});
        else
            forwarded.recordZonesToSave.push_back(zone);
    }
    auto answer = inner_->modifyRecordZones(scope, forwarded, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return withInjected(answer, std::move(injected));
}

Result<ZoneChanges> FaultInjectingTransport::recordZoneChanges(DatabaseScope scope,
                                                               const ZoneChangesRequest& request,
                                                               Stop stop) {
    auto rules = firing(CallKind::recordZoneChanges, scope, {}, {request.zoneID.zoneName});
    // Whether the request has a token is passed on, so expireToken hits a continued fetch but not
    // an initial one.
    if (auto r = before(rules, stop, request.since.has_value(), 0); !r)
        return std::unexpected(r.error());
    auto answer = inner_->recordZoneChanges(scope, request, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return answer;
}

Result<DatabaseChanges> FaultInjectingTransport::fetchDatabaseChanges(
    DatabaseScope scope, const std::optional<ServerChangeToken>& since, Stop stop) {
    auto rules = firing(CallKind::fetchDatabaseChanges, scope, {}, {});
    if (auto r = before(rules, stop, since.has_value(), 0); !r) return std::unexpected(r.error());
    auto answer = inner_->fetchDatabaseChanges(scope, since, stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    // Deletions are added only to a successful answer, after the inner ones and in rule order; the
    // rest of the answer stays as it came.
    if (answer)
        for (const auto& rule : rules)
            if (rule.action.kind == K::addZoneDeletion)
                answer->deletions.push_back({rule.action.zone, rule.action.reason});
    return answer;
}

Result<std::vector<DatabaseChangeToken>> FaultInjectingTransport::currentDatabaseTokens(Stop stop) {
    // Logged under the private database, since the call names no scope; with no items or zones, a
    // filtered rule cannot fire.
    auto rules = firing(CallKind::currentDatabaseTokens, DatabaseScope::privateDatabase, {}, {});
    if (auto r = before(rules, stop, false, 0); !r) return std::unexpected(r.error());
    auto answer = inner_->currentDatabaseTokens(stop);
    if (has(rules, K::lostAfterCommit)) return fail(CloudErrorCode::networkFailure);
    return answer;
}

}  // namespace platform::cloud::testing
