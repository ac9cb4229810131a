/*
 * Routes the composer's keys, drags and pastes either to the owner's callbacks or to the plain
 * text view. Attachable files are looked for first; a drag without any falls back to
 * QPlainTextEdit, with standardDrag_ raised for the length of that call. QPlainTextEdit asks the
 * virtual canInsertFromMimeData() and insertFromMimeData() while it handles a drag, and the flag
 * tells those two overrides whether they serve a drag or a paste.
 */
#include "app/feedback/ui/PNWEFeedbackComposerTextView.hpp"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <utility>

#include "app/feedback/FeedbackPaletteTexts.hpp"
#include "app/feedback/ui/FeedbackMimeContent.hpp"

namespace quillmarsh {

namespace {

std::vector<std::filesystem::path> attachableFiles(const QMimeData* mime) {
    return acceptedAttachmentFiles(pasteboardContent(mime).fileURLs);
}

// The composer's own types besides text.
bool offersComposerType(const QMimeData* mime) {
    if (!mime) return false;
    for (const char* type : {"image/png", "image/tiff", "image/jpeg", "application/pdf",
                             "image/svg+xml", "text/uri-list"})
        if (mime->hasFormat(QString::fromLatin1(type))) return true;
    // A picture held only as an image object, with none of the formats above, still counts.
    return mime->hasImage();
}

}  // namespace

PNWEComposerTextView::PNWEComposerTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont face = font();
    face.setPixelSize(12);  // 12 points at the palette's scale
    setFont(face);
    setAcceptDrops(true);
}

void PNWEComposerTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift is tested first, so Ctrl+Shift+Return breaks the line as well.
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else if (!(event->modifiers() & Qt::ControlModifier)) {
            if (onSend) onSend();
        } else {
            event->ignore();  // Ctrl+Return: the Send button's shortcut
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PNWEComposerTextView::mousePressEvent(QMouseEvent* event) {
    if (QWidget* top = window(); top && !top->isActiveWindow()) top->activateWindow();
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    QPlainTextEdit::mousePressEvent(event);
}

namespace {

// Offers a copy for a drag of attachable files; false for other drags.
bool acceptAttachableDrag(QDragMoveEvent* event) {
    if (attachableFiles(event->mimeData()).empty()) return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace

// Any other drag is the plain text view's own: the paste's rules for
// pictures do not apply to it.
void PNWEComposerTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptAttachableDrag(event)) return;
    // The old value is put back, not false, so a nested call leaves the outer one's flag standing.
    const bool was = std::exchange(standardDrag_, true);
    QPlainTextEdit::dragEnterEvent(event);
    standardDrag_ = was;
}

void PNWEComposerTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptAttachableDrag(event)) return;
    const bool was = std::exchange(standardDrag_, true);
    QPlainTextEdit::dragMoveEvent(event);
    standardDrag_ = was;
}

void PNWEComposerTextView::dropEvent(QDropEvent* event) {
    // Taken here, since QPlainTextEdit would insert the files' URLs as text.
    if (auto files = attachableFiles(event->mimeData()); !files.empty()) {
        if (onFiles) onFiles(files);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    const bool was = std::exchange(standardDrag_, true);
    QPlainTextEdit::dropEvent(event);
    standardDrag_ = was;
}

// The base class takes text only, so a clipboard holding just a picture would leave canPaste()
// false without the wider test. During a drag the narrow answer holds, so a dragged picture that
// is no file and has no text is refused.
bool PNWEComposerTextView::canInsertFromMimeData(const QMimeData* source) const {
    if (standardDrag_) return QPlainTextEdit::canInsertFromMimeData(source);
    return offersComposerType(source) || QPlainTextEdit::canInsertFromMimeData(source);
}

void PNWEComposerTextView::insertFromMimeData(const QMimeData* source) {
    if (standardDrag_) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    if (auto files = attachableFiles(source); !files.empty()) {
        if (onFiles) onFiles(files);
        return;
    }
    // Pictures come before text: a clipboard that carries both yields text only when onPasteImages
    // is unset or took nothing.
    if (onPasteImages && onPasteImages(pasteboardContent(source))) return;
    if (source && source->hasText()) QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace quillmarsh
