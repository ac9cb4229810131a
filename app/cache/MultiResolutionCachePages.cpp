// The facade's pages of multi-page documents: the page store's.
#include "app/cache/MultiResolutionCache.hpp"

namespace quillmarsh {

// Passes requests about the pages of a document to the page store and returns its answers
// unchanged, with no check, lock or state of its own. The renderer, extension test, file suffix
// and count key are asked of CachePageStore as a class, so they do not depend on this cache's
// pages_. Everything else goes through pages_, which does the path, validity, count, image and
// warming work.
void MultiResolutionCache::setPageRenderer(PageRenderer renderer) {
    CachePageStore::setRenderer(std::move(renderer));
}

bool MultiResolutionCache::isMultiPageExtension(std::string_view extension) {
    return CachePageStore::isMultiPageExtension(extension);
}

std::string MultiResolutionCache::pageFileSuffix(int page, const platform::URL& documentURL) {
    return CachePageStore::fileSuffix(page, documentURL);
}

std::filesystem::path MultiResolutionCache::pageLevelPath(const platform::URL& documentURL,
                                                          int page, Resolution level) const {
    return pages_.levelPath(documentURL, page, level);
}

std::filesystem::path MultiResolutionCache::pageRecordPath(const platform::URL& documentURL,
                                                           int page) const {
    return pages_.recordPath(documentURL, page);
}

// An absent identity is handed on as it is, so countKey alone settles what the key looks like
// then.
std::string MultiResolutionCache::pageCountKey(const platform::URL& documentURL,
                                               const std::optional<SourceIdentity>& identity) {
    return CachePageStore::countKey(documentURL, identity);
}

bool MultiResolutionCache::isPageCacheValid(const platform::URL& documentURL, int page,
                                            Resolution level) const {
    return pages_.isValid(documentURL, page, level);
}

int MultiResolutionCache::pageCount(const platform::URL& documentURL) {
    return pages_.pageCount(documentURL);
}

std::size_t MultiResolutionCache::pageCountMemoSizeForTesting() const {
    return pages_.countMemoSize();
}

// Not const, unlike isPageCacheValid: through a const cache a caller can test a level but not
// fetch its image.
std::optional<BitmapImage> MultiResolutionCache::storedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    return pages_.storedImage(documentURL, page, level);
}

std::optional<BitmapImage> MultiResolutionCache::cachedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    return pages_.cachedImage(documentURL, page, level);
}

// One level serves the whole list. stopWarmingPages takes no document, so warming cannot be
// stopped through it for one document alone.
void MultiResolutionCache::warmPageLevels(const platform::URL& documentURL,
                                          const std::vector<int>& pages, Resolution level) {
    pages_.warm(documentURL, pages, level);
}

void MultiResolutionCache::stopWarmingPages() {
    pages_.stopWarming();
}

}  // namespace quillmarsh
