/*
 * Connects the grid to the rest of the program by filling tables of callbacks: the menu builder
 * asks its table for facts about a photo, the command runner acts through another, and history,
 * rename and drops have their own. A menu comes from builder_, and a chosen item goes to
 * commands_, which can come back to the host for history and rename. The free functions supply the
 * modal boxes, exports and conversion that these callbacks use. Grid, folders and selection are
 * held by reference and read when a callback runs, so it sees the state of that moment.
 */
#include "app/shell/ui/GridMenuHost.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "app/filecommands/ui/ConvertDialog.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/SuiteDocumentGrid.hpp"
#include "app/grid/GridCommandBridge.hpp"
#include "app/grid/GridContextMenu.hpp"
#include "app/grid/GridDrops.hpp"
#include "app/grid/GridHistoryCommands.hpp"
#include "app/grid/GridMenuCommands.hpp"
#include "app/grid/GridRename.hpp"
#include "app/grid/ui/GridRenameDialog.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/originals/OriginalExchangeService.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/publishing/QuickWebPublish.hpp"
#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/publishing/ui/ShareAlertBox.hpp"
#include "app/search/SearchVision.hpp"
#include "app/search/ui/KeywordExportDialog.hpp"
#include "app/search/ui/PeopleExportDialog.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/sharing/ui/FolderShareProgressView.hpp"
#include "app/shell/NewContentView.hpp"
#include "app/siblings/SuiteApp.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebar/SelectionActions.hpp"
#include "app/sidebarsections/ReadOnlyShareAlert.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/Applications.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

// Builds the table of questions the menu builder may ask. Nothing is looked up here; each lambda
// does its lookup when called, through a captured reference or a shared service.
GridMenuServices menuServices(SkiaGridView& grid, FolderManager& folders,
                              SelectionManager& selection) {
    GridMenuServices s;
    // Three answers: nullopt when the photo has no exchange target, otherwise whether the original
    // is already here. Folding nullopt into false would lose that difference.
    s.originalAlreadyHere = [](const platform::URL& url) -> std::optional<bool> {
        auto target = OriginalExchangeService::shared().target(url);
        if (!target) return std::nullopt;
        return target->alreadyHere;
    };
    s.canSendToShare = [](const std::vector<platform::URL>& urls) {
        return OriginalExchangeService::shared().anyInSharedFolder(urls);
    };
    s.folderShareItems = [](const platform::URL& folder) {
        std::vector<GridMenuItem> items;
        for (const FolderShareMenuItem& share : FolderShareCommands::shared().menuItems(folder)) {
            GridMenuItem item;
            item.title = share.title;
            item.enabled = share.enabled;
            item.url = share.url;
            // An entry without an action keeps the item's default command and gets no perform
            // callback, but it still appears in its place in the list.
            if (share.action != FolderShareMenuItem::Action::none) {
                item.command = GridMenuCommand::custom;
                // Captures a copy, because the loop's reference ends before the user can choose
                // the item.
                item.perform = [share] { FolderShareCommands::shared().perform(share); };
            }
            items.push_back(std::move(item));
        }
        return items;
    };
    s.isWebPublished = [&grid](const platform::URL& url) {
        return grid.lookups().isWebPublished(url);
    };
    // Resolved on each call, so a selection changed since the host was built is the one used.
    s.selection = [&folders, &selection] { return selectionURLsForAction(selection, folders); };
    s.isRemotePlaceholder = [&folders](const platform::URL& url) {
        return folders.remotePlaceholderURLs().contains(url);
    };
    s.isMissingOriginal = [&grid](const MGGridItem& item) {
        return grid.lookups().isMissingRemotePlaceholder(item);
    };
    s.suiteEntry = [&folders](const platform::URL& url) {
        return folders.suiteDocumentGrid().catalogEntry(url);
    };
    // An unknown key gives nullopt, while a known app that cannot be used gives an entry marked
    // unavailable, so the caller can tell the two apart.
    s.suiteApp = [](const std::string& key) -> std::optional<GridSuiteApp> {
        const auto app = SuiteApp::forKey(key);
        if (!app) return std::nullopt;
        return GridSuiteApp{std::string(app->name),
                            app->lookup().availability() == SuiteAppAvailability::available};
    };
    s.editMenuTitle = [](const platform::URL& url) {
        return OpenWithPreferences::editMenuTitle(url);
    };
    s.openWithMenuTitle = [](const platform::URL& url) {
        return OpenWithPreferences::openMenuTitle(url);
    };
    s.cachedPicture = [](const platform::URL& url) {
        return MultiResolutionCache::shared().cachedImage(url, CacheLevel::tiny);
    };
    s.historyVersions = [](const platform::URL& url) {
        return cameraraw::RawEditHistory::versions(url);
    };
    s.scheduleHistoryThumbnails = [](const platform::URL& url) {
        cameraraw::RawEditHistory::scheduleThumbnailRefresh(url);
    };
    s.rating = [](const platform::URL& url) { return XMPRatingService::shared().rating(url); };
    s.label = [](const platform::URL& url) { return XMPRatingService::shared().label(url); };
    return s;
}

// The image cache's 256-pixel picture as PNG.
std::optional<platform::Data> currentPicturePNG(const platform::URL& url) {
    const auto picture = MultiResolutionCache::shared().cachedImageFromMemo(url, CacheLevel::tiny);
    if (!picture || picture->isEmpty()) return std::nullopt;
    // The QImage wraps the cached pixels without copying them, so `picture` must stay alive until
    // save() is done. RGBA takes four bytes a pixel: a row 256 pixels wide has a stride of 1024
    // bytes.
    const QImage image(picture->pixels->data(), picture->width, picture->height, picture->width * 4,
                       QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return platform::Data(bytes.begin(), bytes.end());
}

// Fills the actions that need no more than the grid, the folders and the given rename callback.
// The host's constructor adds the remaining ones before passing the table on.
GridMenuActions menuActions(SkiaGridView& grid, FolderManager& folders,
                            const std::function<void(const platform::URL&)>& rename) {
    GridMenuActions a;
    a.openFolder = [&folders](const platform::URL& url) { folders.navigateTo(url); };
    a.reveal = [&grid](const platform::URL& url) {
        // Success is silent. A failure is logged and also shown over the grid's window, and the
        // alert's answer is ignored because there is nothing to choose.
        platform::Workspace::revealInFileManager(url, [&grid, url](auto shown) {
            if (shown) return;
            BufferedLogger::log("❌ " + shown.error().description());
            presentShareAlert(revealFailedAlert(url, shown.error().description()), grid.window(),
                              [](int, const std::string&) {});
        });
    };
    a.convert = [&grid, &folders](const std::vector<platform::URL>& urls) {
        convertImages(&grid, urls, folders);
    };
    a.publishOnline = [](const std::vector<platform::URL>& urls) {
        PublishWindowController::present(urls, PublishDestination::publicWeb);
    };
    a.openWebPage = [](const platform::URL& url) {
        QuickWebPublish::shared().openSinglePhotoPage(url);
    };
    a.copyWebLink = [](const platform::URL& url) {
        QuickWebPublish::shared().copySinglePhotoLink(url);
    };
    a.openWith = [](const std::vector<platform::URL>& urls) { OpenWithPreferences::open(urls); };
    // Asks for the photo's edit target first: the program's own editor goes through edit(), any
    // other target through open() with a list of one. openInEditor below skips this question and
    // calls edit() directly.
    a.edit = [](const platform::URL& url) {
        if (std::holds_alternative<OpenWithPreferences::EditInQuillmarsh>(
                OpenWithPreferences::editTarget(url)))
            OpenWithPreferences::edit(url);
        else
            OpenWithPreferences::open({url});
    };
    a.openInEditor = [](const platform::URL& url) { OpenWithPreferences::edit(url); };
    a.rename = rename;
    a.findSimilar = [](const platform::URL& url) {
        // Model availability is checked for each search, so a change while the program runs is
        // taken into account.
        return SearchEngine::findSimilar(url, nullptr, SearchVision::analysisModelsAvailable());
    };
    a.presentSearch = [&folders](SearchResultSet results) {
        folders.presentSearch(std::move(results), std::nullopt);
    };
    a.inform = [&grid](const std::string& message, const std::string& text) {
        inform(grid.window(), message, text);
    };
    a.ask = [&grid](const std::string& message, const std::string& text, const std::string& accept,
                    const std::string& cancel) {
        return askWarning(grid.window(), message, text, accept, cancel);
    };
    a.log = [](const std::string& line) { BufferedLogger::log(line); };
    a.requestOriginals = [](const std::vector<platform::URL>& urls) {
        OriginalExchangeService::shared().requestOriginals(urls);
    };
    a.sendOriginalsToShare = [](const std::vector<platform::URL>& urls) {
        OriginalExchangeService::shared().sendOriginalsToShare(urls);
    };
    return a;
}

}  // namespace

// Adds the buttons in order and returns the index of the pressed one. Three buttons get the roles
// accept, action and reject; the reject button is also what Qt reports when the box is closed with
// Escape, so dismissing returns 2.
std::size_t chooseWarning(QWidget* parent, const std::string& message, const std::string& text,
                          const std::vector<std::string>& buttons) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(message),
                    QString::fromStdString(message), QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(text));
    std::vector<QPushButton*> added;
    // The first position is tested before the last, so a single button gets the accept role.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        added.push_back(box.addButton(QString::fromStdString(buttons[i]),
                                      i == 0                    ? QMessageBox::AcceptRole
                                      : i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                                : QMessageBox::ActionRole));
    box.exec();
    // The index comes from the button's pointer, not its place on screen, since Qt may reorder
    // buttons by role to suit the platform. A button that is not in the list would give
    // buttons.size().
    const auto pressed = std::ranges::find(added, box.clickedButton());
    return static_cast<std::size_t>(pressed - added.begin());
}

bool askWarning(QWidget* parent, const std::string& message, const std::string& text,
                const std::string& accept, const std::string& cancel) {
    // Escape picks the second button, index 1, so dismissing the box counts as a refusal.
    return chooseWarning(parent, message, text, {accept, cancel}) == 0;
}

void inform(QWidget* parent, const std::string& message, const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(message),
                    QString::fromStdString(message), QMessageBox::Ok, parent);
    box.setInformativeText(QString::fromStdString(text));
    box.exec();
}

namespace {

// The export's progress on the front window's progress sheet.
void showProgressOnSheet(SearchKeywordExport::Presenter& presenter) {
    auto sheet = frontWindowProgressSheet();
    presenter.showProgress = std::move(sheet.show);
    presenter.progress = std::move(sheet.update);
    presenter.dismissProgress = std::move(sheet.dismiss);
}

}  // namespace

void exportRecognizedTags(QWidget* parent, const std::vector<platform::URL>& photos,
                          FolderManager& folders) {
    // The scope is made before the presenter and the export, so it belongs to the folder state in
    // which the command was given. The predicate carries its own copy, which stays valid after
    // this function returns.
    const FolderCommandScope scope("Export Recognized Tags to XMP", photos);
    auto presenter =
        KeywordExportDialog::presenter(parent, [&folders] { folders.refreshCurrentFolder(); });
    showProgressOnSheet(presenter);
    SearchKeywordExport::exportRecognizedTags(
        photos, [scope] { return scope.stillApplies(); }, std::move(presenter));
}

void exportPeople(QWidget* parent, const std::vector<platform::URL>& photos,
                  FolderManager& folders) {
    const FolderCommandScope scope("Export People to XMP", photos);
    auto presenter =
        PeopleExportDialog::presenter(parent, [&folders] { folders.refreshCurrentFolder(); });
    // The people presenter keeps its general window callbacks in a nested member, and the progress
    // sheet is attached there.
    showProgressOnSheet(presenter.windows);
    SearchPeopleExport::run(
        photos, [scope] { return scope.stillApplies(); }, std::move(presenter));
}

void convertImages(QWidget* parent, const std::vector<platform::URL>& photos,
                   FolderManager& folders) {
    // The sheet's three callbacks are moved out one by one, each into its own presenter slot, so
    // the sheet must not be used after this.
    auto sheet = frontWindowProgressSheet();
    ConvertPresenter presenter;
    presenter.showProgress = [show = std::move(sheet.show)](const std::string& title, int total) {
        show(title, total);
    };
    presenter.progress = [update = std::move(sheet.update)](int done, int total) {
        update(done, total);
    };
    presenter.dismissProgress = std::move(sheet.dismiss);
    presenter.refreshCurrentFolder = [&folders] { folders.refreshCurrentFolder(); };
    runConvertCommand(parent, photos, std::move(presenter));
}

// Order matters here: builder_ exists before the body runs, and commands_ takes a reference to it.
// builder_ is declared before commands_, so it is also destroyed after it. Lambdas that capture
// `this` stay valid because the host can be neither copied nor moved.
GridMenuHost::GridMenuHost(SkiaGridView& grid, GridCommandBridge& bridge, FolderManager& folders,
                           SelectionManager& selection)
    : builder_(std::make_unique<GridContextMenuBuilder>(menuServices(grid, folders, selection))) {
    GridHistoryCommands::Services history;
    history.isOpenInEditor = [](const platform::URL& url) {
        return cameraraw::RawEditorOpenFiles::isOpen(url);
    };
    history.inform = [&grid](const std::string& message, const std::string& text) {
        inform(grid.window(), message, text);
    };
    history.ask = [&grid](const std::string& message, const std::string& text,
                          const std::string& accept, const std::string& cancel) {
        return askWarning(grid.window(), message, text, accept, cancel);
    };
    history.currentPicture = currentPicturePNG;
    // Makes the scope when the history command asks for one and stores it inside the returned
    // function, so each later call tests that same scope.
    history.scope = [](const std::string& action, const platform::URL& url) {
        return std::function<bool()>(
            [scope = FolderCommandScope(action, {url})] { return scope.stillApplies(); });
    };
    history.refreshFolder = [&folders] { folders.refreshCurrentFolder(); };
    history.log = [](const std::string& line) { BufferedLogger::log(line); };
    history.readOnlyShare = presentReadOnlyShareAlert;
    history_ = std::make_unique<GridHistoryCommands>(std::move(history));

    GridRename::Services renameServices;
    // The rename code works with path strings while the editor's list is asked by URL, hence the
    // conversion.
    renameServices.isOpenInEditor = [](const std::string& path) {
        return cameraraw::RawEditorOpenFiles::isOpen(platform::URL::fileURL(path));
    };
    renameServices.refreshFolder = [&folders] { folders.refreshCurrentFolder(); };
    renameServices.renamed = [&grid] { grid.lookups().forgetAliasOrigins(); };
    rename_ = std::make_shared<GridRename>(FileRenameService::shared(), selection,
                                           std::move(renameServices));
    // The menu's rename goes through the host's own rename(), so it opens the same dialog as a
    // direct call.
    GridMenuActions actions =
        menuActions(grid, folders, [this](const platform::URL& url) { rename(url); });
    actions.application = [](std::string_view identifier) {
        return platform::Applications::urlForApplication(identifier);
    };
    // The result is the error text, so nullopt means success.
    actions.openWithApplication =
        [](const std::vector<platform::URL>& files,
           const platform::URL& application) -> std::optional<std::string> {
        if (auto opened = platform::Applications::open(files, application); !opened)
            return opened.error().description();
        return std::nullopt;
    };
    actions.choose = [&grid](const std::string& message, const std::string& text,
                             const std::vector<std::string>& buttons) {
        return chooseWarning(grid.window(), message, text, buttons);
    };
    actions.openSuiteDocument = [](const SuiteCatalogEntry& entry) {
        return SuiteAppsCatalog::shared().open(entry);
    };
    actions.openAddress = [](const platform::URL& page) {
        // A failure here goes to the log without an alert, unlike a failed reveal.
        platform::Workspace::openURLs({page}, std::nullopt, [](auto opened) {
            if (!opened) BufferedLogger::log("❌ " + opened.error().description());
        });
    };
    actions.exportRecognizedTags = [&grid, &folders](const std::vector<platform::URL>& photos) {
        exportRecognizedTags(grid.window(), photos, folders);
    };
    actions.exportPeople = [&grid, &folders](const std::vector<platform::URL>& photos) {
        exportPeople(grid.window(), photos, folders);
    };
    // history_ is reached through `this` when the item is performed. The flag selects between
    // branching from the version and reverting the image to it.
    actions.history = [this](const platform::URL& image, const platform::URL& version,
                             bool branch) {
        if (branch)
            history_->branch(image, version);
        else
            history_->revert(image, version);
    };
    // The table is moved away here, so every action has to be set above this line; one assigned
    // later would not reach commands_.
    commands_ = std::make_unique<GridMenuCommands>(*builder_, bridge, std::move(actions));
    GridDrops::Services drops;
    drops.log = [](const std::string& line) { logLine(line); };
    drops.refreshFolder = [&folders] { folders.refreshCurrentFolder(); };
    // Both the search and the catalog type selection are cleared, since either one can be in
    // effect when files are dropped.
    drops.leaveSearch = [&folders] {
        folders.clearSearch();
        folders.clearCatalogTypeSelection();
    };
    drops.navigateTo = [&folders](const platform::URL& url) { folders.navigateTo(url); };
    drops.reveal = [&selection](const platform::URL& url) { selection.reveal(url); };
    drops.readOnlyShare = presentReadOnlyShareAlert;
    drops_ = std::make_unique<GridDrops>(std::move(drops));
    // Held as a QPointer, which turns null if the grid is destroyed; the references captured in
    // the callbacks have no such check.
    grid_ = &grid;
}

// Defined here because the header only forward-declares the owned classes, and unique_ptr needs
// their complete types to delete them.
GridMenuHost::~GridMenuHost() = default;

GridMenu GridMenuHost::menuForItem(const MGGridItem& item) const {
    return builder_->menuForItem(item);
}

// The caller's menu is filled in place. The host keeps no menu of its own, which is why this can
// be const.
void GridMenuHost::refillMenu(GridMenu& menu) const {
    builder_->refill(menu);
}

void GridMenuHost::performMenuItem(const GridMenuItem& item) {
    // Every chosen item takes this one path, including those that carry their own perform
    // callback.
    commands_->perform(item);
}

void GridMenuHost::dropXMPFile(const platform::URL& sidecar, const MGGridItem& item) {
    drops_->dropXMPFile(sidecar, item);
}

void GridMenuHost::dropFiles(const std::vector<platform::URL>& urls) {
    drops_->dropFinderURLs(urls);
}

void GridMenuHost::altClickImage(const platform::URL& image) {
    commands_->openInKestrelgrainPro(image);
}

void GridMenuHost::rename(const platform::URL& photo) {
    presentGridRename(grid_, rename_, photo);
}

}  // namespace quillmarsh
