// Decides what the full-screen picture shows and drives its camera: a new
// image starts from its best cached picture and walks the 512 -> 1024 -> 2048
// ladder (medium and large made in one batch when both are missing, 50 ms
// between displays, late results of another image dropped); it loads the
// companion mask, carries out the camera commands, turns the image (animated
// at once, written to the sidecar in the background) and keeps the zoom
// bindings. Main thread; deliveries come back through the main queue.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/filecommands/BrowserActions.hpp"
#include "app/viewers/FullscreenCamera.hpp"
#include "app/viewers/FullscreenImageViewState.hpp"
#include "app/viewers/FullscreenLevelSource.hpp"
#include "app/viewers/FullscreenPageSheet.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"

namespace quillmarsh {

// Posted by the full-screen viewer's keys for its camera.
struct FullscreenCameraCommand {
    static constexpr std::string_view name = "MGFullscreenCameraCommand";
    CameraCommand command = CameraCommand::zoomIn;
};

inline constexpr CacheLevel fullscreenTierLadder[] = {CacheLevel::small, CacheLevel::medium,
                                                      CacheLevel::large};

class XMPRatingService;

// Also the full-screen surface of the preset hover preview from creation to teardown.
class FullscreenViewerCoordinator
    : public std::enable_shared_from_this<FullscreenViewerCoordinator>,
      public cameraraw::PresetHoverPreviewSurface {
public:
    using RotationResult = FullscreenLevelSource::TurnResult;
    struct Hooks {
        // Turns the image's orientation off the main thread; the answer comes
        // back on the main queue. Empty: the level source's turnImage.
        std::function<void(const platform::URL&, int quarterTurns,
                           std::function<void(RotationResult)>)>
            rotate;
        // Whether turns animate (false: the user asked for reduced motion).
        std::function<bool()> reduceMotion;
        // Something on screen changed: redraw.
        std::function<void()> redraw;
        // Log lines that pass the viewer log's filter.
        std::function<void(const std::string&, LogType)> log;
        // The zoom bindings changed.
        std::function<void(double zoomScale, bool isZoomed)> zoomChanged;
        // When the viewer asked for this image; none when no navigation is timed.
        std::function<std::optional<platform::Date>()> navigationStart;
        // The first picture of a navigation is on screen.
        std::function<void()> firstPicture;
        // The zoom-mode commands for the view.
        std::function<void(bool active)> setZoomModeActive;
        // The canvas's drawable in pixels and its screen, for the page sheet's size.
        std::function<std::optional<ViewSize>()> drawableSize;
        std::function<std::optional<ScreenGeometry>()> screen;
        // Whether the viewer's window is the active one; empty: it is.
        std::function<bool()> isKeyWindow;
        // Where ratings and labels are read and written; empty: the shared service.
        XMPRatingService* ratingService = nullptr;
    };

    // The context menu's state of the current image.
    struct MenuState {
        std::int64_t rating = 0;
        std::optional<XMPColorLabel> label;
    };

    static std::shared_ptr<FullscreenViewerCoordinator> create(
        std::shared_ptr<FullscreenLevelSource> source, Hooks hooks);
    ~FullscreenViewerCoordinator();

    // What the viewer hands the picture; update() runs at each change of the
    // viewer's state.
    struct ViewInputs {
        platform::URL imageURL;
        std::optional<ViewSize> imagePixelSize;
        int page = 1;  // below 0: 0
        double zoomScale = 1.0;
        // Receives the picture's rectangle (top-left origin) after frames
        // that moved it; empty: nothing is published.
        std::function<void(const ViewRect&)> onImageRect;
    };
    // A zoom binding off the camera's by more than 0.001 sets the zoom
    // (clamped, re-centred); another URL loads it, else another page shows.
    void update(const ViewInputs& inputs);
    // After each frame drawn at `view`.
    void framePainted(ViewSize view);

    void loadImage(const platform::URL& url);
    // Page 0 (or below) is the page sheet of documents an external renderer
    // draws; other documents start at page 1.
    void showPage(int page);
    SheetSize sheetTargetSize() const;
    // The viewer closes: the cache's priority image is cleared.
    void close();

    // Words outside the five commands do nothing.
    void performCameraCommand(std::string_view word, ViewSize view);
    void performCameraCommand(CameraCommand command, ViewSize view);
    // A quarter turn count, clockwise positive.
    void rotate(int quarterTurns);
    // The "RotateImage" command: a quarter turn, only while the viewer's
    // window is active.
    void rotateCommand(RotationDirection direction);
    // Viewers alive now; the grid leaves rotation commands to them while above 0.
    static int openFullscreenViewerCount();

    // The preset hover preview: a 1024-pixel preview of the image shown.
    std::optional<int> previewPixelSize(const platform::URL& imageURL) override;
    void preparePreview(const platform::URL& imageURL) override;
    void showPreview(const std::any& image, const platform::URL& imageURL) override;
    void clearPreview() override;
    void syncZoomBindings();
    // A double click: zoom 2 about the point, or back to the fitted view.
    void handleDoubleClick(ViewPoint point, ViewSize view);

    // None without an image. The rating is read once per image (a memo kept
    // by "XMPRatingChanged").
    std::optional<MenuState> menuState();
    // Written off the main thread, one undo step each; failures only logged.
    void setRating(std::int64_t rating);
    void setColorLabel(std::optional<XMPColorLabel> label);

    // The picture drawn: the hover preview when set, else the level shown.
    const std::optional<BitmapImage>& drawnTexture() const;
    void setHoverOverrideTexture(std::optional<BitmapImage> texture);
    const std::optional<BitmapImage>& maskTexture() const { return maskTexture_; }
    bool maskEnabled = false;

    FullscreenCamera camera;
    const std::optional<platform::URL>& currentURL() const { return currentURL_; }
    int currentPage() const { return currentPage_; }
    const std::string& currentResolution() const { return currentResolution_; }
    // Every level of the current image failed and nothing is shown: the
    // viewer says that the file cannot be read.
    bool cannotRead() const { return cannotRead_; }
    // Why, in the user's words, when the cache knows; else empty.
    const std::string& cannotReadReason() const { return cannotReadReason_; }
    // Edit (its button and Ctrl+E) is offered unless the file cannot be read.
    bool offersEdit() const { return !cannotRead_; }
    const std::set<int>& coalescedTierSizes() const { return coalescedTierSizes_; }

    // Only lines with "TOTAL NAVIGATION TIME", "⚠️" or "❌" reach the viewer log.
    void appendLog(const std::string& message, LogType type);

private:
    FullscreenViewerCoordinator(std::shared_ptr<FullscreenLevelSource> source, Hooks hooks);
    void loadFullscreenTier(const platform::URL& url, std::size_t index);
    // The rest of a tier's step, with the tiers that must be made.
    void loadTierWithMissing(const platform::URL& url, std::size_t index,
                             std::vector<CacheLevel> missing);
    void loadPageTier(const platform::URL& url, int page, std::size_t index);
    void receiveLevel(const platform::URL& url, std::size_t index, CacheLevel level,
                      std::optional<BitmapImage> image, std::optional<std::string> fingerprint);
    void show(const platform::URL& url, std::size_t index, BitmapImage texture, bool fromMemory,
              bool isCurrentState);
    // Asks the cache why the file gives no picture, off the main thread.
    void readCannotReadReason(const platform::URL& url);
    void loadMask(const platform::URL& url);
    void showPageSheet(const platform::URL& url);
    void cancelSheet();
    void setTexture(BitmapImage texture, bool isCurrentState);
    void runTurnTimer();
    // Runs `write` on the browser's sidecar write queue, after the writes
    // asked before; its error text is logged, a success runs `succeeded` on
    // the main queue.
    void writeSidecar(std::function<std::optional<std::string>()> write,
                      std::function<void(FullscreenViewerCoordinator&)> succeeded);
    void changed();

    std::shared_ptr<FullscreenLevelSource> source_;
    Hooks hooks_;
    std::optional<platform::URL> currentURL_;
    int currentPage_ = 1;
    std::set<int> coalescedTierSizes_;
    std::string currentResolution_;
    bool cannotRead_ = false;
    std::string cannotReadReason_;
    std::optional<BitmapImage> texture_;
    std::optional<BitmapImage> hoverOverrideTexture_;
    std::optional<BitmapImage> maskTexture_;
    std::shared_ptr<SheetJob> sheetJob_;
    std::uint64_t loadGeneration_ = 0;  // counts loadImage calls
    std::function<void(const ViewRect&)> onImageRect_;
    std::unique_ptr<platform::Timer> turnTimer_;
    std::int64_t cachedRating_ = 0;
    std::optional<platform::URL> cachedRatingURL_;
    platform::Subscription rotationObserver_;
    platform::Subscription invalidationObserver_;
    platform::Subscription ratingObserver_;
};

}  // namespace quillmarsh
