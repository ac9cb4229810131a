// What the application reports about files it wrote.
#include "suite-sync-documents/SuiteDocumentSync.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using Pending = SuiteDocumentStore::Pending;

bool SuiteDocumentSync::acceptsForAutomaticEnrolment(const fs::path& file,
                                                     const std::string& relativePath) const {
    for (const auto& piece : fs::path(relativePath))
        if (piece.native().starts_with('.')) return false;
    const FileFilter filter = fileFilter();
    return !filter || filter(file);
}

std::optional<platform::UUID> SuiteDocumentSync::processLocalChange(const fs::path& file) {
    const auto relative = relativePath(file);
    if (!relative) {
        std::error_code error;
        fs::path resolved = fs::weakly_canonical(fs::absolute(file, error), error);
        if (error) resolved = file.lexically_normal();
        auto row = store_->rowReferencedAt(resolved.string());
        if (!row || !*row) return std::nullopt;
        const fs::path place = location(**row);
        return processLocalChange(**row, place);
    }
    const fs::path place = folder_.directory() / *relative;
    if (auto row = store_->row(std::string_view(*relative)); row && *row)
        return processLocalChange(**row, place);

    if (const auto tag = SuiteDocumentTag::read(place)) {
        auto tagged = store_->row(*tag);
        if (tagged && *tagged) {
            const DocumentRow& original = **tagged;
            std::error_code error;
            // A copy of a document whose file is still in place is a new file.
            if (!fs::exists(fs::symlink_status(location(original), error))) {
                // Moved here by something that kept the tag.
                DocumentRow moved = original;
                moved.relativePath = *relative;
                moved.referencedPath.reset();
                moved.bookmark.reset();
                moved.pendingMask |= Pending::metadata;
                noteRelocation(moved, original.relativePath);
                emitChange(
                    SuiteDocumentChanges::DocumentMoved{original.docID, location(original), place});
                return processLocalChange(std::move(moved), place);
            }
        }
    }

    if (!syncAll() || !acceptsForAutomaticEnrolment(place, *relative)) return std::nullopt;
    auto enrolled = enrolFile(place);
    if (!enrolled) return std::nullopt;
    return *enrolled;
}

std::optional<platform::UUID> SuiteDocumentSync::processLocalChange(DocumentRow row,
                                                                   const fs::path& file) {
    (void)unsavedChanges_.set(row.docID, false);
    if (auto refreshed = refreshRow(row, file, true); !refreshed) {
        log("noteLocalChange: «" + row.name + "» unreadable — " + description(refreshed.error()));
        return std::nullopt;
    }
    row.bytesState = SuiteDocumentStore::BytesState::local;
    if (!row.enrolled) {
        (void)store_->upsert(row);
        return row.docID;
    }
    if (!row.referencedPath) SuiteDocumentTag::write(row.docID, file);
    if (row.syncedHash.empty() || row.contentHash != row.syncedHash)
        row.pendingMask |= Pending::metadata | Pending::bytes;
    (void)store_->upsert(row);
    sendPendingParts(row);
    emitChange(SuiteDocumentChanges::ListChanged{});
    return row.docID;
}

}  // namespace suitesyncdocuments
