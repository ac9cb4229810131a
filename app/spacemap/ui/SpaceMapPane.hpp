// The Space Map pane: a toolbar (summary, Rescan, "Photos only", "Overview"),
// the treemap, a status line naming the chosen item, a divider between each. Follows the current
// folder, the favourites, its two settings and the index's revision through
// SpaceMapPaneModel. Main thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/spacemap/SpaceMapPaneModel.hpp"
#include "app/spacemap/ui/SpaceMapView.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class SpaceMapElidedLabel;

class SpaceMapPane : public QWidget {
public:
    struct Ports {
        std::shared_ptr<SpaceMapIndex> index;
        SpaceMapByteText byteText;
        std::function<std::vector<SpaceMapFavorite>()> favorites;
        std::function<void(const platform::URL&)> select;  // the item of the current folder
        std::function<void(const platform::URL&)> open;    // a folder opened in the browser
        SpaceMapView::ThumbnailSource thumbnails;
    };

    explicit SpaceMapPane(Ports ports, QWidget* parent = nullptr);

    void setCurrentFolder(std::optional<platform::URL> folder);
    // The browser's selection changed; `changed` is the new value of the
    // image or folder that changed. The map marks its own choice while the
    // browser's selection holds it, else the browser's.
    struct BrowserSelection {
        std::optional<platform::URL> image, folder;
        std::vector<platform::URL> extraImages;
    };
    void browserSelectionChanged(const std::optional<platform::URL>& changed,
                                 BrowserSelection selection);
    // Only the further selected images changed: the map's own choice stays.
    void browserExtraSelectionChanged(BrowserSelection selection);
    void reload();

    SpaceMapView* view() const { return view_; }
    // The summary as the label shows it, shortened in the middle to its
    // width; the whole line is its tooltip.
    QString summaryText() const;
    QString summaryToolTip() const;
    // The status line: the selected item's name, "· size" and "· path"
    // (whole), joined by blanks; the path's tooltip is the full path.
    QString statusText() const;
    QString statusPathToolTip() const;
    // How many listings the pane asked for.
    int reloads() const { return reloads_; }

private:
    void apply(const SpaceMapPaneModel::Result& result);
    void choose(const std::string& path);
    void markSelection();
    // The map marks the current folder and lays out for the overview setting
    // as soon as either changes, before the listing for them arrives.
    void pushMapState();
    BrowserSelection browser_;

    Ports ports_;
    SpaceMapPaneModel model_;
    std::optional<platform::URL> current_;
    SpaceMapElidedLabel* summary_ = nullptr;
    QToolButton* rescan_ = nullptr;
    QCheckBox* photosOnly_ = nullptr;
    QCheckBox* overview_ = nullptr;
    SpaceMapView* view_ = nullptr;
    QLabel* statusName_ = nullptr;
    QLabel* statusSize_ = nullptr;
    SpaceMapElidedLabel* statusPath_ = nullptr;
    platform::Subscription revision_;
    int reloads_ = 0;
};

}  // namespace quillmarsh
