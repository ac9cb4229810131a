#include "app/sidebar/ui/DropTargetModifier.hpp"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/browser/InternalDragMarker.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

// The drop's diagnostic lines go to standard output, not into the session log.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool carriesURLs(const QMimeData* data) {
    return data && (data->hasUrls() || data->hasText());
}

bool carriesInternalMarker(const QMimeData& data) {
    return data.hasFormat(
        QString::fromUtf8(internalDragMarkerType.data(), internalDragMarkerType.size()));
}

// The dropped items: each URL of the drag, else one for any other content.
std::size_t dropProviderCount(const QMimeData& data) {
    if (const auto urls = data.urls(); !urls.isEmpty()) return std::size_t(urls.size());
    return data.formats().isEmpty() ? 0 : 1;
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
                if (!drop->mimeData() || !takeDrop(*drop->mimeData())) {
                    drop->ignore();
                    return true;
                }
                drop->acceptProposedAction();
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    // Whether the drop is taken; the first item's URL goes to onDrop on the
    // main queue. Every step says what it saw.
    bool takeDrop(const QMimeData& data) const {
        const std::size_t providers = dropProviderCount(data);
        printLine("🔍 Drop: handleDrop called with " + std::to_string(providers) +
                  " provider(s), acceptInternalDrags=" + (acceptInternalDrags_ ? "true" : "false"));
        if (providers == 0) {
            printLine("⚠️ Drop: No provider found");
            return false;
        }
        std::string types;
        for (const QString& format : data.formats())
            types += (types.empty() ? "\"" : ", \"") + logValue(format.toStdString()) + "\"";
        printLine("📋 Available types: [" + types + "]");
        if (!acceptInternalDrags_) {
            if (carriesInternalMarker(data)) {
                printLine("🔎 Found internal drag marker in provider");
                printLine(
                    "❌ Drop: Ignoring internal drag from SkiaGridView (acceptInternalDrags=false)");
                return false;
            }
            printLine("✅ Drop: No internal marker found, accepting drop");
        }
        if (!carriesURLs(&data)) {
            printLine("❌ Provider doesn't have fileURL type");
            return true;
        }
        printLine("📁 Provider has fileURL type");
        // Several files open the first; the others are not visited.
        auto url = dropTargetURL(data);
        if (!url) return true;
        printLine("✅ Drop succeeded: " + logValue(url->path()));
        printLine("   URL scheme: " +
                  (url->scheme().empty() ? std::string("none") : url->scheme()));
        printLine("   URL absoluteString: " + logValue(url->absoluteString()));
        std::weak_ptr<std::function<void(const platform::URL&)>> weak = onDrop_;
        platform::DispatchQueue::main().async([weak, url = std::move(*url)] {
            if (auto onDrop = weak.lock(); onDrop && *onDrop) (*onDrop)(url);
        });
        return true;
    }

    // Any drag of files or their texts; the grid's own are refused only at the drop.
    bool accepts(const QDropEvent& event) const { return carriesURLs(event.mimeData()); }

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
    if (const auto urls = data.urls(); !urls.isEmpty()) {
        printLine("✅ Got URL directly: " + logValue(urls.front().toString().toStdString()));
        url = normalisedDropURL(urls.front());
    } else if (data.hasText()) {
        // The whole text, as one path or URL.
        const QString text = data.text();
        printLine("📝 Got URL string: " + logValue(text.toStdString()));
        if (text.startsWith('/'))
            url = platform::URL::fileURL(text.toStdString());
        else
            url = normalisedDropURL(QUrl(text, QUrl::StrictMode));
    } else {
        printLine("⚠️ Unknown item type: " + logValue(data.formats().value(0).toStdString()));
    }
    if (!url) printLine("❌ Failed to extract URL from item");
    return url;
}

void installDropTarget(QWidget* target, std::function<void(const platform::URL&)> onDrop,
                       bool acceptInternalDrags) {
    if (!target) return;
    target->setAcceptDrops(true);
    target->installEventFilter(
        new DropTargetFilter(target, std::move(onDrop), acceptInternalDrags));
}

}  // namespace quillmarsh
