/*
 * Climbs a ladder of cached levels for one full-screen picture, or loads pages and sheets of a
 * document, and hands the resulting bitmaps to the camera that holds zoom, pan and turns. update()
 * compares the view's inputs with the state held here and starts loadImage or showPage. Slow work
 * runs on background queues and hops back to the main queue, where the URL, and for pages the page
 * number, is compared again so that a late result for an earlier image is dropped. Queued blocks
 * hold weak pointers, so they don't keep a viewer alive. Ratings and labels take a separate path,
 * through the sidecar write queue shared with the grid.
 */
#include "app/viewers/FullscreenViewerCoordinator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "app/cache/CacheNotifications.hpp"
#include "app/filecommands/BrowserActions.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/xmp/SidecarUndoHook.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/Clock.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"

namespace quillmarsh {

namespace {

// Pause after show() puts up one level before the ladder's next one is asked for. Page levels in
// loadPageTier follow each other without it.
constexpr double tierDelay = 0.05;
// Room for the ladder's three levels of a picture of any shape.
std::atomic<int> openViewers = 0;
// Terminal colour codes: orange marks work on the disk cache, green a hit in memory.
const char* const orange = "\x1b[38;5;208m";
const char* const green = "\x1b[32m";
const char* const reset = "\x1b[0m";

// The reset at the end keeps the colour from running into the log lines that follow.
void logFramed(const char* colour, const std::string& text) {
    BufferedLogger::log(colour + text + reset);
}

// The mask lies beside the picture: /a/photo.jpg gives /a/photo.mask.png. stem() drops just the
// last extension, so photo.jpg and photo.png in one folder share a mask.
std::filesystem::path maskPath(const platform::URL& url) {
    const std::filesystem::path path = url.path();
    return path.parent_path() / (path.stem().string() + ".mask.png");
}

// Moves the decoded pixels into a shared, constant buffer, so passing the bitmap through queued
// blocks copies a pointer and not the pixels.
BitmapImage bitmap(platform::ImageThumbnail&& thumbnail) {
    return {thumbnail.width, thumbnail.height,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(thumbnail.rgba))};
}

}  // namespace

std::shared_ptr<FullscreenViewerCoordinator> FullscreenViewerCoordinator::create(
    std::shared_ptr<FullscreenLevelSource> source, Hooks hooks) {
    auto coordinator = std::shared_ptr<FullscreenViewerCoordinator>(
        new FullscreenViewerCoordinator(std::move(source), std::move(hooks)));
    // The observers are attached here and not in the constructor, because a weak pointer can be
    // had only once a shared_ptr owns the object.
    std::weak_ptr<FullscreenViewerCoordinator> weak = coordinator;
    auto& center = platform::NotificationCenter::defaultCenter();
    coordinator->rotationObserver_ = center.observe<ImageRotationChanged>(
        [weak](const ImageRotationChanged& e) {
            auto self = weak.lock();
            // The URL is unchanged, so loadImage takes its reload path: the old picture stays up
            // while the ladder starts again from its first level.
            if (self && e.imageURL == self->currentURL_) self->loadImage(e.imageURL);
        },
        platform::DispatchQueue::main());
    // The cache may learn why a file gives no picture after the viewer said so.
    coordinator->invalidationObserver_ = center.observe<CacheInvalidated>(
        [weak](const CacheInvalidated& e) {
            // Asks again only while the failure is showing; once a picture has arrived, setTexture
            // has cleared cannotRead_ and the event is ignored.
            auto self = weak.lock();
            if (self && self->cannotRead_ && e.imageURL == self->currentURL_)
                self->readCannotReadReason(e.imageURL);
        },
        platform::DispatchQueue::main());
    // A rating written elsewhere (a grid key, an undo, sync) keeps the menu's memo true.
    coordinator->ratingObserver_ = center.observe<XMPRatingChanged>(
        [weak](const XMPRatingChanged& e) {
            // Compared with the memo's own URL, not the current one: the memo may still belong to
            // an earlier image until menuState() is next asked.
            auto self = weak.lock();
            if (self && e.imageURL == self->cachedRatingURL_) self->cachedRating_ = e.rating;
        },
        platform::DispatchQueue::main());
    cameraraw::PresetHoverPreviewCenter::shared().setFullscreenSurface(coordinator);
    // Counted here but uncounted in the destructor, so the two balance only for viewers made
    // through create().
    ++openViewers;
    return coordinator;
}

int FullscreenViewerCoordinator::openFullscreenViewerCount() {
    return openViewers;
}

FullscreenViewerCoordinator::FullscreenViewerCoordinator(
    std::shared_ptr<FullscreenLevelSource> source, Hooks hooks)
    : source_(std::move(source)), hooks_(std::move(hooks)) {
    // The rating service and rotate are called later without a check, so both get a default here.
    // The other hooks may stay empty and are tested before use.
    if (!hooks_.ratingService) hooks_.ratingService = &XMPRatingService::shared();
    if (!hooks_.rotate) {
        // Captures the source and not the viewer, so a stored hook can't refer back to its owner.
        hooks_.rotate = [source = source_](const platform::URL& url, int turns,
                                           std::function<void(RotationResult)> done) {
            source->turnImage(url, turns, std::move(done));
        };
    }
}

FullscreenViewerCoordinator::~FullscreenViewerCoordinator() {
    if (turnTimer_) turnTimer_->cancel();
    // No shared owner is left at this point, so the viewer identifies itself by its raw pointer.
    cameraraw::PresetHoverPreviewCenter::shared().unregister(this);
    --openViewers;
}

void FullscreenViewerCoordinator::changed() {
    if (hooks_.redraw) hooks_.redraw();
}

// Messages without the navigation-time phrase or one of the two marks are dropped before both the
// log and the hook. A new message must carry one of them to be seen.
void FullscreenViewerCoordinator::appendLog(const std::string& message, LogType type) {
    if (message.find("TOTAL NAVIGATION TIME") == std::string::npos &&
        message.find("⚠️") == std::string::npos && message.find("❌") == std::string::npos)
        return;
    BufferedLogger::log(FullscreenLog::stamped(message));
    if (hooks_.log) hooks_.log(message, type);
}

void FullscreenViewerCoordinator::update(const ViewInputs& inputs) {
    camera.imagePixelSize = inputs.imagePixelSize;
    onImageRect_ = inputs.onImageRect;
    camera.publishesImageRect = static_cast<bool>(onImageRect_);
    // This update may have brought a different callback, so the last rect is forgotten to let the
    // next painted frame publish one to it.
    if (onImageRect_) camera.lastPublishedRect.reset();
    // The tolerance absorbs a zoom that this class published itself and now gets back; without it
    // the pan would be cleared below. With the camera at 2.0, an input of 2.0 changes nothing,
    // while 1.0 sets the zoom and recentres. Zero, negative and infinite inputs become 1.0; a NaN
    // fails the comparison and leaves the camera as it is.
    if (std::abs(camera.zoom - inputs.zoomScale) > 0.001) {
        const double zoom = inputs.zoomScale;
        camera.zoom =
            std::isfinite(zoom) && zoom > 0
                ? std::clamp(zoom, FullscreenCamera::minimumZoom, FullscreenCamera::maximumZoom)
                : 1.0;
        camera.pan = {};
        changed();
    }
    // A new image starts on the page loadImage picks, 0 or 1; inputs.page is looked at only once
    // the URL matches.
    if (currentURL_ != inputs.imageURL) return loadImage(inputs.imageURL);
    const int page = std::max(inputs.page, 0);
    if (page != currentPage_) showPage(page);
}

void FullscreenViewerCoordinator::framePainted(ViewSize view) {
    if (!onImageRect_) return;
    const auto rect = camera.imageRectToPublish(view);
    if (!rect) return;
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    // Posted and not called directly, so the callback doesn't run in the middle of painting. It is
    // tested again inside the block because update() may have removed it meanwhile.
    platform::DispatchQueue::main().async([weak, rect = *rect] {
        if (auto self = weak.lock(); self && self->onImageRect_) self->onImageRect_(rect);
    });
}

void FullscreenViewerCoordinator::loadImage(const platform::URL& url) {
    // Another image starts black; a reload of this one keeps its picture.
    if (currentURL_ != url) {
        texture_.reset();
        hoverOverrideTexture_.reset();
        camera.setTextureSize(std::nullopt);
    }
    // Tells two loads of the same URL apart, which the URL check can't do: a failure reason looked
    // up for the earlier load is then discarded.
    ++loadGeneration_;
    cannotRead_ = false;
    cannotReadReason_.clear();
    currentURL_ = url;
    // Page 0 stands for the sheet of pages, which externally rendered documents open with; other
    // files start at page 1.
    currentPage_ = VectorDocumentRenderer::isExternallyRendered(url) ? 0 : 1;
    cancelSheet();
    // Lets a reload ask for the medium and large levels in one batch again.
    coalescedTierSizes_.clear();
    camera.resetZoom();
    camera.panStartOffset = {};
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    // Deferred because loadImage can run inside update(), which is no place to write the zoom
    // bindings back. It is queued before the ladder starts, so on the serial main queue
    // "Loading..." comes ahead of the first level's label and can't overwrite it.
    platform::DispatchQueue::main().async([weak, url] {
        auto self = weak.lock();
        if (!self || self->currentURL_ != url) return;
        self->syncZoomBindings();
        self->currentResolution_ = "Loading...";
        self->changed();
    });
    source_->setPriorityImage(url);
    camera.prepareForImage(url);
    camera.currentImageURL = url;
    loadMask(url);
    if (currentPage_ == 0) return showPageSheet(url);
    loadFullscreenTier(url, 0);
}

void FullscreenViewerCoordinator::showPage(int page) {
    if (!currentURL_) return;
    const bool external = VectorDocumentRenderer::isExternallyRendered(*currentURL_);
    // Page 0 survives only for externally rendered documents: 0 stays 0 there and becomes 1 for
    // other files, while 3 stays 3 for both.
    page = page < 1 && external ? 0 : std::max(page, 1);
    // Must come before a new sheet is started, since showPageSheet replaces the job pointer
    // without cancelling the old job.
    cancelSheet();
    currentPage_ = page;
    camera.resetZoom();
    camera.panStartOffset = {};
    if (page == 0) return showPageSheet(*currentURL_);
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak, url = *currentURL_, page] {
        auto self = weak.lock();
        if (!self || self->currentURL_ != url || self->currentPage_ != page) return;
        self->syncZoomBindings();
        self->currentResolution_ = "Loading...";
        self->changed();
    });
    changed();
    // Page 1 of an ordinary file is the file's own cached picture, so it goes through the normal
    // ladder. Later pages, and all numbered pages of an external document, are fetched through
    // pageImage.
    if (page > 1 || external) return loadPageTier(*currentURL_, page, 0);
    coalescedTierSizes_.clear();
    loadFullscreenTier(*currentURL_, 0);
}

// Walks the ladder by calling itself from the main queue after each result, and stops at the
// ladder's end or as soon as the image or page has changed.
void FullscreenViewerCoordinator::loadPageTier(const platform::URL& url, int page,
                                               std::size_t index) {
    if (index >= std::size(fullscreenTierLadder) || currentURL_ != url || currentPage_ != page)
        return;
    const CacheLevel level = fullscreenTierLadder[index];
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, source = source_, url, page, index, level] {
            auto image = source->pageImage(url, page, level);
            platform::DispatchQueue::main().async([weak, url, page, index, level, image] {
                auto self = weak.lock();
                if (!self || self->currentURL_ != url || self->currentPage_ != page) return;
                if (!image || image->isEmpty()) {
                    // Failure at the first level is taken to mean that the page can't be rendered
                    // and ends the walk. A later level that fails is skipped, and the picture
                    // already shown stays.
                    if (index == 0)
                        return self->appendLog(fmt::format("⚠️ Page {} not renderable", page),
                                               LogType::error);
                    return self->loadPageTier(url, page, index + 1);
                }
                self->setTexture(*image, false);
                self->currentResolution_ = fmt::format("{}px (page {})", pixelSize(level), page);
                self->changed();
                self->loadPageTier(url, page, index + 1);
            });
        });
}

// The composing block keeps its own reference to the job, so it can still read the cancelled state
// after the pointer is dropped here.
void FullscreenViewerCoordinator::cancelSheet() {
    if (sheetJob_) sheetJob_->cancel();
    sheetJob_.reset();
}

SheetSize FullscreenViewerCoordinator::sheetTargetSize() const {
    return quillmarsh::sheetTargetSize(hooks_.drawableSize ? hooks_.drawableSize() : std::nullopt,
                                       hooks_.screen ? hooks_.screen() : std::nullopt);
}

void FullscreenViewerCoordinator::showPageSheet(const platform::URL& url) {
    auto job = std::make_shared<SheetJob>();
    sheetJob_ = job;
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    platform::DispatchQueue::main().async([weak, url] {
        auto self = weak.lock();
        if (!self || self->currentURL_ != url || self->currentPage_ != 0) return;
        self->syncZoomBindings();
        self->currentResolution_ = "Loading...";
        self->changed();
    });
    // Cancellation is tested twice: on the composing side, to spare a needless post, and again on
    // the main queue, because the job may be cancelled while the block waits there.
    auto deliver = [weak, url, job](BitmapImage sheet, std::string label) {
        if (job->isCancelled()) return;
        platform::DispatchQueue::main().async([weak, url, job, sheet = std::move(sheet),
                                               label = std::move(label)]() mutable {
            auto self = weak.lock();
            if (!self || job->isCancelled() || self->currentURL_ != url || self->currentPage_ != 0)
                return;
            self->setTexture(std::move(sheet), false);
            self->currentResolution_ = std::move(label);
            self->changed();
        });
    };
    // The target size is worked out in the capture list, on the calling thread, so the window and
    // screen hooks aren't called from the background queue.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, source = source_, url, size = sheetTargetSize(), job,
                deliver = std::move(deliver)] {
            // A cancelled job ends silently; the warning is kept for a sheet that failed while
            // still wanted.
            if (composePageSheet(source, url, size, job, deliver) || job->isCancelled()) return;
            platform::DispatchQueue::main().async([weak, job] {
                auto self = weak.lock();
                if (self && !job->isCancelled())
                    self->appendLog("⚠️ Sheet not renderable", LogType::error);
            });
        });
}

// Gives back the source's priority and page warming, and stops the sheet and the turn animation.
// Level requests already under way are not cancelled here.
void FullscreenViewerCoordinator::close() {
    cancelSheet();
    source_->setPriorityImage(std::nullopt);
    source_->stopWarmingPages();
    camera.resetTurns();
    if (turnTimer_) turnTimer_->cancel();
    turnTimer_.reset();
}

void FullscreenViewerCoordinator::loadFullscreenTier(const platform::URL& url, std::size_t index) {
    if (currentURL_ != url) return;
    if (index >= std::size(fullscreenTierLadder)) {
        // One level that arrived is enough, and so is the picture a reload kept on screen; failure
        // is reported only when there is nothing to draw.
        if (texture_) return;
        // A document nothing renders shows its placeholder; any other file
        // whose every level failed cannot be read.
        if (VectorDocumentRenderer::isVectorDocument(url)) {
            if (auto picture =
                    VectorDocumentRenderer::placeholder(url, pixelSize(CacheLevel::medium))) {
                setTexture(std::move(*picture), false);
                currentResolution_.clear();
                changed();
                return;
            }
        }
        // Set before the reason is looked up, because readCannotReadReason drops its answer unless
        // the flag still holds.
        cannotRead_ = true;
        currentResolution_.clear();
        appendLog("❌ " + url.lastPathComponent() + " cannot be read", LogType::error);
        changed();
        return readCannotReadReason(url);
    }
    const CacheLevel level = fullscreenTierLadder[index];
    const int pixels = pixelSize(level);
    if (level == CacheLevel::small || level == CacheLevel::tiny) {
        if (auto texture = source_->memoryTexture(url, level)) {
            logFramed(green, fmt::format("⚡ RAM → {}px loaded from memory", pixels));
            std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
            // Posted even though the bitmap is at hand: this can run inside update(), and the
            // order behind the queued "Loading..." label has to hold.
            platform::DispatchQueue::main().async([weak, url, index, t = *texture] {
                if (auto self = weak.lock()) self->show(url, index, t, true, false);
            });
            return;
        }
        // The two low levels are requested one at a time; an empty list skips the batch.
        return loadTierWithMissing(url, index, {});
    }
    // Collects the medium and large levels from this step onward that still have to be generated.
    // If both are missing when the ladder reaches the first of them, they are made together
    // instead of developing the picture twice.
    std::vector<CacheLevel> missing;
    for (std::size_t i = index; i < std::size(fullscreenTierLadder); ++i) {
        const CacheLevel tier = fullscreenTierLadder[i];
        if (tier != CacheLevel::medium && tier != CacheLevel::large) continue;
        if (!coalescedTierSizes_.contains(pixelSize(tier)) && source_->needsGeneration(url, tier))
            missing.push_back(tier);
    }
    loadTierWithMissing(url, index, std::move(missing));
}

void FullscreenViewerCoordinator::loadTierWithMissing(const platform::URL& url, std::size_t index,
                                                      std::vector<CacheLevel> missing) {
    const CacheLevel level = fullscreenTierLadder[index];
    const int pixels = pixelSize(level);
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    // With a single missing level a batch saves nothing, so the ordinary request below handles it.
    if (missing.size() >= 2) {
        std::string sizes;
        for (CacheLevel tier : missing) {
            // Recorded before the request goes out. When the batch finishes, the same step runs
            // again, finds both sizes here and takes the single-level path; without the record, a
            // batch that failed would be requested again without end.
            coalescedTierSizes_.insert(pixelSize(tier));
            sizes += (sizes.empty() ? "" : "+") + std::to_string(pixelSize(tier));
        }
        logFramed(orange, fmt::format("💾 DISK → {}px in una sola passata (uno sviluppo, non {})",
                                      sizes, missing.size()));
        source_->requestLevels(url, missing, [weak, url, index] {
            platform::DispatchQueue::main().async([weak, url, index] {
                auto self = weak.lock();
                if (self && self->currentURL_ == url) self->loadFullscreenTier(url, index);
            });
        });
        return;
    }
    logFramed(orange, fmt::format("💾 DISK → Loading {}px from HEIF cache...", pixels));
    source_->requestLevel(
        url, level,
        [weak, url, index, level](std::optional<BitmapImage> image,
                                  std::optional<std::string> fingerprint) {
            platform::DispatchQueue::main().async([weak, url, index, level,
                                                   image = std::move(image),
                                                   fingerprint = std::move(fingerprint)]() mutable {
                if (auto self = weak.lock())
                    self->receiveLevel(url, index, level, std::move(image), std::move(fingerprint));
            });
        });
}

void FullscreenViewerCoordinator::receiveLevel(const platform::URL& url, std::size_t index,
                                               CacheLevel level, std::optional<BitmapImage> image,
                                               std::optional<std::string> fingerprint) {
    if (currentURL_ != url) return;
    if (!image || image->isEmpty()) {
        appendLog(fmt::format("⚠️ Failed to load {}px", pixelSize(level)), LogType::error);
        // A failed level doesn't end the ladder: the next one is tried at once, without the pause
        // that follows a shown picture.
        return loadFullscreenTier(url, index + 1);
    }
    logFramed(orange, fmt::format("💾 DISK → {}px loaded ({}×{})", pixelSize(level), image->width,
                                  image->height));
    // Current means that the level came with a fingerprint and the source still accepts it; a
    // level without one counts as not current.
    const bool current = fingerprint && source_->isCurrentLevelFile(url, level, *fingerprint);
    show(url, index, std::move(*image), false, current);
}

void FullscreenViewerCoordinator::show(const platform::URL& url, std::size_t index,
                                       BitmapImage texture, bool fromMemory, bool isCurrentState) {
    if (currentURL_ != url) return;
    const int pixels = pixelSize(fullscreenTierLadder[index]);
    setTexture(std::move(texture), isCurrentState);
    currentResolution_ = fmt::format("{}px ({})", pixels, fromMemory ? "RAM" : "DISK");
    // A timed navigation ends with the picture of the ladder's first level.
    if (const auto start =
            index == 0 && hooks_.navigationStart ? hooks_.navigationStart() : std::nullopt) {
        // Measured in seconds and rounded to whole milliseconds: 0.1234 s is logged as 123 ms. The
        // start hook is asked only at index 0, so levels further up don't log a time.
        appendLog(
            fmt::format("⏱️ TOTAL NAVIGATION TIME: {} ms",
                        std::llround(platform::Clock::shared().now().secondsSince(*start) * 1000)),
            LogType::info);
        if (hooks_.firstPicture) hooks_.firstPicture();
    }
    changed();
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    // Keeps the ladder climbing after the picture is up; loadFullscreenTier drops the step if
    // another image has been chosen by then.
    platform::DispatchQueue::main().asyncAfter(tierDelay, [weak, url, index] {
        if (auto self = weak.lock()) self->loadFullscreenTier(url, index + 1);
    });
}

void FullscreenViewerCoordinator::setTexture(BitmapImage texture, bool isCurrentState) {
    cannotRead_ = false;
    cannotReadReason_.clear();
    texture_ = std::move(texture);
    // While a hover preview is drawn, the camera must keep the preview's size. The new texture
    // waits underneath, and its size is applied when the preview is cleared.
    if (!hoverOverrideTexture_)
        camera.setTextureSize(
            ViewSize{static_cast<double>(texture_->width), static_cast<double>(texture_->height)});
    camera.textureArrived(isCurrentState);
}

void FullscreenViewerCoordinator::readCannotReadReason(const platform::URL& url) {
    // Off the main thread: the memo looks at the file's version.
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, source = source_, url, generation = loadGeneration_] {
            std::string reason = source->undecodableReason(url);
            // With no reason known yet, the failure stays without one; the CacheInvalidated
            // observer asks again later.
            if (reason.empty()) return;
            platform::DispatchQueue::main().async([weak, url, generation, reason] {
                auto self = weak.lock();
                if (!self || !self->cannotRead_ || self->loadGeneration_ != generation ||
                    self->currentURL_ != url)
                    return;
                self->cannotReadReason_ = reason;
                self->changed();
            });
        });
}

// The hover preview wins over the loaded picture. The result refers to a member, so it changes
// with the next texture.
const std::optional<BitmapImage>& FullscreenViewerCoordinator::drawnTexture() const {
    return hoverOverrideTexture_ ? hoverOverrideTexture_ : texture_;
}

// An empty argument ends the preview: the camera then gets the size of the loaded texture, or none
// if nothing has loaded.
void FullscreenViewerCoordinator::setHoverOverrideTexture(std::optional<BitmapImage> texture) {
    hoverOverrideTexture_ = std::move(texture);
    const auto& drawn = drawnTexture();
    camera.setTextureSize(drawn ? std::optional(ViewSize{static_cast<double>(drawn->width),
                                                         static_cast<double>(drawn->height)})
                                : std::nullopt);
    changed();
}

void FullscreenViewerCoordinator::loadMask(const platform::URL& url) {
    // Dropped before the new file is looked for, so one image's mask is never drawn over the next.
    maskTexture_.reset();
    const auto path = maskPath(url);
    std::error_code error;
    // The error_code form doesn't throw, so a folder that can't be reached counts as having no
    // mask.
    if (!std::filesystem::exists(path, error)) return;
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak, url, path] {
        auto decoded = platform::ImageSource::decode(path);
        std::optional<BitmapImage> mask;
        if (decoded) mask = bitmap(std::move(*decoded));
        platform::DispatchQueue::main().async([weak, url, mask = std::move(mask)] {
            auto self = weak.lock();
            if (!self || self->currentURL_ != url) return;
            self->maskTexture_ = mask;
            self->changed();
        });
    });
}

void FullscreenViewerCoordinator::syncZoomBindings() {
    // The second argument says whether the picture is zoomed, with the same tolerance as
    // elsewhere: 1.0005 counts as fitted, 2.0 as zoomed.
    if (hooks_.zoomChanged) hooks_.zoomChanged(camera.zoom, std::abs(camera.zoom - 1) >= 0.001);
}

void FullscreenViewerCoordinator::performCameraCommand(std::string_view word, ViewSize view) {
    // Words that parse to no command are ignored, without a redraw.
    if (const auto command = parseCameraCommand(word)) performCameraCommand(*command, view);
}

void FullscreenViewerCoordinator::performCameraCommand(CameraCommand command, ViewSize view) {
    // Keyboard zooms have no pointer position, so they use the middle of the view: 800×600 gives
    // 400, 300. The lower bound of 1 keeps the point off zero for an empty view.
    const ViewPoint centre{std::max(view.width, 1.0) / 2, std::max(view.height, 1.0) / 2};
    switch (command) {
        case CameraCommand::zoomModeOn:
        case CameraCommand::zoomModeOff:
            // Zoom mode is not stored here; its owner is told through the hook.
            if (hooks_.setZoomModeActive)
                hooks_.setZoomModeActive(command == CameraCommand::zoomModeOn);
            break;
        case CameraCommand::zoomIn:
        case CameraCommand::zoomOut:
            camera.zoomBy(command == CameraCommand::zoomIn ? 2.0 : 0.5, centre, view);
            syncZoomBindings();
            break;
        case CameraCommand::toggleMask:
            maskEnabled = !maskEnabled;
            break;
    }
    changed();
}

void FullscreenViewerCoordinator::rotate(int quarterTurns) {
    if (!currentURL_ || quarterTurns == 0) return;
    const bool reduce = hooks_.reduceMotion && hooks_.reduceMotion();
    // The turn starts on screen before the source has written anything. The timer runs only if
    // startTurn reports that there is something to animate.
    if (camera.startTurn(quarterTurns, platform::Clock::shared().uptime(), reduce)) {
        runTurnTimer();
    }
    changed();
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    const platform::URL url = *currentURL_;
    // The turned levels come back through "ImageRotationChanged"; a failure
    // snaps the picture back.
    hooks_.rotate(url, quarterTurns, [weak, url](RotationResult result) {
        if (!result) {
            BufferedLogger::log("❌ Error rotating image: " + result.error());
            // The result may arrive on another thread, so the camera is touched only from the main
            // queue.
            platform::DispatchQueue::main().async([weak] {
                auto self = weak.lock();
                if (!self) return;
                self->camera.resetTurns();
                self->changed();
            });
            return;
        }
        BufferedLogger::log(fmt::format("🔄 XMP rotation: {} → tiff:Orientation {}",
                                        url.lastPathComponent(), result->exifOrientation()));
    });
}

void FullscreenViewerCoordinator::runTurnTimer() {
    // One timer serves overlapping turns: a second turn during the first joins the ticks already
    // running.
    if (turnTimer_ && !turnTimer_->isCancelled()) return;
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    turnTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        const bool running = self->camera.tick(platform::Clock::shared().uptime());
        self->changed();
        // Cancelled but not destroyed, since this handler is still running inside the timer. The
        // check at the top of runTurnTimer replaces it at the next turn.
        if (!running && self->turnTimer_) self->turnTimer_->cancel();
    });
    turnTimer_->schedule(FullscreenCamera::turnTimerInterval, FullscreenCamera::turnTimerInterval);
    turnTimer_->resume();
}

}  // namespace quillmarsh

namespace quillmarsh {

void FullscreenViewerCoordinator::handleDoubleClick(ViewPoint point, ViewSize view) {
    if (std::abs(camera.zoom - 1) < 0.001) {
        // Dividing by the present zoom lands on 2 exactly, even when the fitted value is slightly
        // off: 1.0004 × (2 / 1.0004) = 2.
        if (camera.zoom > 0) camera.zoomBy(2 / camera.zoom, point, view);
    } else {
        camera.resetZoom();
    }
    syncZoomBindings();
    changed();
}

std::optional<FullscreenViewerCoordinator::MenuState> FullscreenViewerCoordinator::menuState() {
    if (!currentURL_) return std::nullopt;
    // The rating is read once per image and then kept true by setRating and the XMPRatingChanged
    // observer. The label has no memo and is read at each call.
    if (cachedRatingURL_ != currentURL_) {
        cachedRating_ = hooks_.ratingService->rating(*currentURL_);
        cachedRatingURL_ = currentURL_;
    }
    return MenuState{cachedRating_,
                     XMPColorLabel::fromLabelText(hooks_.ratingService->label(*currentURL_))};
}

void FullscreenViewerCoordinator::setRating(std::int64_t rating) {
    if (!currentURL_) return;
    const platform::URL url = *currentURL_;
    // The URL and the service are captured by value, so the write reaches the image that was
    // current when the rating was chosen, even if the viewer moves on or goes away. The service
    // must therefore outlive the queued write.
    writeSidecar(
        [rating, url, service = hooks_.ratingService]() -> std::optional<std::string> {
            const auto written = SidecarUndoHook::perform(
                platform::L10n::text(setRatingActionName, setRatingActionName),
                [&] { return service->setRating(rating, url); });
            if (!written) return "❌ Error setting rating: " + written.error().description();
            BufferedLogger::log(fmt::format("✅ Rating set to {} star{}: {}", rating,
                                            rating == 1 ? "" : "s", url.lastPathComponent()));
            return std::nullopt;
        },
        [rating, url](FullscreenViewerCoordinator& self) {
            // The memo is filed under the rated image, not the current one. If the viewer has
            // moved on, menuState() sees the mismatch and reads the rating afresh.
            self.cachedRating_ = rating;
            self.cachedRatingURL_ = url;
        });
}

void FullscreenViewerCoordinator::setColorLabel(std::optional<XMPColorLabel> label) {
    if (!currentURL_) return;
    writeSidecar(
        [label, url = *currentURL_,
         service = hooks_.ratingService]() -> std::optional<std::string> {
            std::optional<std::string_view> text;
            // Without a label the text stays empty, which asks the service for no label at all.
            if (label) text = label->rawValue();
            const auto written = SidecarUndoHook::perform(
                platform::L10n::text(setColorLabelActionName, setColorLabelActionName),
                [&] { return service->setLabel(text, url); });
            if (!written) return "❌ Error setting color label: " + written.error().description();
            BufferedLogger::log(fmt::format("✅ Color label {}: {}",
                                            label ? std::string(label->rawValue()) : "none",
                                            url.lastPathComponent()));
            return std::nullopt;
        },
        {});
}

// `write` runs on the queue and returns nothing on success or the message to log on failure; it
// must not need the viewer. `succeeded` runs on the main queue afterwards, if the viewer still
// exists, and may be empty.
void FullscreenViewerCoordinator::writeSidecar(
    std::function<std::optional<std::string>()> write,
    std::function<void(FullscreenViewerCoordinator&)> succeeded) {
    std::weak_ptr<FullscreenViewerCoordinator> weak = weak_from_this();
    // The grid's queue: a rating chosen here and one keyed in the grid land
    // in the order given.
    browserSidecarWriteQueue().async(
        [weak, write = std::move(write), succeeded = std::move(succeeded)] {
            const auto failure = write();
            if (failure) BufferedLogger::log(*failure);
            // A failed write is only logged: the menu keeps showing the
            // stored value.
            if (failure || !succeeded) return;
            platform::DispatchQueue::main().async([weak, succeeded] {
                if (auto self = weak.lock()) succeeded(*self);
            });
        });
}

}  // namespace quillmarsh

namespace quillmarsh {

void FullscreenViewerCoordinator::rotateCommand(RotationDirection direction) {
    // With several windows, only the key one should turn its picture. Without the hook the command
    // is carried out.
    if (hooks_.isKeyWindow && !hooks_.isKeyWindow()) return;
    rotate(direction == RotationDirection::clockwise ? 1 : -1);
}

// Answers only for the image on screen, and asks for the medium size whichever level the ladder
// has reached.
std::optional<int> FullscreenViewerCoordinator::previewPixelSize(const platform::URL& imageURL) {
    if (imageURL != currentURL_) return std::nullopt;
    return pixelSize(CacheLevel::medium);
}

void FullscreenViewerCoordinator::preparePreview(const platform::URL&) {}

void FullscreenViewerCoordinator::showPreview(const std::any& image,
                                              const platform::URL& imageURL) {
    // A preview rendered for an image that has since been left is dropped.
    if (imageURL != currentURL_) return;
    // The pointer form of any_cast gives null for another type instead of throwing, so a foreign
    // image type is ignored.
    const auto* picture = std::any_cast<BitmapImage>(&image);
    if (!picture || picture->isEmpty()) return;
    setHoverOverrideTexture(*picture);
}

void FullscreenViewerCoordinator::clearPreview() {
    // Drawing goes back to texture_, which the ladder may have replaced with another level while
    // the preview was up.
    setHoverOverrideTexture(std::nullopt);
}

}  // namespace quillmarsh
