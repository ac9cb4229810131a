// The people section of the filter panel: a "People" header with the count,
// and up to 60 rows of a round portrait, the name and the face count; a click
// shows the person's photos in the grid. Draws PeopleSectionModel. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/sidebar/PeopleSection.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"

class QAbstractAnimation;
class QVBoxLayout;
class QScrollArea;

namespace quillmarsh {

class FolderManager;

class PeopleSectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int portraitSide = 26;
    static constexpr int placeholderSide = 12;  // the person symbol without a portrait

    // `folders` and `portraits` must outlive the view.
    PeopleSectionView(FolderManager& folders, PeopleSource source, PersonThumbnailStore& portraits,
                      QWidget* parent = nullptr);
    ~PeopleSectionView() override;

    PeopleSectionModel& model() { return *model_; }
    void rebuild();
    // Whether the section shows anything (the face models available) has
    // changed: the panel lays out its headers again.
    std::function<void()> onAvailabilityChange;
    bool shownAvailable() const { return shownAvailable_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();

    std::unique_ptr<PeopleSectionModel> model_;
    PersonThumbnailStore& portraits_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* list_ = nullptr;  // what the header folds away
    bool opening_ = false;     // opened by the header: the list unfolds
    QPointer<QAbstractAnimation> animation_;
    bool shownAvailable_ = true;
    std::vector<std::int64_t> rowPeople_;  // whose rows are shown
    CoalescedAction redraw_{[this] { rebuild(); }};
    platform::Subscription versionObserver_;
};

}  // namespace quillmarsh
