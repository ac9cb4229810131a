// What a document sync has staged for its engine to send: each document's
// description record with a token of its own, so that a confirmation of an
// older staging can be told apart, the token the engine took last, the
// content record, the upload fraction shown to the application, and whether
// the quota pause was announced. The record source reads it on engine
// threads while `work` changes it; the lock guards all of it and is held
// only around its own reads and writes.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/UUID.hpp"
#include "platform/cloud/values/Record.hpp"
#include "suite-sync-core/SyncRecordSource.hpp"
#include "suite-sync-documents/SDDocumentRecord.hpp"

namespace suitesyncdocuments {

class SuiteDocumentStaging {
public:
    struct StagedDocument {
        platform::UUID token;
        SDDocumentRecord record;
        // Keys whose server values the save leaves alone.
        std::set<std::string> serverKeptFields;
    };

    SuiteDocumentStaging() = default;
    SuiteDocumentStaging(const SuiteDocumentStaging&) = delete;
    SuiteDocumentStaging& operator=(const SuiteDocumentStaging&) = delete;

    // Answers whether an upload fraction was already shown for the document.
    bool stageDocument(const platform::UUID& docID, StagedDocument staged);
    void stageBytes(const platform::UUID& docID, SDDocumentBytesRecord bytes);
    // Its staging, handed-out token, content and fraction forgotten.
    void discard(const platform::UUID& docID);
    // Every staged record and handed-out token forgotten; fractions stay.
    void clear();

    // For the engine: a copy of the staged description, its token noted.
    std::optional<StagedDocument> handOutDocument(const platform::UUID& docID);
    // The engine confirmed the description: the staging it took, and
    // whether a newer staging superseded it.
    std::pair<std::optional<StagedDocument>, bool> takeConfirmedDocument(
        const platform::UUID& docID);
    std::optional<SDDocumentBytesRecord> takeBytes(const platform::UUID& docID);
    bool hasBytes(const platform::UUID& docID, const std::string& contentHash) const;

    // The record source's step, on engine threads: a "doc-" record takes the
    // staged description (only the fields the server does not keep) and its
    // token is noted, a "bytes-" record the staged content.
    suitesynccore::SyncRecordPopulation populate(platform::cloud::Record& record);

    std::optional<StagedDocument> document(const platform::UUID& docID) const;
    std::optional<SDDocumentBytesRecord> bytes(const platform::UUID& docID) const;
    std::optional<platform::UUID> handedOutToken(const platform::UUID& docID) const;

    // Answers whether the fraction differs from the one shown.
    bool showUploadFraction(const platform::UUID& docID, double fraction);
    void hideUploadFraction(const platform::UUID& docID);
    std::optional<double> uploadFraction(const platform::UUID& docID) const;
    std::map<platform::UUID, double> uploadFractions() const;

    // The document's fraction hidden; answers true once until the next reset.
    bool noteQuotaExceeded(const std::optional<platform::UUID>& docID);
    void resetQuotaNotice();

private:
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::map<platform::UUID, StagedDocument> documents_;
    std::map<platform::UUID, platform::UUID> handedOut_;
    std::map<platform::UUID, SDDocumentBytesRecord> bytes_;
    std::map<platform::UUID, double> uploadFractions_;
    bool quotaAnnounced_ = false;
};

}  // namespace suitesyncdocuments
