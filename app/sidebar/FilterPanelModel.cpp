/*
 * Feeds the sidebar's filter panel with rows and passes clicks back to the folder manager, its
 * filter state and the user defaults. The model keeps no rows: they are built from the published
 * lists on request, and onChange tells the view to ask again. Changes of folder or item count are
 * compared with the last values seen, then handled in a later block on the main queue. Those
 * blocks and the subscriptions check a weak token, so none of them uses the model after its
 * destruction.
 */
#include "app/sidebar/FilterPanelModel.hpp"

#include <algorithm>
#include <array>

#include "app/cache/CacheNotifications.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/folders/FolderManager.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// Calls `visit` with the section's published list.
template <typename Visit>
void withList(FilterState& state, FilterSection section, Visit&& visit) {
    // The lists differ in type, so `visit` must accept each of them. For the last two sections it
    // is not called, which leaves rows() empty and makes toggleRow() do nothing.
    switch (section) {
        case FilterSection::fileType:
            return visit(state.fileTypes);
        case FilterSection::dateCreated:
            return visit(state.dateCreatedFilters);
        case FilterSection::dateModified:
            return visit(state.dateModifiedFilters);
        case FilterSection::orientation:
            return visit(state.orientationFilters);
        case FilterSection::aspectRatio:
            return visit(state.aspectRatioFilters);
        case FilterSection::colorMode:
            return visit(state.colorModeFilters);
        case FilterSection::colorProfile:
            return visit(state.colorProfileFilters);
        case FilterSection::fileSize:
            return visit(state.fileSizeFilters);
        case FilterSection::resolution:
            return visit(state.resolutionFilters);
        case FilterSection::rating:
        case FilterSection::colorLabel:
            return;  // not shown in this panel
    }
}

template <typename List>
std::vector<FilterRow> rowsOf(const List& list, bool dates) {
    // Rows keep the order of the list, without gaps: toggleRow() and toggleCatalogRow() take a
    // row's index as the index in the list.
    std::vector<FilterRow> rows;
    for (const auto& entry : list.get())
        rows.push_back({dates ? FilterPanelModel::dateBucketDisplayText(entry.name)
                              : FilterPanelModel::facetDisplayText(entry.name),
                        entry.count, entry.isSelected});
    return rows;
}

template <typename List>
void flip(List& list, std::size_t index) {
    auto entries = list.get();
    // An index from rows built before the list shrank is ignored.
    if (index >= entries.size()) return;
    entries[index].isSelected = !entries[index].isSelected;
    list.set(std::move(entries));
}

}  // namespace

FilterPanelModel::FilterPanelModel(FolderManager& folders, platform::UserDefaults& defaults,
                                   platform::NotificationCenter& center)
    : folders_(folders), defaults_(defaults) {
    // The subscriptions skip the current value, so the folder and count shown now are recorded
    // here as the base for the first comparison.
    if (const auto current = folders_.currentDirectory.get()) shownFolder_ = current->path();
    shownItemCount_ = folders_.currentItems.get().size();
    std::weak_ptr<int> weak = alive_;
    const platform::SubscribeOptions onMain{.skipCurrent = true, .deliverOnMain = true};
    subscriptions_.push_back(folders_.currentDirectory.subscribe(
        [this, weak](const std::optional<platform::URL>&) {
            if (weak.lock()) folderChanged();
        },
        onMain));
    // Only the count is read: the latest list, not one copy per change.
    subscriptions_.push_back(folders_.currentItems.subscribe(
        [this, weak](const std::vector<BrowserItem>& items) {
            if (weak.lock()) itemCountChanged(items.size());
        },
        {.skipCurrent = true, .deliverOnMain = true, .latestOnly = true}));
    // Neither event has to change the number of items, so itemCountChanged() can't be relied on to
    // notice them.
    const auto recount = [this, weak](const auto&) {
        if (weak.lock()) folders_.scheduleFilterRecount();
    };
    subscriptions_.push_back(
        center.observe<ImageRotationChanged>(recount, platform::DispatchQueue::main()));
    subscriptions_.push_back(
        center.observe<XMPMetadataReset>(recount, platform::DispatchQueue::main()));
    subscriptions_.push_back(folders_.filters().onChange([this, weak] {
        if (weak.lock()) changed();
    }));
    subscriptions_.push_back(folders_.catalogTypes.subscribe(
        [this, weak](const std::vector<FileTypeFilter>&) {
            if (weak.lock()) changed();
        },
        onMain));
}

FilterPanelModel::~FilterPanelModel() {
    // Cancelling does not reach blocks already queued on the main queue; the token stops those.
    alive_.reset();
    for (auto& subscription : subscriptions_) subscription.cancel();
}

void FilterPanelModel::changed() const {
    if (onChange) onChange();
}

std::vector<FilterRow> FilterPanelModel::catalogRows() const {
    return rowsOf(folders_.catalogTypes, false);
}

std::vector<FilterRow> FilterPanelModel::rows(FilterSection section) const {
    std::vector<FilterRow> out;
    const bool dates =
        section == FilterSection::dateCreated || section == FilterSection::dateModified;
    // `out` stays empty for a section without a list here.
    withList(folders_.filters(), section, [&](auto& list) { out = rowsOf(list, dates); });
    return out;
}

void FilterPanelModel::toggleCatalogRow(std::size_t index) {
    auto types = folders_.catalogTypes.get();
    if (index >= types.size()) return;
    types[index].isSelected = !types[index].isSelected;
    // Goes through the folder manager instead of setting the list as flip() does. changed() is not
    // called here: the subscription to catalogTypes reports the new list.
    folders_.setCatalogTypes(std::move(types));
}

void FilterPanelModel::toggleRow(FilterSection section, std::size_t index) {
    withList(folders_.filters(), section, [&](auto& list) { flip(list, index); });
}

void FilterPanelModel::catalogIconClicked(bool option) {
    // A plain click opens or closes the section; with Option it deselects every type and leaves
    // the section as it is. The model does not observe the defaults, so the first case must call
    // changed() itself.
    if (!option) {
        defaults_.set(SidebarDefaults::isCatalogSectionOpen.key(), !isCatalogSectionOpen());
        return changed();
    }
    auto types = folders_.catalogTypes.get();
    for (auto& type : types) type.isSelected = false;
    folders_.setCatalogTypes(std::move(types));
}

void FilterPanelModel::filterIconClicked(bool option) {
    // Same split as for the catalog icon: a plain click folds the section, Option clears the
    // filters, whose own change callback then informs the view.
    if (!option) {
        defaults_.set(SidebarDefaults::isFilterSectionOpen.key(), !isFilterSectionOpen());
        return changed();
    }
    folders_.filters().clearAllFilters();
}

bool FilterPanelModel::isCatalogSectionOpen() const {
    return defaults_.value(SidebarDefaults::isCatalogSectionOpen);
}

bool FilterPanelModel::isFilterSectionOpen() const {
    return defaults_.value(SidebarDefaults::isFilterSectionOpen);
}

bool FilterPanelModel::isCatalogExpanded() const {
    return defaults_.value(SidebarDefaults::isCatalogExpanded);
}

void FilterPanelModel::setCatalogExpanded(bool expanded) {
    defaults_.set(SidebarDefaults::isCatalogExpanded.key(), expanded);
    changed();
}

bool FilterPanelModel::isSectionExpanded(FilterSection section) const {
    return folders_.filters().isExpanded(section);
}

void FilterPanelModel::setSectionExpanded(FilterSection section, bool expanded) {
    // Kept in the filter state, unlike the catalog's expansion, which is stored in the defaults.
    folders_.filters().setExpanded(section, expanded);
    changed();
}

bool FilterPanelModel::filterHeaderDragsPeople(bool faceModelsAvailable) const {
    // All three must hold: the models are there, the people list is expanded and the catalog
    // section is open.
    return faceModelsAvailable && defaults_.value(SidebarDefaults::isPeopleExpanded) &&
           isCatalogSectionOpen();
}

double FilterPanelModel::peopleHeight() const {
    return defaults_.value(SidebarDefaults::peopleHeight);
}

void FilterPanelModel::beginPeopleDrag() {
    // Must run before the first dragPeople() of a drag, which measures from this height.
    peopleHeightOrigin_ = peopleHeight();
}

void FilterPanelModel::dragPeople(double dy) {
    // `dy` is the whole distance since the drag began, not the step since the last call: 10 and
    // then 25 give the origin plus 25, within the limits. Starting from the origin also keeps
    // clamped values from adding up.
    const double height =
        std::clamp(peopleHeightOrigin_ + dy, minimumPeopleHeight, maximumPeopleHeight);
    defaults_.set(SidebarDefaults::peopleHeight.key(), height);
    changed();
}

void FilterPanelModel::resetPeopleHeight() {
    defaults_.set(SidebarDefaults::peopleHeight.key(), defaultPeopleHeight);
    changed();
}

void FilterPanelModel::appeared() {
    auto items = folders_.currentItems.get();
    // An empty folder asks for no recount.
    if (items.empty()) return;
    std::weak_ptr<int> weak = alive_;
    // The block owns the list taken now, whereas the one in itemCountChanged() reads the list when
    // it runs.
    platform::DispatchQueue::main().async([this, weak, items = std::move(items)]() mutable {
        if (weak.lock()) folders_.filters().scheduleRecount(std::move(items), false);
    });
}

void FilterPanelModel::folderChanged() {
    const auto current = folders_.currentDirectory.get();
    std::optional<std::string> path;
    if (current) path = current->path();
    // Publishing the same folder again keeps its filters; only another path, or a change to or
    // from no folder, resets them.
    if (path == shownFolder_) return;
    shownFolder_ = path;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        if (!weak.lock()) return;
        auto& state = folders_.filters();
        // Clearing the filters alone would leave the previous folder's rows and counts on show, so
        // the lists are emptied too. These are the nine that withList() hands out; a section added
        // there needs its list emptied here as well.
        state.clearAllFilters();
        state.fileTypes.set({});
        state.dateCreatedFilters.set({});
        state.dateModifiedFilters.set({});
        state.orientationFilters.set({});
        state.aspectRatioFilters.set({});
        state.colorModeFilters.set({});
        state.colorProfileFilters.set({});
        state.fileSizeFilters.set({});
        state.resolutionFilters.set({});
    });
}

void FilterPanelModel::itemCountChanged(std::size_t count) {
    if (count == shownItemCount_) return;
    // Stored before the check for zero, so a list going from 12 to 0 and back to 12 is recounted
    // on its return.
    shownItemCount_ = count;
    if (count == 0 || !folders_.currentDirectory.get()) return;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().async([this, weak] {
        // Reads the items when the block runs, so a recount queued before further changes still
        // gets the latest list.
        if (weak.lock()) folders_.filters().scheduleRecount(folders_.currentItems.get(), false);
    });
}

std::string FilterPanelModel::dateBucketDisplayText(std::string_view name) {
    static constexpr std::array<std::string_view, 7> buckets = {
        "Today", "Yesterday", "Last 7 Days", "This Month", "Last Month", "This Year", "Last Year"};
    // Only these fixed names are looked up for translation; any other bucket name is shown
    // unchanged.
    if (std::find(buckets.begin(), buckets.end(), name) == buckets.end()) return std::string(name);
    return platform::L10n::text(name, name);
}

std::string FilterPanelModel::facetDisplayText(std::string_view name) {
    static constexpr std::array<std::string_view, 10> words = {
        "Folder",  "Other",     "Landscape",     "Portrait", "Square",
        "Unknown", "Grayscale", "No Color Mode", "Invalid",  "Untagged"};
    // Fixed words are looked up under this prefix: "Square" uses the key
    // "filterPanel.value.Square".
    const std::string prefix = "filterPanel.value.";
    if (std::find(words.begin(), words.end(), name) != words.end())
        return platform::L10n::text(prefix + std::string(name), name);
    // A type's name: its format's name, then what kind of file it is.
    for (const std::string_view kind :
         {std::string_view(" image"), std::string_view(" document")}) {
        // Something must precede the ending. "JPEG image" gives the pattern "%@ image", filled
        // with "JPEG", so a translation can place the format's name where its language needs it; "
        // image" alone falls through and is shown as it is.
        if (name.size() <= kind.size() || !name.ends_with(kind)) continue;
        const std::string pattern = "%@" + std::string(kind);
        return platform::L10n::format(platform::L10n::text(prefix + pattern, pattern),
                                      std::string(name.substr(0, name.size() - kind.size())));
    }
    return std::string(name);
}

}  // namespace quillmarsh
