#include "app/shell/ui/MossgardenerApp.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/GridGrouper.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/grid/GridItemBuilder.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/log/FileLogger.hpp"
#include "app/palettes/ui/MGToolboxPaletteView.hpp"
#include "app/publishing/ui/SharedGalleryWindowController.hpp"
#include "app/sharing/ui/ShareLinkDrops.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/BTUpdater.hpp"
#include "app/shell/FolderServices.hpp"
#include "app/shell/LaunchMarks.hpp"
#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "app/shell/SingleInstance.hpp"
#include "app/shell/TerminationSignals.hpp"
#include "app/shell/ui/MainMenuBar.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/MainWindowProbes.hpp"
#include "app/shell/ui/QtOpenRequestWindows.hpp"
#include "app/shell/ui/RawEditorLaunch.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "camera-raw/ui/PresetsMenuController.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Memory.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/qt/QtAlertSound.hpp"
#include "platform/qt/QtMainExecutor.hpp"

namespace quillmarsh {

namespace {

// Headless checks: once the window is shown and a folder given on the command
// line is listed (or after ten seconds), the window is saved as a PNG and the
// program quits.
void saveWindowWhenListed(MainWindow& window, const QString& path, bool waitForFolder) {
    auto* timer = new QTimer(&window);
    auto started = std::make_shared<int>(0);
    QObject::connect(
        timer, &QTimer::timeout, &window, [&window, path, waitForFolder, timer, started] {
            auto& folders = FolderManager::shared();
            bool listed =
                !waitForFolder ||
                (folders.currentDirectory.get() && !folders.isScanning.get() &&
                 !folders.isFilteringInProgress.get() && !folders.gridList.get()->items.empty());
            // The cells in view have their pictures (or none to show).
            listed = listed && window.grid()->controller().visibleCellsHavePictures();
            if (!listed && ++*started < 400) return;
            timer->stop();
            window.refreshNow();
            // Lets the views lay out what the last refresh gave them.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            window.grab().save(path, "PNG");
            QCoreApplication::quit();
        });
    timer->start(25);
}

// With launch marks asked for: after each painted frame of the grid, the
// mark that frame earned (the folder listed, then its pictures in view).
class FrameMarkFilter final : public QObject {
public:
    FrameMarkFilter(MainWindow& window, bool waitForFolder)
        : QObject(&window), window_(window), waitForFolder_(waitForFolder) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Without a folder the window's first frame counts, sidebar and empty
        // centre; with one, the grid's frames.
        const QEvent::Type frameEvent = waitForFolder_ ? QEvent::Paint : QEvent::UpdateRequest;
        if (event->type() == frameEvent && !marks_.finished()) {
            // Read before the grid paints: what this frame shows.
            auto& folders = FolderManager::shared();
            GridController& grid = window_.grid()->controller();
            LaunchFrameMarks::Frame frame;
            if (waitForFolder_) {
                // The listing is there once the folder's scan has given the
                // grid its list (a later check of the folder changes nothing shown).
                frame.folderListed = folders.currentDirectory.get().has_value();
                frame.listedItems = folders.gridList.get()->items.size();
                frame.gridItems = grid.items().size();
            } else {
                // Without a folder the first frame is the listed one.
                frame.folderListed = true;
                frame.listedItems = frame.gridItems = 1;
            }
            const auto [first, last] = grid.layout().visibleRange();
            frame.cellsInView = last >= first ? std::size_t(last - first + 1) : 0;
            frame.picturesShown = grid.visibleCellsHavePictures();
            LaunchTimeline::mark(fmt::format("grid-paint listed={} items={}/{}", frame.folderListed,
                                             frame.gridItems, frame.listedItems));
            if (auto line = marks_.painted(frame)) {
                // Printed once the frame has been painted and handed to the screen.
                QMetaObject::invokeMethod(
                    this,
                    [text = *line + "\n"] {
                        std::fwrite(text.data(), 1, text.size(), stdout);
                        std::fflush(stdout);
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    MainWindow& window_;
    bool waitForFolder_;
    LaunchFrameMarks marks_;
};

// Tells the background governor of every key, button, move and wheel event,
// so background work holds back while the user works.
class InputActivityFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::TabletPress:
            case QEvent::TouchBegin:
                BTBackgroundGovernor::shared().noteInput();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int runApplication(int argc, char** argv) {
    LaunchTimeline::mark("entry");
    // Before any thread exists: the allocator's settings, and the image
    // library's environment variable (the library itself starts later).
    platform::Memory::configureAllocator();
    platform::setImageLibraryEnvironment();
    LaunchTimeline::mark("main");
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    auto socketPath = defaultOpenRequestSocketPath();

    // A second start hands its files (none: bring the window back) to the
    // running program and ends. Without the lock's answer the socket decides.
    auto instance = SingleInstance::acquire(platform::Paths::applicationSupport());
    if (instance && !*instance) {
        return SingleInstance::handOver(
            arguments, here, socketPath, 100,
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    }
    if (!instance && socketPath) {
        if (auto items = openRequestHandoverItems(arguments, here)) {
            if (sendOpenRequest(*socketPath, *items)) return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmarsh");
    platform::qt::QtMainExecutor::install();
    platform::qt::installAlertSound();
    app.installEventFilter(new InputActivityFilter(&app));
    LaunchTimeline::mark("application");

    AppDelegate::runMigrations();
    LaunchTimeline::mark("migrations");
    installFolderServices();
    LaunchTimeline::mark("folder-services");
    // The grouper's "Edited" section follows the grid's edit mask.
    GridGrouper::setEditsMask([](const XMPMetadata* metadata) {
        return static_cast<std::uint32_t>(gridEditsMask(metadata));
    });
    MainMenuBar::installDefaultHooks();
    // The floating palettes' panels and the screens they are kept on.
    installPalettePanels();
    // The RAW editor's windows and its opener.
    installRawEditor();
    LaunchTimeline::mark("hooks");
    // The image library (opened and started on its first call, from any
    // thread) starts on a thread of its own while the window is made, ready
    // for the folder's first pictures: started sooner, its loading held up
    // the application's and the migrations' own.
    platform::startImageLibrary();
    BTUpdater::shared().setPresenter([](const std::string& title, const std::string& message) {
        QMessageBox::information(QApplication::activeWindow(), QString::fromStdString(title),
                                 QString::fromStdString(message));
    });

    // The window's colours are taken when its widgets are made.
    applyDarkAppearance();
    PNWEFeedbackChatVM::setDefaultByteCount(fileStyleByteCount);
    MainWindow window;
    auto* menuBar = new MainMenuBar(&window);
    window.setMenuBar(menuBar);
    PNWEFeedbackPaletteController::shared().setUnhandledKeys(
        [menuBar = QPointer<MainMenuBar>(menuBar)](const QKeySequence& keys) {
            return menuBar && menuBar->performShortcut(keys);
        });
    LaunchTimeline::mark("window");

    AppDelegate delegate;
    delegate.setWindowHooks({
        .restoreFeedbackPalette =
            [] { PNWEFeedbackPaletteController::shared().restoreIfVisible(); },
        .installPresetsMenu =
            [&window] {
                cameraraw::PresetsMenuController::shared().installInMainMenu(window.menuBar());
            },
        .applyDarkAppearance = [] { applyDarkAppearance(); },
        .maximizeMainWindow =
            [&window] {
                QtProbeWindow probe(&window);
                maximizeToVisibleFrame(probe);
            },
        .showSharedGallery =
            [](const platform::cloud::CKShareMetadata& metadata) {
                SharedGalleryWindowController::present(metadata);
            },
    });
    delegate.launchServices();
    LaunchTimeline::mark("launch-services");
    window.show();
    LaunchTimeline::mark("shown");

    // Open requests: this start's arguments, and those a later start hands over.
    QtOpenRequestWindows windows;
    FolderManagerOpenRequestBrowser browser(FolderManager::shared(), SelectionManager::shared());
    OpenRequestHandler openRequests(browser, windows);
    acceptShareLinks(openRequests, windows, delegate);
    installShareLinkDrops(&window, [&openRequests](const platform::URL& link) {
        openRequests.openURLs(std::vector<platform::URL>{link});
    });
    std::unique_ptr<OpenRequestServer> server;
    if (socketPath) {
        auto listening =
            OpenRequestServer::listen(*socketPath, [&openRequests](std::vector<std::string> items) {
                platform::DispatchQueue::main().async([&openRequests, items = std::move(items)] {
                    if (items.empty()) {
                        reopenMainWindow();
                    } else {
                        openRequests.openArguments(items, "/");
                    }
                });
            });
        if (listening) {
            server = std::move(*listening);
        } else {
            logLine("Richieste di apertura: " + description(listening.error()));
        }
    }
    // This start's request arrives during launch: its window tidy-up runs now,
    // before the launch blocks (a palette they restore stays open), and its
    // navigation is enqueued after them.
    if (!arguments.empty()) {
        LaunchTimeline::mark("open-request");
        openRequests.openArguments(arguments, here);
        LaunchTimeline::mark("open-request-done");
    }

    SuiteAppsCatalog::shared().setApplicationActivity(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // The folder manager rechecks the open folder whenever the program comes
    // to the front.
    QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                platform::NotificationCenter::defaultCenter().post(ApplicationDidBecomeActive{});
        });

    // SIGTERM and SIGINT quit as the Quit command does.
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (auto fd = TerminationSignals::install()) {
        signalWatch = std::make_unique<QSocketNotifier>(*fd, QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [] {
            while (auto signal = TerminationSignals::take()) {
                logLine("Received " + TerminationSignals::name(*signal) + ": quitting");
            }
            QCoreApplication::quit();
        });
    }

    // The main window runs without a close button; quitting gives it back.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
        restoreCloseButtons();
        delegate.flushBeforeTermination();
    });

    if (const char* shot = std::getenv("QUILLMARSH_SCREENSHOT"); shot && *shot) {
        if (const char* raw = std::getenv("QUILLMARSH_SCREENSHOT_EDITOR"); raw && *raw)
            saveEditorWindowWhenDeveloped(QString::fromLocal8Bit(raw),
                                          QString::fromLocal8Bit(shot));
        else
            saveWindowWhenListed(window, QString::fromLocal8Bit(shot), !arguments.empty());
    }
    if (LaunchTimeline::enabled())
        (arguments.empty() ? static_cast<QWidget*>(&window) : window.grid())
            ->installEventFilter(new FrameMarkFilter(window, !arguments.empty()));
    LaunchTimeline::mark("event-loop");
    int rc = app.exec();
    signalWatch.reset();
    TerminationSignals::uninstall();
    server.reset();
    return rc;
}

}  // namespace quillmarsh
