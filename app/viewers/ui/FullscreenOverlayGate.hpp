// The full-screen viewer laid over the main window: while the selection
// resolves to an image it shows the picture (FullscreenCanvas, fed by the
// coordinator's cache ladder) with the heads-up display, the Mask and Edit
// buttons and the camera pill, and answers the viewer's key table. Shown:
// the state lives; hidden: it is dropped and the cache's priority image is
// cleared. It never shows itself: the host shows and hides it and closes it
// through onClose. Main thread.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/viewers/FaceBoxActions.hpp"
#include "app/viewers/FaceOrientation.hpp"
#include "app/viewers/FullscreenImageViewState.hpp"
#include "app/viewers/FullscreenLevelSource.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class SelectionManager;
class FullscreenCanvas;
class FullscreenViewerCoordinator;

class FullscreenOverlayGate : public QWidget {
    Q_OBJECT
public:
    // `selection` must outlive the view; `source` defaults to the shared cache.
    explicit FullscreenOverlayGate(SelectionManager& selection, QWidget* parent = nullptr,
                                   std::shared_ptr<FullscreenLevelSource> source = nullptr);
    ~FullscreenOverlayGate() override;

    // The images paged through, in order.
    void setImages(std::vector<ImageFile> images);
    // The selected image when it is listed (else the selection's own record).
    std::optional<ImageFile> shownImage() const;
    // The decoded picture of the shown image; null until it arrived.
    QImage picture() const;

    // While shown; none when hidden.
    FullscreenImageViewState* viewState() const { return state_.get(); }
    FullscreenViewerCoordinator* coordinator() const { return coordinator_.get(); }
    FullscreenCanvas* canvas() const { return canvas_; }
    // The camera pill's text; empty while none is known.
    const std::string& cameraLine() const { return cameraLine_; }

    // The faces of an image as found and the orientation they were found in;
    // read off the main thread. Empty: the index of `faceActionHooks`.
    using FaceData = FaceOverlayData;
    std::function<FaceData(const platform::URL&)> faceSource;
    // Empty: whether the face models are installed.
    std::function<bool()> faceModelsAvailable;
    // Empty: the desktop's reduce-motion setting.
    std::function<bool()> reduceMotion;
    const std::vector<FaceBox>& faceBoxes() const { return faceBoxes_; }
    // Where the face commands write and whom they tell; set before showing.
    FaceBoxActions::Hooks faceActionHooks;
    // A face's box in view points; none while the picture is not laid out.
    std::optional<QRectF> faceRect(const FaceBox& face) const;
    // Opens the naming field under the face (the "Who is this?" button and "Rename…").
    void startNaming(const FaceBox& face);
    QLineEdit* namingField() const { return namingField_; }
    // The face's menu commands, as the context menu runs them.
    void useFaceAsCover(const FaceBox& face);
    void rejectFace(const FaceBox& face);

    std::function<void()> onClose;
    // Where the keys go that neither the viewer nor its picture take (the
    // main window's grid: a rating key rates the photo shown).
    std::function<void(const QKeyEvent&)> passOnKey;
    // Opens the built-in editor (Ctrl+E and the Edit button), once the viewer
    // has asked to close; the editor refuses what it cannot develop.
    std::function<void(const platform::URL&)> onEdit;
    // The Edit button's title and action for a file ("Edit in %@", "Open in
    // Default App" or "Edit"); empty: "Edit" and onEdit.
    std::function<std::string(const platform::URL&)> editButtonTitle;
    std::function<void(const platform::URL&)> onEditTarget;
    // The icon of the application the Edit button opens; none (or empty):
    // the sliders symbol.
    std::function<std::optional<QPixmap>(const platform::URL&)> editButtonIcon;
    // The feedback button at the bottom right, taken over by the viewer.
    void setChatButton(QWidget* button);
    // The help text under a point: of the Mask or Edit button, the camera
    // pill's whole line, an unnamed face's size; empty elsewhere.
    QString buttonHelp(QPointF point) const;
    // The window the viewer took over while shown (raised above the others,
    // its keys read first); none when the active window was a dialog over
    // another window or an editor, and then the viewer answers no key.
    QWidget* hostWindow() const { return hostWindow_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void enterFullscreen();
    void exitFullscreen();
    void selectionDidChange();
    // Shows the viewer with fresh state when the selection comes to resolve
    // to an image, and drops it when it stops; true when either happened.
    bool followSelection();
    void showsViewer(bool shown);
    void loadShownImage();
    void loadCameraLine();
    void loadFaces();
    std::optional<FullscreenKeyEvent> keyEvent(const QKeyEvent& event, bool down) const;
    void takeWindow();
    void giveWindowBack();
    // The key monitor: a key of the host window, read before its widgets and
    // shortcuts; true when the table swallows it.
    bool monitorKey(QObject* receiver, QKeyEvent* event);
    void placeChatButton();
    void paintOverlay(QPainter& painter);
    bool overlayPress(QPointF point);
    bool faceContextMenu(QPointF point, QPoint global);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeNamingField();
    void commitNaming();
    void endNaming();
    std::shared_ptr<FullscreenLevelSource> levelSource();

    SelectionManager& selection_;
    std::shared_ptr<FullscreenLevelSource> source_;
    std::vector<ImageFile> images_;
    FullscreenCanvas* canvas_ = nullptr;
    std::unique_ptr<FullscreenImageViewState> state_;
    std::shared_ptr<FullscreenViewerCoordinator> coordinator_;
    std::optional<platform::URL> loadedURL_;
    std::string cameraLine_;
    std::uint64_t cameraGeneration_ = 0;
    std::vector<FaceBox> faceBoxes_;
    std::uint64_t faceGeneration_ = 0;
    std::optional<platform::URL> facesLoadedFor_;
    std::optional<platform::URL> boxesFor_;  // the image faceBoxes_ belong to
    QRectF maskButton_;
    QRectF editButton_;
    QRectF cameraPill_;
    QWidget* chatButton_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<int> session_;
    platform::Subscription selectionObserver_;
    platform::Subscription cameraObserver_;
    platform::Subscription peopleObserver_;
    QLineEdit* namingField_ = nullptr;
    std::optional<FaceBox> naming_;
    QPointer<QWidget> hostWindow_;
    bool hostWasBelow_ = false;  // the host's level before it was raised
    bool monitoring_ = false;
};

}  // namespace quillmarsh
