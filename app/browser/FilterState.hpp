// The grid's facet filters: for the open folder's items, eleven lists of the
// values that occur (file type, dates, orientation, aspect ratio, colour mode
// and profile, rating, label, file size, resolution) with counts and the
// user's selections. Items are counted and filtered by the one rule per facet
// in FacetRule.hpp. Lists, flags and isUpdating belong to the main thread; the
// static functions are pure (bar the date-range memo) and run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/ImageMetadataReader.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "platform/Date.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"
#include "platform/UUID.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

// One entry of the file-type facet and of the catalogue type list; its id is
// the name.
struct FileTypeFilter {
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;
    std::optional<std::string> icon;  // "folder", "doc", or the panel's default

    const std::string& id() const { return name; }
    bool operator==(const FileTypeFilter&) const = default;
};

// The entries that carry a name; the id is fresh each time an entry is built.
template <typename Tag>
struct NamedFacetFilter {
    platform::UUID id;
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;

    bool operator==(const NamedFacetFilter&) const = default;
};

using DateFilter = NamedFacetFilter<struct DateFilterTag>;  // dates and orientations
using AspectRatioFilter = NamedFacetFilter<struct AspectRatioFilterTag>;
using ColorModeFilter = NamedFacetFilter<struct ColorModeFilterTag>;
using ColorProfileFilter = NamedFacetFilter<struct ColorProfileFilterTag>;
using FileSizeFilter = NamedFacetFilter<struct FileSizeFilterTag>;
using ResolutionFilter = NamedFacetFilter<struct ResolutionFilterTag>;

struct RatingFilter {
    platform::UUID id;
    std::int64_t rating = 0;
    std::int64_t count = 0;
    bool isSelected = false;

    bool operator==(const RatingFilter&) const = default;
};

struct ColorLabelFilter {
    platform::UUID id;
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;
    std::optional<XMPColorLabel> color;  // the swatch; none for other labels

    bool operator==(const ColorLabelFilter&) const = default;
};

// What one item contributes to the counts and is tested against a selection.
// Absent values are unknown: counted nowhere, and failing a facet that the
// selection constrains.
struct FilterFacts {
    bool isFolder = false;
    std::string fileTypeName;  // "Folder" or fileTypeDisplayName of the extension
    std::optional<platform::Date> dateCreated;
    std::optional<platform::Date> dateModified;
    std::optional<std::string> orientation;   // "Landscape", "Portrait", "Square", "Unknown"
    std::optional<std::string> aspectRatio;   // "3:2", "16:9" ...
    std::optional<std::string> colorMode;     // "RGB", "CMYK", ...
    std::optional<std::string> colorProfile;  // the profile's name, "Untagged" for none
    std::optional<std::int64_t> rating;       // 0 when the basic XMP part has none
    std::optional<std::string> label;         // the stored label, when not empty
    std::optional<std::int64_t> fileSize;     // bytes: the listed size, else the reader's (≥ 1)
    std::optional<std::int64_t> pixelCount;   // width x height, at least 1

    bool operator==(const FilterFacts&) const = default;
};

// Bucket boundaries for one moment, in the local time zone's Gregorian
// calendar; intervals are closed at the start and open at the end.
struct DateBucketRanges {
    platform::Date startOfToday, endOfToday;
    platform::Date startOfYesterday;
    platform::Date startOfLast7Days;
    platform::Date startOfThisMonth, endOfThisMonth;
    platform::Date startOfLastMonth;
    platform::Date startOfThisYear, endOfThisYear;
    platform::Date startOfLastYear;
    std::string timeZone;  // identity of the local zone the ranges were built in
    // Local starts of the years firstTabledYear, firstTabledYear + 1, ... so
    // that yearOf needs no time-zone conversion for dates of the last century.
    std::vector<platform::Date> yearStarts;
    int firstTabledYear = 0;

    // Builds the ranges around `now` in the process's current time zone.
    static DateBucketRanges make(platform::Date now);
    // The calendar year of a date in the local zone.
    int yearOf(platform::Date date) const;
};

// Hashes std::string and std::string_view alike, so maps and sets keyed by
// names can be searched without building a string.
struct FacetNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

using FacetCountMap = std::unordered_map<std::string, std::int64_t, FacetNameHash, std::equal_to<>>;
using FacetNameSet = std::unordered_set<std::string, FacetNameHash, std::equal_to<>>;

// Counts by value, one map per facet.
struct FacetCounts {
    FacetCountMap fileTypes;
    FacetCountMap dateCreated;
    FacetCountMap dateModified;
    FacetCountMap orientations;
    FacetCountMap aspectRatios;
    FacetCountMap colorModes;
    FacetCountMap colorProfiles;
    std::unordered_map<std::int64_t, std::int64_t> ratings;
    FacetCountMap labels;
    FacetCountMap fileSizes;
    FacetCountMap resolutions;
};

// The selected values of each facet; an empty set constrains nothing. Labels
// are held as labelMatchKey() gives them.
struct FacetSelection {
    FacetNameSet fileTypes;
    FacetNameSet dateCreated;
    FacetNameSet dateModified;
    FacetNameSet orientations;
    FacetNameSet aspectRatios;
    FacetNameSet colorModes;
    FacetNameSet colorProfiles;
    std::unordered_set<std::int64_t> ratings;
    FacetNameSet colorLabels;
    FacetNameSet fileSizes;
    FacetNameSet resolutions;

    bool isEmpty() const;
    // Whether matching needs the image's metadata whatever its listing holds
    // (a size selection needs it only where the listing has no size), or its
    // sidecar orientation.
    bool needsMetadata() const;
    bool needsSidecarOrientation() const;
};

// Where the facets get what a listing does not carry. Called from background
// queues.
class FacetMetadataSource {
public:
    virtual ~FacetMetadataSource() = default;
    // Reads the file when the reader's memo lacks it.
    virtual std::optional<ImageEXIFMetadata> cachedMetadata(const platform::URL& url) = 0;
    // The reader's memo only; never opens a file.
    virtual std::optional<ImageEXIFMetadata> memoizedMetadata(const platform::URL& url) = 0;
    virtual std::optional<XMPOrientation> sidecarOrientation(const platform::URL& url) = 0;

    // The shared metadata reader and orientation service.
    static std::shared_ptr<FacetMetadataSource> standard();
};

enum class FilterSection {
    fileType,
    dateCreated,
    dateModified,
    orientation,
    aspectRatio,
    colorMode,
    colorProfile,
    rating,
    colorLabel,
    fileSize,
    resolution,
};

struct FilterSectionDefault {
    FilterSection section;
    platform::DefaultsKey<bool> expanded;
};

// The panel's sections: their user-defaults keys and whether they start open.
inline constexpr FilterSectionDefault filterSectionDefaults[] = {
    {FilterSection::fileType, {"filterPanel.isFileTypeExpanded", true}},
    {FilterSection::dateCreated, {"filterPanel.isDateCreatedExpanded", true}},
    {FilterSection::dateModified, {"filterPanel.isDateModifiedExpanded", false}},
    {FilterSection::orientation, {"filterPanel.isOrientationExpanded", true}},
    {FilterSection::aspectRatio, {"filterPanel.isAspectRatioExpanded", true}},
    {FilterSection::colorMode, {"filterPanel.isColorModeExpanded", true}},
    {FilterSection::colorProfile, {"filterPanel.isColorProfileExpanded", true}},
    {FilterSection::rating, {"filterPanel.isRatingExpanded", true}},
    {FilterSection::colorLabel, {"filterPanel.isColorLabelExpanded", true}},
    {FilterSection::fileSize, {"filterPanel.isFileSizeExpanded", false}},
    {FilterSection::resolution, {"filterPanel.isResolutionExpanded", false}},
};

// The file-size buckets in display order: bytes from `lowerBound` up to the
// next row's bound.
struct SizeBucket {
    std::int64_t lowerBound;
    std::string_view name;
};

inline constexpr SizeBucket fileSizeBuckets[] = {
    {0, "< 100 KB"},
    {102'400, "100 KB \u2013 1 MB"},
    {1'048'576, "1 \u2013 5 MB"},
    {5'242'880, "5 \u2013 20 MB"},
    {20'971'520, "20 \u2013 50 MB"},
    {52'428'800, "> 50 MB"},
};

inline constexpr SizeBucket resolutionBuckets[] = {
    {0, "< 1 MP"},
    {1'000'000, "1 \u2013 4 MP"},
    {4'000'000, "4 \u2013 12 MP"},
    {12'000'000, "12 \u2013 24 MP"},
    {24'000'000, "24 \u2013 50 MP"},
    {50'000'000, "> 50 MP"},
};

// Held by shared_ptr (make it with create()): a recount in flight holds it
// weakly and is dropped when it has gone.
class FilterState : public std::enable_shared_from_this<FilterState> {
public:
    using DateBucketRanges = quillmarsh::DateBucketRanges;

    // More items than this are counted from the metadata reader's memo only.
    static constexpr std::size_t largeListingThreshold = 5000;
    // How long isUpdating stays set after a result is installed, in seconds.
    static constexpr double settleDelay = 0.1;

    static std::shared_ptr<FilterState> create(
        std::shared_ptr<FacetMetadataSource> source = FacetMetadataSource::standard());
    FilterState(const FilterState&) = delete;
    FilterState& operator=(const FilterState&) = delete;

    platform::Published<std::vector<FileTypeFilter>> fileTypes;
    platform::Published<std::vector<DateFilter>> dateCreatedFilters;
    platform::Published<std::vector<DateFilter>> dateModifiedFilters;
    platform::Published<std::vector<DateFilter>> orientationFilters;
    platform::Published<std::vector<AspectRatioFilter>> aspectRatioFilters;
    platform::Published<std::vector<ColorModeFilter>> colorModeFilters;
    platform::Published<std::vector<ColorProfileFilter>> colorProfileFilters;
    platform::Published<std::vector<RatingFilter>> ratingFilters;
    platform::Published<std::vector<ColorLabelFilter>> colorLabelFilters;
    platform::Published<std::vector<FileSizeFilter>> fileSizeFilters;
    platform::Published<std::vector<ResolutionFilter>> resolutionFilters;

    // Called after every change of any list, on the thread that made it.
    [[nodiscard]] platform::Subscription onChange(std::function<void()> callback);

    // Kept in the standard user defaults under filterSectionDefaults' keys.
    bool isExpanded(FilterSection section) const;
    void setExpanded(FilterSection section, bool expanded);

    // True from the start of a recount or a clear until settleDelay after its
    // result is in place. Main thread.
    bool isUpdating() const { return isUpdating_; }

    // Main thread. Unselects every entry; counts, ids and order stay.
    void clearAllFilters();
    // Main thread. Counts the items on the global user-initiated queue and
    // installs the result on the main queue; with keepSelections, values that
    // still occur stay selected. The last recount to finish wins. Over more
    // than largeListingThreshold items only the metadata reader's memo is
    // read: the other images count by type, size, rating and label alone.
    void scheduleRecount(std::vector<BrowserItem> items, bool keepSelections);
    // Main thread. Replaces all eleven lists, one change each.
    void applyCounts(const FacetCounts& counts, bool keepSelections);

    // The selected entries of every list; empty while isUpdating. Main thread.
    FacetSelection selection() const;

    // What an item contributes; with cachedOnly no file is opened for
    // metadata. needsMetadata / needsSidecarOrientation false skip those
    // lookups (the facts then lack what they would give).
    static FilterFacts facts(const BrowserItem& item, FacetMetadataSource& source, bool cachedOnly,
                             bool needsMetadata = true, bool needsSidecarOrientation = true);
    static FacetCounts countFacets(std::span<const FilterFacts> facts, platform::Date now);
    // Whether an item with these facts passes every constrained facet.
    static bool matches(const FilterFacts& facts, const FacetSelection& selection,
                        const DateBucketRanges& ranges);
    // Whether an item passes: the listing's facts first, the metadata (read
    // as `cachedOnly` says) only when a constrained facet is still undecided.
    static bool passes(const BrowserItem& item, const FacetSelection& selection,
                       FacetMetadataSource& source, bool cachedOnly,
                       const DateBucketRanges& ranges);
    // Whether counting this many items reads the memo only.
    static bool readsMemoOnly(std::size_t itemCount);
    // The items that pass, in order; metadata the memo lacks is read from the
    // files, however many items there are.
    static std::vector<BrowserItem> filterItems(std::span<const BrowserItem> items,
                                                const FacetSelection& selection,
                                                FacetMetadataSource& source,
                                                const DateBucketRanges& ranges);

    // "Today", "Yesterday", "Last 7 Days", "This Month", "Last Month", "This
    // Year", "Last Year" or the year number: at most one of each group, in
    // that order; always exactly one of the year group.
    static std::vector<std::string> dateBuckets(platform::Date date, const DateBucketRanges& r);
    static bool dateMatchesSelection(platform::Date date, const FacetNameSet& selected,
                                     const DateBucketRanges& r);
    // The ranges for `now`, memoised process-wide while the day and the time
    // zone stay the same.
    static DateBucketRanges dateBucketRanges(platform::Date now);
    static std::string_view fileSizeBucket(std::int64_t bytes);
    static std::string_view resolutionBucket(std::int64_t pixels);
    // How a label is matched: lower-cased, so that the entry "Red" also lets
    // images labelled "red" through. Labels are counted and shown as stored.
    static std::string labelMatchKey(std::string_view label);
    // A label entry's swatch: red, yellow, green, blue, and purple for
    // "purple" and "violet", in any case; none for any other label.
    static std::optional<XMPColorLabel> labelColor(std::string_view label);

private:
    explicit FilterState(std::shared_ptr<FacetMetadataSource> source);
    void settleLater();

    std::shared_ptr<FacetMetadataSource> source_;
    bool isUpdating_ = false;
};

// The folder manager's catalogue type list: one unselected entry without
// icon per name, in the map's order.
std::vector<FileTypeFilter> catalogTypeEntries(
    const std::unordered_map<std::string, std::int64_t>& counts);
// The same, selected where `previousSelection` holds true for the name.
std::vector<FileTypeFilter> catalogTypeEntriesKeepingSelection(
    const std::unordered_map<std::string, std::int64_t>& counts,
    const std::unordered_map<std::string, bool>& previousSelection);
// Ascending by name, byte order, stable.
void sortCatalogTypeEntries(std::vector<FileTypeFilter>& entries);
// Ascending by the url's last path component, byte order, stable.
void sortImagesByFileName(std::vector<ImageFile>& images);
// The number of "/" bytes in a path.
std::size_t pathDepth(std::string_view path);

}  // namespace quillmarsh
