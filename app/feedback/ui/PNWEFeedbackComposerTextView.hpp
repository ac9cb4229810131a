// The feedback palette's composer: plain text where Enter sends and
// Shift-Enter breaks the line; pasted or dropped files and pasted pictures
// become attachments instead of text; other drops are the text view's own. Main thread.
#pragma once

#include <QPlainTextEdit>
#include <functional>

#include "app/feedback/PNWEFeedbackChatVM.hpp"

namespace quillmarsh {

class PNWEComposerTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PNWEComposerTextView(QWidget* parent = nullptr);

    std::function<void()> onSend;
    std::function<void(const std::vector<std::filesystem::path>&)> onFiles;
    // Whether it took pictures from what was pasted.
    std::function<bool(const PasteboardContent&)> onPasteImages;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // While the plain text view handles a drag that carries no attachable file.
    bool standardDrag_ = false;
};

}  // namespace quillmarsh
