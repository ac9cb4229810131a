// The explicit-content gate's sheet: its view, which follows one
// SensitiveContentGateModel and shows the progress of the check or the
// flagged photos with the decision buttons, the sheet dialog around it, and
// the gate's window layer (sheets on the front window, alerts as message
// boxes). The views change nothing themselves: their buttons call the
// model's actions. Main thread.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/sharing/SensitiveContentGate.hpp"
#include "platform/Subscription.hpp"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace quillmarsh {

// A photo's cached 256-pixel picture, or none; blocking, run off the main
// thread. Never generates a level.
using GateThumbnailSource = std::function<std::optional<QImage>(const platform::URL&)>;
// The image cache's picture at its smallest level.
GateThumbnailSource cachedGateThumbnails();

class SensitiveContentGateView : public QWidget {
public:
    SensitiveContentGateView(std::shared_ptr<SensitiveContentGateModel> model,
                             GateThumbnailSource thumbnails, QWidget* parent = nullptr);
    ~SensitiveContentGateView() override;

    QPushButton* cancelAnalysisButton() const { return cancelAnalysis_; }
    QPushButton* shareAnywayButton() const { return shareAnyway_; }
    QPushButton* cancelChoiceButton() const { return cancelChoice_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* countLabel() const { return count_; }
    QListView* flaggedList() const { return list_; }
    bool showsFlagged() const;

private:
    QWidget* buildAnalyzing();
    QWidget* buildFound();
    void refresh();

    std::shared_ptr<SensitiveContentGateModel> model_;
    GateThumbnailSource thumbnails_;
    QStackedLayout* pages_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancelAnalysis_ = nullptr;
    QLabel* flaggedTitle_ = nullptr;
    QLabel* flaggedSummary_ = nullptr;
    QLabel* aboutToBeShared_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* shareAnyway_ = nullptr;
    QPushButton* cancelChoice_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

// The sheet window: titled, without close, minimise or resize controls,
// modal to its parent. Escape stops the check while it runs.
class SensitiveContentGateDialog : public QDialog {
public:
    SensitiveContentGateDialog(std::shared_ptr<SensitiveContentGateModel> model,
                               GateThumbnailSource thumbnails, QWidget* parent);
    SensitiveContentGateView* view() const { return view_; }
    void reject() override;

private:
    std::shared_ptr<SensitiveContentGateModel> model_;
    SensitiveContentGateView* view_ = nullptr;
};

// The gate's window layer over Qt.
class QtSensitiveContentGateUI : public SensitiveContentGateUI {
public:
    explicit QtSensitiveContentGateUI(GateThumbnailSource thumbnails = cachedGateThumbnails());
    std::unique_ptr<SensitiveContentSheetWindow> attachSheet(
        std::shared_ptr<SensitiveContentGateModel> model, int width, int height,
        std::function<void()> parentClosed) override;
    int runAlert(const ShareAlert& alert) override;
    // The dialog of the sheet attached last, while it is open.
    SensitiveContentGateDialog* currentDialog() const;

private:
    GateThumbnailSource thumbnails_;
    QPointer<SensitiveContentGateDialog> current_;
};

}  // namespace quillmarsh
