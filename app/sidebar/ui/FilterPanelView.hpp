// The filter panel under the sidebar's split: the "Catalog" header with the
// catalogue's "File Type" list, the "Filter" header with the nine facet
// sections of check rows. It draws FilterPanelModel and forwards clicks;
// a drag on the filter header resizes the people section or, when that is
// not shown, moves the sidebar's split through `splitHandle`. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sidebar/FilterPanelModel.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/SidebarGeometry.hpp"

class QLayout;
class QVBoxLayout;

namespace quillmarsh {
class PeopleSectionView;
}

namespace quillmarsh {

class FolderManager;

class FilterPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerIconSide = 12;  // the header bars' filter symbol
    // `folders` must outlive the view.
    explicit FilterPanelView(FolderManager& folders, QWidget* parent = nullptr);
    ~FilterPanelView() override;

    FilterPanelModel& model() { return *model_; }
    // The sidebar split's handle, which the headers move (the filter header
    // only while it does not resize the people section); set before the
    // panel is first shown.
    std::function<SplitHandleGesture::Handle()> splitHandle;
    // Redraws now instead of on the next turn of the main queue.
    void rebuild();
    // The people section under the catalogue; the panel makes one over the
    // search index when the face models are installed. The panel takes it.
    void setPeopleSection(PeopleSectionView* section);
    PeopleSectionView* peopleSection() const { return people_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* headerBar(const QString& title, bool open, bool catalog);
    QWidget* section(const QString& title, bool expanded, std::function<void(bool)> setExpanded,
                     const std::vector<FilterRow>& rows, std::function<void(std::size_t)> toggle,
                     const std::optional<std::string>& note = std::nullopt);
    QWidget* catalogSection();
    QWidget* facetSection(std::size_t index);  // of facetSectionTitles
    void scheduleRebuild();

    // What the rows show, compared before they are made again.
    struct Facet {
        bool expanded = false;
        std::vector<FilterRow> rows;
        std::optional<std::string> note;
        bool operator==(const Facet&) const = default;
    };
    struct Shown {
        bool catalogOpen = false;
        bool catalogExpanded = false;
        std::vector<FilterRow> catalogRows;
        const PeopleSectionView* people = nullptr;
        bool peopleDrag = false;
        bool filterOpen = false;
        std::vector<Facet> facets;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const;
    // Whether the headers and the people section stay as they are.
    static bool sameFrame(const Shown& a, const Shown& b);
    // Puts `fresh` in the place of `box` in `layout`; the old box goes.
    static void replaceSection(QLayout& layout, QWidget*& box, QWidget* fresh);
    std::optional<Shown> shown_;

    std::unique_ptr<FilterPanelModel> model_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* catalogBox_ = nullptr;
    QVBoxLayout* facetColumn_ = nullptr;
    std::vector<QWidget*> facetBoxes_;  // one per facet section
    PeopleSectionView* people_ = nullptr;
    CoalescedAction redraw_{[this] { rebuild(); }};
};

}  // namespace quillmarsh
