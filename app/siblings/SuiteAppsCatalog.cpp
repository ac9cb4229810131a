#include "app/siblings/SuiteAppsCatalog.hpp"

#include <algorithm>
#include <unordered_map>

#include "app/siblings/SuiteAppLastRun.hpp"
#include "app/siblings/SuiteDocumentOpening.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

SuiteAppsCatalog::SuiteAppsCatalog() {
    SuiteAppLastRun::startWatching(SuiteAppWorkspace::shared());
}

bool SuiteAppsCatalog::open(const SuiteCatalogEntry& entry) const {
    return SuiteDocumentOpening::open(entry, SuiteAppWorkspace::shared());
}

SuiteAppsCatalog& SuiteAppsCatalog::shared() {
    return platform::SharedInstance<SuiteAppsCatalog>::get();
}

bool SuiteAppsCatalog::isRunning() const {
    std::lock_guard guard(lock_);
    return isRunning_;
}

std::shared_ptr<SuiteDocumentCatalog> SuiteAppsCatalog::catalog() const {
    std::lock_guard guard(lock_);
    return catalog_;
}

void SuiteAppsCatalog::start(std::shared_ptr<SuiteDocumentCatalog> catalog) {
    {
        std::lock_guard guard(lock_);
        isRunning_ = true;
        catalog_ = std::move(catalog);
    }
    noteContentChanged();
}

void SuiteAppsCatalog::stop() {
    std::lock_guard guard(lock_);
    isRunning_ = false;
}

void SuiteAppsCatalog::noteContentChanged() {
    std::lock_guard guard(revisionLock_);  // keeps concurrent raises from losing one
    revision.set(revision.get() + 1);
}

platform::Subscription SuiteAppsCatalog::onRevision(std::function<void()> callback) {
    return revision.subscribe(
        [callback = std::move(callback)](const std::int64_t&) { callback(); },
        platform::SubscribeOptions{.skipCurrent = true, .deliverOnMain = true});
}

}  // namespace quillmarsh
