// What the sidebar's filter panel decides: its settings, the rows of the
// catalogue and of the nine facet sections read from the folder manager and
// its FilterState, the flips of their selected flags, the Option-click
// clears, the people height dragged on the filter header, and the recounts
// the panel asks for. Main thread; the views only draw it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/FilterState.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Subscription.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class FolderManager;

struct SidebarDefaults {
    static constexpr platform::DefaultsKey<double> splitPosition{
        "sidebar.splitPosition", 0.6, platform::DefaultsRange<double>{0.0, 1.0}};
    static constexpr platform::DefaultsKey<bool> isCatalogExpanded{"filterPanel.isCatalogExpanded",
                                                                   true};
    static constexpr platform::DefaultsKey<bool> isCatalogSectionOpen{
        "filterPanel.isCatalogSectionOpen", true};
    static constexpr platform::DefaultsKey<bool> isFilterSectionOpen{
        "filterPanel.isFilterSectionOpen", true};
    static constexpr platform::DefaultsKey<double> peopleHeight{
        "filterPanel.peopleHeight", 400.0, platform::DefaultsRange<double>{66.0, 1200.0}};
    static constexpr platform::DefaultsKey<bool> isPeopleExpanded{"filterPanel.isPeopleExpanded",
                                                                  true};
};

// The facet sections in the panel's order with their titles.
struct FacetSectionTitle {
    FilterSection section;
    std::string_view title;
};
inline constexpr FacetSectionTitle facetSectionTitles[] = {
    {FilterSection::fileType, "File Type"},         {FilterSection::dateCreated, "Date Created"},
    {FilterSection::dateModified, "Date Modified"}, {FilterSection::orientation, "Orientation"},
    {FilterSection::aspectRatio, "Aspect Ratio"},   {FilterSection::colorMode, "Color Mode"},
    {FilterSection::colorProfile, "Color Profile"}, {FilterSection::fileSize, "File Size"},
    {FilterSection::resolution, "Resolution"},
};

struct FilterRow {
    std::string name;  // as shown
    std::int64_t count = 0;
    bool isSelected = false;
    bool operator==(const FilterRow&) const = default;
};

class FilterPanelModel {
public:
    static constexpr double minimumPeopleHeight = 66.0;
    static constexpr double maximumPeopleHeight = 1200.0;
    static constexpr double defaultPeopleHeight = 400.0;

    // All three must outlive the model.
    FilterPanelModel(FolderManager& folders, platform::UserDefaults& defaults,
                     platform::NotificationCenter& center);
    ~FilterPanelModel();
    FilterPanelModel(const FilterPanelModel&) = delete;
    FilterPanelModel& operator=(const FilterPanelModel&) = delete;

    // The catalogue's "File Type" rows and a facet section's rows, in the model's order.
    std::vector<FilterRow> catalogRows() const;
    std::vector<FilterRow> rows(FilterSection section) const;
    // Flips the row's selected flag; the folder manager refilters the grid.
    void toggleCatalogRow(std::size_t index);
    void toggleRow(FilterSection section, std::size_t index);

    // The header icons: with Option the area's selections are cleared,
    // otherwise the area opens or closes.
    void catalogIconClicked(bool option);
    void filterIconClicked(bool option);

    bool isCatalogSectionOpen() const;
    bool isFilterSectionOpen() const;
    bool isCatalogExpanded() const;
    void setCatalogExpanded(bool expanded);
    bool isSectionExpanded(FilterSection section) const;
    void setSectionExpanded(FilterSection section, bool expanded);

    // The filter header's drag: resizes the people section while it sits
    // unfolded above the header, else the caller moves the split.
    bool filterHeaderDragsPeople(bool faceModelsAvailable) const;
    double peopleHeight() const;
    void beginPeopleDrag();
    void dragPeople(double dy);  // points since the drag began, downward positive
    void resetPeopleHeight();

    // The panel came on screen: recount the listed items.
    void appeared();

    // A date bucket's shown name: the seven bucket names localised, others as they are.
    static std::string dateBucketDisplayText(std::string_view name);
    // A type's or a facet value's shown name: the words the program names
    // itself ("Portrait", "Grayscale", "PNG image") localised under the
    // panel's own keys, numbers and units as they are.
    static std::string facetDisplayText(std::string_view name);

    // Told after the rows or the settings changed.
    std::function<void()> onChange;

private:
    void changed() const;
    void folderChanged();
    void itemCountChanged(std::size_t count);

    FolderManager& folders_;
    platform::UserDefaults& defaults_;
    double peopleHeightOrigin_ = defaultPeopleHeight;
    std::optional<std::string> shownFolder_;
    std::size_t shownItemCount_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
