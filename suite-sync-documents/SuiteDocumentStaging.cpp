/*
 * Holds the payloads waiting to be written into outgoing records, along with the upload fractions
 * and a flag for the quota notice, all guarded by one lock. A description is staged with a token;
 * populate hands out a copy and remembers that token, and takeConfirmedDocument compares the two
 * to tell whether the confirmed version is still the current one. Content is staged without such a
 * check and taken out on confirmation. Lookups return copies, so callers hold nothing that points
 * into the maps.
 */
#include "suite-sync-documents/SuiteDocumentStaging.hpp"

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace {

// The caller must hold the lock; the copy returned stays valid after it is released.
template <class Value>
std::optional<Value> find(const std::map<platform::UUID, Value>& map, const platform::UUID& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// Replaces an earlier staging but leaves its handed-out token, which is how a confirmation of the
// old version is recognised later. The answer tells whether an upload fraction is being shown for
// the document.
bool SuiteDocumentStaging::stageDocument(const platform::UUID& docID, StagedDocument staged) {
    std::scoped_lock lock(lock_);
    documents_[docID] = std::move(staged);
    return uploadFractions_.contains(docID);
}

void SuiteDocumentStaging::stageBytes(const platform::UUID& docID, SDDocumentBytesRecord bytes) {
    std::scoped_lock lock(lock_);
    bytes_[docID] = std::move(bytes);
}

void SuiteDocumentStaging::discard(const platform::UUID& docID) {
    std::scoped_lock lock(lock_);
    documents_.erase(docID);
    handedOut_.erase(docID);
    bytes_.erase(docID);
    uploadFractions_.erase(docID);
}

void SuiteDocumentStaging::clear() {
    std::scoped_lock lock(lock_);
    documents_.clear();
    handedOut_.clear();
    bytes_.clear();
}

// The document stays staged until it is confirmed or discarded. Handing it out again records the
// token of the version current by then.
std::optional<SuiteDocumentStaging::StagedDocument> SuiteDocumentStaging::handOutDocument(
    const platform::UUID& docID) {
    std::scoped_lock lock(lock_);
    auto staged = find(documents_, docID);
    if (staged) handedOut_[docID] = staged->token;
    return staged;
}

std::pair<std::optional<SuiteDocumentStaging::StagedDocument>, bool>
SuiteDocumentStaging::takeConfirmedDocument(const platform::UUID& docID) {
    std::scoped_lock lock(lock_);
    std::optional<platform::UUID> token;
    // One confirmation uses up the token, whatever the outcome.
    if (auto handed = handedOut_.find(docID); handed != handedOut_.end()) {
        token = handed->second;
        handedOut_.erase(handed);
    }
    auto staged = documents_.find(docID);
    if (staged == documents_.end()) return {std::nullopt, false};
    // Say version T1 went out and T2 was staged meanwhile: the confirmation belongs to T1, so T2
    // stays staged and the answer is no document and true. With no token on record, the staged
    // version is taken as the confirmed one.
    if (token && *token != staged->second.token) return {std::nullopt, true};
    StagedDocument taken = std::move(staged->second);
    documents_.erase(staged);
    return {std::move(taken), false};
}

std::optional<SDDocumentBytesRecord> SuiteDocumentStaging::takeBytes(const platform::UUID& docID) {
    std::scoped_lock lock(lock_);
    auto found = bytes_.find(docID);
    if (found == bytes_.end()) return std::nullopt;
    auto taken = std::move(found->second);
    bytes_.erase(found);
    return taken;
}

// Staged content with another hash counts as absent, since it comes from another version of the
// file.
bool SuiteDocumentStaging::hasBytes(const platform::UUID& docID,
                                    const std::string& contentHash) const {
    std::scoped_lock lock(lock_);
    const auto found = bytes_.find(docID);
    return found != bytes_.end() && found->second.contentHash == contentHash;
}

std::optional<SuiteDocumentStaging::StagedDocument> SuiteDocumentStaging::document(
    const platform::UUID& docID) const {
    std::scoped_lock lock(lock_);
    return find(documents_, docID);
}

std::optional<SDDocumentBytesRecord> SuiteDocumentStaging::bytes(
    const platform::UUID& docID) const {
    std::scoped_lock lock(lock_);
    return find(bytes_, docID);
}

std::optional<platform::UUID> SuiteDocumentStaging::handedOutToken(
    const platform::UUID& docID) const {
    std::scoped_lock lock(lock_);
    return find(handedOut_, docID);
}

bool SuiteDocumentStaging::showUploadFraction(const platform::UUID& docID, double fraction) {
    std::scoped_lock lock(lock_);
    auto [entry, added] = uploadFractions_.try_emplace(docID, fraction);
    if (!added && entry->second == fraction) return false;
    entry->second = fraction;
    return true;
}

void SuiteDocumentStaging::hideUploadFraction(const platform::UUID& docID) {
    std::scoped_lock lock(lock_);
    uploadFractions_.erase(docID);
}

std::optional<double> SuiteDocumentStaging::uploadFraction(const platform::UUID& docID) const {
    std::scoped_lock lock(lock_);
    return find(uploadFractions_, docID);
}

std::map<platform::UUID, double> SuiteDocumentStaging::uploadFractions() const {
    std::scoped_lock lock(lock_);
    return uploadFractions_;
}

// Without a document the fractions are left alone. The exchange returns the former flag, so the
// first call answers true and later ones false until resetQuotaNotice.
bool SuiteDocumentStaging::noteQuotaExceeded(const std::optional<platform::UUID>& docID) {
    std::scoped_lock lock(lock_);
    if (docID) uploadFractions_.erase(*docID);
    return !std::exchange(quotaAnnounced_, true);
}

void SuiteDocumentStaging::resetQuotaNotice() {
    std::scoped_lock lock(lock_);
    quotaAnnounced_ = false;
}

// Takes no lock itself: handOutDocument and bytes each lock briefly and return a copy, and the
// record is written from that copy.
suitesynccore::SyncRecordPopulation SuiteDocumentStaging::populate(
    platform::cloud::Record& record) {
    const std::string& name = record.recordID().recordName;
    if (const auto docID = SuiteDocsSchema::documentIDFromRecordName(name)) {
        auto staged = handOutDocument(*docID);
        if (!staged) return suitesynccore::SyncRecordPopulation::payloadMissing;
        if (staged->serverKeptFields.empty()) {
            staged->record.write(record);
        } else {
            // Writing straight into the record would overwrite values the server is to keep. The
            // payload goes into an empty record first, and fields outside that set are copied
            // over: with relativePath in the set, the record keeps the path it came with.
            platform::cloud::Record fresh(record.recordType(), record.recordID());
            staged->record.write(fresh);
            for (const auto& [key, value] : fresh.fields())
                if (!staged->serverKeptFields.contains(key)) record.set(key, value);
        }
        return suitesynccore::SyncRecordPopulation::ready;
    }
    if (const auto docID = SuiteDocsSchema::documentIDFromBytesRecordName(name)) {
        // Copied, not taken, so the content can be written again until its save is confirmed or
        // the staging is dropped.
        auto staged = bytes(*docID);
        if (!staged) return suitesynccore::SyncRecordPopulation::payloadMissing;
        staged->write(record);
        return suitesynccore::SyncRecordPopulation::ready;
    }
    // A name of neither kind stands for no document, so the record is left as it is.
    return suitesynccore::SyncRecordPopulation::nothingToSend;
}

}  // namespace suitesyncdocuments
