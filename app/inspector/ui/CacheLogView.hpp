// The main window's right-hand column: a header with one icon button per tab
// (the order and stored values of inspectorTabs) and a status text, a divider,
// and the chosen tab's pane, made afresh whenever its tab is chosen. The
// chosen tab is kept under CacheLogDefaults::selectedLogTab; a value outside
// the table shows the XMP data pane with no tab chosen. The cache summary is
// counted on the global utility queue when the Cache tab is shown or chosen.
// Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/inspector/InspectorTab.hpp"
#include "app/inspector/ui/ThumbnailCacheActivityView.hpp"
#include "platform/Subscription.hpp"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillmarsh {

class SelectionManager;
class XMPOperationsLogger;

struct InspectorPorts {
    // The byte-count text of the file manager.
    std::function<std::string(std::int64_t)> byteCount;
    // Entries directly in the cache folder and bytes below it; any thread.
    // Empty: the shared image cache's.
    std::function<std::pair<std::size_t, std::int64_t>()> cacheCounts;
    // Panes drawn by other subsystems: the search index's own view when
    // empty; no space map when empty.
    std::function<QWidget*(QWidget* parent)> searchIndexPane;
    std::function<QWidget*(QWidget* parent)> spaceMapPane;
    // The cache activity the Thumbnails tab marks its favourites by.
    InspectorCacheActivity cacheActivity;
    // Null: the shared instances.
    SelectionManager* selection = nullptr;
    XMPOperationsLogger* logger = nullptr;
};

class CacheLogView : public QWidget {
    Q_OBJECT
public:
    explicit CacheLogView(InspectorPorts ports, QWidget* parent = nullptr);
    ~CacheLogView() override;

    // What a tab button does: stores `storedValue` and shows its pane.
    void chooseTab(int storedValue);
    std::int64_t selectedTab() const { return selectedTab_; }
    InspectorPane paneKind() const { return paneKind_; }
    QWidget* pane() const { return pane_; }
    // The chosen button's position; -1 when none is chosen.
    int checkedPosition() const;
    QAbstractButton* tabButton(std::size_t position) const;
    // The header's status text as drawn ("" when hidden).
    QString statusText() const;
    const std::string& cacheSummary() const { return cacheSummary_; }
    InspectorHeaderLayout headerLayout() const { return headerLayout_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SummaryReceiver;

    void showPane();
    void refreshSummary();
    void updateStatus();
    void layHeader();
    QWidget* makePane(InspectorPane pane);

    InspectorPorts ports_;
    SelectionManager& selection_;
    XMPOperationsLogger& logger_;
    std::int64_t selectedTab_ = 0;
    InspectorPane paneKind_ = InspectorPane::cache;
    std::string cacheSummary_;
    InspectorHeaderLayout headerLayout_ = InspectorHeaderLayout::withStatus;
    std::shared_ptr<SummaryReceiver> receiver_;

    QWidget* header_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* selector_ = nullptr;
    QButtonGroup* buttons_ = nullptr;
    QLabel* status_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* pane_ = nullptr;
    platform::Subscription operationsSubscription_;
    platform::Subscription selectionSubscription_;
};

}  // namespace quillmarsh
