// Pages of multi-page documents as levels of their own in the document's
// cache folder, the memoised page count and the warming of the next pages.
#include <fmt/format.h>

#include <string>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/Clock.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

constexpr std::size_t pageCountMemoLimit = 256;

std::mutex pageRendererLock;
MultiResolutionCache::PageRenderer pageRenderer;  // pageRendererLock

MultiResolutionCache::PageRenderer currentPageRenderer() {
    std::lock_guard guard(pageRendererLock);
    return pageRenderer;
}

using platform::FileFacts::lowercasedExtension;

bool externallyRendered(const platform::URL& url) {
    const auto renderer = currentPageRenderer();
    return renderer.externallyRendered && renderer.externallyRendered(url);
}

// A page that is the document's ordinary level.
bool isOrdinaryLevel(int page, const platform::URL& url) {
    return page <= 1 && !externallyRendered(url);
}

// A decimal that always shows a fractional part ("0.0", "1767225600.25").
std::string decimalWithFraction(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::optional<BitmapImage> loadedLevel(const std::filesystem::path& path) {
    auto decoded = platform::ImageSource::decode(path);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    return BitmapImage{decoded->width, decoded->height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
}

}  // namespace

void MultiResolutionCache::setPageRenderer(PageRenderer renderer) {
    std::lock_guard guard(pageRendererLock);
    pageRenderer = std::move(renderer);
}

bool MultiResolutionCache::isMultiPageExtension(std::string_view extension) {
    return extension == "pdf" || extension == "ai" || extension == "idml";
}

std::string MultiResolutionCache::pageFileSuffix(int page, const platform::URL& documentURL) {
    if (isOrdinaryLevel(page, documentURL)) return "";
    return "_p" + std::to_string(std::max(page, 1));
}

std::filesystem::path MultiResolutionCache::pageLevelPath(const platform::URL& documentURL,
                                                          int page, Resolution level) const {
    return levels_.directory() / cacheDirectoryName(documentURL) /
           (std::to_string(pixelSize(level)) + pageFileSuffix(page, documentURL) + ".heic");
}

std::filesystem::path MultiResolutionCache::pageRecordPath(const platform::URL& documentURL,
                                                           int page) const {
    return levels_.directory() / cacheDirectoryName(documentURL) /
           ("metadata" + pageFileSuffix(page, documentURL) + ".json");
}

std::string MultiResolutionCache::pageCountKey(const platform::URL& documentURL,
                                               const std::optional<SourceIdentity>& identity) {
    return documentURL.path() + "|" +
           decimalWithFraction(identity ? identity->modificationDate : 0) + "|" +
           std::to_string(identity ? identity->byteSize : 0);
}

bool MultiResolutionCache::isPageCacheValid(const platform::URL& documentURL, int page,
                                            Resolution level) const {
    const auto levelPath = pageLevelPath(documentURL, page, level);
    const auto recordFile = pageRecordPath(documentURL, page);
    if (!platform::FileSystem::exists(levelPath) || !platform::FileSystem::exists(recordFile))
        return false;
    const auto identity = sourceIdentity(documentURL);
    if (!identity) return false;
    const auto text = platform::FileSystem::readUTF8(recordFile);
    if (!text) return false;
    const auto record = CacheMetadata::decode(*text);
    if (!record) return false;
    const double sourceDate =
        platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate;
    return record->cacheCreationDate >= sourceDate && record->sourceByteSize &&
           *record->sourceByteSize == identity->byteSize &&
           record->formatVersion == expectedFormatVersion(documentURL);
}

int MultiResolutionCache::pageCount(const platform::URL& documentURL) {
    if (!isMultiPageExtension(lowercasedExtension(documentURL))) return 1;
    const std::string key = pageCountKey(documentURL, sourceIdentity(documentURL));
    {
        std::lock_guard guard(pageCountLock_);
        if (auto it = pageCountMemo_.find(key); it != pageCountMemo_.end()) return it->second;
    }
    const auto renderer = currentPageRenderer();
    const int count = std::max(renderer.pageCount ? renderer.pageCount(documentURL) : 1, 1);
    std::lock_guard guard(pageCountLock_);
    if (pageCountMemo_.size() > pageCountMemoLimit) pageCountMemo_.clear();
    pageCountMemo_[key] = count;
    return count;
}

std::size_t MultiResolutionCache::pageCountMemoSizeForTesting() const {
    std::lock_guard guard(pageCountLock_);
    return pageCountMemo_.size();
}

std::optional<BitmapImage> MultiResolutionCache::storedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    if (!isVectorExtension(lowercasedExtension(documentURL))) return std::nullopt;
    if (isOrdinaryLevel(page, documentURL)) return cachedImage(documentURL, level);
    if (!isPageCacheValid(documentURL, page, level)) return std::nullopt;
    return loadedLevel(pageLevelPath(documentURL, page, level));
}

std::optional<BitmapImage> MultiResolutionCache::cachedPageImage(const platform::URL& documentURL,
                                                                 int page, Resolution level) {
    if (!isVectorExtension(lowercasedExtension(documentURL))) return std::nullopt;
    const int n = std::max(page, 1);
    if (auto stored = storedPageImage(documentURL, n, level)) return stored;
    const auto renderer = currentPageRenderer();
    if (!renderer.renderPage) return std::nullopt;
    auto rendered = renderer.renderPage(documentURL, n, pixelSize(level));
    if (!rendered || rendered->isEmpty()) return std::nullopt;
    if (isOrdinaryLevel(n, documentURL)) return rendered;

    const auto levelPath = pageLevelPath(documentURL, n, level);
    auto fail = [&](const std::string& why) {
        log(fmt::format("🖼️ PAGINE: {} p{}@{} non salvata — {}",
                        documentURL.lastPathComponent(), n, pixelSize(level), why));
    };
    if (!platform::FileSystem::createDirectories(levelPath.parent_path())) {
        fail("cartella della cache non creata");
        return rendered;
    }
    const platform::ImageThumbnail pixels{rendered->width, rendered->height, *rendered->pixels};
    if (auto written = writeLevelFile(pixels, levelPath); !written) {
        fail(written.error().description());
        return rendered;
    }
    const auto identity = sourceIdentity(documentURL);
    const double now = platform::Clock::shared().now().secondsSinceReferenceDate;
    CacheMetadata record;
    record.originalModificationDate =
        identity
            ? platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate
            : now;
    record.cacheCreationDate = now;
    record.xmpTransform = XMPTransformState{};
    record.formatVersion = 4004;
    if (identity) record.sourceByteSize = identity->byteSize;
    if (!platform::FileSystem::writeAtomically(pageRecordPath(documentURL, n), record.encoded()))
        fail("record non scritto");
    return rendered;
}

void MultiResolutionCache::warmPageLevels(const platform::URL& documentURL,
                                          const std::vector<int>& pages, Resolution level) {
    if (!isMultiPageExtension(lowercasedExtension(documentURL))) return;
    const std::string token = documentURL.path();
    {
        std::lock_guard guard(pageWarmLock_);
        pageWarmToken_ = token;
    }
    for (int page : pages) {
        if (page <= 1) continue;
        std::weak_ptr<bool> alive = alive_;
        pageWarmQueue_.async([this, alive, token, documentURL, page, level] {
            if (alive.expired()) return;
            {
                std::lock_guard guard(pageWarmLock_);
                if (pageWarmToken_ != token) return;
            }
            if (isPageCacheValid(documentURL, page, level)) return;
            (void)cachedPageImage(documentURL, page, level);
        });
    }
}

void MultiResolutionCache::stopWarmingPages() {
    std::lock_guard guard(pageWarmLock_);
    pageWarmToken_.reset();
}

}  // namespace quillmarsh
