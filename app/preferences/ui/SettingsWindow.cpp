/*
 * Builds the dark preferences content, a PreferencesView above a bar with a Done button, and hosts
 * it in one fixed-size dialog. makePreferencesContent asks the stored factory for services once,
 * so a factory must be set before the content is built; replacing it later does not reach content
 * that exists. The content knows nothing of its host and ends its presentation through the close
 * callback alone. The factory and the window pointer are function-local statics shared by all
 * callers.
 */
#include "app/preferences/ui/SettingsWindow.hpp"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/preferences/ui/PreferencesView.hpp"
#include "platform/L10n.hpp"
#include "platform/qt/ProminentButton.hpp"

namespace quillmarsh {

namespace {

std::function<PreferencesServices()>& servicesFactory() {
    static std::function<PreferencesServices()> factory;
    return factory;
}

// The preferences are drawn dark, whatever the desktop's scheme.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 42));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(48, 48, 50));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    p.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    // setColor without a group writes every colour group, so the disabled greys must come after
    // the general colours or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 115));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 115));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 115));
    return p;
}

}  // namespace

void setPreferencesServicesFactory(std::function<PreferencesServices()> factory) {
    servicesFactory() = std::move(factory);
}

namespace {

// The QPointer turns null if the dialog is destroyed, so showSettingsWindow then builds a new one
// instead of using a dangling pointer.
QPointer<QDialog>& settingsWindowSlot() {
    static QPointer<QDialog> window;
    return window;
}

}  // namespace

QWidget* makePreferencesContent(std::function<void()> close, QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setPalette(darkPalette());
    // A child widget does not paint its own background by default; without this the host's colour
    // would show instead of the dark Window colour.
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& factory = servicesFactory();
    column->addWidget(
        new PreferencesView(factory ? factory() : PreferencesServices::standard(), content));
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 10);
    bar->addStretch(1);
    auto* done =
        new QPushButton(QString::fromStdString(platform::L10n::text("Done", "Done")), content);
    done->setDefault(true);
    // Prominent in the desktop's accent: the bar lies outside the view's amber tint.
    platform::qt::makeProminent(*done, QGuiApplication::palette().color(QPalette::Highlight));
    bar->addWidget(done);
    column->addLayout(bar);
    // With content as the context object, the connection ends when content is destroyed. close
    // must not be empty, since calling an empty std::function throws.
    QObject::connect(done, &QPushButton::clicked, content, [close] { close(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), content);
    QObject::connect(escape, &QShortcut::activated, content, [close] { close(); });
    auto* closeWindow = new QShortcut(QKeySequence::Close, content);
    QObject::connect(closeWindow, &QShortcut::activated, content, [close] { close(); });
    return content;
}

void showSettingsWindow() {
    auto& window = settingsWindowSlot();
    if (!window) {
        window = new QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(
            QString::fromStdString(platform::L10n::text("Settings", "Settings")));
        window->setFixedSize(640, 525);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Closing hides the dialog without deleting it, as WA_DeleteOnClose is not set, so the
        // view keeps its pane for the next show.
        QPointer<QDialog> weak = window;
        layout->addWidget(makePreferencesContent([weak] {
            if (weak) weak->close();
        }));
        // Centred only at creation, so a later show does not recentre it. With an available area
        // of 1920 by 1040 at the origin, the centres (959, 519) and (319, 262) put the window at
        // (640, 257).
        if (auto* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* settingsWindow() {
    return settingsWindowSlot();
}

}  // namespace quillmarsh
