/*
 * Runs the publish sheet as a single top-level window, with one controller at a time held in a
 * process-wide slot. present() either brings the open sheet forward or builds a new controller,
 * which takes its service, model ports and defaults from the installed environment. Closing the
 * window goes through eventFilter(), which cancels a running upload, empties the slot and queues
 * the controller's deletion. An environment other than the standard one has to be installed before
 * present() to shape the sheet it opens.
 */
#include "app/publishing/ui/PublishWindowController.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/log/BufferedLogger.hpp"
#include "app/publishing/CloudKitPublishSheetService.hpp"
#include "app/publishing/ui/ShareStyle.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

// Returns the slot by reference so that callers can assign it; null means no sheet is open.
PublishWindowController*& currentSlot() {
    static PublishWindowController* controller = nullptr;
    return controller;
}

PublishWindowEnvironment& installedEnvironment() {
    static PublishWindowEnvironment environment = PublishWindowEnvironment::standard();
    return environment;
}

QString windowTitle(PublishDestination destination) {
    const std::string_view english = destination == PublishDestination::publicWeb
                                         ? "Publish Photos Online"
                                         : "Share Gallery via Cloud";
    return QString::fromStdString(platform::L10n::text(english, english));
}

}  // namespace

PublishWindowEnvironment PublishWindowEnvironment::standard() {
    PublishWindowEnvironment environment;
    environment.service = []() -> PublishSheetService& {
        return CloudKitPublishSheetService::shared();
    };
    environment.modelPorts = [] {
        return PublishViewModelPorts::standard([](const std::string& text) {
            QApplication::clipboard()->setText(QString::fromStdString(text));
        });
    };
    environment.view.openLink = [](const platform::URL& link) {
        platform::Workspace::openURLs({link});
    };
    environment.view.isDevelopment = [] {
        return CloudKitEnvironment::current() == platform::cloud::Environment::development;
    };
    environment.defaults = []() -> platform::UserDefaults& {
        return platform::UserDefaults::standard();
    };
    environment.beep = [] { platform::playAlertSound(); };
    environment.log = [](const std::string& line) { BufferedLogger::log(line); };
    return environment;
}

// Replaces the whole environment. An open sheet keeps the view hooks it was built with, while beep
// and log are looked up again at each use.
void PublishWindowEnvironment::install(PublishWindowEnvironment environment) {
    installedEnvironment() = std::move(environment);
}

const PublishWindowEnvironment& PublishWindowEnvironment::installed() {
    return installedEnvironment();
}

PublishWindowController::PublishWindowController(std::vector<platform::URL> urls,
                                                 PublishDestination destination) {
    const PublishWindowEnvironment& environment = PublishWindowEnvironment::installed();
    model_ = std::make_unique<PublishViewModel>(std::move(urls), std::nullopt, destination,
                                                environment.service(), environment.modelPorts());
    // The window has no parent, so the destructor must delete it; the view and layout are its
    // children and go with it.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(windowTitle(destination));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<PublishWindowController> self(this);
    // The view keeps a reference to the model, so the model has to exist first. Its close callback
    // holds a guarded pointer and does nothing once the controller is gone.
    view_ = new PublishView(
        *model_, environment.defaults(), environment.view,
        [self] {
            if (self) self->closeWindow();
        },
        window);
    layout->addWidget(view_);
    window->resize(520, 460);
    placeRememberedWindow(*window, "PublishWindow", environment.defaults());
    window->installEventFilter(this);
    window_ = window;
}

PublishWindowController::~PublishWindowController() {
    if (currentSlot() == this) currentSlot() = nullptr;
    // The view goes before the model it draws.
    if (window_) {
        // No window event may reach the controller during its teardown. model_ is a member and
        // outlives this body, so the view never sees a dead model.
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

void PublishWindowController::closeWindow() {
    if (window_) window_->close();
}

bool PublishWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::Close) return false;
    if (model_->state.get().kind == PublishViewModel::State::Kind::publishing) {
        if (const auto& log = PublishWindowEnvironment::installed().log)
            log("📡 PUBLISH: finestra chiusa durante l'upload → annullo");
        model_->cancelPublishing();
    }
    // Emptying the slot at once lets present() open a new sheet before this controller is deleted,
    // and keeps a second close event from queuing another deletion. The guarded pointer turns the
    // queued block into a no-op if present() has deleted the controller first.
    if (currentSlot() == this) {
        currentSlot() = nullptr;
        // Released once the close event is over, with the window and the model.
        platform::DispatchQueue::main().async(
            [self = QPointer<PublishWindowController>(this)] { delete self.data(); });
    }
    // False lets the close go ahead; the filter only reacts to it.
    return false;
}

void PublishWindowController::bringToFront() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// An upload in progress always wins: with a public web upload running, a cloud request only beeps
// and raises that window. An idle sheet for the same destination is raised with the photos it
// already has, and the new urls are not used. An idle sheet for the other destination is replaced.
void PublishWindowController::present(const std::vector<platform::URL>& urls,
                                      PublishDestination destination) {
    if (urls.empty()) return;
    if (auto* open = currentSlot()) {
        if (open->model_->state.get().kind == PublishViewModel::State::Kind::publishing) {
            if (const auto& beep = PublishWindowEnvironment::installed().beep) beep();
            open->bringToFront();
            return;
        }
        if (open->destination() == destination) {
            open->bringToFront();
            return;
        }
        open->closeWindow();  // clears the slot
        delete open;
    }
    auto* controller = new PublishWindowController(urls, destination);
    currentSlot() = controller;
    controller->bringToFront();
}

// Null when no sheet is open. Closing the window deletes the controller soon after, so the pointer
// should not be kept.
PublishWindowController* PublishWindowController::current() {
    return currentSlot();
}

}  // namespace quillmarsh
