// The people section of the filter panel: a "People" header with the count,
// and up to 60 rows of a round portrait, the name and the face count; a click
// shows the person's photos in the grid. Draws PeopleSectionModel. Main thread.
#pragma once

#include <QWidget>
#include <memory>

#include "app/sidebar/PeopleSection.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();

    std::unique_ptr<PeopleSectionModel> model_;
    PersonThumbnailStore& portraits_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool loaded_ = false;
    CoalescedAction redraw_{[this] { rebuild(); }};
    platform::Subscription versionObserver_;
};

}  // namespace quillmarsh
