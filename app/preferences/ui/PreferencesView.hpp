// The settings view: the list of panes on the left and the selected pane's
// rows on the right, drawn from PreferencesPaneModel and calling its actions.
// Main thread; needs a QApplication.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "app/preferences/PreferencesPaneModel.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QAbstractButton;
class QFileInfo;

namespace quillmarsh {

// What the "Other…" panel lists: folders, desktop entries and executable files.
bool preferencesListsAsApplication(const QFileInfo& file);

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(PreferencesServices services, QWidget* parent = nullptr);
    ~PreferencesView() override;

    void selectPane(PreferencesPane pane);
    PreferencesPane pane() const { return pane_; }
    PreferencesPaneModel& model() { return *model_; }
    // Builds the selected pane's rows again.
    void redraw();

    // The amber of the preferences.
    static QColor accent();

private:
    void buildList();
    QWidget* rowWidget(const PreferenceRow& row);
    // One function per kind of row; `later` redraws once the control's own
    // signal has returned.
    QWidget* toggleRow(const PreferenceRow& row, const std::function<void()>& later);
    QWidget* menuRow(const PreferenceRow& row, const std::function<void()>& later);
    QWidget* buttonRow(const PreferenceRow& row, const std::function<void()>& later);
    QPushButton* rowButton(const PreferenceRow& row, const std::function<void()>& later);
    // Redraws once the event under way is done.
    std::function<void()> laterRedraw();
    QWidget* sliderRow(const PreferenceRow& row, const std::function<void()>& later);
    // With `under`: the value and, 2 below it, `under` in a right-aligned column.
    QWidget* labelledRow(const PreferenceRow& row, QWidget* under = nullptr);
    QWidget* statusRow(const PreferenceRow& row);
    QWidget* locationRow(const PreferenceRow& row);
    QWidget* excludedFolderRow(const PreferenceRow& row, const std::function<void()>& later);
    // "Add Folder…" of the excluded folders.
    void chooseFoldersToExclude();
    // A pop-up whose label shows the row's current choice (the Open With rows).
    QWidget* labelledMenu(const PreferenceRow& row, PreferenceControl control,
                          std::function<void()> later);

    std::unique_ptr<PreferencesPaneModel> model_;
    PreferencesPane pane_ = PreferencesPane::cloud;
    std::vector<QAbstractButton*> paneButtons_;
    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
