#include "app/sharing/ui/ShareWindows.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

namespace quillmarsh {

namespace {

// The button's place in the alert: the box orders its buttons by role.
constexpr const char* alertIndexProperty = "shareAlertIndex";

QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> window;
    return window;
}

QMessageBox::ButtonRole roleOf(ShareAlertButton::Role role) {
    switch (role) {
        case ShareAlertButton::Role::normal:
            return QMessageBox::AcceptRole;
        case ShareAlertButton::Role::destructive:
            return QMessageBox::DestructiveRole;
        case ShareAlertButton::Role::cancel:
            return QMessageBox::RejectRole;
    }
    return QMessageBox::AcceptRole;
}

QMessageBox::Icon iconOf(ShareAlert::Style style) {
    switch (style) {
        case ShareAlert::Style::informational:
            return QMessageBox::Information;
        case ShareAlert::Style::warning:
            return QMessageBox::Warning;
        case ShareAlert::Style::critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

}  // namespace

void setShareMainWindow(QWidget* window) {
    mainWindow() = window;
}

QWidget* shareParentWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return mainWindow().data();
}

QString shareText(const std::string& text) {
    return QString::fromStdString(text);
}

QMessageBox* makeShareAlertBox(const ShareAlert& alert, QWidget* parent) {
    auto* box = new QMessageBox(iconOf(alert.style), QString(), shareText(alert.message),
                                QMessageBox::NoButton, parent);
    box->setInformativeText(shareText(alert.informative));
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    int index = 0;
    for (const ShareAlertButton& button : alert.buttons) {
        QPushButton* added = box->addButton(shareText(button.title), roleOf(button.role));
        added->setProperty(alertIndexProperty, index++);
        added->setAutoDefault(false);
        if (button.returnKey) box->setDefaultButton(added);
        if (button.role == ShareAlertButton::Role::cancel) box->setEscapeButton(added);
    }
    return box;
}

int runShareAlert(const ShareAlert& alert, QWidget* parent) {
    QPointer<QMessageBox> box = makeShareAlertBox(alert, parent);
    box->exec();
    if (!box) return -1;
    QAbstractButton* pressed = box->clickedButton();
    const QVariant index = pressed ? pressed->property(alertIndexProperty) : QVariant();
    const int answer = index.isValid() ? index.toInt() : -1;
    box->deleteLater();
    return answer;
}

QFont shareFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor shareSecondaryColor(const QWidget& widget) {
    return widget.palette().color(QPalette::PlaceholderText);
}

void setShareTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QLabel* shareCaption(const std::string& text, int pixelSize, QWidget* parent, bool wrap) {
    auto* label = new QLabel(shareText(text), parent);
    label->setFont(shareFont(pixelSize));
    label->setWordWrap(wrap);
    setShareTextColor(*label, shareSecondaryColor(*label));
    return label;
}

QFrame* shareDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    setShareTextColor(*line, line->palette().color(QPalette::Mid));
    return line;
}

QLabel* shareWarningSymbol(QWidget* parent) {
    auto* symbol = new QLabel(QStringLiteral("⚠"), parent);
    symbol->setFont(shareFont(15, QFont::Bold));
    setShareTextColor(*symbol, shareWarningColor);
    return symbol;
}

}  // namespace quillmarsh
