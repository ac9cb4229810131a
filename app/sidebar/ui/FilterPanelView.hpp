// The filter panel under the sidebar's split: the "Catalog" header with the
// catalogue's "File Type" list, the "Filter" header with the nine facet
// sections of check rows. It draws FilterPanelModel and forwards clicks;
// a drag on the filter header resizes the people section or, when that is
// not shown, moves the sidebar's split through `splitHandle`. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sidebar/FilterPanelModel.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "app/sidebarsections/SidebarGeometry.hpp"

class QAbstractAnimation;
class QLayout;
class QScrollArea;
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
    // `key`: catalogKey, or the facet's index in facetSectionTitles.
    QWidget* section(int key, const QString& title, bool expanded,
                     std::function<void(bool)> setExpanded, const std::vector<FilterRow>& rows,
                     std::function<void(std::size_t)> toggle);
    static constexpr int catalogKey = -1;
    // Grows the widgets' heights from nothing (opening) or shrinks them to
    // nothing and then runs `done`; a running one ends at once first.
    void animateHeights(const std::vector<QWidget*>& widgets, bool opening,
                        std::function<void()> done);
    // What opens or closes with the catalogue area (its list and the people
    // section) or the filter area (its scroll view).
    std::vector<QWidget*> areaWidgets(bool catalog) const;
    QWidget* catalogSection();
    QWidget* facetSection(std::size_t index);  // of facetSectionTitles
    void scheduleRebuild();

    // What the rows show, compared before they are made again.
    struct Facet {
        bool expanded = false;
        std::vector<FilterRow> rows;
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
    QScrollArea* filterScroll_ = nullptr;
    enum class Area { catalog, filter };
    std::optional<Area> openingArea_;    // opened by a click; unfolds when shown
    std::optional<int> openingSection_;  // the same for a section, by key
    QPointer<QAbstractAnimation> animation_;
    QVBoxLayout* facetColumn_ = nullptr;
    std::vector<QWidget*> facetBoxes_;  // one per facet section
    PeopleSectionView* people_ = nullptr;
    CoalescedAction redraw_{[this] { rebuild(); }};
};

}  // namespace quillmarsh
