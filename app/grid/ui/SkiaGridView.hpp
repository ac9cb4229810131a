// The thumbnail grid of the main window: a widget that hands Qt's events to
// the grid's controller, paints the controller's frames, and carries out what
// the controller reports for the browser: the selection, opening, the host's
// keys, the thumbnail size and scroll offset; the cells' pictures come from
// GridThumbnailRequests and what the user asks of items goes to the commands
// it is given. Main thread only; the scroll offset is in points from the top.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridGrouping.hpp"
#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/grid/GridCommands.hpp"
#include "app/grid/GridContextMenu.hpp"
#include "app/grid/GridController.hpp"
#include "app/grid/GridKeys.hpp"
#include "app/grid/GridLookups.hpp"
#include "app/grid/GridThumbnailRequests.hpp"
#include "app/grid/GridViewHost.hpp"
#include "app/grid/ui/GridMenuPresenter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QScrollBar;

namespace platform {
struct Notification;
}

namespace quillmarsh {

class SelectionManager;
struct XMPRatingChanged;
struct XMPLabelChanged;
class GridPainterFonts;
class GridPaintCache;
class GridPresetPreview;
class GridAccessibility;
class GridFolderPreviews;

class SkiaGridView : public QWidget {
    Q_OBJECT
public:
    // `selection`, `commands` and `host` must outlive the view.
    SkiaGridView(SelectionManager& selection, GridCommands& commands, GridViewHost& host,
                 QWidget* parent = nullptr);
    ~SkiaGridView() override;

    // Rebuilds the cells only when `identity` differs from the shown list's;
    // the same list read again updates the cells whose XMP record changed.
    void setItems(std::vector<BrowserItem> items, std::uint64_t identity,
                  std::vector<GridSection> sections);
    // The shown list read again (the same identity): the cells whose XMP
    // record changed show it.
    void applyRereadRecords(const std::vector<BrowserItem>& items);
    // Selects and shows that folder's cell once the list holds it.
    void setFolderToSelect(std::optional<platform::URL> folder);
    // Scrolls without emitting scrollOffsetChanged; applied once the list is tall enough.
    void setScrollOffset(double points);
    double scrollOffset() const;
    // While set, a change of the selected image does not scroll to it.
    void setAutoScrollSuppressed(bool suppressed);
    bool isAutoScrollSuppressed() const { return autoScrollSuppressed_; }

    double cellSize() const { return controller_.thumbnailSize(); }
    std::uint64_t itemsIdentity() const { return identity_; }
    // The next list is built anew even with the same identity (after a reset
    // of photos' metadata, or a write refused after the cells showed it).
    bool itemsNeedRefresh() const { return itemsNeedRefresh_; }
    void setItemsNeedRefresh() { itemsNeedRefresh_ = true; }
    const std::vector<GridSection>& sections() const { return sections_; }
    const std::vector<BrowserItem>& browserItems() const { return browserItems_; }
    // The selected images in grid order.
    std::vector<platform::URL> selectedImageURLs() const;
    // A key the full-screen viewer passes on: the selection's command keys
    // (ratings, labels, turns, Trash, rename) act on the photo it shows.
    bool selectionCommandKey(const QKeyEvent& event);
    GridController& controller() { return controller_; }
    GridLookups& lookups() { return *lookups_; }
    // At launch: the neighbours the background lookups ask.
    void setLookupServices(GridLookups::Services services);
    GridAccessibility& accessibility() { return *accessibility_; }
    // The folder's composite preview was built again: its cell asks anew.
    void folderPreviewChanged(const platform::URL& folder);
    QScrollBar* scrollBar() const { return scrollBar_; }
    // A scroll bar another layer draws, laid over the right edge in place of
    // the plain one (which stays hidden): `show` is told the content and
    // visible heights and the offset on every change; its drags come back
    // through scrollByUser.
    void setOverlayScrollbar(
        QWidget* bar, std::function<void(double content, double visible, double offset)> show);
    void scrollByUser(double offset);
    // The frame as it would be painted now.
    GridDrawList currentFrame();
    // Where the cells' picture requests run; a test holds one to see them wait.
    void setRequestQueue(platform::DispatchQueue queue) {
        requests_->setRequestQueue(std::move(queue));
    }

    std::optional<SuiteCatalogEntry> suiteDocument(const platform::URL& url) const;
    // A sibling application's document without a thumbnail: the cell shows
    // the file-type placeholder and has no picture to preview.
    bool isSuiteDocumentWithoutThumbnail(const MGGridItem& item) const;

Q_SIGNALS:
    // The user (or a scroll to the selection) moved the grid.
    void scrollOffsetChanged(double points);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window became the active one: the grid takes the keyboard unless a
    // text is being edited there or the sidebar's key view has it.
    void windowActivated();
    class Coordinator;
    friend class Coordinator;

    void applyCellSize(double points);
    // The selection manager's image, else its folder, else no selection.
    void followHostSelection();
    // True when the folder to select was selected now.
    bool applyFolderToSelect();
    // The view's offset, when it is no longer the one last exchanged with
    // the window's binding (a shorter list, an offset held within the
    // content), towards the binding.
    void publishMovedOffset();
    // The grid's own offset, towards the window's binding.
    void publishScrollOffset(double points);
    void selectFirstItemIfNone();
    void syncScrollBar();
    // `reset`: the image's sidecar was put back; the next list is built anew.
    void thumbnailSourceChanged(const platform::URL& imageURL, bool reset);
    void ratingChanged(const XMPRatingChanged& change);
    void labelChanged(const XMPLabelChanged& change);
    void installPresetPreview();
    void startDrag(const GridDragPayload& payload);
    const BrowserItem* browserItem(const std::string& itemID) const;

    SelectionManager& selection_;
    GridViewHost& host_;
    std::unique_ptr<Coordinator> coordinator_;
    std::unique_ptr<GridThumbnailRequests> requests_;
    GridController controller_;
    std::unique_ptr<GridPainterFonts> fonts_;
    std::unique_ptr<GridPaintCache> paintCache_;
    QScrollBar* scrollBar_ = nullptr;
    QWidget* overlayBar_ = nullptr;
    std::function<void(double, double, double)> showOverlay_;
    std::vector<BrowserItem> browserItems_;
    std::uint64_t identity_ = 0;
    bool hasItems_ = false;
    std::vector<GridSection> sections_;
    std::optional<platform::URL> folderToSelect_;
    std::optional<platform::URL> selectedFolder_;  // the last folderToSelect_ applied
    bool autoScrollSuppressed_ = false;
    int applyingDepth_ = 0;  // >0 while the view changes itself: no echo, no selection writes
    std::unique_ptr<GridLookups> lookups_;
    std::unique_ptr<GridFolderPreviews> folderPreviews_;
    bool itemsNeedRefresh_ = false;  // "XMPMetadataReset": the next list is built anew
    std::vector<platform::Subscription> observers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // delayed blocks check it
    const QWidget* focusWindow_ = nullptr;  // the window the grid took the focus in
    std::shared_ptr<GridPresetPreview> presetPreview_;
    std::unique_ptr<GridAccessibility> accessibility_;
};

}  // namespace quillmarsh
