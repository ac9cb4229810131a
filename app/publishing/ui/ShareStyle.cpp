/*
 * Gives the sharing windows their common fonts, colours, symbols and placement, and implements the
 * label that shows a link. The label keeps the whole link in `link_` and shows a text cut to its
 * width: setLink and each resize lead to fit, which works that text out from `link_` again.
 * Copying goes through event and keyPressEvent, which turn a selection of the shown text back into
 * link text.
 */
#include "app/publishing/ui/ShareStyle.hpp"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include "platform/L10n.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/qt/WindowFrameAutosave.hpp"

namespace quillmarsh {

QString publishingText(std::string_view english) {
    return QString::fromStdString(platform::L10n::text(english, english));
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

// Labels draw their text with WindowText and buttons with ButtonText; setting both lets one call
// serve either.
void setShareTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QPixmap shareSymbol(const QWidget& widget, std::string_view name, double side, const QColor& ink) {
    return QPixmap::fromImage(
        platform::qt::symbolImage(name, side, ink, widget.devicePixelRatioF()));
}

void placeRememberedWindow(QWidget& window, std::string_view name,
                           platform::UserDefaults& defaults) {
    platform::qt::autosaveWindowFrame(window, name, defaults);
    const QScreen* screen = QGuiApplication::screenAt(window.geometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame, title bar included, is centred after the saved size is restored, as the position
    // depends on it. A frame of 600 by 400 on a free area of 1920 by 1080 at the origin lands at
    // 660, 340.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

namespace {
// What the selectable text needs beyond its own width to show whole.
constexpr int selectionRoom = 3;
}  // namespace

ShareLinkLabel::ShareLinkLabel(int lines, QWidget* parent) : QLabel(parent), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ShareLinkLabel::setLink(const QString& link) {
    link_ = link;
    // A hidden label is fitted when it is shown, at its size then.
    if (isVisible())
        fit();
    else
        setText(link_);
}

// Measures the whole link, not the shown text: a cut text would ask for less room, and the label
// would not grow back.
QSize ShareLinkLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(link_) + selectionRoom,
            lines_ > 1 ? lines_ * metrics.lineSpacing() : metrics.height()};
}

// A width of 0 lets a layout make the label narrower than its text; fit then cuts the link.
QSize ShareLinkLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ShareLinkLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

bool ShareLinkLabel::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && hasSelectedText()) {
        // Accepting the override makes Qt send the keys to this label as a key press, instead of
        // triggering a shortcut such as a menu's Copy.
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void ShareLinkLabel::keyPressEvent(QKeyEvent* event) {
    if (!event->matches(QKeySequence::Copy) || !hasSelectedText())
        return QLabel::keyPressEvent(event);
    QString chosen = selectedText();
    // A selection with the "…" stands for text that isn't shown, so the whole link is copied.
    // Otherwise the line break is taken out, in either form the selection may have it: "abc" and
    // "def" on two lines give "abcdef".
    if (chosen.contains(QChar(0x2026)))
        chosen = link_;
    else
        chosen.remove(QChar('\n')).remove(QChar(QChar::ParagraphSeparator));
    QGuiApplication::clipboard()->setText(chosen);
    event->accept();
}

void ShareLinkLabel::fit() {
    const int room = std::max(0, contentsRect().width() - selectionRoom);
    const QFontMetrics metrics = fontMetrics();
    QString shown = link_;
    if (lines_ <= 1) {
        shown = metrics.elidedText(link_, Qt::ElideMiddle, room);
    } else if (metrics.horizontalAdvance(link_) > room) {
        // `head` grows to the longest beginning that fits the first line. With characters 10 wide
        // and room for 50, a link of 13 puts 5 on the first line, and the other 8 lose their
        // middle on the second.
        qsizetype head = 0;
        while (head < link_.size() && metrics.horizontalAdvance(link_.left(head + 1)) <= room)
            ++head;
        shown =
            link_.left(head) + "\n" + metrics.elidedText(link_.mid(head), Qt::ElideMiddle, room);
    }
    // Setting an equal text again would drop the user's selection and ask for a new layout.
    if (shown != text()) setText(shown);
}

}  // namespace quillmarsh
