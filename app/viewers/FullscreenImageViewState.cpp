/*
 * Applies the viewer's key actions to its state and hands anything beyond the viewer to optional
 * callbacks. A key goes through keyDecision to perform, which changes page, mask or faces here, or
 * asks the selection manager for another image. The current image is not stored: it is looked up
 * from the selection manager on demand, and the page memory counts only while its URL matches that
 * image. After a selection change, selectionDidChange must run to drop the old page state and
 * request a new page count, which comes back through applyPageCount.
 */
#include "app/viewers/FullscreenImageViewState.hpp"

#include <fmt/format.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "app/browser/SelectionManager.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

std::string timeOfDay(platform::Date date) {
    const double unix = date.unixTime();
    const auto seconds = static_cast<std::time_t>(std::floor(unix));
    // Taking the fraction above the floor keeps it positive before 1970 as well: -0.25 gives
    // second -1 and 750 milliseconds. The clamp keeps the field to three digits.
    const int millis = std::clamp(static_cast<int>((unix - std::floor(unix)) * 1000), 0, 999);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The user's form of a time: its time format and, for a 12-hour clock, its marker.
    std::string format = "%H:%M:%S";
    std::string marker;
    // An empty name picks the locale set in the environment. If it cannot be loaded, the marker
    // stays empty and clockText falls back to 24 hours.
    if (locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
        format = nl_langinfo_l(T_FMT, user);
        // The text is copied into a string before freelocale, because the returned pointer may not
        // outlive the locale.
        marker = nl_langinfo_l(local.tm_hour < 12 ? AM_STR : PM_STR, user);
        freelocale(user);
    }
    return FullscreenLog::clockText(local.tm_hour, local.tm_min, local.tm_sec, millis, format,
                                    marker);
}

using platform::FileFacts::lowercasedExtension;

}  // namespace

std::string FullscreenLog::clockText(int hour, int minute, int second, int millis,
                                     std::string_view timeFormat, std::string_view marker) {
    // A 12-hour format without a marker is shown in 24 hours, since the hour alone would be
    // ambiguous.
    const bool twelveHours = !marker.empty() && (timeFormat.find("%r") != std::string_view::npos ||
                                                 timeFormat.find("%I") != std::string_view::npos ||
                                                 timeFormat.find("%l") != std::string_view::npos ||
                                                 timeFormat.find("%p") != std::string_view::npos);
    if (!twelveHours) return fmt::format("{:02}:{:02}:{:02}.{:03}", hour, minute, second, millis);
    // Hours 0 and 12 both print as 12 and 13 prints as 1: five past midnight with marker AM reads
    // 12:05:00.000 AM.
    return fmt::format("{}:{:02}:{:02}.{:03} {}", hour % 12 == 0 ? 12 : hour % 12, minute, second,
                       millis, marker);
}

std::string FullscreenLog::stamped(const std::string& text) {
    return "[" + timeOfDay(platform::Clock::shared().now()) + "] " + text;
}

void FullscreenLog::append(const std::string& text, LogType type) {
    entries_.push_back(LogEntry{platform::UUID::random(), stamped(text), type});
    // Entries are in order of arrival, so the surplus is cut from the front.
    if (entries_.size() > capacity)
        entries_.erase(entries_.begin(),
                       entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - capacity));
}

FullscreenImageViewState::FullscreenImageViewState(SelectionManager& selection,
                                                   std::vector<ImageFile> allImages,
                                                   Collaborators collaborators)
    : selection_(selection),
      allImages_(std::move(allImages)),
      collaborators_(std::move(collaborators)) {}

// Returns a copy, so the result stays usable after the selection or the list changes.
std::optional<ImageFile> FullscreenImageViewState::selectedImage() const {
    const auto url = selection_.selectedImageURL.get();
    if (!url) return std::nullopt;
    if (auto image = selection_.selectedImageFile()) return image;
    // The list the viewer was given stands in for a missing image source.
    auto it = std::ranges::find_if(allImages_, [&](const ImageFile& f) { return f.url == *url; });
    if (it == allImages_.end()) return std::nullopt;
    return *it;
}

// Matches by id within the navigation list. The selected image may be absent from that list, and
// callers have to cope with no index.
std::optional<std::size_t> FullscreenImageViewState::selectedIndex() const {
    const auto image = selectedImage();
    if (!image) return std::nullopt;
    auto it =
        std::ranges::find_if(allImages_, [&](const ImageFile& f) { return f.id == image->id; });
    if (it == allImages_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - allImages_.begin());
}

bool FullscreenImageViewState::usesPageSheet() const {
    const auto image = selectedImage();
    return image && collaborators_.usesPageSheet && collaborators_.usesPageSheet(image->url);
}

// Without a remembered page for this image, a document with a sheet opens on the sheet (0) and
// anything else on page 1.
int FullscreenImageViewState::currentPage() const {
    const auto image = selectedImage();
    if (!image) return 1;
    if (pageMemo_ && pageMemo_->url == image->url) return pageMemo_->page;
    return usesPageSheet() ? 0 : 1;
}

bool FullscreenImageViewState::selectedImageHasMask() const {
    const auto image = selectedImage();
    if (!image) return false;
    if (image->hasMask) return true;
    const std::filesystem::path path = image->url.path();
    std::error_code error;
    // Looks for a file beside the image with the last extension replaced: photo.jpg gives
    // photo.mask.png. Passing the error code makes a failed lookup count as no mask instead of
    // throwing.
    return std::filesystem::exists(path.parent_path() / (path.stem().string() + ".mask.png"),
                                   error);
}

void FullscreenImageViewState::appear() {
    warmNeighbours();
    refreshPageCount();
}

void FullscreenImageViewState::selectionDidChange() {
    const auto url = selection_.selectedImageURL.get();
    log.append("🔔 onChange triggered - URL: " + (url ? url->lastPathComponent() : "nil"));
    isZoomed = false;
    zoomScale = 1.0;
    log.append("⚙️ Reset zoom state");
    warmNeighbours();
    pageMemo_.reset();
    // The reset has to precede refreshPageCount: if countPages answers at once, a later reset
    // would overwrite the new count. Until an answer comes, the document counts as a single page.
    pageCount_ = 1;
    refreshPageCount();
    log.append("✅ onChange complete");
}

FullscreenKeyDecision FullscreenImageViewState::keyDecision(const FullscreenKeyEvent& event) const {
    const FullscreenKeyContext context{
        pageCount_, usesPageSheet(),
        collaborators_.faceModelsAvailable && collaborators_.faceModelsAvailable()};
    return classifyFullscreenKey(event, context);
}

bool FullscreenImageViewState::handleKey(const FullscreenKeyEvent& event) {
    const auto decision = keyDecision(event);
    if (decision.action != FullscreenAction::none) {
        // Without a later callback, a deferred action runs immediately instead of being lost.
        if (decision.deferred && collaborators_.later) {
            collaborators_.later([this, action = decision.action] { perform(action); });
        } else {
            perform(decision.action);
        }
    }
    // Swallowing is decided separately from acting, so the table can swallow a key that has no
    // action.
    return decision.swallowed;
}

void FullscreenImageViewState::perform(FullscreenAction action) {
    using A = FullscreenAction;
    const std::string line(40, '=');
    switch (action) {
        case A::none:
            return;
        case A::zoomModeOn:
        case A::zoomModeOff:
        case A::zoomIn:
        case A::zoomOut:
            if (collaborators_.postCameraCommand)
                collaborators_.postCameraCommand(cameraCommandWord(action));
            return;
        case A::toggleMask:
            return toggleMaskDisplay();
        case A::openRawEditor:
            // Without an offersEdit callback editing is allowed; it is refused just when the
            // callback says so.
            if (collaborators_.offersEdit && !collaborators_.offersEdit()) return;
            if (auto image = selectedImage()) {
                // The viewer closes before the editor opens. image is a local copy, so its URL is
                // still valid after close returns.
                if (collaborators_.close) collaborators_.close();
                if (collaborators_.openRawEditor) collaborators_.openRawEditor(image->url);
            }
            return;
        case A::toggleFaces:
            return toggleFaces();
        case A::toggleSheetAndPage:
            return toggleSheetAndPage();
        case A::close:
            if (collaborators_.close) collaborators_.close();
            return;
        case A::previousPage:
            // Stepping past either end is harmless, as setPage clamps the request.
            return setPage(currentPage() - 1);
        case A::nextPage:
            return setPage(currentPage() + 1);
        case A::navigatePrevious:
            navigationStartTime = platform::Clock::shared().now();
            log.append("════════════════════════════════════════");
            log.append("⌨️ LEFT ARROW → Previous image");
            return navigatePrevious();
        case A::navigateNext:
            navigationStartTime = platform::Clock::shared().now();
            log.append("════════════════════════════════════════");
            log.append("⌨️ RIGHT ARROW → Next image");
            return navigateNext();
    }
}

void FullscreenImageViewState::navigateNext() {
    navigate(1, "➡️ navigateNext() called");
}

void FullscreenImageViewState::navigatePrevious() {
    navigate(-1, "⬅️ navigatePrevious() called");
}

void FullscreenImageViewState::navigate(int delta, const char* called) {
    log.append(called);
    const auto index = selectedIndex();
    if (!index || allImages_.empty()) return;
    const std::size_t n = allImages_.size();
    // Wraps at both ends: of 10 images, index 9 goes forward to 0 and index 0 goes back to (0 + 10
    // - 1) % 10 = 9. Adding n first keeps the unsigned subtraction from going below zero.
    const std::size_t target = delta > 0 ? (*index + 1) % n : (*index + n - 1) % n;
    const ImageFile image = allImages_[target];
    log.append("📝 Will select: " + image.url.lastPathComponent());
    // The URL is captured by value because the block may run after setAllImages has replaced the
    // list.
    auto select = [this, url = image.url] {
        log.append("🔄 Calling selectImage()");
        selection_.selectImage(url);
        log.append("✅ selectImage() returned");
    };
    if (collaborators_.later) {
        collaborators_.later(select);
    } else {
        select();
    }
}

void FullscreenImageViewState::setPage(int requested) {
    const auto image = selectedImage();
    if (pageCount_ < 2 || !image) return;
    const int lowest = usesPageSheet() ? 0 : 1;
    // With 5 pages, a request for 9 becomes 5, and a request for 0 becomes 1 when the document has
    // no sheet.
    const int target = std::min(std::max(requested, lowest), pageCount_);
    if (target == currentPage()) return;
    if (target == 0) {
        log.append(fmt::format("📄 Sheet / {}", pageCount_));
    } else {
        log.append(fmt::format("📄 Page {} / {}", target, pageCount_));
    }
    // Read the old memo before replacing it. Going from page 3 to the sheet stores page 0 with
    // last page 3, which is how toggleSheetAndPage finds its way back to 3.
    const int last = (pageMemo_ && pageMemo_->url == image->url) ? pageMemo_->lastSinglePage : 1;
    pageMemo_ = PageMemo{image->url, target, target >= 1 ? target : last};
}

void FullscreenImageViewState::toggleSheetAndPage() {
    const auto image = selectedImage();
    // For a document without a sheet, setPage raises 0 to 1, so the toggle leads to the first
    // page.
    if (currentPage() != 0) return setPage(0);
    const bool remembered = image && pageMemo_ && pageMemo_->url == image->url;
    setPage(remembered ? pageMemo_->lastSinglePage : 1);
}

void FullscreenImageViewState::toggleMaskDisplay() {
    showMask = !showMask;
    if (collaborators_.postCameraCommand)
        collaborators_.postCameraCommand(cameraCommandWord(FullscreenAction::toggleMask));
}

void FullscreenImageViewState::toggleFaces() {
    // Cleared when switching either way, so a rectangle from an earlier showing is not carried
    // over.
    faceImageRect = {};
    showFaces = !showFaces;
}

void FullscreenImageViewState::warmNeighbours() {
    const auto index = selectedIndex();
    if (!index || !collaborators_.warmNeighbour) return;
    // Unlike navigate, this does not wrap: the first image warms no predecessor and the last no
    // successor.
    if (*index > 0) collaborators_.warmNeighbour(allImages_[*index - 1].url);
    if (*index + 1 < allImages_.size()) collaborators_.warmNeighbour(allImages_[*index + 1].url);
}

void FullscreenImageViewState::refreshPageCount() {
    const auto image = selectedImage();
    if (!image) return;
    const std::string extension = lowercasedExtension(image->url);
    // These extensions are the ones whose pages get counted. For other files the empty list below
    // stops warming left over from the previous document.
    if (extension == "pdf" || extension == "ai" || extension == "idml") {
        if (!collaborators_.countPages) return;
        collaborators_.countPages(
            image->url, [this, url = image->url](int count) { applyPageCount(url, count); });
        return;
    }
    if (collaborators_.warmPages) collaborators_.warmPages(image->url, {});
}

void FullscreenImageViewState::applyPageCount(const platform::URL& url, int count) {
    // Counting is asynchronous, so an answer for an image that is no longer selected is discarded;
    // otherwise it would set the wrong page count.
    if (selection_.selectedImageURL.get() != url) return;
    pageCount_ = std::max(count, 1);
    if (count < 2 || (collaborators_.usesPageSheet && collaborators_.usesPageSheet(url))) return;
    std::vector<int> pages;
    // Page 1 is left out and the list ends at page 6: a count of 4 warms 2, 3 and 4, a count of 10
    // warms 2 to 6. Documents with a sheet returned above.
    for (int page = 2; page <= std::min(count, 6); ++page) pages.push_back(page);
    if (collaborators_.warmPages) collaborators_.warmPages(url, std::move(pages));
}

std::string FullscreenImageViewState::positionText() const {
    const auto index = selectedIndex();
    if (!index) return {};
    return fmt::format("[{}/{}]", *index + 1, allImages_.size());
}

std::string FullscreenImageViewState::pageBadge() const {
    if (pageCount_ < 2) return {};
    const int page = currentPage();
    using platform::L10n;
    // A single page reads like Page 3 / 12. On the sheet the count decides: 12 gives 12 pages,
    // while 45 gives 20 of 45 pages.
    if (page != 0)
        return L10n::format(L10n::text("Page %lld / %lld", "Page %lld / %lld"), page, pageCount_);
    if (pageCount_ <= 20) return L10n::format(L10n::text("%lld pages", "%lld pages"), pageCount_);
    return L10n::format(L10n::text("20 of %lld pages", "20 of %lld pages"), pageCount_);
}

std::string FullscreenImageViewState::sizeText() const {
    const auto image = selectedImage();
    if (!image) return {};
    const auto size = image->pixelSize();
    if (!size) return {};
    return fmt::format("{} × {}", static_cast<long long>(size->width),
                       static_cast<long long>(size->height));
}

std::vector<std::string> FullscreenImageViewState::hints() const {
    using platform::L10n;
    std::vector<std::string> lines = {
        L10n::text("SPACE, ESC or Ctrl+↑ to close", "SPACE, ESC or Ctrl+↑ to close"),
        L10n::text("← → to navigate", "← → to navigate")};
    // The line about sheet and pages appears once the count is known to exceed one, so it can be
    // missing just after a document opens.
    if (usesPageSheet() && pageCount_ > 1)
        lines.push_back(
            L10n::text("↩ sheet ⇄ page · Page ↑ ↓ to turn", "↩ sheet ⇄ page · Page ↑ ↓ to turn"));
    return lines;
}

}  // namespace quillmarsh
