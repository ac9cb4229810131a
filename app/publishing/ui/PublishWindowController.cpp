#include "app/publishing/ui/PublishWindowController.hpp"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmarsh {

namespace {

PublishWindowController*& currentSlot() {
    static PublishWindowController* controller = nullptr;
    return controller;
}

QString title(PublishDestination destination) {
    return destination == PublishDestination::publicWeb ? QObject::tr("Publish Photos Online")
                                                        : QObject::tr("Share Gallery via Cloud");
}

}  // namespace

PublishWindowController::PublishWindowController(std::vector<platform::URL> urls,
                                                 PublishDestination destination)
    : urls_(std::move(urls)), destination_(destination) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title(destination));
    window->resize(520, 460);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(destination == PublishDestination::publicWeb
                                     ? tr("Destination: a public web page")
                                     : tr("Destination: a gallery shared through the cloud"),
                                 window));
    auto* list = new QListWidget(window);
    for (const auto& url : urls_) list->addItem(QString::fromStdString(url.lastPathComponent()));
    layout->addWidget(list, 1);
    auto* note = new QLabel(
        tr("Publishing needs the cloud service, which this build does not have."), window);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* publish = new QPushButton(tr("Publish"), window);
    publish->setEnabled(false);
    layout->addWidget(publish, 0, Qt::AlignRight);
    window->installEventFilter(this);
    window_ = window;
    setParent(window);  // the controller goes with its window
}

bool PublishWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && currentSlot() == this)
        currentSlot() = nullptr;
    return false;
}

void PublishWindowController::bringToFront() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PublishWindowController::present(const std::vector<platform::URL>& urls,
                                      PublishDestination destination) {
    if (urls.empty()) return;
    if (auto* open = currentSlot()) {
        if (open->destination_ == destination) {
            open->bringToFront();
            return;
        }
        open->window_->close();  // clears the slot
    }
    auto* controller = new PublishWindowController(urls, destination);
    currentSlot() = controller;
    controller->bringToFront();
}

PublishWindowController* PublishWindowController::current() {
    return currentSlot();
}

}  // namespace quillmarsh
