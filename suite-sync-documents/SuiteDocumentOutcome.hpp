// What an operation of a document sync fails with: the sync's own errors,
// the store's, the file system's or the cloud's.
#pragma once

#include <expected>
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

}  // namespace suitesyncdocuments
