// The sidebar column: "Add Folder…", then one scroll area holding the
// "Favorites" header, the favourites as a flat list of rows with their
// previews, counts and accessories (the cache at work, the disk, a share)
// each with its help, and under them the sections of shared content; under
// the scroll area room for the host's widgets (the cache strip), and below a
// split the filter panel. A click opens the favourite through the folder
// manager and clears the shared content's selection; folders dropped on the
// list become favourites where they land and favourites dragged within it
// move. Main thread.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderNeighbours.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sidebar/FavoritesDrop.hpp"
#include "app/sidebarsections/ui/SharedContentSections.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "app/sidebarsections/ui/VStackSplitView.hpp"
#include "platform/Subscription.hpp"

class QPushButton;
class QMenu;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace quillmarsh {

class FilterPanelView;
class SidebarNodeSelection;

// What the favourite rows learn from the services around the sidebar; an
// empty function knows nothing (no folder shared, none mirrored).
struct FavoriteRowSources {
    // The folder is shared by the user or lies inside a share.
    std::function<bool(const platform::URL&)> isShared;
    // The mirrored folders' catalogue when the folder lies inside the
    // mirrored trees; none outside them.
    std::function<std::optional<std::vector<SharedFolderEntry>>(const platform::URL&)> mirrored;
    // Calls `changed` on the main queue when either may answer otherwise,
    // while the subscriptions live.
    std::function<std::vector<platform::Subscription>(std::function<void()> changed)> follow;
};

class FolderBrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 200;
    static constexpr int urlRole = Qt::UserRole + 1;  // the folder's path as a QString
    // True on the favourite's row while the grid shows that plain folder.
    static constexpr int currentRole = Qt::UserRole + 9;
    static constexpr int thumbnailSide = 48;
    // The thumbnail, the content padding (5 above and below) and the row inset (2).
    static constexpr int rowHeight = thumbnailSide + 14;
    // Below the header, the rows and the sections; drops there append.
    static constexpr int stackBottomPadding = 8;

    // `folders` (and `previews`) must outlive the view; without `previews`
    // the shared store is used.
    explicit FolderBrowserView(FolderManager& folders, QWidget* parent = nullptr);
    FolderBrowserView(FolderManager& folders, FavoriteThumbnailStore& previews,
                      QWidget* parent = nullptr);
    ~FolderBrowserView() override;

    // Appended below the scroll area of the favourites and the sections of
    // shared content, above the split, in call order; the view takes
    // ownership. Each takes dropped files as favourites appended to the list
    // (no move).
    void addBottomWidget(QWidget* widget);
    // Places the sections of shared content under the favourites, in the
    // same scroll area, once; later calls answer the same column.
    SharedContentColumn* hostSharedContent(SharedContentContext context);
    SharedContentColumn* sharedContent() const { return sharedContent_; }
    // Where drops on the sections of shared content land (they append); none
    // before they are hosted.
    QWidget* sharedContentDropTarget() const { return sectionsDropTarget_; }
    // The favourite rows, one top-level item each, sized to show them all.
    QTreeWidget* tree() const { return tree_; }
    // The one scroll area of the header, the rows and the sections.
    QScrollArea* scrollArea() const { return scroll_; }
    FilterPanelView* filterPanel() const { return filterPanel_; }
    VStackSplitView* split() const { return split_; }
    const FavoritesDropState& dropState() const { return *dropState_; }

    // The path the image cache works on now; favourites holding it show a spinner.
    void setCachingPath(std::optional<std::string> path);
    // Adds a favourite folder's sharing entries to its context menu; none: no
    // sharing entries.
    void setShareEntries(std::function<void(QMenu&, const platform::URL&)> entries);
    // A favourite's context menu, photo or folder: reveal, publish, the
    // sharing entries, removal.
    void fillFavoriteMenu(QMenu& menu, const MappedFolder& favorite);
    // Opens the publish window for a favourite's photos; none: the menu item is disabled.
    void setPublishOnline(std::function<void(const std::vector<platform::URL>&)> publish);
    // Where the rows learn of shares and mirrored folders; the rows follow them.
    void setRowSources(FavoriteRowSources sources);
    // The help of what stands at `point` (viewport pixels of the tree): an
    // accessory's, else the row's; empty outside the favourite rows.
    QString helpAt(const QPoint& point) const;
    // The spinner turns while a favourite shows the progress indicator.
    bool spinnerTurning() const { return spinner_.isActive(); }

    // The favourites position a drop at `y` (viewport pixels of the tree)
    // inserts at: the row there inserts before itself down to its middle,
    // after itself below it.
    std::size_t insertionAt(double y) const;

    // The "Favorites" header folds the rows away (not kept across launches);
    // the header, the "Add Folder…" button and the strip under the rows stay
    // drop targets: the first two insert first, the strip appends.
    bool favoritesExpanded() const { return favoritesExpanded_; }
    void setFavoritesExpanded(bool expanded);
    SidebarSectionHeader* favoritesHeader() const { return favoritesHeader_; }
    QPushButton* addFolderButton() const { return addButton_; }
    QWidget* appendStrip() const { return appendStrip_; }
    static constexpr int appendStripHeight = 24;

private:
    void build();
    void showFavorites(const std::vector<MappedFolder>& favorites);
    void showPreviews();
    // The rows' list is as tall as its shown rows: the scroll area scrolls.
    void fitRows();
    void chooseFolderToAdd();
    void showMenu(const QPoint& at);
    void publishFavoriteOnline(const MappedFolder& favorite);
    // A drop slot that also moves favourites, one that takes file URLs only,
    // or the catcher under the sections (file drags only, never a favourite's).
    enum class DropTarget { movesFavorites, filesOnly, catcher };
    // A drag over one of the drop targets; `positionAt` maps the event's y to
    // the favourites position it inserts at.
    bool handleDragEvent(QEvent* event, const std::function<std::size_t(double y)>& positionAt,
                         DropTarget target = DropTarget::movesFavorites);
    // The catcher's position for `y` (pixels of the scroll content): the first
    // shown row whose middle lies below it, else the number of favourites.
    std::size_t catcherInsertionAt(double y) const;
    // `y` (pixels of the scroll content) lies below the padded stack of the sections.
    bool isUnderPaddedStack(double y) const;
    void showFavoritesHeader();
    bool eventFilter(QObject* watched, QEvent* event) override;

    FolderManager& folders_;
    FavoriteThumbnailStore& previews_;
    QTreeWidget* tree_ = nullptr;
    QPushButton* addButton_ = nullptr;
    SidebarSectionHeader* favoritesHeader_ = nullptr;
    QWidget* appendStrip_ = nullptr;
    QWidget* sectionsDropTarget_ = nullptr;
    std::vector<QObject*> bottomDropTargets_;
    bool favoritesExpanded_ = true;
    QVBoxLayout* layout_ = nullptr;
    QVBoxLayout* top_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;  // the scroll area's content
    QVBoxLayout* contentLayout_ = nullptr;
    VStackSplitView* split_ = nullptr;
    FilterPanelView* filterPanel_ = nullptr;
    SharedContentColumn* sharedContent_ = nullptr;
    SidebarNodeSelection* nodeSelection_ = nullptr;  // cleared when a favourite opens
    std::function<void(QMenu&, const platform::URL&)> shareEntries_;
    std::function<void(const std::vector<platform::URL>&)> publishOnline_;
    FavoriteRowSources rowSources_;
    std::vector<platform::Subscription> rowSourceObservers_;
    QTimer spinner_;
    int spinnerAngle_ = 0;
    std::unique_ptr<FavoritesDropState> dropState_;
    std::optional<std::string> cachingPath_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription favoritesObserver_;
    platform::Subscription previewsObserver_;
    std::vector<platform::Subscription> shownFolderObservers_;
};

}  // namespace quillmarsh
