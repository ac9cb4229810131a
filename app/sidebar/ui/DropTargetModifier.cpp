#include "app/sidebar/ui/DropTargetModifier.hpp"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/InternalDragMarker.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

bool carriesURLs(const QMimeData* data) {
    return data && (data->hasUrls() || data->hasText());
}

class DropTargetFilter final : public QObject {
public:
    DropTargetFilter(QWidget* target, std::function<void(const platform::URL&)> onDrop,
                     bool acceptInternalDrags)
        : QObject(target),
          onDrop_(std::make_shared<std::function<void(const platform::URL&)>>(std::move(onDrop))),
          acceptInternalDrags_(acceptInternalDrags) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (accepts(*drag)) {
                    drag->acceptProposedAction();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (!accepts(*drop)) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                // Several files open the first; the others are not visited.
                auto url = dropTargetURL(*drop->mimeData());
                if (!url) return true;
                std::weak_ptr<std::function<void(const platform::URL&)>> weak = onDrop_;
                platform::DispatchQueue::main().async([weak, url = std::move(*url)] {
                    if (auto onDrop = weak.lock(); onDrop && *onDrop) (*onDrop)(url);
                });
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    bool accepts(const QDropEvent& event) const {
        const QMimeData* data = event.mimeData();
        if (!acceptInternalDrags_ && data &&
            data->hasFormat(
                QString::fromUtf8(internalDragMarkerType.data(), internalDragMarkerType.size())))
            return false;
        return carriesURLs(data);
    }

    std::shared_ptr<std::function<void(const platform::URL&)>> onDrop_;
    bool acceptInternalDrags_;
};

std::optional<platform::URL> fileURLFrom(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return platform::URL::fileURL(path.toStdString());
}

// Any scheme but "file" gives the file URL of its path.
std::optional<platform::URL> normalisedDropURL(const QUrl& url) {
    if (!url.isValid()) return std::nullopt;
    if (url.scheme().isEmpty() || url.isLocalFile()) {
        if (auto file = fileURLFrom(url)) return file;
        if (url.scheme().isEmpty() && url.path().startsWith('/'))
            return platform::URL::fileURL(url.path().toStdString());
        return std::nullopt;
    }
    if (url.path().isEmpty()) return std::nullopt;
    return platform::URL::fileURL(url.path().toStdString());
}

}  // namespace

std::optional<platform::URL> dropTargetURL(const QMimeData& data) {
    std::optional<platform::URL> url;
    if (data.hasUrls() && !data.urls().isEmpty()) {
        url = normalisedDropURL(data.urls().front());
    } else if (data.hasText()) {
        const QString text = data.text().split('\n', Qt::SkipEmptyParts).value(0).trimmed();
        if (text.startsWith('/'))
            url = platform::URL::fileURL(text.toStdString());
        else
            url = normalisedDropURL(QUrl(text, QUrl::StrictMode));
    }
    if (!url) logLine("❌ Drop: failed to extract a URL from the dropped item");
    return url;
}

std::vector<platform::URL> droppedFileURLs(const QMimeData& data) {
    std::vector<platform::URL> urls;
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls()) {
            if (auto file = fileURLFrom(url)) {
                urls.push_back(std::move(*file));
            } else {
                logLine("⚠️ Drop: skipped an item that is not a file URL: " +
                        logValue(url.toString().toStdString()));
            }
        }
        return urls;
    }
    for (const QString& line : data.text().split('\n', Qt::SkipEmptyParts)) {
        const QString text = line.trimmed();
        if (text.isEmpty()) continue;
        auto file = fileURLFrom(QUrl(text, QUrl::StrictMode));
        if (!file && text.startsWith('/')) file = platform::URL::fileURL(text.toStdString());
        if (file) {
            urls.push_back(std::move(*file));
        } else {
            logLine("⚠️ Drop: skipped a text that names no file: " + logValue(text.toStdString()));
        }
    }
    return urls;
}

void installDropTarget(QWidget* target, std::function<void(const platform::URL&)> onDrop,
                       bool acceptInternalDrags) {
    if (!target) return;
    target->setAcceptDrops(true);
    target->installEventFilter(
        new DropTargetFilter(target, std::move(onDrop), acceptInternalDrags));
}

}  // namespace quillmarsh
