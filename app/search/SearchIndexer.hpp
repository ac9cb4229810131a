// The background search indexer's bookkeeping: library roots, the opened
// folder (indexed first), root and volume availability, walked files. One
// shared instance; any thread, under its lock, work on its serial ingest queue.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Posted with the user info {"root": the indexed folder's path} when the
// indexer added images of a folder.
inline constexpr std::string_view searchIndexerDidDiscoverNotification = "SearchIndexerDidDiscover";

struct SearchWalkedFile {
    std::string path;
    std::string rootPath;
    double modificationTime = 0;  // seconds since 1970
    std::int64_t byteSize = 0;
};

class SearchIndexer {
public:
    SearchIndexer();
    virtual ~SearchIndexer();
    SearchIndexer(const SearchIndexer&) = delete;
    SearchIndexer& operator=(const SearchIndexer&) = delete;

    static SearchIndexer& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // SearchDefaults::indexingEnabled: absent means on.
    static bool indexingEnabled();

    // The favourites' paths (standardised, no trailing "/"); none until set.
    std::optional<std::vector<std::string>> libraryRoots() const;
    std::optional<std::string> scopeRoot() const;
    // The folder and image paths recorded by the last prioritize().
    std::vector<std::string> priorityPrefixes() const;

    // Once per instance; later calls do nothing. Returns at once. No index of
    // ratings or labels is kept yet, so there is nothing to observe or pass.
    virtual void start();
    bool isStarted() const;

    virtual void setLibraryRoots(std::vector<std::string> roots, bool kick);
    virtual void prioritize(const platform::URL& folder, const std::vector<BrowserItem>& items);
    virtual void setScopeRoot(std::optional<std::string> root);
    // Logs "🔎 SearchIndexer: riaccese|spente N righe sotto PATH" on the ingest queue.
    virtual void setRootAvailable(const std::string& path, bool available);
    virtual void setVolumeAvailable(const std::string& mountPoint, bool available);
    virtual void ingestWalkedFiles(std::vector<SearchWalkedFile> files,
                                   const std::string& rootPath);
    virtual void reconcileCatalog(const std::vector<ImageFile>& images,
                                  const std::vector<platform::URL>& favorites);

    const platform::DispatchQueue& ingestQueue() const { return ingestQueue_; }

protected:
    // Whether the root is one of the library roots or lies below one (every
    // root is inside while no roots are set).
    bool isInsideLibraryRoots(const std::string& rootPath) const;

private:
    mutable std::mutex lock_;
    std::optional<std::vector<std::string>> libraryRoots_;
    std::optional<std::string> scopeRoot_;
    std::vector<std::string> priorityPrefixes_;
    bool started_ = false;  // lock_
    platform::DispatchQueue ingestQueue_;
};

}  // namespace quillmarsh
