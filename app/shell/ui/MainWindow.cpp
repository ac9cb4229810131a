/*
 * Builds the application's main window, with a sidebar, a centre column holding toolbar and grid,
 * and an inspector side by side in a splitter, and keeps them in step with the folder manager, the
 * selection and the window's view state. Control runs in a loop: widgets and menu hooks change
 * that shared state, observeState turns each change into scheduleRefresh, and one queued
 * refreshNow reads the state afresh and pushes it into the widgets. The grid and its commands
 * reach back into the window through GridHost. Construction order matters, since the view state
 * must exist before the columns, and the destructor takes back hooks installed in process-wide
 * objects. The end of the code sets the program's dark palette and an icon-caching style.
 */
#include "app/shell/ui/MainWindow.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <map>
#include <utility>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheDefaults.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "app/filecommands/ui/ConvertDialog.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderSearchPresenter.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/grid/GridCommandHost.hpp"
#include "app/grid/GridFolderPreviews.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/grid/GridViewHost.hpp"
#include "app/grid/ui/GridRemotePlaceholder.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/preferences/ui/OpenWithIcons.hpp"
#include "app/preferences/ui/PreferencesSheetHost.hpp"
#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/publishing/ui/PublishedGalleriesWindowController.hpp"
#include "app/publishing/ui/ShareAlertBox.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/ui/GridSearchField.hpp"
#include "app/search/ui/SearchIndexInspectorView.hpp"
#include "app/sharedfolders/FolderThumbMirror.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/sharing/InnerSharesNotice.hpp"
#include "app/sharing/ui/FolderSharingUI.hpp"
#include "app/shell/CacheActivityMonitor.hpp"
#include "app/shell/GridAreaModel.hpp"
#include "app/shell/LaunchMarks.hpp"
#include "app/shell/MainToolbarModel.hpp"
#include "app/shell/MenuCommands.hpp"
#include "app/shell/MirroredFolderGrid.hpp"
#include "app/shell/NewContentView.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "app/shell/ui/CacheProgressStrip.hpp"
#include "app/shell/ui/GridAreaView.hpp"
#include "app/shell/ui/GridMenuHost.hpp"
#include "app/shell/ui/MainToolbar.hpp"
#include "app/shell/ui/MainWindowProbes.hpp"
#include "app/shell/ui/PublishingWindowLayer.hpp"
#include "app/shell/ui/SidebarAlertDialogs.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebar/FolderPreviewCache.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebar/PeopleSection.hpp"
#include "app/sidebar/SelectionActions.hpp"
#include "app/sidebar/ui/DropTargetModifier.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "app/sidebar/ui/PathBarView.hpp"
#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "app/sidebarsections/ZelkoSidebar.hpp"
#include "app/sidebarsections/ui/ScrollbarView.hpp"
#include "app/sidebarsections/ui/SuiteAppViews.hpp"
#include "app/sidebarsections/ui/ZelkoCollectionViews.hpp"
#include "app/spacemap/ui/SpaceMapBrowserPane.hpp"
#include "app/viewers/FullscreenViewerCoordinator.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/ui/FullscreenOverlayGate.hpp"
#include "app/xmp/ui/XMPDataWindow.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/ProgramStyle.hpp"
#include "platform/qt/QtNotifications.hpp"
#include "raw-editor/PresetHoverPreviewCenter.hpp"
#include "raw-editor/ui/PasteSpecialController.hpp"
#include "raw-editor/ui/PresetsMenuController.hpp"

namespace quillmarsh {

namespace {

// Covers the window's content while an editor window is open and takes every
// click on it.
class EditorShield final : public QWidget {
public:
    // The shield paints its own translucent fill, so Qt is told not to lay a background under it
    // first; the content beneath then shows through.
    explicit EditorShield(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName("editorShield");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Alpha 64 of 255 is about a quarter, so the covered content is darkened but stays
        // readable.
        painter.fillRect(rect(), QColor(0, 0, 0, 64));
    }
    // An ignored mouse event travels on to the parent widget. Accepting it here, as in the three
    // handlers below, ends it at the shield. Key events are not handled by this class.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
};

// Runs the question modally and returns two independent facts: whether the paste button was
// chosen, and whether the suppression box is ticked. The box is read whatever the button, so
// cancelling with it ticked gives {false, true}, and the caller decides what that means.
BulkPasteAnswer askBulkPaste(QWidget* parent, const BulkPasteQuestion& question) {
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QString::fromStdString(question.message));
    alert.setInformativeText(QString::fromStdString(question.informativeText));
    QPushButton* paste =
        alert.addButton(QString::fromStdString(question.confirmTitle), QMessageBox::AcceptRole);
    alert.addButton(QString::fromStdString(question.cancelTitle), QMessageBox::RejectRole);
    alert.setDefaultButton(paste);
    // The box belongs to the alert, which lives on this function's stack, so its state has to be
    // read before the function returns.
    auto* box = new QCheckBox(QString::fromStdString(question.suppressionTitle), &alert);
    alert.setCheckBox(box);
    alert.exec();
    // Comparing with the paste button itself makes every other way out, such as Escape, count as a
    // refusal.
    return {alert.clickedButton() == paste, box->isChecked()};
}

}  // namespace

// What the grid's commands and its view reach of the window, in one object
// over the window's state; made before the grid and its commands, gone after
// them.
class MainWindow::GridHost final : public GridCommandSelection,
                                   public GridCommandFolder,
                                   public GridCommandWindow,
                                   public GridSelectionCommands,
                                   public GridViewHost {
public:
    // Keeps only a reference and copies no state, so each answer below is the window's state at
    // the moment of the call.
    explicit GridHost(MainWindow& window) : w_(window) {}

    // The selection.
    std::vector<platform::URL> images() const override { return w_.actionSelection(); }
    std::optional<platform::URL> folder() const override {
        return w_.selection_.selectedFolderURL.get();
    }
    std::optional<platform::URL> image() const override {
        return w_.selection_.selectedImageURL.get();
    }
    // An empty image means nothing is left to select, and the selection is then cleared rather
    // than left on the removed image.
    void selectAfterRemoval(const std::optional<platform::URL>& image) override {
        if (image)
            w_.selection_.selectImage(image);
        else
            w_.selection_.clearSelection();
    }

    // The folder.
    void written() override { w_.folders_.refreshCurrentFolder(); }
    // The grid is marked before the folder is read again. refreshNow would otherwise see a new
    // list of the same identity and only apply the reread records, while the mark makes it build
    // the cells anew.
    void refused() override {
        w_.grid_->setItemsNeedRefresh();
        w_.folders_.refreshCurrentFolder();
    }
    // Reads the images at call time and always returns a list: a folder without images gives an
    // empty one, never nullopt.
    std::optional<std::vector<platform::URL>> folderImages() const override {
        std::vector<platform::URL> images;
        for (const ImageFile& image : w_.folders_.allImages.get()) images.push_back(image.url);
        return images;
    }
    bool showsSiblingDocuments() const override {
        return w_.folders_.openSuiteAppKey.get().has_value();
    }
    bool isRemotePlaceholder(const platform::URL& image) const override {
        return w_.folders_.remotePlaceholderURLs().contains(image);
    }
    void turning(const std::vector<platform::URL>& images, int quarterTurns) override {
        for (const platform::URL& image : images)
            w_.grid_->controller().store().noteRotation(image, quarterTurns);
    }
    void showingLabel(const std::vector<platform::URL>& images,
                      std::optional<GridColor> color) override {
        for (const platform::URL& image : images)
            w_.grid_->controller().showLabelAhead(color, image);
    }

    // The window.
    bool confirm(const std::string& message, const std::string& text, const std::string& accept,
                 const std::string& cancel) override {
        return askWarning(&w_, message, text, accept, cancel);
    }
    void warn(const std::string& message, const std::string& text) override {
        chooseWarning(&w_, message, text, {"OK"});
    }
    bool isKeyWindow() const override { return w_.isActiveWindow(); }
    std::shared_ptr<platform::UndoManager> undoManager() const override { return w_.undoManager_; }
    // Counterpart of the RotateImage observer in buildFullscreen, which acts only when this count
    // is not 0. With one viewer open this returns true and the observer goes on; with none it
    // returns false and the observer returns early. Change both tests together, or one command
    // could be taken twice or by nobody.
    bool rotationTakenElsewhere() const override {
        return FullscreenViewerCoordinator::openFullscreenViewerCount() > 0;
    }
    bool refusesReadOnlyShare(const std::vector<platform::URL>& images,
                              std::string_view what) override {
        return presentReadOnlyShareAlert(images, what);
    }
    // gridMenu_ is made after the grid that calls this host, and the destructor drops it while the
    // grid still exists. The null tests here and below turn calls in those spans into no-ops.
    void rename(const platform::URL& image) override {
        if (w_.gridMenu_) w_.gridMenu_->rename(image);
    }

    // The menu's selection commands.
    void exportRecognizedTags(const std::vector<platform::URL>& photos) override {
        // The namespace is spelled out because this method hides the free function of the same
        // name; an unqualified call would find the method instead. The two methods below do the
        // same.
        quillmarsh::exportRecognizedTags(&w_, photos, w_.folders_);
    }
    void exportPeople(const std::vector<platform::URL>& photos) override {
        quillmarsh::exportPeople(&w_, photos, w_.folders_);
    }
    void convertImages(const std::vector<platform::URL>& photos) override {
        quillmarsh::convertImages(&w_, photos, w_.folders_);
    }

    // The grid's view.
    void openImage(const ImageFile& image, GridModifiers modifiers) override {
        // Only the Alt modifier is passed on; the others have no effect on opening.
        w_.view_->openImage(image, modifiers.alt);
    }
    void openFolder(const platform::URL& folder) override { w_.folders_.navigateTo(folder); }
    void altClickImage(const platform::URL& image) override {
        if (w_.gridMenu_) w_.gridMenu_->altClickImage(image);
    }
    void space() override { w_.view_->spacePressed(); }
    void goToParent() override { w_.folders_.goToParentFolder(); }
    std::optional<SuiteCatalogEntry> suiteEntry(const platform::URL& url) const override {
        return w_.folders_.suiteDocumentGrid().catalogEntry(url);
    }
    bool openSuiteDocument(const SuiteCatalogEntry& entry) override {
        return SuiteAppsCatalog::shared().open(entry);
    }
    // nullopt tells the grid that there is no menu to show, which is the answer as long as
    // gridMenu_ is not there.
    std::optional<GridMenu> menuForItem(const MGGridItem& item) override {
        if (!w_.gridMenu_) return std::nullopt;
        return w_.gridMenu_->menuForItem(item);
    }
    void refillMenu(GridMenu& menu) override {
        if (w_.gridMenu_) w_.gridMenu_->refillMenu(menu);
    }
    void performMenuItem(const GridMenuItem& item) override {
        if (w_.gridMenu_) w_.gridMenu_->performMenuItem(item);
    }
    // Drops are taken only while there is a menu host to carry them out, since both drop methods
    // below would otherwise discard what was dropped.
    bool takesDrops() const override { return w_.gridMenu_ != nullptr; }
    void dropXMPFile(const platform::URL& sidecar, const MGGridItem& item) override {
        if (w_.gridMenu_) w_.gridMenu_->dropXMPFile(sidecar, item);
    }
    void dropFiles(const std::vector<platform::URL>& urls) override {
        if (w_.gridMenu_) w_.gridMenu_->dropFiles(urls);
    }

private:
    MainWindow& w_;
};

// The order of the steps counts. installServices makes view_, which the column builders capture
// and the inspector's widths are read from; attach, observeState and the first refreshNow need
// both the view and the finished widgets.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      folders_(FolderManager::shared()),
      selection_(SelectionManager::shared()) {
    setWindowTitle(QString::fromStdString(mainWindowTitle()));
    // The fixed size serves only when there is no primary screen; otherwise the window starts at
    // the size of the screen's available area.
    QSize size(1440, 900);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = screen->availableGeometry().size();
    resize(size);

    installServices();
    installPresetsMenuServices();
    // Edit ▸ Copy and Paste: the develop settings while the grid has the
    // keyboard, else the focused view's own, reached as its keys would reach it.
    MenuCommandHooks& hooks = menuCommandHooks();
    // These hooks live in one object shared by the program and capture this window, so the
    // destructor must empty them. They are set before buildColumns makes the grid, which is why
    // grid_ is tested first. Grid focus alone is not enough: the grid must also be visible and the
    // window active.
    hooks.gridHasKeyboard = [this] {
        return grid_ && grid_->isVisible() && isActiveWindow() && focusWidget() == grid_;
    };
    hooks.hasActionSelection = [this] { return !actionSelection().empty(); };
    // The clipboard command is replayed as a key press, so any focused view that understands
    // Ctrl+C or Ctrl+V handles it with its own code. The text is the control character a real key
    // press carries: V is the 22nd letter, hence 0x16, and C the third, hence 0x03.
    hooks.focusedViewClipboard = [this](bool paste) {
        QWidget* focus = focusWidget();
        if (!focus) return;
        QKeyEvent keys(QEvent::KeyPress, paste ? Qt::Key_V : Qt::Key_C, Qt::ControlModifier,
                       paste ? QStringLiteral("\x16") : QStringLiteral("\x03"));
        // sendEvent delivers before it returns, so the event can live on the stack; postEvent
        // would need one allocated on the heap.
        QCoreApplication::sendEvent(focus, &keys);
    };
    // The content filter is switched on in the preferences.
    installFolderSharingUI(
        this, [] { performMenuCommand(MenuCommand{.action = MenuAction::showSettings}); });
    installPublishingUI();
    buildColumns();
    new MainWindowNotClosableProbe(this);
    new MainWindowMaximizedProbe(this);
    PreferencesSheetHost::install(this);
    view_->attach();
    observeState();
    // The subscriptions behind redraws skip the current value, so the widgets get their first
    // content from this direct call.
    refreshNow();
}

// Takes back what the constructor handed to longer-lived objects before the members go, since
// those callbacks capture this window and would otherwise run on a destroyed one. The inspector's
// filter goes first, so that resizes caused by taking the columns apart are not kept as the user's
// width.
MainWindow::~MainWindow() {
    inspector_->removeEventFilter(this);
    MenuCommandHooks& hooks = menuCommandHooks();
    hooks.gridHasKeyboard = {};
    hooks.hasActionSelection = {};
    hooks.focusedViewClipboard = {};
    setGridSelectionProvider(nullptr);
    cameraraw::PresetsMenuController::shared().setServices({});
    cameraraw::PresetHoverPreviewCenter::shared().setFocusedImage({});
    // Ends the observers while the grid, the view state and the overlay they use still exist.
    subscriptions_.clear();
    setReadOnlyShareAlertPresenter({});
    // The menu host was given a reference to the grid commands, so it has to go before them.
    gridMenu_.reset();
    gridCommands_.reset();
    // The sidebar's sections follow the selection that goes with the members.
    delete sidebar_;
}

// Separates two cases for the shared rule: a visible grid passes its own selection, even an empty
// one, while a hidden or missing grid passes nullopt, leaving the rule with the selection manager
// and the folder manager alone.
std::vector<platform::URL> MainWindow::actionSelection() const {
    std::optional<std::vector<platform::URL>> live;
    if (grid_ && grid_->isVisible()) live = grid_->selectedImageURLs();
    return selectionURLsForAction(selection_, folders_, live);
}

// Gives the presets menu and the hover preview functions that read the window's state at each
// call, so nothing has to be sent again when selection or folder changes. Both targets are shared
// objects, and the destructor resets them.
void MainWindow::installPresetsMenuServices() {
    cameraraw::PresetHoverPreviewCenter::shared().setFocusedImage(
        [this] { return selection_.selectedImageURL.get(); });
    cameraraw::PresetsMenuController::shared().setServices({
        .selection = [this] { return actionSelection(); },
        .favourites =
            [this] {
                // With no folder open, current is empty and the second value is false without
                // asking isFavorite. The result itself is always filled, so the menu always gets a
                // state.
                const auto current = folders_.currentDirectory.get();
                return std::optional(
                    cameraraw::FavouriteFolderState{folders_.canAddCurrentFolderAsFavorite(),
                                                    current && folders_.isFavorite(*current)});
            },
        .addCurrentFolder = [this] { folders_.addCurrentFolderAsFavorite(); },
        .removeCurrentFolder =
            [this] {
                // The folder is looked up when the command runs, not when the menu was built; with
                // none open, nothing is removed.
                if (const auto current = folders_.currentDirectory.get())
                    folders_.removeFavoriteByURL(*current);
            },
        .commandStillApplies =
            [](const std::string& action, const std::vector<platform::URL>& urls) {
                return FolderCommandScope(action, urls).stillApplies();
            },
        .confirm = {},
    });
}

// Starts from the standard services and replaces those that need a window or a dialog, which keeps
// such interface code out of the view state. The set is moved into view_ at the end, so every
// replacement must come before that call.
void MainWindow::installServices() {
    NewContentViewServices services = NewContentViewServices::standard();
    services.presentPasteSpecial = [this] {
        cameraraw::PasteSpecialController::present(this, selectionURLsForAction());
    };
    services.confirmBulkPaste = [this](const BulkPasteQuestion& question) {
        return askBulkPaste(this, question);
    };
    services.presentPublishWindow = [](const std::vector<platform::URL>& urls,
                                       PublishDestination destination) {
        PublishWindowController::present(urls, destination);
    };
    services.showPublishedGalleries = [] { PublishedGalleriesWindowController::show(); };
    services.presentAlert = [this](const ShareAlert& alert) {
        // The alert's answer is dropped on purpose by an empty handler: alerts on this route only
        // inform.
        presentShareAlert(alert, this, [](int, const std::string&) {});
    };
    services.showXMPDataWindow = [this] {
        // Without a selected image file the command does nothing, and no empty window opens.
        if (auto image = selection_.selectedImageFile()) showXMPDataWindow(image->url, this);
    };
    view_ =
        NewContentView::create(folders_, selection_, platform::UserDefaults::standard(),
                               platform::NotificationCenter::defaultCenter(), std::move(services));
}

// Collects what the favourites' rows need to know about sharing: whether a folder is shared, the
// mirrored entries, and a way to hear of changes. The functions capture nothing of the window and
// ask the shared services at each call.
FavoriteRowSources MainWindow::favoriteRowSources() {
    FavoriteRowSources sources;
    sources.isShared = [](const platform::URL& folder) {
        return FolderShareBadges::shared().isSharedOrInsideShare(folder);
    };
    // nullopt says that the folder is not a mirrored one, which differs from an empty list. For a
    // mirrored folder the service's whole snapshot is returned; it is not narrowed to the folder
    // here.
    sources.mirrored =
        [](const platform::URL& folder) -> std::optional<std::vector<SharedFolderEntry>> {
        auto& participants = SharedFolderParticipantService::shared();
        if (!participants.isMirroredURL(folder)) return std::nullopt;
        return participants.snapshot();
    };
    // Joins three sources of change into one callback: two published path sets and the
    // SharedFoldersChanged notification. The caller receives the subscriptions and must hold them
    // for as long as it wants the calls.
    sources.follow = [](std::function<void()> changed) {
        std::vector<platform::Subscription> observers;
        auto& badges = FolderShareBadges::shared();
        // The present value is skipped because only changes matter to a row already drawn, and
        // delivery is on the main thread because the callback leads to widgets.
        const platform::SubscribeOptions later{.skipCurrent = true, .deliverOnMain = true};
        observers.push_back(
            badges.sharedPaths.subscribe([changed](const auto&) { changed(); }, later));
        observers.push_back(
            badges.insideSharePaths.subscribe([changed](const auto&) { changed(); }, later));
        observers.push_back(
            platform::NotificationCenter::defaultCenter().observe<SharedFoldersChanged>(
                [changed](const SharedFoldersChanged&) { changed(); },
                platform::DispatchQueue::main()));
        return observers;
    };
    return sources;
}

// Fills one SharedContentContext with the models and commands the sidebar's shared sections use,
// hands it over, then adds the publish, sharing and caching parts. It runs before the grid is
// built, so whatever concerns the grid must be looked up later.
void MainWindow::buildSidebar() {
    sidebar_ = new FolderBrowserView(folders_, split_);
    sidebar_->setMinimumWidth(200);
    // The starting width of 250 set in buildInspector lies in the middle of these limits, leaving
    // 50 to drag either way.
    sidebar_->setMaximumWidth(300);
    // The sections of shared content: the mirrored folders follow the
    // participant service; Apps follows the catalogue.
    SharedContentContext sharedContent;
    sharedContent.model = SharedFoldersViewModel::make(
        std::make_shared<SharedFolderSidebarSource>(SharedFolderParticipantService::shared()));
    sidebarSelection_ =
        makeSidebarSelection(sharedContent.model, std::make_shared<SidebarAlertDialogs>(this));
    // A plain pointer: the window owns the selection object, and the sidebar must be gone before
    // it. The destructor therefore deletes the sidebar by hand instead of leaving it to Qt's child
    // cleanup, which comes after the members.
    sharedContent.selection = sidebarSelection_.get();
    // Returns the member at call time. Copying grid_ here would fix the value it has before
    // buildGrid runs.
    sharedContent.grid = [this]() -> QWidget* { return grid_; };
    sharedContent.refreshSharedZones = [] {
        (void)SharedFolderParticipantService::shared().discoverSharedZones();
    };
    // QImage only wraps the bytes it is given, and the texture may be released once this returns,
    // so copy() makes the image own its pixels. A row is width times 4 bytes in RGBA, 400 for a
    // width of 100. A missing mosaic gives a null image, and the subscription below reloads the
    // rows when one arrives.
    sharedContent.mosaic = [](const platform::UUID& folderID) -> QImage {
        const auto texture = FolderThumbMirror::shared().image(folderID);
        if (!texture) return {};
        return QImage(texture->rgba().data(), texture->width(), texture->height(),
                      texture->width() * 4, QImage::Format_RGBA8888)
            .copy();
    };
    sharedContent.folders = &folders_;
    sharedContent.catalog = &SuiteAppsCatalog::shared();
    sharedContent.expansion = &ZelkoSidebarExpansion::shared();
    sharedContent.collections = &ZelkoCollectionsModel::shared();
    sharedContent.sharedPaths = &FolderShareBadges::shared().sharedPaths;
    sharedContent.sharingOptions = [](const platform::URL& folder) {
        FolderShareCommands::shared().openSharingOptions(folder);
    };
    sharedContent.sharedWith = [](const platform::URL& folder) {
        FolderShareCommands::shared().perform(
            {{}, FolderShareMenuItem::Action::manageFolder, true, folder});
    };
    sharedContent.stopSharing = [](const platform::URL& folder) {
        FolderShareCommands::shared().confirmAndStopSharing(folder);
    };
    sharedContent.innerShareLines = [](const platform::URL& folder) {
        std::vector<std::string> texts;
        for (auto& line : InnerSharesNoticeModel::linesOf(FolderShareBadges::shared(), folder))
            texts.push_back(std::move(line.text));
        return texts;
    };
    // A mosaic decoded or installed later redraws the mirrored folders' rows.
    subscriptions_.push_back(FolderThumbMirror::shared().version.subscribe(
        [model = sharedContent.model](std::int64_t) { model->reload(); },
        {.skipCurrent = true, .deliverOnMain = true}));
    // The context is moved away here, so anything that still needs its model, such as the
    // subscription above, has to take its copy first.
    sidebar_->hostSharedContent(std::move(sharedContent));
    sidebar_->setPublishOnline([](const std::vector<platform::URL>& urls) {
        PublishWindowController::present(urls, PublishDestination::publicWeb);
    });
    sidebar_->setShareEntries([](QMenu& menu, const platform::URL& folder) {
        auto& commands = FolderShareCommands::shared();
        addFolderShareActions(menu, commands.menuItems(folder), commands);
    });
    sidebar_->setRowSources(favoriteRowSources());
    sidebar_->addBottomWidget(new CacheProgressStrip(CacheActivityMonitor::shared(), sidebar_));
    // The current value is not skipped here, so a path already being cached is marked without
    // waiting for the next change. The guarded pointer turns an update that arrives after the
    // sidebar's end into a no-op.
    subscriptions_.push_back(CacheActivityMonitor::shared().currentPath.subscribe(
        [sidebar = QPointer<FolderBrowserView>(sidebar_)](const std::optional<std::string>& path) {
            if (sidebar) sidebar->setCachingPath(path);
        },
        {.deliverOnMain = true}));
}

// Makes the centre column with the toolbar on top and returns its layout, because the grid area is
// added below only after buildGrid has made the grid.
QVBoxLayout* MainWindow::buildCentreColumn() {
    centre_ = new QWidget(split_);
    auto* column = new QVBoxLayout(centre_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = new QWidget(centre_);
    topBar_->setObjectName("topBar");
    topBar_->setFixedHeight(topBarHeight);
    topBar_->setAutoFillBackground(true);
    QPalette barPalette = topBar_->palette();
    // Automatic filling paints with the Window colour, so the bar's own palette gets the Button
    // colour in that role. With the palette of applyDarkAppearance the bar is 0x2d grey against
    // the window's 0x1e.
    barPalette.setColor(QPalette::Window, barPalette.color(QPalette::Button));
    topBar_->setPalette(barPalette);
    auto* barLayout = new QHBoxLayout(topBar_);
    barLayout->setContentsMargins(topBarInset, 0, topBarInset, 0);

    // The toolbar's callbacks hold the view state weakly, so that a widget never keeps it alive;
    // once it is gone they do nothing.
    std::weak_ptr<NewContentView> weak = view_;
    MainToolbar::Factories toolbarParts;
    toolbarParts.searchField = [this](QWidget* parent) -> QWidget* {
        return new GridSearchField(folderSearchPresenter(folders_), parent);
    };
    toolbarParts.suiteCount = [](const std::string& key, QWidget* parent) -> QWidget* {
        return new SuiteNodeToolbarCount(key, SuiteAppsCatalog::shared(), parent);
    };
    toolbarParts.zelkoCount = [](std::int64_t shown, std::int64_t total,
                                 QWidget* parent) -> QWidget* {
        return new ZelkoCollectionToolbarCount(int(shown), int(total), parent);
    };
    MainToolbar::Actions toolbarActions;
    toolbarActions.setThumbnailSize = [weak](double size) {
        if (auto view = weak.lock()) view->setThumbnailSize(size);
    };
    // Only flips the state. showCacheLog is watched, so the change comes back through refreshNow,
    // where applyInspector shows or hides the column and the toolbar is updated too.
    toolbarActions.toggleLog = [weak] {
        if (auto view = weak.lock()) view->showCacheLog.set(!view->showCacheLog.get());
    };
    toolbar_ = new MainToolbar(folders_, toolbarParts, toolbarActions, topBar_);
    barLayout->addWidget(toolbar_);
    column->addWidget(topBar_);

    return column;
}

// Builds from the inside out: the host first, then the commands that refer to it, then the grid
// that refers to both, and last the menu host, which needs grid and commands.
void MainWindow::buildGrid() {
    std::weak_ptr<NewContentView> weak = view_;
    gridHost_ = std::make_unique<GridHost>(*this);
    // The presenter is set for the whole program and captures this window, so the destructor
    // replaces it with an empty one.
    setReadOnlyShareAlertPresenter(
        [this](const ReadOnlyShareAlert& alert) { inform(this, alert.title, alert.body); });
    gridCommands_ = std::make_unique<GridCommandBridge>(
        platform::NotificationCenter::defaultCenter(),
        GridCommandBridge::Host{.selection = *gridHost_,
                                .folder = *gridHost_,
                                .window = *gridHost_,
                                .selectionCommands = gridHost_.get()});
    // Made without a parent; buildGridArea hands it to the GridAreaView that shows it.
    grid_ = new SkiaGridView(selection_, *gridCommands_, *gridHost_, nullptr);
    GridLookups::Services lookups;
    addMirroredFolderLookups(lookups);
    lookups.isOffline = [](const std::string& path) {
        return OfflineDiskShadow::shared().isOffline(path);
    };
    // The open folder is read at each lookup, so the services stay right after navigation without
    // being set again.
    lookups.openFolder = [this] { return folders_.currentDirectory.get(); };
    lookups.refreshFolder = [this] { folders_.refreshCurrentFolder(); };
    grid_->setLookupServices(std::move(lookups));
    // Bar and grid are joined in both directions: dragging the bar scrolls the grid, and the grid
    // reports content height, visible height and offset back to the bar. Both callbacks hold plain
    // pointers, so neither widget may call the other after its end.
    auto* gridBar = new ScrollbarView();
    gridBar->onScroll = [grid = grid_](double offset) { grid->scrollByUser(offset); };
    grid_->setOverlayScrollbar(gridBar, [gridBar](double content, double visible, double offset) {
        gridBar->setMetrics(content, visible, offset);
    });
    setFileTypePlaceholder([](const platform::URL& url, int size) {
        return VectorDocumentRenderer::placeholder(url, size);
    });
    installGridFolderPictures();
    subscriptions_.push_back(
        platform::NotificationCenter::defaultCenter().observe<FolderPreviewDidChange>(
            [grid = QPointer<SkiaGridView>(grid_)](const FolderPreviewDidChange& e) {
                if (grid) grid->folderPreviewChanged(e.folderURL);
            },
            platform::DispatchQueue::main()));
    // For code that has no window at hand. nullopt means that no grid is showing, whereas an empty
    // list means that a visible grid has nothing selected. The guarded pointer also covers a grid
    // that is already gone.
    setGridSelectionProvider(
        [grid = QPointer<SkiaGridView>(grid_)]() -> std::optional<std::vector<platform::URL>> {
            if (!grid || !grid->isVisible()) return std::nullopt;
            return grid->selectedImageURLs();
        });
    gridMenu_ = std::make_unique<GridMenuHost>(*grid_, *gridCommands_, folders_, selection_);
    // The grid's own scrolling must be written to the view state, because refreshNow sets the
    // grid's offset from there. Without this, the next redraw would throw the grid back to the
    // last stored position.
    connect(grid_, &SkiaGridView::scrollOffsetChanged, this, [weak](double points) {
        if (auto view = weak.lock()) view->scrollOffset.set(points);
    });
}

// Puts the grid and its surrounding notices below the toolbar. The factories are run by
// GridAreaView, so they read window state when called, not while this method runs.
void MainWindow::buildGridArea(QVBoxLayout* column) {
    std::weak_ptr<NewContentView> weak = view_;
    GridAreaView::Factories areaParts;
    areaParts.suiteEmptyState = [](const std::string& key, QWidget* parent) -> QWidget* {
        return new SuiteAppEmptyState(key, parent);
    };
    areaParts.zelkoEmptyState = [](const ZelkoCollectionListing& info,
                                   QWidget* parent) -> QWidget* {
        return new ZelkoCollectionEmptyState(info, parent);
    };
    areaParts.suiteBanner = [](const std::string& key, QWidget* parent) -> QWidget* {
        return new SuiteAppAvailabilityBanner(key, parent);
    };
    areaParts.suiteInfoBar = [this](QWidget* parent) -> QWidget* {
        return new SuiteDocumentInfoBar(selection_, parent);
    };
    areaParts.selectedPathBar = [this](QWidget* parent) -> QWidget* {
        // The bar is remembered so that refreshNow can keep its path current, and it gets its
        // first path at once, since it may be made between two refreshes. refreshNow tests the
        // pointer for the time when no bar has been made.
        pathBar_ = new PathBarView(parent);
        pathBar_->onNavigate = [this](const platform::URL& url) { folders_.navigateTo(url); };
        pathBar_->setURL(selectedPathBarURL(selection_, folders_.plainFolderDirectory()));
        return pathBar_;
    };
    gridArea_ = new GridAreaView(folders_, grid_, areaParts, centre_);
    column->addWidget(gridArea_, 1);
    // Over the grid area, in its bottom-right corner, above whichever page it shows.
    feedbackButton_ = new PNWEFeedbackChatButton(true, gridArea_);
    // The feedback button is in no layout, so a resize of the grid area, seen in eventFilter, and
    // a change of page must both place it again.
    gridArea_->installEventFilter(this);
    connect(gridArea_, &QStackedWidget::currentChanged, this, [this] { layOverlays(); });
    installDropTarget(
        centre_,
        [weak](const platform::URL& url) {
            if (auto view = weak.lock()) view->handleDroppedURL(url);
        },
        false);
}

// Builds the right-hand column and then, with all three columns in the splitter, sets how they
// share the width.
void MainWindow::buildInspector() {
    InspectorPorts inspectorPorts;
    inspectorPorts.byteCount = fileStyleByteCount;
    inspectorPorts.spaceMapPane = [this](QWidget* parent) {
        return makeBrowserSpaceMapPane(folders_, selection_, fileStyleByteCount, parent);
    };
    inspectorPorts.selection = &selection_;
    inspectorPorts.cacheActivity = {&CacheActivityMonitor::shared().currentPath,
                                    [](const platform::URL& folder) {
                                        return CacheActivityMonitor::shared().isCurrentPath(folder);
                                    }};
    inspector_ = new CacheLogView(std::move(inspectorPorts), split_);
    // The column's width is its frame's (the ideal width, then what the user
    // drags): the panes' widest lines never widen it, which the split view
    // would otherwise do as the window grows and so store a wider column at
    // every start.
    inspector_->setSizePolicy(QSizePolicy::Ignored, inspector_->sizePolicy().verticalPolicy());
    SearchIndexInspectorView::setPresenter(folderSearchPresenter(folders_));
    // Only the centre column, index 1, has a stretch factor, so extra window width goes to the
    // grid and the side columns keep theirs.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setStretchFactor(2, 0);
    // The centre gets what the sides leave, but at least 400. With an ideal inspector width of
    // 300, a window of 1440 gives 250, 890 and 300. A window of 800 would leave 250, so 400 is
    // used, and QSplitter then fits the three to the real width in proportion.
    split_->setSizes({250, std::max(400, width() - 250 - int(view_->inspectorIdealWidth())),
                      int(view_->inspectorIdealWidth())});
    // Every width the shown inspector takes is kept, dragged or laid out.
    inspector_->installEventFilter(this);
}

// Makes the two layers that can cover the window, both hidden at first. refreshNow decides when
// they show, and layOverlays keeps their size, as neither is in a layout.
void MainWindow::buildFullscreen() {
    std::weak_ptr<NewContentView> weak = view_;
    fullscreen_ = new FullscreenOverlayGate(selection_, content_);
    fullscreen_->hide();
    // Closing only changes the state; the overlay is hidden by the refresh that follows, so that
    // showFullscreen and the widget agree.
    fullscreen_->onClose = [weak] {
        if (auto view = weak.lock()) view->showFullscreen.set(false);
    };
    // Keys the viewer passes on reach the grid's selection commands, so they work there as they do
    // in the grid.
    fullscreen_->passOnKey = [grid = QPointer<SkiaGridView>(grid_)](const QKeyEvent& key) {
        if (grid) grid->selectionCommandKey(key);
    };
    // Ctrl+E opens the built-in editor; the Edit button follows the Open With choice.
    fullscreen_->onEdit = [](const platform::URL& url) { OpenWithPreferences::edit(url); };
    fullscreen_->editButtonTitle = [](const platform::URL& url) {
        return OpenWithPreferences::editMenuTitle(url);
    };
    fullscreen_->editButtonIcon = [](const platform::URL& url) { return editTargetIcon(url); };
    fullscreen_->onEditTarget = [](const platform::URL& url) {
        // The target is a variant: the built-in editor goes through edit, and any other choice is
        // opened as a list of one file.
        if (std::holds_alternative<OpenWithPreferences::EditInQuillmarsh>(
                OpenWithPreferences::editTarget(url)))
            return OpenWithPreferences::edit(url);
        OpenWithPreferences::open({url});
    };
    fullscreen_->setChatButton(new PNWEFeedbackChatButton(false));
    fullscreen_->faceActionHooks.invalidatePersonThumbnails = [] {
        PersonThumbnailStore::shared().invalidateAll();
    };
    // Naming faces in the viewer has the sidebar's people edits' effects.
    const auto peopleEffects = PeopleEditEffects::standard();
    fullscreen_->faceActionHooks.resetVocabulary = peopleEffects.forgetVocabularies;
    fullscreen_->faceActionHooks.noteSearchFieldsChanged = peopleEffects.handToSync;
    // While a full-screen viewer is open, its picture takes the rotation commands.
    subscriptions_.push_back(
        platform::qt::observeOnMain<RotateImage>(this, [this](const RotateImage& event) {
            // The count covers all viewers, not just this overlay. When another one is open, this
            // overlay may have no coordinator, and the null test below leaves the command alone.
            if (FullscreenViewerCoordinator::openFullscreenViewerCount() == 0) return;
            if (auto* coordinator = fullscreen_->coordinator())
                coordinator->rotateCommand(event.direction);
        }));
    // A child of the window rather than of content_, so it is a sibling lying over the content.
    // Its place is therefore given in window coordinates in layOverlays, whereas the full-screen
    // overlay, a child of content_, uses that widget's own rectangle.
    shield_ = new EditorShield(this);
    shield_->hide();
}

// Widgets join the splitter in the order they are made, which fixes the indices used for sizes and
// stretch: sidebar 0, centre 1, inspector 2. The grid must precede the grid area that takes it,
// and the full-screen part comes last because it captures the grid.
void MainWindow::buildColumns() {
    content_ = new QWidget(this);
    setCentralWidget(content_);
    auto* rootLayout = new QVBoxLayout(content_);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, content_);
    // No column can be dragged shut; the inspector disappears only by being hidden through its
    // state.
    split_->setChildrenCollapsible(false);
    rootLayout->addWidget(split_);

    buildSidebar();
    QVBoxLayout* column = buildCentreColumn();
    buildGrid();
    buildGridArea(column);
    buildInspector();
    buildFullscreen();
}

// Subscribes to the state refreshNow reads. A new value used there needs a watch here too, or the
// window shows it only after some other change. All subscriptions end in the destructor.
void MainWindow::observeState() {
    // Every value here is set on the main thread; a change only marks the
    // window for one redraw on the main queue, so no value is copied for it.
    platform::SubscribeOptions changes{.skipCurrent = true};
    auto redraw = [this](const auto&) { scheduleRefresh(); };
    auto watch = [&](auto& published) {
        subscriptions_.push_back(published.subscribe(redraw, changes));
    };
    watch(folders_.currentDirectory);
    watch(folders_.currentDirectoryIsAvailable);
    watch(folders_.currentItems);
    watch(folders_.gridList);
    watch(folders_.allImages);
    watch(folders_.folderToSelect);
    watch(folders_.includeSubfolders);
    watch(folders_.gridGrouping);
    watch(folders_.catalogTypes);
    watch(folders_.searchResults);
    watch(folders_.openSuiteAppKey);
    watch(folders_.openZelkoCollection);
    watch(folders_.zelkoCollectionInfo);
    watch(folders_.isFilteringInProgress);
    watch(folders_.scanTally);
    watch(folders_.folders);
    watch(selection_.selectedImageURL);
    watch(selection_.selectedFolderURL);
    watch(view_->showCacheLog);
    watch(view_->openEditors);
    watch(view_->showFullscreen);
    watch(view_->disableAutoScroll);
    subscriptions_.push_back(folders_.onObjectWillChange([this] { scheduleRefresh(); }));
    // The note under a search that found nothing follows the index.
    subscriptions_.push_back(SearchIndexer::shared().observeProgress(
        [this](const auto&) {
            // Indexing progress concerns the window only while search results are shown, so
            // without a search the updates cause no redraws.
            if (folders_.searchResults.get()) scheduleRefresh();
        },
        changes));
    // Scrolling moves only the grid.
    subscriptions_.push_back(view_->scrollOffset.subscribe(
        [this](double offset) { grid_->setScrollOffset(offset); }, changes));
    // The thumbnail size is followed at its key in the user defaults, so a change made anywhere in
    // the program reaches the toolbar.
    subscriptions_.push_back(platform::UserDefaults::standard().observe(
        CacheDefaults::thumbnailSize.key(), [this](const auto&) { scheduleRefresh(); },
        platform::DispatchQueue::main()));
}

// Merges changes into one redraw. If opening a folder sets the directory, the items and the grid
// list in one go, the first call queues a refresh and the other two return at once; the refresh
// then sees all three new values. Call it on the main thread, as the flag has no lock.
void MainWindow::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QPointer<MainWindow> self(this);
    platform::DispatchQueue::main().async([self] {
        // The block can run after the window has been destroyed, in which case the guarded pointer
        // is null.
        if (!self) return;
        // Cleared before the refresh, so that a change made while it runs queues another one
        // instead of being lost.
        self->refreshPending_ = false;
        self->refreshNow();
    });
}

// Brings every widget in line with the present state and may run at any time after construction.
// It takes no hint of what changed; the costly or disruptive parts below compare with what was
// last shown and skip themselves when nothing differs.
void MainWindow::refreshNow() {
    const NewContentView& view = *view_;
    // Before the first layout the bar can still have no width, and the centre column's is used in
    // its place.
    double barWidth = topBar_->width() > 0 ? topBar_->width() : centre_->width();
    toolbar_->update(
        MainToolbarInputs::from(folders_, barWidth, view.thumbnailSize(), view.showCacheLog.get(),
                                [](std::string_view key) -> std::optional<std::string> {
                                    // An unknown key gives nullopt, leaving it to the toolbar's
                                    // inputs to do without a name.
                                    if (auto app = SuiteApp::forKey(key))
                                        return std::string(app->name);
                                    return std::nullopt;
                                }));
    gridArea_->update(gridAreaContent(GridAreaInputs::from(folders_, [] {
        return searchIndexBuildingNote(SearchIndexer::shared().progress().get());
    })));
    // The grid builds its cells anew when the folder manager replaced the
    // list, or when it asked for that and a list was read since; another list
    // of the same identity brings the records read again.
    if (const auto list = folders_.gridList.get();
        list->identity != gridIdentity_ || !gridFilled_ ||
        (grid_->itemsNeedRefresh() && list != gridListShown_)) {
        // Suppose a list of identity 7 is shown. A list of identity 8 rebuilds the cells; another
        // list object of identity 7 only updates records; the same object does nothing. After
        // refused(), another object of identity 7 rebuilds as well. gridFilled_ forces the first
        // fill, whatever value the identity starts with.
        gridIdentity_ = list->identity;
        gridFilled_ = true;
        gridListShown_ = list;
        LaunchTimeline::mark("grid-items");
        grid_->setItems(list->items, gridIdentity_, list->sections);
        LaunchTimeline::mark("grid-items-set");
    } else if (list != gridListShown_) {
        gridListShown_ = list;
        // Keeps the existing cells and only brings in the newly read records.
        grid_->applyRereadRecords(list->items);
    }
    // These follow the list update, so that the folder to select and the offset apply to the items
    // now shown, not to the previous ones.
    grid_->setFolderToSelect(folders_.folderToSelect.get());
    grid_->setAutoScrollSuppressed(view.disableAutoScroll.get());
    grid_->setScrollOffset(view.scrollOffset.get());
    if (pathBar_) pathBar_->setURL(selectedPathBarURL(selection_, folders_.plainFolderDirectory()));
    applyInspector();

    bool fullscreen = view.showFullscreen.get();
    // The images are set before the overlay is shown, so it never opens with an old list, and
    // again at each refresh while it is open.
    if (fullscreen) fullscreen_->setImages(view.fullscreenImages());
    if (fullscreen != fullscreen_->isVisible()) {
        fullscreen_->setVisible(fullscreen);
        // Raising and focusing happen only on the change from hidden to shown. Doing so at every
        // refresh would keep pulling the keyboard focus back to the overlay.
        if (fullscreen) {
            fullscreen_->raise();
            fullscreen_->setFocus();
        }
    }
    // Raised after the full-screen overlay, so that the shield lies above it when both show.
    shield_->setVisible(view.editorShieldShown());
    if (shield_->isVisible()) shield_->raise();
    layOverlays();
}

// Applies the width limits on every call but acts on showing and hiding only when the state
// differs from inspectorWasShown_. The user's dragged width thus survives ordinary refreshes.
void MainWindow::applyInspector() {
    bool shown = view_->showCacheLog.get();
    InspectorFrame frame =
        view_->inspectorFrame(content_->width() > 0 ? content_->width() : width());
    inspector_->setMinimumWidth(int(frame.minimum));
    inspector_->setMaximumWidth(int(frame.maximum));
    if (shown && !inspectorWasShown_) {
        // The view state is told of the showing first and then asked for the frame again, so the
        // sizes below use its answer after that call.
        view_->inspectorShown();
        frame = view_->inspectorFrame(content_->width());
        inspector_->setVisible(true);
        QList<int> sizes = split_->sizes();
        // The inspector gets its ideal width and the centre's entry goes back unchanged. A hidden
        // column counts as 0, so {250, 1190, 0} with an ideal of 300 becomes {250, 1190, 300};
        // QSplitter then scales the 1740 down to the width it really has.
        if (sizes.size() == 3) {
            int total = sizes[1] + int(frame.ideal);
            sizes[2] = int(frame.ideal);
            sizes[1] = std::max(0, total - sizes[2]);
            split_->setSizes(sizes);
        }
    } else if (!shown && inspectorWasShown_) {
        inspector_->setVisible(false);
    }
    inspectorWasShown_ = shown;
}

// Places by hand the three widgets that no layout manages. Callers are the window's resize, the
// grid area's resize and page change, and each refresh.
void MainWindow::layOverlays() {
    fullscreen_->setGeometry(content_->rect());
    // Over the content: the menu bar is the program's, as its commands are.
    shield_->setGeometry(content_->geometry());
    if (feedbackButton_) static_cast<PNWEFeedbackChatButton*>(feedbackButton_)->placeInParent();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The overlays are placed at once, so they never lag behind the window's edge, while the rest
    // waits for the queued refresh, which reads the new bar width.
    layOverlays();
    scheduleRefresh();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the view state is told of its
    // appearance only once.
    if (appeared_) return;
    appeared_ = true;
    // A child's isVisible() is false while its window is hidden, so the visibility tests in the
    // constructor's refresh could not succeed; the refresh queued here repeats them with the
    // window on screen.
    view_->contentAppeared();
    scheduleRefresh();
}

// Only watches: the events are passed on and not consumed. A hidden inspector's resizes are left
// out, so that just widths the user can see are reported to the view state.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gridArea_ && event->type() == QEvent::Resize) layOverlays();
    if (watched == inspector_ && event->type() == QEvent::Resize && inspector_->isVisible())
        view_->inspectorWidthChanged(inspector_->width());
    return QMainWindow::eventFilter(watched, event);
}

namespace {

// The program's style handing out each standard icon it made before: making
// one decodes its pictures, which the toolbar, the sidebar's rows and the
// grid's notices would otherwise do again at each call.
class StandardIconsOnceStyle final : public platform::qt::ProgramStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        // An option can change the resulting icon and is not part of the key, so such calls go
        // past the store.
        if (option) return ProgramStyle::standardIcon(icon, option, widget);
        const Qt::LayoutDirection direction =
            widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
        // Direction is in the key because some icons, such as arrows, are mirrored for
        // right-to-left text. Nothing else about the widget is, so the icon made for the first
        // caller serves all later ones of the same direction.
        const auto key = std::pair(int(icon), direction == Qt::RightToLeft);
        auto made = icons_.find(key);
        if (made == icons_.end())
            made = icons_.emplace(key, ProgramStyle::standardIcon(icon, option, widget)).first;
        return made->second;
    }

private:
    // Mutable because standardIcon is const. There is no lock, so the style must be used on the
    // GUI thread only. Icons stay until the style itself goes.
    mutable std::map<std::pair<int, bool>, QIcon> icons_;
};

}  // namespace

// Can be called repeatedly: style and palette are each compared with what is in place and set only
// on a difference. QApplication takes ownership of the new style.
void applyDarkAppearance() {
    // Setting the style again would polish every widget anew: only when it differs.
    if (!dynamic_cast<StandardIconsOnceStyle*>(QApplication::style()))
        QApplication::setStyle(new StandardIconsOnceStyle);
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x1e);
    const QColor base(0x16, 0x16, 0x16);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x24));
    p.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5a, 0x9b, 0xf0));
    // Setting a role without a group, as above, covers all groups, so the greyed text for disabled
    // widgets has to be set after those lines or it would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    // A new application palette makes Qt notify the widgets, which is spared when the colours are
    // already right.
    if (QApplication::palette() != p) QApplication::setPalette(p);
}

}  // namespace quillmarsh
