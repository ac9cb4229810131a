#include "app/publishing/ui/SharedGalleryWindowController.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <map>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/publishing/SharedGalleryService.hpp"

namespace quillmarsh {

namespace {

std::map<std::string, QPointer<QWidget>>& openControllers() {
    static std::map<std::string, QPointer<QWidget>> table;
    return table;
}

QString stateText(const platform::cloud::CKShareMetadata& metadata) {
    auto accepted = SharedGalleryService::shared().accept(metadata);
    if (accepted) return QObject::tr("This gallery can't be read on this system.");
    BufferedLogger::log("⚠️ SHARE: apertura fallita — " +
                        logValue(accepted.error().description()));
    // No development database exists on this system.
    return QString::fromStdString(SharedGalleryService::failureMessage(accepted.error(), false));
}

}  // namespace

void SharedGalleryWindowController::present(const platform::cloud::CKShareMetadata& metadata) {
    auto& slot = openControllers()[metadata.zoneID.zoneName];
    if (!slot) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QObject::tr("Shared Gallery"));
        window->resize(720, 520);
        auto* layout = new QVBoxLayout(window);
        auto* text = new QLabel(stateText(metadata), window);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        slot = window;
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

QWidget* SharedGalleryWindowController::window(const std::string& zoneName) {
    auto found = openControllers().find(zoneName);
    return found == openControllers().end() ? nullptr : found->second.data();
}

}  // namespace quillmarsh
