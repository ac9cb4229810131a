#include "platform/qt/WindowFrameAutosave.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/WindowFrame.hpp"

namespace platform::qt {

namespace {

Rect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

class WindowFrameAutosave final : public QObject {
public:
    WindowFrameAutosave(QWidget& window, std::string key, UserDefaults& defaults)
        : QObject(&window), window_(&window), key_(std::move(key)), defaults_(defaults) {
        pending_.setSingleShot(true);
        pending_.setInterval(0);
        connect(&pending_, &QTimer::timeout, this, [this] { save(); });
        window.installEventFilter(this);
    }

    // Still a whole widget while its children go.
    ~WindowFrameAutosave() override {
        if (pending_.isActive()) save();
    }

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                if (window_->isVisible()) pending_.start();
                break;
            case QEvent::Hide:
                if (pending_.isActive()) {
                    pending_.stop();
                    save();
                }
                break;
            default:
                break;
        }
        return false;
    }

    void save() {
        if (!window_) return;
        // A maximised or full-screen window keeps the frame it returns to.
        const bool normal = !(window_->windowState() &
                              (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        const QRect frame = normal ? window_->geometry() : window_->normalGeometry();
        if (frame.isEmpty()) return;
        defaults_.set(key_, Value(windowFrameText(toRect(frame))));
    }

    QPointer<QWidget> window_;
    std::string key_;
    UserDefaults& defaults_;
    QTimer pending_;
};

}  // namespace

std::vector<Rect> screenAreas() {
    std::vector<Rect> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) screens.push_back(toRect(primary->availableGeometry()));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) screens.push_back(toRect(screen->availableGeometry()));
    return screens;
}

bool autosaveWindowFrame(QWidget& window, std::string_view name, UserDefaults& defaults) {
    std::string key = windowFrameKey(name);
    bool restored = false;
    if (const auto text = defaults.stringForKey(key))
        if (const auto saved = parseWindowFrameText(*text))
            if (const auto frame = restoredWindowFrame(*saved, screenAreas())) {
                window.setGeometry(QRect(int(frame->x), int(frame->y), int(frame->width),
                                         int(frame->height)));
                restored = true;
            }
    new WindowFrameAutosave(window, std::move(key), defaults);
    return restored;
}

}  // namespace platform::qt
