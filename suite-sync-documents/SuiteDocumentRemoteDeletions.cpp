/*
 * Applies one deletion at a time by reading the row afresh, stopping its uploads and then testing
 * the local file before anything is removed. The row and thumbnail are dropped only where no file
 * remains to be kept, and the other outcomes go through the host, which takes the document out of
 * the sync or sends it again. drainHeld feeds the held ids through the same path or refuses them.
 */
#include "suite-sync-documents/SuiteDocumentRemoteDeletions.hpp"

#include <utility>

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using BytesState = SuiteDocumentStore::BytesState;

// The store pointer is copied into store_ and then moved into inbox_; this works because store_ is
// declared first and inbox_ last.
SuiteDocumentRemoteDeletions::SuiteDocumentRemoteDeletions(
    std::shared_ptr<SuiteDocumentStore> store, const SuiteDocumentFolder& folder,
    const SuiteDocumentFileFacts& facts, const SuiteDocumentUnsavedChanges& unsavedChanges,
    fs::path thumbsDirectory, SuiteDocumentSyncHost host)
    : store_(store),
      folder_(folder),
      facts_(facts),
      unsavedChanges_(unsavedChanges),
      thumbsDirectory_(std::move(thumbsDirectory)),
      host_(std::move(host)),
      inbox_(std::move(store)) {}

void SuiteDocumentRemoteDeletions::apply(const platform::UUID& docID) {
    auto found = store_->row(docID);
    if (!found || !*found) return;
    const auto row = std::move(*found);
    host_.stopUploads(docID, true);
    const fs::path file = folder_.location(*row);
    const auto forget = [&] {
        (void)store_->deleteRow(docID);
        (void)platform::FileSystem::removeItem(thumbsDirectory_ /
                                               (SuiteDocsSchema::idText(docID) + ".png"));
    };
    const auto referenced = [&] {
        host_.takeOutOfSync(*row);
        host_.log("«" + row->name +
                  "» (referenced) deleted on another device — out of the sync, file untouched");
        host_.emitEvent(SuiteDocumentEvents::ReferencedDocumentUnenrolled{docID, file});
    };
    if (row->bytesState == BytesState::local && folder_.localFileExists(*row)) {
        // The refresh works on a copy, which is stored only if the document stays; the test below
        // thus uses the refreshed hash, not the one the row last recorded.
        DocumentRow copy = *row;
        (void)facts_.refresh(copy, file, false);
        if (copy.contentHash != copy.syncedHash || unsavedChanges_.contains(docID)) {
            (void)store_->upsert(copy);
            host_.log("«" + row->name +
                      "» deleted on another device but changed here — kept and sent again");
            host_.resendOrForget(docID);
            return;
        }
        if (row->referencedPath) {
            referenced();
            return;
        }
        // The row is forgotten only after the trash has taken the file. If it refuses, the file
        // stays where it is and the document leaves the sync like a referenced one.
        auto trashed = folder_.trash(*row);
        if (!trashed) {
            host_.takeOutOfSync(*row);
            host_.log("«" + row->name + "» deleted on another device — taken out of the sync; " +
                      "the trash refused the file, so it was KEPT at " + file.string() + ": " +
                      trashed.error().description());
            host_.emitEvent(SuiteDocumentEvents::ReferencedDocumentUnenrolled{docID, file});
            return;
        }
        host_.log("«" + row->name + "» deleted on another device — moved to the trash (" +
                  trashed->string() + ")");
        host_.emitChange(SuiteDocumentChanges::MovedToTrash{docID, *trashed});
        forget();
        return;
    }
    // A referenced document whose file was not found here leaves the sync too, rather than being
    // forgotten.
    if (row->referencedPath) {
        referenced();
        return;
    }
    host_.log("«" + row->name +
              "» deleted on another device — removed from the list (no local copy here)");
    forget();
}

void SuiteDocumentRemoteDeletions::drainHeld(bool applying) {
    // The whole list is taken before the loop, and a single list change follows once all ids are
    // handled.
    const auto held = inbox_.takeHeld();
    for (const auto& id : held) {
        if (applying)
            apply(id);
        else
            host_.resendOrForget(id);
    }
    host_.emitChange(SuiteDocumentChanges::ListChanged{});
}

}  // namespace suitesyncdocuments
