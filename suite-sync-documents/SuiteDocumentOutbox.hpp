// The outbox of a document sync: the copy of a document's content that its
// engine uploads, one per content hash, named by the document and the hash.
// A copy is made under a hidden temporary name and renamed once complete,
// so that a half-made copy is never taken for one. Used on `work`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"

namespace suitesyncdocuments {

class SuiteDocumentOutbox {
public:
    explicit SuiteDocumentOutbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }
    // The finished copy of this content, when there is one.
    std::optional<std::filesystem::path> copyOf(const platform::UUID& docID,
                                                const std::string& contentHash) const;
    // A fresh hidden name for a copy being made.
    std::filesystem::path temporaryFile(const platform::UUID& docID) const;
    // The temporary file becomes the copy of this content; the document's
    // other copies go. Answers where the copy is.
    platform::FileResult<std::filesystem::path> keep(const std::filesystem::path& temporary,
                                                     const platform::UUID& docID,
                                                     const std::string& contentHash) const;
    // Errors are ignored.
    void removeCopies(const platform::UUID& docID,
                      const std::optional<std::string>& keepingHash = std::nullopt) const;
    void clear() const;

private:
    std::filesystem::path copyPath(const platform::UUID& docID, const std::string& hash) const;

    const std::filesystem::path folder_;
};

}  // namespace suitesyncdocuments
