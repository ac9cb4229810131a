#include "app/shell/ui/MossgardenerApp.hpp"

#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/grid/ui/SkiaGridView.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sharing/ui/ShareLinkDrops.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/CommandLineUsage.hpp"
#include "app/shell/LaunchMarks.hpp"
#include "app/shell/OpenRequestChannel.hpp"
#include "app/shell/OpenRequestHandler.hpp"
#include "app/shell/SingleInstance.hpp"
#include "app/shell/TerminationSignals.hpp"
#include "app/shell/ui/JourneyControl.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/MainWindowProbes.hpp"
#include "app/shell/ui/ProgramComposition.hpp"
#include "app/shell/ui/QtOpenRequestWindows.hpp"
#include "app/shell/ui/RawEditorLaunch.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Memory.hpp"
#include "platform/Paths.hpp"
#include "platform/SignalStack.hpp"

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
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The usage asked for: printed before anything starts.
    if (commandLineAsksForUsage(arguments)) {
        std::fputs(commandLineUsage().c_str(), stdout);
        return 0;
    }
    LaunchTimeline::mark("entry");
    // SIGTERM and SIGINT quit as the Quit command does, from the first moment
    // (also when the shell that started the program ignored SIGINT): one that
    // arrives while the services start waits in the pipe for the event loop.
    const std::optional<int> signalPipe = TerminationSignals::install();
    // Before any thread exists: the allocator's settings, and the image
    // library's environment variable (the library itself starts later).
    platform::Memory::configureAllocator();
    platform::setImageLibraryEnvironment();
    // The crash handlers' first steps for this thread, its signal stack and
    // the unwinder a first backtrace opens, are taken now: once the image
    // library's thread maps its modules, a mapping waits for them.
    platform::useOwnSignalStack();
    void* unwound[2];
    (void)::backtrace(unwound, 2);
    LaunchTimeline::mark("main");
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
    app.installEventFilter(new InputActivityFilter(&app));
    LaunchTimeline::mark("application");

    ProgramComposition program(app);
    MainWindow& window = program.window();
    AppDelegate& delegate = program.delegate();
    window.show();
    LaunchTimeline::mark("shown");
    // Tests that drive the program as a user does (only when they name a socket).
    auto journeyControl = JourneyControl::startFromEnvironment(window);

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

    std::unique_ptr<QSocketNotifier> signalWatch;
    if (signalPipe) {
        signalWatch = std::make_unique<QSocketNotifier>(*signalPipe, QSocketNotifier::Read);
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
    journeyControl.reset();
    TerminationSignals::uninstall();
    server.reset();
    return rc;
}

}  // namespace quillmarsh
