/*
 * Keeps two lists of document identifiers as text under separate keys of the store and turns them
 * back into UUIDs on reading. The object caches neither list: each call reads the store again, and
 * a change of the inbox rewrites its whole list while the lock is held.
 */
#include "suite-sync-documents/SuiteDocumentDeletionInbox.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentMetaLists.hpp"

namespace suitesyncdocuments {

namespace {

const std::string inboxKey = "incomingRemoteDeletions";
const std::string heldKey = "heldRemoteDeletions";

}  // namespace

SuiteDocumentDeletionInbox::SuiteDocumentDeletionInbox(std::shared_ptr<SuiteDocumentStore> store)
    : store_(std::move(store)) {}

std::vector<platform::UUID> SuiteDocumentDeletionInbox::incoming() {
    std::scoped_lock lock(lock_);
    return SuiteDocumentMetaLists::readIDs(*store_, inboxKey);
}

void SuiteDocumentDeletionInbox::add(const std::vector<platform::UUID>& docIDs) {
    std::scoped_lock lock(lock_);
    auto list = SuiteDocumentMetaLists::read(*store_, inboxKey);
    for (const auto& id : docIDs) {
        auto text = SuiteDocsSchema::idText(id);
        // The search covers what this loop has just appended, so a repeat within docIDs is dropped
        // too: a stored [B] given [A, A, B] becomes [B, A]. New identifiers go to the end.
        if (std::ranges::find(list, text) == list.end()) list.push_back(std::move(text));
    }
    SuiteDocumentMetaLists::write(*store_, list, inboxKey);
}

void SuiteDocumentDeletionInbox::remove(const std::vector<platform::UUID>& docIDs) {
    if (docIDs.empty()) return;
    // Built before locking, so the lock covers just the read, the filtering and the write.
    std::set<std::string> gone;
    for (const auto& id : docIDs) gone.insert(SuiteDocsSchema::idText(id));
    std::scoped_lock lock(lock_);
    auto list = SuiteDocumentMetaLists::read(*store_, inboxKey);
    std::erase_if(list, [&](const std::string& text) { return gone.contains(text); });
    SuiteDocumentMetaLists::write(*store_, list, inboxKey);
}

std::vector<platform::UUID> SuiteDocumentDeletionInbox::held() {
    return SuiteDocumentMetaLists::readIDs(*store_, heldKey);
}

std::vector<platform::UUID> SuiteDocumentDeletionInbox::takeHeld() {
    auto list = held();
    SuiteDocumentMetaLists::write(*store_, {}, heldKey);
    return list;
}

}  // namespace suitesyncdocuments
