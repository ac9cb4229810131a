// The pages of multi-page documents, stored as levels of their own in the
// document's cache folder ("<size>_p<page>.heic" with "metadata_p<page>.json").
// It owns the page names and their validity, the page count memo and the
// page-warm queue with the token of the document being warmed, under its one
// lock, `lock_`; nothing is rendered, read or written under it. The document
// renderer is process-wide and has a lock of its own. The source identity,
// the ordinary level (page 1 of a document the renderer does not draw) and
// the log come from the owner's hooks.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheTypes.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CachePageStore {
public:
    // What draws document pages. Without it every document has one page and
    // no page is rendered.
    struct Renderer {
        std::function<int(const platform::URL&)> pageCount;
        std::function<std::optional<BitmapImage>(const platform::URL&, int page, int maxPixelSize)>
            renderPage;
        // Whether the external page renderer is installed and draws the document.
        std::function<bool(const platform::URL&)> externallyRendered;
        // Every size of a document's level from one picture at the largest,
        // given its page count; empty when nothing renders it.
        std::function<std::map<int, BitmapImage>(const platform::URL&,
                                                 const std::vector<int>& sizes, int pageCount)>
            documentLevels;
    };

    struct Hooks {
        std::function<std::optional<CacheSourceIdentity>(const platform::URL&)> sourceIdentity;
        std::function<std::optional<BitmapImage>(const platform::URL&, CacheLevel)> ordinaryLevel;
        std::function<void(std::string)> log;
    };

    CachePageStore(const CacheLevelStore& levels, Hooks hooks);
    CachePageStore(const CachePageStore&) = delete;
    CachePageStore& operator=(const CachePageStore&) = delete;

    // Installed once for the whole process.
    static void setRenderer(Renderer renderer);
    static bool hasRenderer();
    // A vector document's levels at `sizes` through the installed renderer:
    // a sheet of its first pages where the external renderer draws several,
    // else page 1; empty without a picture, none without a renderer. Blocking.
    static std::optional<std::map<int, BitmapImage>> documentLevels(
        const platform::URL& documentURL, const std::vector<int>& sizes);
    static bool isMultiPageExtension(std::string_view extension);
    // "" for page 1 of a document the external renderer does not draw, else
    // "_p" and the page (at least 1).
    static std::string fileSuffix(int page, const platform::URL& documentURL);
    std::filesystem::path levelPath(const platform::URL& documentURL, int page,
                                    CacheLevel level) const;
    std::filesystem::path recordPath(const platform::URL& documentURL, int page) const;
    // "<path>|<modification seconds since 1970>|<bytes>"; 0.0 and 0 without identity.
    static std::string countKey(const platform::URL& documentURL,
                                const std::optional<CacheSourceIdentity>& identity);
    bool isValid(const platform::URL& documentURL, int page, CacheLevel level) const;
    // At least 1; memoised per document version for multi-page documents.
    int pageCount(const platform::URL& documentURL);
    // The stored page level, loaded, when valid; renders nothing.
    std::optional<BitmapImage> storedImage(const platform::URL& documentURL, int page,
                                           CacheLevel level);
    // The stored page, else rendered now and stored. Blocking.
    std::optional<BitmapImage> cachedImage(const platform::URL& documentURL, int page,
                                           CacheLevel level);
    // Queues the listed pages above 1; a later call or stopWarming() makes
    // the items not yet begun end without work.
    void warm(const platform::URL& documentURL, const std::vector<int>& pages, CacheLevel level);
    void stopWarming();
    std::size_t countMemoSize() const;
    const platform::DispatchQueue& warmQueue() const { return warmQueue_; }

private:
    const CacheLevelStore& levels_;
    const Hooks hooks_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, int> countMemo_;  // lock_
    std::optional<std::string> warmToken_;            // lock_
    platform::DispatchQueue warmQueue_{"com.mossgardener.page-warm", platform::QoS::background};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quillmarsh
