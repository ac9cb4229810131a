// The shared cache of composite folder previews. A crawl of a folder's
// subfolders runs 5 s after it is scheduled unless a newer one was scheduled
// meanwhile; raising crawlGeneration under crawlLock stops a running crawl.
// Any thread may call it; delays are Clock::shared() seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderPreviewCache : public SubfolderPreviews,
                           public std::enable_shared_from_this<FolderPreviewCache> {
public:
    static constexpr double crawlDelay = 5.0;

    FolderPreviewCache() = default;
    ~FolderPreviewCache() override = default;
    FolderPreviewCache(const FolderPreviewCache&) = delete;
    FolderPreviewCache& operator=(const FolderPreviewCache&) = delete;

    static FolderPreviewCache& shared();
    static std::shared_ptr<FolderPreviewCache> sharedPointer();

    void scheduleCrawl(const platform::URL& root, int depth, int folderLimit) override;
    void cancelCrawl() override;

    std::mutex crawlLock;
    std::int64_t crawlGeneration = 0;  // crawlLock
    // The root of the last crawl that ran to its start (tests read it).
    std::optional<platform::URL> lastCrawledRoot;  // crawlLock
};

}  // namespace quillmarsh
