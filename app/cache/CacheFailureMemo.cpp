/*
 * Adds up failed attempts per source version and turns the total into an undecodable verdict. A
 * lookup first builds the version's key through the identity hook, before taking the lock, and a
 * source without an identity reads as having no failures. Arrival retries are counted apart, by
 * path alone, so they need no identity.
 */
#include "app/cache/CacheFailureMemo.hpp"

#include "platform/Date.hpp"

namespace quillmarsh {

CacheFailureMemo::CacheFailureMemo(SourceIdentity sourceIdentity)
    : sourceIdentity_(std::move(sourceIdentity)) {}

std::optional<CacheFailureMemo::Identity> CacheFailureMemo::identity(
    const platform::URL& imageURL) const {
    const auto source = sourceIdentity_(imageURL);
    if (!source) return std::nullopt;
    const double mtime =
        platform::Date::fromUnixTime(source->modificationDate).secondsSinceReferenceDate;
    // Negative zero is stored as plain zero.
    return Identity{imageURL.path(), mtime == 0 ? 0.0 : mtime, source->byteSize};
}

bool CacheFailureMemo::shouldRetryArrival(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    // Counts before comparing: calls 1 to 40 give true, the 41st false, until the count is
    // dropped.
    return ++arrivalRetries_[imageURL.path()] <= arrivalRetryLimit;
}

void CacheFailureMemo::forgetArrivalCount(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    arrivalRetries_.erase(imageURL.path());
}

int CacheFailureMemo::failedAttempts(const platform::URL& imageURL) const {
    auto version = identity(imageURL);
    if (!version) return 0;
    std::lock_guard guard(lock_);
    auto it = attempts_.find(*version);
    return it == attempts_.end() ? 0 : it->second;
}

bool CacheFailureMemo::isKnownUndecodable(const platform::URL& imageURL) const {
    return failedAttempts(imageURL) >= undecodableWeight;
}

bool CacheFailureMemo::addFailure(const platform::URL& imageURL, int weight, std::string reason) {
    auto version = identity(imageURL);
    if (!version) return false;
    std::lock_guard guard(lock_);
    if (!reason.empty()) reasons_[*version] = std::move(reason);
    const int total = attempts_[*version] += weight;
    // With weight 1 the totals run 1, 2, 3 and the third call gives true; a fourth finds the
    // version already announced. The total is tested first, so earlier failures do not use up the
    // announcement.
    return total >= undecodableWeight && announced_.insert(*version).second;
}

std::string CacheFailureMemo::undecodableReason(const platform::URL& imageURL) const {
    auto version = identity(imageURL);
    if (!version) return {};
    std::lock_guard guard(lock_);
    const auto attempts = attempts_.find(*version);
    // A reason may be stored by an early failure; it is held back until the total reaches the
    // threshold.
    if (attempts == attempts_.end() || attempts->second < undecodableWeight) return {};
    const auto reason = reasons_.find(*version);
    return reason == reasons_.end() ? std::string() : reason->second;
}

void CacheFailureMemo::forget(const platform::URL& imageURL) {
    const std::string path = imageURL.path();
    std::lock_guard guard(lock_);
    // Matches by path because older dates or sizes of the file have keys of their own. Arrival
    // counts stay.
    std::erase_if(attempts_, [&](const auto& entry) { return entry.first.path == path; });
    std::erase_if(announced_, [&](const auto& entry) { return entry.path == path; });
    std::erase_if(reasons_, [&](const auto& entry) { return entry.first.path == path; });
}

void CacheFailureMemo::clear() {
    std::lock_guard guard(lock_);
    attempts_.clear();
    announced_.clear();
    reasons_.clear();
    arrivalRetries_.clear();
}

}  // namespace quillmarsh
