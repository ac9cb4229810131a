// The documents whose files the application holds unsaved edits of: a
// remote version of one waits instead of replacing it. Any thread; the lock
// guards the set.
#pragma once

#include <mutex>
#include <set>

#include "platform/UUID.hpp"

namespace suitesyncdocuments {

class SuiteDocumentUnsavedChanges {
public:
    // Answers whether unsaved edits of the document have just ended.
    bool set(const platform::UUID& docID, bool unsaved) {
        std::scoped_lock lock(lock_);
        if (unsaved) {
            documents_.insert(docID);
            return false;
        }
        return documents_.erase(docID) > 0;
    }
    bool contains(const platform::UUID& docID) const {
        std::scoped_lock lock(lock_);
        return documents_.contains(docID);
    }

private:
    mutable std::mutex lock_;
    std::set<platform::UUID> documents_;
};

}  // namespace suitesyncdocuments
