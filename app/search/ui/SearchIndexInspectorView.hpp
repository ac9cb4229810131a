// The "Search Index" pane of the inspector: two lines about the whole index,
// then for the selected photo its file, its index state with the stages, what
// Vision found, and the searchable words as chips (clicking one searches it).
// Drawn from SearchIndexInspectorModel, which decides everything; the pane
// reloads on selection and progress changes. Main thread.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <memory>

#include "app/search/SearchIndexInspectorModel.hpp"
#include "app/search/SearchPresenter.hpp"
#include "platform/Subscription.hpp"

class QLabel;
class QVBoxLayout;

namespace quillmarsh {

// Chips in left-aligned lines (ChipFlow, 5 points apart); a word chip with a
// term is a button.
class ChipFlowView : public QWidget {
    Q_OBJECT
public:
    explicit ChipFlowView(const std::vector<WordChip>& chips, QWidget* parent = nullptr);
    // Takes the chips over; `spacing` between them, in points.
    explicit ChipFlowView(const std::vector<QWidget*>& chips, QWidget* parent = nullptr,
                          double spacing = 5);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<ChipFlow::Size> sizes() const;
    std::vector<QWidget*> chips_;
    ChipFlow flow_;
};

class SearchIndexInspectorView : public QWidget {
    Q_OBJECT
public:
    // The standard collaborators follow the shared selection and indexer.
    explicit SearchIndexInspectorView(QWidget* parent = nullptr);
    SearchIndexInspectorView(SearchIndexInspectorModel::Collaborators collaborators,
                             QWidget* parent);

    SearchIndexInspectorModel& model() { return *model_; }
    // Where Find Similar shows its results; installed at launch.
    static void setPresenter(SearchPresenter presenter);
    static bool hasPresenter();
    // Draws the model's current snapshot again.
    void refresh();
    // The indexer's progress changed: the lines about the whole index show it
    // at once, and the photo's snapshot reloads (at most once a second).
    void progressChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* fileCard(const std::string& path);
    QWidget* stateCard();
    // `path`: the selected image, the one "Find Similar" searches from.
    QWidget* visionCard(const std::string& path);
    QWidget* visionLabelRow(const VisionLabelRow& tag);
    QWidget* faceChipButton(const FaceChip& chip);
    QWidget* wordsCard(const std::optional<std::string>& path);
    // "Reindex This File" and "Copy Debug Info".
    QWidget* actionsCard(const std::string& path);
    // At most one search at a time, in the collaborators' index; its results
    // go to the installed presenter.
    void findSimilar(const std::string& path);
    void refreshStatus();

    std::unique_ptr<SearchIndexInspectorModel> model_;
    QLabel* statusSymbol_[2] = {nullptr, nullptr};
    QLabel* status_[2] = {nullptr, nullptr};      // counter and separator
    QLabel* statusText_[2] = {nullptr, nullptr};  // the pump's or the analysis's state
    QScrollArea* scroll_ = nullptr;
    bool findingSimilar_ = false;
    platform::Subscription selection_;
    platform::Subscription progress_;
};

}  // namespace quillmarsh
