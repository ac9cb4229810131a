// The main window: the sidebar, the centre column (toolbar over the grid
// area) and the inspector in one split view, the full-screen viewer laid over
// them and the shield that takes every click while an editor window is open.
// It draws the state of its NewContentView and forwards events to it; the
// decisions live there and in the toolbar and grid-area models. Main thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UndoManager.hpp"

class QSplitter;

class QVBoxLayout;

namespace quillmarsh {

class CacheLogView;
class FolderBrowserView;
struct FavoriteRowSources;
class FolderManager;
class FullscreenOverlayGate;
class GridAreaView;
struct GridList;
class MainToolbar;
class NewContentView;
class GridCommandBridge;
class GridMenuHost;
class PathBarView;
class SelectionManager;
class SidebarNodeSelection;
class SkiaGridView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the sidebar's favourite rows learn at launch: shares from the
    // sharing badges, mirrored counts from the participant service's catalogue.
    static FavoriteRowSources favoriteRowSources();
    static constexpr int topBarHeight = 54;
    static constexpr int topBarInset = 16;

    // Over the shared folder manager, selection and services.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    NewContentView& contentView() const { return *view_; }
    MainToolbar* toolbar() const { return toolbar_; }
    GridAreaView* gridArea() const { return gridArea_; }
    SkiaGridView* grid() const { return grid_; }

    // Redraws from the current state at once (the window otherwise redraws on
    // the main queue after each change).
    void refreshNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's side of the grid: what its commands and its view reach.
    class GridHost;

    void buildColumns();
    // The parts buildColumns() makes, left to right, then the overlays.
    void buildSidebar();
    QVBoxLayout* buildCentreColumn();  // the top bar; the column the grid area joins
    void buildGrid();
    void buildGridArea(QVBoxLayout* column);
    void buildInspector();
    void buildFullscreen();
    void installPresetsMenuServices();
    // What a command on the selection acts on: the grid's own selection, in
    // grid order, while the grid shows.
    std::vector<platform::URL> actionSelection() const;
    void installServices();
    void observeState();
    void scheduleRefresh();
    void layOverlays();
    void applyInspector();

    FolderManager& folders_;
    SelectionManager& selection_;
    std::shared_ptr<NewContentView> view_;
    std::unique_ptr<GridHost> gridHost_;
    // The window's undo stack, which the grid hands browser gestures.
    std::shared_ptr<platform::UndoManager> undoManager_ = std::make_shared<platform::UndoManager>();
    std::unique_ptr<GridCommandBridge> gridCommands_;
    std::unique_ptr<GridMenuHost> gridMenu_;
    // The shared sections' selected row; outlives the sidebar's sections.
    std::unique_ptr<SidebarNodeSelection> sidebarSelection_;

    QWidget* content_ = nullptr;
    QSplitter* split_ = nullptr;
    FolderBrowserView* sidebar_ = nullptr;
    QWidget* centre_ = nullptr;
    QWidget* topBar_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    GridAreaView* gridArea_ = nullptr;
    SkiaGridView* grid_ = nullptr;
    // Cleared by Qt when the grid area replaces or deletes the bar, also while
    // the window itself is being destroyed.
    QPointer<PathBarView> pathBar_;
    QWidget* feedbackButton_ = nullptr;
    QWidget* inspector_ = nullptr;
    FullscreenOverlayGate* fullscreen_ = nullptr;
    QWidget* shield_ = nullptr;

    bool refreshPending_ = false;
    std::uint64_t gridIdentity_ = 0;
    bool gridFilled_ = false;
    std::shared_ptr<const GridList> gridListShown_;  // the list the grid was last given
    bool appeared_ = false;
    bool inspectorWasShown_ = true;
    std::vector<platform::Subscription> subscriptions_;
};

// A dark palette for the whole application (Fusion style).
void applyDarkAppearance();

}  // namespace quillmarsh
