// Turns one suite application's catalogued documents into the grid's listing:
// one image record per document (its thumbnail or a placeholder path), one
// section per device. Built on the main thread; lookups from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/folders/SuiteDocumentListing.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SuiteDocumentGrid {
public:
    // Where the placeholder URLs of documents without a thumbnail lie;
    // nothing is ever written there.
    static constexpr std::string_view placeholderRoot = "/.quillmarsh-suite-documents";

    // `catalog` must outlive the grid.
    explicit SuiteDocumentGrid(SuiteCatalogSource& catalog);
    SuiteDocumentGrid(const SuiteDocumentGrid&) = delete;
    SuiteDocumentGrid& operator=(const SuiteDocumentGrid&) = delete;

    // The grid the application shell installs at launch over the siblings'
    // suite model; one over a catalogue that never runs before that.
    static SuiteDocumentGrid& shared();
    static void installShared(SuiteCatalogSource& catalog);
    static std::shared_ptr<SuiteDocumentGrid> makeSharedInstance();
    // Callers may still hold what shared() gave.
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Replaces the path index; registers the preview folder as read-only
    // with the sidecar write guard.
    SuiteDocumentListing listing(std::string_view appKey);
    // The entry behind the URL's path in the latest build.
    std::optional<SuiteCatalogEntry> catalogEntry(const platform::URL& url) const;
    // Subscribes once to the catalogue's revision (later changes only, on the
    // main queue); later calls do nothing while the subscription exists.
    void startWatchingRevisions(std::function<void()> callback);
    // Empties the path index (leaving the suite view).
    void emptyIndex();

    // The grid URL of an entry: its thumbnail, else the placeholder.
    static platform::URL gridURL(const SuiteCatalogEntry& entry);

private:
    SuiteCatalogSource& catalog_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, SuiteCatalogEntry> byPath_;  // lock_
    platform::Subscription revisionWatch_;                       // main thread
};

}  // namespace quillmarsh
