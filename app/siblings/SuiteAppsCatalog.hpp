// The observable model of the suite applications' documents: running flag,
// the catalogue it drives, a revision that grows with each change. One shared
// instance; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/folders/SuiteDocumentCatalog.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class SuiteAppsCatalog : public SuiteCatalogSource {
public:
    // Starts remembering the sibling applications' running copies.
    SuiteAppsCatalog();
    SuiteAppsCatalog(const SuiteAppsCatalog&) = delete;
    SuiteAppsCatalog& operator=(const SuiteAppsCatalog&) = delete;

    // Made on first use, never destroyed.
    static SuiteAppsCatalog& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    platform::Published<std::int64_t> revision{0};

    bool isRunning() const override;
    std::shared_ptr<SuiteDocumentCatalog> catalog() const override;
    platform::Subscription onRevision(std::function<void()> callback) override;

    // Called by the suite sync engine around the catalogue it drives.
    void start(std::shared_ptr<SuiteDocumentCatalog> catalog);
    void stop();
    // Raises the revision by one.
    void noteContentChanged();

    // Opens the document in its sibling application (main thread); false
    // when nothing was opened.
    bool open(const SuiteCatalogEntry& entry) const;

private:
    mutable std::mutex lock_;
    bool isRunning_ = false;                         // lock_
    std::shared_ptr<SuiteDocumentCatalog> catalog_;  // lock_
    std::mutex revisionLock_;                        // serialises noteContentChanged
};

}  // namespace quillmarsh
