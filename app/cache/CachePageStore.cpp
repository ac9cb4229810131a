/*
 * Serves single pages of vector documents, from files in the document's cache folder when they are
 * valid, else from the process-wide renderer, whose result is then stored with a record. A first
 * page that is not externally rendered takes another path: it is read through the owner's
 * ordinary-level hook and never stored here. Page counts are remembered by the document's path,
 * date and size. Warming runs the same load-or-render path on a queue for one document at a time.
 * `lock_` guards the count memo and the warming token and is not held while a page is counted,
 * rendered or written.
 */
#include "app/cache/CachePageStore.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/cache/CacheMetadata.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/Clock.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh {

namespace {

constexpr std::size_t countMemoLimit = 256;
constexpr std::int64_t pageFormatVersion = 4004;

std::mutex rendererLock;
CachePageStore::Renderer installedRenderer;  // rendererLock

// Hands out a copy, so the callbacks run without `rendererLock`. A caller keeps the renderer it
// started with even if `setRenderer` replaces it meanwhile.
CachePageStore::Renderer currentRenderer() {
    std::lock_guard guard(rendererLock);
    return installedRenderer;
}

using platform::FileFacts::lowercasedExtension;

bool isVector(const platform::URL& url) {
    return platform::FileTypes::vectorDocumentExtensions.contains(lowercasedExtension(url));
}

bool externallyRendered(const platform::URL& url) {
    const auto renderer = currentRenderer();
    return renderer.externallyRendered && renderer.externallyRendered(url);
}

// A page that is the document's ordinary level.
bool isOrdinaryLevel(int page, const platform::URL& url) {
    // Page 0 and negative pages count as the first. Page 1 of an externally rendered document is
    // not ordinary and gets its own "_p1" files.
    return page <= 1 && !externallyRendered(url);
}

// A decimal that always shows a fractional part ("0.0", "1767225600.25").
std::string decimalWithFraction(double value) {
    // The "n" in the search set catches "nan" and "inf", and "e" catches exponents, so ".0" is
    // added only to plain whole numbers: 0 becomes "0.0".
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::optional<BitmapImage> loadedLevel(const std::filesystem::path& path) {
    // A file that cannot be decoded, or has no area, counts as a miss, so `cachedImage` goes on to
    // render the page again.
    auto decoded = platform::ImageSource::decode(path);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    return BitmapImage{decoded->width, decoded->height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba))};
}

}  // namespace

CachePageStore::CachePageStore(const CacheLevelStore& levels, Hooks hooks)
    : levels_(levels), hooks_(std::move(hooks)) {}

void CachePageStore::setRenderer(Renderer renderer) {
    std::lock_guard guard(rendererLock);
    installedRenderer = std::move(renderer);
}

bool CachePageStore::hasRenderer() {
    std::lock_guard guard(rendererLock);
    // `documentLevels` is left out here because it is optional: the method of that name tests for
    // it and answers nothing without it.
    return installedRenderer.pageCount && installedRenderer.renderPage && installedRenderer.externallyRendered;
}

std::optional<std::map<int, BitmapImage>> CachePageStore::documentLevels(
    const platform::URL& documentURL, const std::vector<int>& sizes) {
    const Renderer renderer = currentRenderer();
    if (!renderer.documentLevels) return std::nullopt;
    // The real page count is asked for only when the document is externally rendered, and is
    // raised to at least 1. Every other document passes 1.
    const bool external = renderer.externallyRendered && renderer.pageCount &&
                          renderer.externallyRendered(documentURL);
    return renderer.documentLevels(documentURL, sizes,
                                   external ? std::max(renderer.pageCount(documentURL), 1) : 1);
}

// Compares exactly, so the extension must already be in lower case, as the callers here pass it.
bool CachePageStore::isMultiPageExtension(std::string_view extension) {
    return extension == "pdf" || extension == "ai" || extension == "idml";
}

// Page 3 gives "_p3", hence "256_p3.heic" for the 256 level and "metadata_p3.json" for its record.
// An ordinary first page gives "", the plain names.
std::string CachePageStore::fileSuffix(int page, const platform::URL& documentURL) {
    if (isOrdinaryLevel(page, documentURL)) return "";
    return "_p" + std::to_string(std::max(page, 1));
}

std::filesystem::path CachePageStore::levelPath(const platform::URL& documentURL, int page,
                                                CacheLevel level) const {
    return levels_.folder(documentURL) /
           (std::to_string(pixelSize(level)) + fileSuffix(page, documentURL) + ".heic");
}

std::filesystem::path CachePageStore::recordPath(const platform::URL& documentURL,
                                                 int page) const {
    return levels_.folder(documentURL) / ("metadata" + fileSuffix(page, documentURL) + ".json");
}

// A changed date or size makes a new key, so a count made for an earlier version of the document
// is no longer found. Without an identity the key ends in "|0.0|0".
std::string CachePageStore::countKey(const platform::URL& documentURL,
                                     const std::optional<CacheSourceIdentity>& identity) {
    return documentURL.path() + "|" +
           decimalWithFraction(identity ? identity->modificationDate : 0) + "|" +
           std::to_string(identity ? identity->byteSize : 0);
}

bool CachePageStore::isValid(const platform::URL& documentURL, int page, CacheLevel level) const {
    const auto levelFile = levelPath(documentURL, page, level);
    const auto recordFile = recordPath(documentURL, page);
    if (!platform::FileSystem::exists(levelFile) || !platform::FileSystem::exists(recordFile))
        return false;
    const auto identity = hooks_.sourceIdentity(documentURL);
    if (!identity) return false;
    const auto text = platform::FileSystem::readUTF8(recordFile);
    if (!text) return false;
    const auto record = CacheMetadata::decode(*text);
    if (!record) return false;
    // The identity's date counts from 1970 and the record's from 2001, so it is converted before
    // comparing: 978307300 becomes 100, and a record made at 100 passes while one made at 99.5
    // does not.
    const double sourceDate =
        platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate;
    // The byte size must be present as well as equal, so a record written without a source
    // identity never validates.
    return record->cacheCreationDate >= sourceDate && record->sourceByteSize &&
           *record->sourceByteSize == identity->byteSize &&
           record->formatVersion == CacheLevelStore::expectedFormatVersion(documentURL);
}

int CachePageStore::pageCount(const platform::URL& documentURL) {
    if (!isMultiPageExtension(lowercasedExtension(documentURL))) return 1;
    const std::string key = countKey(documentURL, hooks_.sourceIdentity(documentURL));
    {
        // The lock is released before the renderer counts. Two threads may therefore both count
        // the same document, and the later one simply stores its result over the first.
        std::lock_guard guard(lock_);
        if (auto it = countMemo_.find(key); it != countMemo_.end()) return it->second;
    }
    const auto renderer = currentRenderer();
    const int count = std::max(renderer.pageCount ? renderer.pageCount(documentURL) : 1, 1);
    std::lock_guard guard(lock_);
    // The memo is emptied as a whole rather than trimmed. The test comes before the insertion, so
    // it can reach 257 entries before the next new count clears it.
    if (countMemo_.size() > countMemoLimit) countMemo_.clear();
    countMemo_[key] = count;
    return count;
}

std::size_t CachePageStore::countMemoSize() const {
    std::lock_guard guard(lock_);
    return countMemo_.size();
}

// Never renders: a page without a valid stored file gives nothing, as does a document that is not
// a vector one.
std::optional<BitmapImage> CachePageStore::storedImage(const platform::URL& documentURL, int page,
                                                       CacheLevel level) {
    if (!isVector(documentURL)) return std::nullopt;
    if (isOrdinaryLevel(page, documentURL)) return hooks_.ordinaryLevel(documentURL, level);
    if (!isValid(documentURL, page, level)) return std::nullopt;
    return loadedLevel(levelPath(documentURL, page, level));
}

// Gives nothing only for a non-vector document or when no stored image exists and rendering yields
// none. Failures to store are logged and the rendered image is still returned.
std::optional<BitmapImage> CachePageStore::cachedImage(const platform::URL& documentURL, int page,
                                                       CacheLevel level) {
    if (!isVector(documentURL)) return std::nullopt;
    const int n = std::max(page, 1);
    if (auto stored = storedImage(documentURL, n, level)) return stored;
    const auto renderer = currentRenderer();
    if (!renderer.renderPage) return std::nullopt;
    auto rendered = renderer.renderPage(documentURL, n, pixelSize(level));
    if (!rendered || rendered->isEmpty()) return std::nullopt;
    // Returned without storing, since its file names would be those of the document's ordinary
    // level.
    if (isOrdinaryLevel(n, documentURL)) return rendered;

    const auto levelFile = levelPath(documentURL, n, level);
    auto fail = [&](const std::string& why) {
        hooks_.log(fmt::format("🖼️ PAGINE: {} p{}@{} non salvata — {}",
                               documentURL.lastPathComponent(), n, pixelSize(level), why));
    };
    if (auto made = platform::FileSystem::createDirectories(levelFile.parent_path()); !made) {
        fail(made.error().description());
        return rendered;
    }
    const platform::ImageThumbnail pixels{rendered->width, rendered->height, *rendered->pixels};
    // The image goes before its record, and a failed image write returns here, so no new record is
    // made for an image that was not written.
    if (auto written = CacheLevelStore::writeLevelFile(pixels, levelFile, level); !written) {
        fail(written.error().description());
        return rendered;
    }
    const auto identity = hooks_.sourceIdentity(documentURL);
    const double now = platform::Clock::shared().now().secondsSinceReferenceDate;
    CacheMetadata record;
    record.originalModificationDate =
        identity
            ? platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate
            : now;
    record.cacheCreationDate = now;
    // Pages have no develop state of their own, but a default one must be written because `decode`
    // refuses a record without a state.
    record.xmpTransform = XMPTransformState{};
    // Equals what `isValid` expects, as only vector documents get this far.
    record.formatVersion = pageFormatVersion;
    if (identity) record.sourceByteSize = identity->byteSize;
    if (auto saved =
            platform::FileSystem::writeAtomically(recordPath(documentURL, n), record.encoded());
        !saved)
        fail(saved.error().description());
    return rendered;
}

void CachePageStore::warm(const platform::URL& documentURL, const std::vector<int>& pages,
                          CacheLevel level) {
    if (!isMultiPageExtension(lowercasedExtension(documentURL))) return;
    const std::string token = documentURL.path();
    {
        std::lock_guard guard(lock_);
        // Warming another document replaces the token, and pages still queued for the previous one
        // then return without work. Warming the same document again leaves its queued pages
        // running.
        warmToken_ = token;
    }
    for (int page : pages) {
        // The first page is skipped even when it is externally rendered.
        if (page <= 1) continue;
        std::weak_ptr<bool> alive = alive_;
        warmQueue_.async([this, alive, token, documentURL, page, level] {
            if (alive.expired()) return;
            {
                std::lock_guard guard(lock_);
                if (warmToken_ != token) return;
            }
            // Checked first because `cachedImage` would decode the stored file only for the result
            // to be dropped.
            if (isValid(documentURL, page, level)) return;
            (void)cachedImage(documentURL, page, level);
        });
    }
}

void CachePageStore::stopWarming() {
    std::lock_guard guard(lock_);
    // An empty token equals no path, so queued pages return when their turn comes. A page already
    // past the check is still finished.
    warmToken_.reset();
}

}  // namespace quillmarsh
