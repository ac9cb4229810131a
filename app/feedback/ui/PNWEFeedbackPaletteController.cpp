#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "app/feedback/FeedbackDefaults.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

void writeVisible(bool visible) {
    platform::UserDefaults::standard().set(FeedbackDefaults::paletteVisible.key(),
                                           platform::Value(visible));
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x26, 0x26, 0x28));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    return palette;
}

}  // namespace

PNWEFeedbackPalettePanel::PNWEFeedbackPalettePanel()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Feedback"));
    setPalette(darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(300, 380);
    resize(330, 460);
    auto* layout = new QVBoxLayout(this);
    auto* placeholder = new QLabel(
        tr("The feedback chat is not part of this build yet. Reports of crashes are kept and "
           "sent once a feedback service is available."),
        this);
    placeholder->setWordWrap(true);
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder);
}

void PNWEFeedbackPalettePanel::closeEvent(QCloseEvent* event) {
    writeVisible(false);
    QWidget::closeEvent(event);
}

void PNWEFeedbackPalettePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        PNWEFeedbackPaletteController::shared().hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

PNWEFeedbackPaletteController& PNWEFeedbackPaletteController::shared() {
    return platform::SharedInstance<PNWEFeedbackPaletteController>::get();
}

PNWEFeedbackPalettePanel* PNWEFeedbackPaletteController::ensurePanel() {
    if (!panel_) panel_ = new PNWEFeedbackPalettePanel();
    return panel_;
}

void PNWEFeedbackPaletteController::show() {
    auto* panel = ensurePanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
    writeVisible(true);
}

void PNWEFeedbackPaletteController::toggle() {
    if (isVisible()) {
        panel_->hide();
        writeVisible(false);
    } else {
        show();
    }
}

void PNWEFeedbackPaletteController::hide() {
    if (panel_) panel_->hide();
    writeVisible(false);
}

void PNWEFeedbackPaletteController::restoreIfVisible() {
    if (platform::UserDefaults::standard().value(FeedbackDefaults::paletteVisible)) show();
}

bool PNWEFeedbackPaletteController::isVisible() const {
    return panel_ && panel_->isVisible();
}

}  // namespace quillmarsh
