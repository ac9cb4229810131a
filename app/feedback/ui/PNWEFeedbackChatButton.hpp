// The round feedback button that windows float over their content; a click
// toggles the feedback palette. Main thread.
#pragma once

#include <QToolButton>

namespace quillmarsh {

class PNWEFeedbackChatButton final : public QToolButton {
    Q_OBJECT
public:
    // `movable`: the embedding window lets the user move it.
    explicit PNWEFeedbackChatButton(bool movable, QWidget* parent = nullptr);

    bool movable() const { return movable_; }

private:
    bool movable_;
};

}  // namespace quillmarsh
