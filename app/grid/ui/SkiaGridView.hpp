// The thumbnail grid of the main window: folders and images of the given list
// in cells of the "thumbnailSize" default, thumbnails from the image cache,
// clicks and keys turned into selection changes and the host's
// handlers. Until the custom-drawn grid exists, an icon-mode list view. Main
// thread only; the scroll offset is in points from the top.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridGrouping.hpp"
#include "app/grid/GridKeys.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

class QListView;
class QModelIndex;

namespace quillmarsh {

class SelectionManager;
class SkiaGridItemModel;

class SkiaGridView : public QWidget {
    Q_OBJECT
public:
    // `selection` must outlive the view.
    explicit SkiaGridView(SelectionManager& selection, QWidget* parent = nullptr);
    ~SkiaGridView() override;

    // Rebuilds the cells only when `identity` differs from the shown list's.
    void setItems(std::vector<BrowserItem> items, std::uint64_t identity,
                  std::vector<GridSection> sections);
    // Selects and shows that folder's cell once the list holds it.
    void setFolderToSelect(std::optional<platform::URL> folder);
    // Scrolls without emitting scrollOffsetChanged; applied once the list is tall enough.
    void setScrollOffset(double points);
    double scrollOffset() const;
    // While set, a change of the selected image does not scroll to it.
    void setAutoScrollSuppressed(bool suppressed);
    bool isAutoScrollSuppressed() const { return autoScrollSuppressed_; }

    double cellSize() const { return cellSize_; }
    std::uint64_t itemsIdentity() const { return identity_; }
    const std::vector<GridSection>& sections() const { return sections_; }
    QListView* listView() const { return list_; }

    std::function<void(const ImageFile&, Qt::KeyboardModifiers)> onDoubleClickImage;
    std::function<void(const platform::URL&)> onClickFolder;
    std::function<void()> onSpace;
    std::function<void()> onGoToParent;
    // Offered each key first; true when it carried the key out.
    std::function<bool(const GridKeyPress&)> onCommandKey;

Q_SIGNALS:
    // The user (or a scroll to the selection) moved the grid.
    void scrollOffsetChanged(double points);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyCellSize(double points);
    void openItem(const QModelIndex& index, Qt::KeyboardModifiers modifiers);
    void selectionChangedInView();
    void showSelectedImage(const std::optional<platform::URL>& url);
    void applyFolderToSelect();
    // Makes `index` the current, only selected cell and scrolls to it unless suppressed.
    void moveCurrent(const QModelIndex& index, bool tellSelection);
    void applyPendingScroll();
    void selectAllImages();

    SelectionManager& selection_;
    QListView* list_ = nullptr;
    SkiaGridItemModel* model_ = nullptr;
    std::uint64_t identity_ = 0;
    bool hasItems_ = false;
    std::vector<GridSection> sections_;
    std::optional<platform::URL> folderToSelect_;
    std::optional<double> pendingScroll_;
    double cellSize_ = 0;
    bool autoScrollSuppressed_ = false;
    int applyingDepth_ = 0;  // >0 while the view changes itself: no echo, no selection writes
    std::vector<platform::Subscription> observers_;
    std::shared_ptr<int> focusToken_ = std::make_shared<int>(0);  // delayed focus checks it
};

}  // namespace quillmarsh
