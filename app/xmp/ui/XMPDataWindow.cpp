/*
 * Builds a read-only window over one image's XMP, or an alert when the model reports nothing to
 * show. Control enters through showXMPDataWindow, which asks XMPDataWindowModel before any window
 * exists; the controller then sizes itself and hosts one view. The view reads its strings from a
 * model that lives only during its constructor, so the widgets hold the sole copy afterwards and
 * the text accessors read back from them.
 */
#include "app/xmp/ui/XMPDataWindow.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmarsh {

namespace {

// Passes the length explicitly because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

XMPDataWindowView::XMPDataWindowView(const platform::URL& imageURL, QWidget* parent)
    : QWidget(parent) {
    const XMPDataWindowModel model(imageURL);
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // A style may answer -1 for this metric when it has no single spacing value; 8 pixels then
    // keeps the margins from collapsing.
    const int margin = spacing > 0 ? spacing : 8;

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(margin, margin, margin, margin);
    title_ = new QLabel(qs(model.heading()), header);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    fileName_ = new QLabel(qs(model.fileName()), header);
    QFont captionFont = fileName_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    fileName_->setFont(captionFont);
    fileName_->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(title_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(fileName_, 0, Qt::AlignVCenter);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // The text can be selected and copied; edits would not be kept.
    text_ = new QPlainTextEdit(this);
    text_->setPlainText(qs(model.text()));
    text_->setReadOnly(true);
    // Must follow setReadOnly, which resets the interaction flags itself. Leaving out the editable
    // flag keeps the text read-only, while the keyboard flag adds a cursor for selecting without a
    // mouse.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(margin, margin, margin, margin);
    body->addWidget(text_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(divider);
    // The stretch of 1 gives spare height to the text, so the header and divider keep their
    // natural height as the window grows.
    column->addLayout(body, 1);
}

QString XMPDataWindowView::titleText() const {
    return title_->text();
}
QString XMPDataWindowView::fileNameText() const {
    return fileName_->text();
}
QString XMPDataWindowView::xmpText() const {
    return text_->toPlainText();
}

XMPDataWindowController::XMPDataWindowController(const platform::URL& imageURL)
    : QWidget(nullptr, Qt::Window) {
    // Closing deletes the object, so it must be created with new and callers must not keep a plain
    // pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qs(XMPDataWindowModel::windowTitle(imageURL)));
    view_ = new XMPDataWindowView(imageURL, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(XMPDataWindowModel::contentWidth, XMPDataWindowModel::contentHeight);
}

// The caller owns the alert even when a parent is given, so it must be destroyed before that
// parent.
std::unique_ptr<QMessageBox> makeNoXMPDataAlert(QWidget* parent) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setIcon(QMessageBox::Information);
    alert->setText(qs(XMPDataWindowModel::alertMessage));
    alert->setInformativeText(qs(XMPDataWindowModel::alertInformativeText));
    alert->setStandardButtons(QMessageBox::NoButton);
    alert->addButton(qs(XMPDataWindowModel::alertButton), QMessageBox::AcceptRole);
    alert->setModal(true);
    return alert;
}

XMPDataWindowController* showXMPDataWindow(const platform::URL& imageURL, QWidget* alertParent) {
    if (!XMPDataWindowModel::opensWindow(imageURL)) {
        // The temporary alert lives until exec returns, so this call blocks until the user
        // answers.
        makeNoXMPDataAlert(alertParent)->exec();
        return nullptr;
    }
    auto* window = new XMPDataWindowController(imageURL);
    // Without a primary screen the window keeps its default position. On a 1920 by 1080 area
    // starting at 0,0, an 800 by 600 window lands at 560,240.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    return window;
}

}  // namespace quillmarsh
