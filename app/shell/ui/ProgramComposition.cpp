/*
 * Builds the running program in a fixed order and can then report on the result. The constructor
 * installs the hooks that need no window, makes the main window with its menu bar, and starts the
 * services with callbacks into that window. Afterwards declarePorts fills a registry with the hook
 * points of each area, and auditPorts compares that registry with the table of ports left empty on
 * purpose. Several lambdas keep a raw pointer to the main window, so they may be called only while
 * the composition lives.
 */
#include "app/shell/ui/ProgramComposition.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QImageReader>
#include <QInputMethod>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "app/browser/BrowserPortDeclarations.hpp"
#include "app/browser/GridGrouper.hpp"
#include "app/cache/CachePortDeclarations.hpp"
#include "app/feedback/FeedbackPortDeclarations.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/ui/FeedbackUIPortDeclarations.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/filecommands/FileCommandsPortDeclarations.hpp"
#include "app/folders/FoldersPortDeclarations.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/GridPortDeclarations.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/inspector/InspectorPortDeclarations.hpp"
#include "app/originals/OriginalsPortDeclarations.hpp"
#include "app/palettes/PalettesPortDeclarations.hpp"
#include "app/palettes/ui/MGToolboxPaletteView.hpp"
#include "app/preferences/PreferencesPortDeclarations.hpp"
#include "app/publishing/ui/PublishingUIPortDeclarations.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "app/search/SearchPortDeclarations.hpp"
#include "app/search/ui/SearchUIPortDeclarations.hpp"
#include "app/sharedfolders/SharedFoldersPortDeclarations.hpp"
#include "app/sharing/SharingPortDeclarations.hpp"
#include "app/shell/BTUpdater.hpp"
#include "app/shell/FolderServices.hpp"
#include "app/shell/LaunchMarks.hpp"
#include "app/shell/ShellPortDeclarations.hpp"
#include "app/shell/ui/FolderPermissionDialog.hpp"
#include "app/shell/ui/MainMenuBar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/MainWindowProbes.hpp"
#include "app/shell/ui/RawEditorLaunch.hpp"
#include "app/siblings/SiblingsPortDeclarations.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebar/SidebarPortDeclarations.hpp"
#include "app/sync/SyncPortDeclarations.hpp"
#include "app/viewers/ViewersPortDeclarations.hpp"
#include "app/xmp/XMPPortDeclarations.hpp"
#include "camera-raw/CameraRawPortDeclarations.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PlatformPortDeclarations.hpp"
#include "platform/qt/QtAlertSound.hpp"
#include "platform/qt/QtMainExecutor.hpp"
#include "raw-editor/RawEditorPortDeclarations.hpp"
#include "raw-editor/ui/PresetsMenuController.hpp"

namespace quillmarsh {

// makeWindow has to come before launchServices, which reads window_ and hands the raw pointer to
// the delegate's hooks.
ProgramComposition::ProgramComposition(QApplication& app) {
    AppDelegate::registerTextTables();
    platform::qt::QtMainExecutor::install();
    platform::qt::installAlertSound();
    installHooksBeforeWindow();
    makeWindow();
    launchServices(app);
}

// Defined here because the header only forward-declares MainWindow, and unique_ptr needs the
// complete type to delete it. Members go in reverse order of declaration, so delegate_, whose
// hooks point at the window, is destroyed before window_.
ProgramComposition::~ProgramComposition() = default;

void ProgramComposition::installHooksBeforeWindow() {
    AppDelegate::runMigrations();
    // A mark is set after the step it names, so its distance from the mark before is what that
    // step cost. Whatever follows the "hooks" mark in this function, such as loading the image
    // format plugins, therefore counts towards "window".
    LaunchTimeline::mark("migrations");
    installFolderServices();
    LaunchTimeline::mark("folder-services");
    // The grouper's "Edited" section follows the grid's edit mask.
    GridGrouper::setEditsMask([](const XMPMetadata* metadata) {
        return static_cast<std::uint32_t>(gridEditsMask(metadata));
    });
    MainMenuBar::installDefaultHooks();
    // A folder the program needs permission for is chosen again in a dialog.
    installFolderPermissionDialog();
    // The floating palettes' panels and the screens they are kept on.
    installPalettePanels();
    // The RAW editor's windows and its opener.
    installRawEditor();
    LaunchTimeline::mark("hooks");
    // The image library (opened and started on its first call, from any
    // thread) starts on a thread of its own while the window is made, ready
    // for the folder's first pictures: started sooner, its loading held up
    // the application's and the migrations' own. Qt's image format plugins
    // are loaded before it: the library and its modules hold the loader's
    // lock for a while, and the window's first icon would wait for them.
    QImageReader::supportedImageFormats();
    platform::startImageLibrary();
    // The active window is looked up when a message arrives, not now. It may be null, and the box
    // then stands alone. The call blocks in its own event loop until the user dismisses the box.
    BTUpdater::shared().setPresenter([](const std::string& title, const std::string& message) {
        QMessageBox::information(QApplication::activeWindow(), QString::fromStdString(title),
                                 QString::fromStdString(message));
    });
    // A feedback report names the main screen and the keyboard's language.
    auto& feedback = FeedbackContextSource::installed();
    // Both feedback lambdas ask Qt when a report is made, so a screen or keyboard changed since
    // launch is named correctly. The size is in device-independent pixels with the scale beside
    // it: a 3840 x 2160 panel at ratio 2 is reported as 1920, 1080 and 2.0.
    feedback.screen = []() -> std::optional<FeedbackScreenFacts> {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        const QSize size = screen->size();
        return FeedbackScreenFacts{double(size.width()), double(size.height()),
                                   screen->devicePixelRatio()};
    };
    feedback.keyboard = []() -> std::optional<std::string> {
        const QInputMethod* input = QGuiApplication::inputMethod();
        if (!input) return std::nullopt;
        const std::string name = input->locale().name().toStdString();
        // "C" is the name of Qt's neutral locale and tells nothing about the keyboard, so it
        // counts as unknown, like an empty name. A name such as "de_DE" is passed on.
        if (name.empty() || name == "C") return std::nullopt;
        return name;
    };
}

void ProgramComposition::makeWindow() {
    // The window's colours are taken when its widgets are made.
    applyDarkAppearance();
    PNWEFeedbackChatVM::setDefaultByteCount(fileStyleByteCount);
    window_ = std::make_unique<MainWindow>();
    // The window is the parent and owns the menu bar, so the raw pointer needs no delete here.
    auto* menuBar = new MainMenuBar(window_.get());
    window_->setMenuBar(menuBar);
    // The palette controller is shared and does not belong to this window, so its handler may be
    // called after the menu bar is gone. QPointer turns null when the bar is deleted, and the
    // handler then answers false, the same as for keys that no shortcut takes.
    PNWEFeedbackPaletteController::shared().setUnhandledKeys(
        [menuBar = QPointer<MainMenuBar>(menuBar)](const QKeySequence& keys) {
            return menuBar && menuBar->performShortcut(keys);
        });
    LaunchTimeline::mark("window");
}

void ProgramComposition::launchServices(QApplication& app) {
    MainWindow* window = window_.get();
    // The hooks are set before the delegate's launchServices runs, so they are in place for
    // whatever it starts. The window is captured as a plain pointer, which stays valid because
    // window_ is not replaced after makeWindow.
    delegate_.setWindowHooks({
        .restoreFeedbackPalette =
            [] { PNWEFeedbackPaletteController::shared().restoreIfVisible(); },
        .installPresetsMenu =
            [window] {
                cameraraw::PresetsMenuController::shared().installInMainMenu(window->menuBar());
            },
        .applyDarkAppearance = [] { applyDarkAppearance(); },
        .maximizeMainWindow =
            [window] {
                // The probe wraps the window for this one call and is dropped on return; nothing
                // may keep a reference to it.
                QtProbeWindow probe(window);
                maximizeToVisibleFrame(probe);
            },
        .showSharedGallery =
            [](const platform::cloud::CKShareMetadata& metadata) {
                SharedGalleryWindowController::present(metadata);
            },
    });
    delegate_.launchServices();
    LaunchTimeline::mark("launch-services");

    // The catalog receives a question to ask, not a value, so it sees the application's state at
    // the moment it needs it.
    SuiteAppsCatalog::shared().setApplicationActivity(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // The folder manager rechecks the open folder whenever the program comes
    // to the front.
    QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
            // The signal also comes when the program turns inactive, hidden or suspended; those
            // changes post nothing. The lambda captures nothing, so the connection can last as
            // long as the application does.
            if (state == Qt::ApplicationActive)
                platform::NotificationCenter::defaultCenter().post(ApplicationDidBecomeActive{});
        });
}

// Call it after the constructor, since the grid's entries below take the window pointer at once.
// It only adds to the registry, so running it twice on the same one declares every name twice.
void ProgramComposition::declarePorts(platform::PortRegistry& registry) const {
    platform::declarePlatformPorts(registry);
    declareXMPPorts(registry);
    declareBrowserPorts(registry);
    declareCachePorts(registry);
    cameraraw::declareCameraRawPorts(registry);
    cameraraw::declareRawEditorPorts(registry);
    declareFileCommandsPorts(registry);
    declareFoldersPorts(registry);
    declareSearchPorts(registry);
    declareSearchUIPorts(registry);
    declareSyncPorts(registry);
    declareOriginalsPorts(registry);
    declareSiblingsPorts(registry);
    declareSharedFoldersPorts(registry);
    declareSharingPorts(registry);
    declarePublishingUIPorts(registry);
    declareGridPorts(registry);
    declareViewersPorts(registry);
    declareSidebarPorts(registry);
    declareInspectorPorts(registry);
    declarePreferencesPorts(registry);
    declareFeedbackPorts(registry);
    declareFeedbackUIPorts(registry);
    declarePalettesPorts(registry);
    declareShellPorts(registry);
    // The grid's lookups; fileExists, assetID and readXMP fall back to the
    // file system, the edit history and a sidecar manager of their own.
    const auto lookups = registry.members(
        "GridLookups.services", [window = window_.get()] { return window->grid()->lookups().services(); });
    lookups("presentations", &GridLookups::Services::presentations);
    lookups("isOffline", &GridLookups::Services::isOffline);
    lookups("openFolder", &GridLookups::Services::openFolder);
    lookups("refreshFolder", &GridLookups::Services::refreshFolder);
    // The check reads the grid's services each time it is asked, so it tells whether the hook is
    // set at that moment, not when the port was declared. The registry must not be asked once the
    // window is destroyed.
    registry.declare("GridLookups.services.mirrored", [window = window_.get()] {
        return window->grid()->lookups().services().mirrored != nullptr;
    });
}

namespace {

constexpr std::string_view kFolderManagerDefault =
    "empty on purpose: the command uses FolderManager::shared()";
constexpr std::string_view kBrowserUndoDefault =
    "empty on purpose: the command uses BrowserUndo::shared()";

// A name must match the declared one letter for letter. A misspelt entry shows up twice in the
// audit: the entry itself as listed but undeclared, and the real port, if it is empty, as
// unaccounted.
constexpr EmptyPort kDeliberatelyEmpty[] = {
    {"SuiteAppWorkspace.runningApplications",
     "Linux keeps no registry of running applications: the sibling applications' running copies "
     "are always none"},
    {"MGFilmEngineBridge.backend",
     "the film engine exists only in builds that carry its extension, which this build does not"},
    {"MenuCommandHooks.currentDirectory", kFolderManagerDefault},
    {"MenuCommandHooks.canGoBack", kFolderManagerDefault},
    {"MenuCommandHooks.canGoForward", kFolderManagerDefault},
    {"MenuCommandHooks.goToParentFolder", kFolderManagerDefault},
    {"MenuCommandHooks.goBack", kFolderManagerDefault},
    {"MenuCommandHooks.goForward", kFolderManagerDefault},
    {"MenuCommandHooks.undo", kBrowserUndoDefault},
    {"MenuCommandHooks.redo", kBrowserUndoDefault},
};

}  // namespace

// The span and the texts in it refer to constants of this file, so callers may keep them for the
// whole run.
std::span<const EmptyPort> deliberatelyEmptyPorts() {
    return kDeliberatelyEmpty;
}

// A declared port passes in two cases: installed and not listed, or empty and listed. Take
// "MenuCommandHooks.undo", which the table lists: while empty it is passed over, once something
// installs it the name goes to listedButInstalled, and if its declaration is dropped it goes to
// listedButUndeclared.
PortAudit auditPorts(const platform::PortRegistry& registry, std::span<const EmptyPort> empty) {
    PortAudit audit;
    audit.declaredTwice = registry.duplicates();
    const auto listed = [&](std::string_view name) {
        return std::ranges::any_of(empty, [name](const EmptyPort& port) { return port.name == name; });
    };
    for (const auto& port : registry.ports()) {
        // A port declared without a check counts as not installed, so it has to be listed or it is
        // reported as unaccounted.
        const bool installed = port.installed && port.installed();
        if (!installed && !listed(port.name)) audit.unaccounted.push_back(port.name);
        if (installed && listed(port.name)) audit.listedButInstalled.push_back(port.name);
    }
    // This pass walks the list instead of the registry, because a name that nothing declares never
    // turns up in the loop above.
    for (const EmptyPort& port : empty)
        if (!registry.declared(port.name)) audit.listedButUndeclared.emplace_back(port.name);
    return audit;
}

}  // namespace quillmarsh
