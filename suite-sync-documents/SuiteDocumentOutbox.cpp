/*
 * Names, finds, keeps and removes upload copies in one folder, with the file names as the sole
 * index. A copy is written at `temporaryFile`, then `keep` renames it to the name that `copyOf`
 * looks for.
 */
#include "suite-sync-documents/SuiteDocumentOutbox.hpp"

#include "suite-sync-documents/SuiteDocsSchema.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;

fs::path SuiteDocumentOutbox::copyPath(const platform::UUID& docID, const std::string& hash) const {
    return folder_ / (SuiteDocsSchema::idText(docID) + "-" + hash);
}

std::optional<fs::path> SuiteDocumentOutbox::copyOf(const platform::UUID& docID,
                                                    const std::string& contentHash) const {
    // An empty hash means the content is not known, so no copy can match it.
    if (contentHash.empty()) return std::nullopt;
    fs::path copy = copyPath(docID, contentHash);
    if (!platform::FileSystem::exists(copy)) return std::nullopt;
    return copy;
}

fs::path SuiteDocumentOutbox::temporaryFile(const platform::UUID& docID) const {
    // The leading dot also keeps the name from matching the prefix in `removeCopies`, and the
    // random part keeps two copies in the making apart.
    return folder_ / ("." + SuiteDocsSchema::idText(docID) + "-" +
                      SuiteDocsSchema::idText(platform::UUID::random()).substr(0, 8));
}

platform::FileResult<fs::path> SuiteDocumentOutbox::keep(const fs::path& temporary,
                                                         const platform::UUID& docID,
                                                         const std::string& contentHash) const {
    // Older copies go before the rename, so after a failed move `copyOf` finds none for this
    // document.
    removeCopies(docID);
    const fs::path copy = copyPath(docID, contentHash);
    (void)platform::FileSystem::removeItem(copy);
    if (auto moved = platform::FileSystem::moveItem(temporary, copy); !moved)
        return std::unexpected(moved.error());
    return copy;
}

void SuiteDocumentOutbox::removeCopies(const platform::UUID& docID,
                                       const std::optional<std::string>& keepingHash) const {
    const std::string prefix = SuiteDocsSchema::idText(docID) + "-";
    auto entries = platform::FileSystem::listDirectory(folder_);
    if (!entries) return;
    for (const auto& entry : *entries) {
        if (!entry.name.starts_with(prefix)) continue;
        // With keepingHash h2, id-h1 is removed and id-h2 stays.
        if (keepingHash && entry.name == prefix + *keepingHash) continue;
        (void)platform::FileSystem::removeItem(entry.path);
    }
}

void SuiteDocumentOutbox::clear() const {
    // Unlike `removeCopies` this takes temporary files too.
    if (auto entries = platform::FileSystem::listDirectory(folder_))
        for (const auto& entry : *entries) (void)platform::FileSystem::removeTree(entry.path);
}

}  // namespace suitesyncdocuments
