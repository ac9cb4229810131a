/*
 * Connects the RAW editor to the rest of the program. installRawEditor fills the editor's
 * environment with callbacks for offline files, notices, palettes and the film engine, then makes
 * sure that editors close on quitting and registers the opener that other parts call. The version
 * thumbnails go through the image cache. A separate helper opens one file, waits for its full
 * picture, saves the window as an image and quits.
 */
#include "app/shell/ui/RawEditorLaunch.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <memory>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/palettes/EditorPaletteBinding.hpp"
#include "app/palettes/MGFilmEngineBridge.hpp"
#include "app/palettes/ui/EditorPaletteOFXPanel.hpp"
#include "app/palettes/ui/OFXPresetImages.hpp"
#include "app/preferences/OpenWithPreferences.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "app/shell/ui/GridMenuHost.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "platform/DispatchQueue.hpp"
#include "raw-editor/RawEditWindowController.hpp"
#include "raw-editor/ui/RawEditWindow.hpp"

namespace quillmarsh {

using cameraraw::RawEditWindowController;
using platform::URL;

namespace {

// A request to quit reaches the application before it closes its windows.
class QuitClosesEditors final : public QObject {
public:
    using QObject::QObject;
    // The event is only observed: the base class returns false, so the quit goes on after the
    // editors have closed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit) RawEditWindowController::closeAllEditors();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void installRawEditor() {
    cameraraw::RawEditWindowEnvironment env;
    env.isOffline = [](const URL& url) {
        return OfflineDiskShadow::shared().isOffline(url.path());
    };
    env.neutralRender = [](const URL& url) { return OfflineDiskShadow::shared().neutralRender(url); };
    env.adoptOfflineRender =
        AppDelegate::editorOfflineAdoption(AppDelegate::EditorOfflineAdoptionPorts::program());
    // Built once here, so the gate's memory of the folders already announced lasts for the whole
    // run.
    env.previewOnlyNotice = previewOnlyNotice(
        std::make_shared<SharedFolderSidebarSource>(SharedFolderParticipantService::shared()),
        [](const ReadOnlyShareAlert& alert) {
            inform(QApplication::activeWindow(), alert.title, alert.body);
        });
    // True means the file is refused. The warning goes through the environment installed at the
    // time of the call, because this local one has been moved away by then. Without a warn
    // callback the file is still refused, only silently.
    env.refuseVectorDocument = [](const URL& url) {
        const auto refusal = VectorDocumentRenderer::refuseDevelop(url);
        if (!refusal) return false;
        if (const auto& warn = RawEditWindowController::environment().warn)
            warn(refusal->message, refusal->informativeText);
        return true;
    };
    env.makeOFXPalette = makeEditorOFXPalette;
    env.palettes = std::make_shared<EditorPaletteBinding>();
    env.filmEngineStatus = []() -> std::optional<std::string> {
        // A build without the extension gives no status at all, which differs from an empty text.
        if (!MGFilmEngineBridge::extensionEngineBuild()) return std::nullopt;
        return MGFilmEngineBridge::statusSummary();
    };
    // The button is made a child of the editor's content, so Qt deletes it along with that widget.
    cameraraw::installRawEditWindows(std::move(env), [](QWidget* content) -> QWidget* {
        return new PNWEFeedbackChatButton(false, content);
    });
    // Quitting closes the editors first, before the application closes its
    // windows one by one: their last write and a history version without a
    // snapshot, whose render would not come back before the program ends.
    qApp->installEventFilter(new QuitClosesEditors(qApp));
    // QCoreApplication::exit() ends the loop without a Quit event, and this signal covers that way
    // out. An ordinary quit can pass through both, so closeAllEditors has to bear being called
    // twice.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                     [] { RawEditWindowController::closeAllEditors(); });
    OpenWithPreferences::setRawEditorOpener(
        [](const URL& url) { RawEditWindowController::open(url); });
    installDevelopedPreviews();
}

std::function<void(const URL&)> previewOnlyNotice(
    std::shared_ptr<SharedFolderParticipants> participants, PreviewAlertGate::Presenter present) {
    // The returned function can be copied, and its copies share this one gate. A folder announced
    // through one copy is therefore known to the others.
    auto gate = std::make_shared<PreviewAlertGate>(std::move(participants), std::move(present));
    return [gate](const URL& url) { gate->presentIfNeeded(url); };
}

void installDevelopedPreviews() {
    cameraraw::RawEditHistory::setThumbnailRenderer(
        [](const URL& url, const cameraraw::DevelopPayload& payload,
           int longEdge) -> std::optional<platform::Data> {
            const auto image =
                MultiResolutionCache::shared().renderDevelopedPreview(url, payload, longEdge);
            // No picture means no thumbnail, so an empty image is never encoded.
            if (!image || image->isEmpty()) return std::nullopt;
            cameraraw::MGDevelopedImage picture;
            picture.width = image->width;
            picture.height = image->height;
            picture.rgba8 = *image->pixels;
            return pngDataOfImage(picture);
        });
}

void saveEditorWindowWhenDeveloped(const QString& rawFile, const QString& path) {
    const URL url = URL::fileURL(rawFile.toStdString());
    // Queued instead of called, so the editor opens once the event loop runs, even if this
    // function is called before that.
    platform::DispatchQueue::main().async([url] { RawEditWindowController::open(url); });
    auto* timer = new QTimer(QCoreApplication::instance());
    // The lambda cannot change its own captures, so the count sits behind a pointer.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, url, path] {
        const auto editor = RawEditWindowController::editorFor(url);
        const bool developed = editor && editor->editView().model().haveFullRes;
        // Gives up waiting after 600 ticks of 50 ms, about 30 seconds. The code then goes on to
        // save and quit even though the full picture never came.
        if (!developed && ++*ticks < 600) return;
        // The count carries on from the wait and the save falls on the next multiple of 20. If the
        // picture is in after 47 waiting ticks, counting goes from 48 to 60, 13 ticks or about 650
        // ms. The delay is thus between 1 and 20 ticks.
        if (developed && ++*ticks % 20 != 0) return;  // a few frames after the full picture
        // Stopped before the events are processed below; otherwise a further timeout could run
        // this lambda again inside itself.
        timer->stop();
        QCoreApplication::sendPostedEvents();
        // Lets pending layout and painting finish, so that the saved image shows them.
        QCoreApplication::processEvents();
        cameraraw::saveFrontEditorWindow(path.toStdString());
        QCoreApplication::quit();
    });
    timer->start(50);
}

}  // namespace quillmarsh
