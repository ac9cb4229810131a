// What an operation of a document sync fails with: the sync's own errors,
// the store's, the file system's or the cloud's.
#pragma once

#include <expected>
#include <utility>
#include <variant>

#include "platform/FileSystem.hpp"
#include "platform/cloud/values/CloudError.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

using SuiteDocumentFailure = std::variant<SuiteDocumentSyncError, SuiteDocumentStore::StoreError,
                                          platform::FileError, platform::cloud::CloudError>;
template <class T>
using SuiteDocumentOutcome = std::expected<T, SuiteDocumentFailure>;

// The failure as the error of an outcome.
inline std::unexpected<SuiteDocumentFailure> failed(SuiteDocumentFailure failure) {
    return std::unexpected(std::move(failure));
}

// A stopped download or version fetch: the cloud's "operation cancelled".
inline SuiteDocumentFailure cancellation() {
    return platform::cloud::CloudError::make(platform::cloud::CloudErrorCode::operationCancelled);
}
inline bool isCancellation(const SuiteDocumentFailure& failure) {
    const auto* error = std::get_if<platform::cloud::CloudError>(&failure);
    return error && error->code == platform::cloud::CloudErrorCode::operationCancelled;
}

// One of the sync's own errors about a document.
inline SuiteDocumentSyncError syncError(SuiteDocumentSyncError::Kind kind,
                                        const platform::UUID& docID) {
    return SuiteDocumentSyncError{kind, docID, {}};
}

}  // namespace suitesyncdocuments
