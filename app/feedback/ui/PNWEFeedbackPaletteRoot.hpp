// The feedback palette's content: the introduction, the sent messages with
// their status and retry controls, the attachments being gathered, the
// intake's notice and the composer. It draws the chat model and forwards the
// user's actions to it. Main thread.
#pragma once

#include <QPalette>
#include <QWidget>
#include <functional>
#include <map>

#include "app/feedback/PNWEFeedbackChatVM.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"

class QDateTime;
class QLocale;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;
class QFrame;

namespace quillmarsh {

class PNWEComposerTextView;

class PNWEFeedbackPaletteRoot final : public QWidget {
    Q_OBJECT
public:
    // `pendingReports`: the outbox's count of reports still waiting;
    // `serviceIsSetUp`: whether they can leave (else they only wait here).
    PNWEFeedbackPaletteRoot(PNWEFeedbackChatVM& vm, PNWEFeedbackPaletteSettings& settings,
                            platform::Published<int>& pendingReports,
                            std::function<bool()> serviceIsSetUp, QWidget* parent = nullptr);

    // The palette is dark whatever the desktop's colours.
    static QPalette darkPalette();

    // A message's moment in the status line: the locale's date with an
    // abbreviated month and no weekday, then its short time ("Jan 1, 2027 1:02 PM").
    static QString statusMoment(const QDateTime& moment, const QLocale& locale);
    // The user's locale, or the session language's where the session speaks
    // another language than English and the user's locale.
    static QLocale statusLocale();

    // What "Attach images…" runs (tests replace the file dialog).
    std::function<void(QWidget* window)> presentAttachPanel;

    PNWEComposerTextView* composer() const { return composer_; }
    QPushButton* sendButton() const { return send_; }
    bool dropTargeted() const { return dropTargeted_; }

    // Ideal 310 × 440 over a minimum of 280 × 360.
    QSize sizeHint() const override { return {310, 440}; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHistory(const std::vector<PNWEFeedbackEntry>& entries);
    void scrollHistoryToEnd();
    void fitRowTexts();
    void showPending(const std::vector<PNWEFeedbackPendingAttachment>& pending);
    void showNotice(const std::optional<std::string>& notice);
    void showPendingReports(int count);
    void updateSend();
    void setDropTargeted(bool targeted);
    QWidget* makeRow(const PNWEFeedbackEntry& entry);

    PNWEFeedbackChatVM& vm_;
    PNWEFeedbackPaletteSettings& settings_;
    std::function<bool()> serviceIsSetUp_;
    QFrame* intro_ = nullptr;
    QScrollArea* historyScroll_ = nullptr;
    QVBoxLayout* historyColumn_ = nullptr;
    std::map<double, QWidget*> rows_;  // by report id
    std::size_t shownEntries_ = 0;
    QScrollArea* strip_ = nullptr;
    QHBoxLayout* stripRow_ = nullptr;
    QFrame* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    PNWEComposerTextView* composer_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QWidget* sending_ = nullptr;  // the small spinner while reports wait to be sent
    QLabel* waiting_ = nullptr;  // the reports that wait without a service
    QPushButton* send_ = nullptr;
    QWidget* dropRing_ = nullptr;
    bool dropTargeted_ = false;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
