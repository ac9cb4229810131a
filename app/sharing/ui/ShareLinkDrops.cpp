/*
 * Catches drops inside one window whose data holds a share link and passes the link on in place of
 * the normal drop handling. The filter sits on the application and asks droppedShareLink() about
 * each such drop; without a link the event continues untouched.
 */
#include "app/sharing/ui/ShareLinkDrops.hpp"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "app/sharing/ShareInvitationHandler.hpp"

namespace quillmarsh {

namespace {

std::optional<platform::URL> shareLinkIn(const QString& text) {
    const auto url = platform::URL::fromString(text.trimmed().toStdString());
    if (url && isShareLink(*url)) return url;
    return std::nullopt;
}

// An application-wide filter: a drop reaches the filters of the widget under
// the cursor first, and theirs would drop a link that names no file.
class ShareLinkDropFilter final : public QObject {
public:
    ShareLinkDropFilter(QWidget* window, std::function<void(const platform::URL&)> open)
        : QObject(window), window_(window), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt also delivers drops to the native window object, which is not a widget and must not
        // be cast to one.
        if (event->type() != QEvent::Drop || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        // Dialogs and other top-level windows have a window() of their own, so their drops pass
        // through.
        if (!window_ || widget->window() != window_) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        if (!data) return false;
        const auto link = droppedShareLink(*data);
        if (!link) return false;
        drop->acceptProposedAction();
        if (open_) open_(*link);
        return true;
    }

private:
    QPointer<QWidget> window_;
    std::function<void(const platform::URL&)> open_;
};

}  // namespace

std::optional<platform::URL> droppedShareLink(const QMimeData& data) {
    if (data.hasUrls()) {
        for (const QUrl& url : data.urls())
            if (auto link = shareLinkIn(url.toString(QUrl::FullyEncoded))) return link;
        // Once the data offers URLs, its text is not searched.
        return std::nullopt;
    }
    if (!data.hasText()) return std::nullopt;
    // Each line is tested as a whole; trimming also removes the carriage return left by CRLF line
    // ends.
    for (const QString& line : data.text().split('\n', Qt::SkipEmptyParts))
        if (auto link = shareLinkIn(line)) return link;
    return std::nullopt;
}

void installShareLinkDrops(QWidget* window, std::function<void(const platform::URL&)> open) {
    if (!window || !qApp) return;
    // The window owns the filter, and Qt drops a destroyed filter by itself.
    qApp->installEventFilter(new ShareLinkDropFilter(window, std::move(open)));
}

}  // namespace quillmarsh
