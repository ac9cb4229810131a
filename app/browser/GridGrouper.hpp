// Splits the grid's sorted items into sections: by the folder that holds them,
// by edit state, or by the day each file arrived. Runs on the folder manager's
// filtering queue; the date-received memo is shared and guarded by its own lock.
// Dates are platform::Date; days are the local calendar's.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/browser/GridGrouping.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

// Tells the groupers whether the filter run they serve is still the newest:
// the folder manager answers the current generation of its filter passes.
class FilterGenerationSource {
public:
    virtual ~FilterGenerationSource() = default;
    virtual std::int64_t currentFilterGeneration() const = 0;
};

struct GroupedItems {
    std::vector<BrowserItem> items;  // the sections' items, one section after another
    std::vector<GridSection> sections;
};

// Stateless apart from the date-received memo and a sidecar manager of its own.
namespace GridGrouper {

struct DayKey {
    enum class Kind { day, folders, unknown };
    Kind kind = Kind::unknown;
    platform::Date day;  // start of the day; only for Kind::day

    static DayKey ofDay(platform::Date startOfDay) { return {Kind::day, startOfDay}; }
    static DayKey folders() { return {Kind::folders, {}}; }
    static DayKey unknown() { return {Kind::unknown, {}}; }
    bool operator==(const DayKey& o) const {
        return kind == o.kind && (kind != Kind::day || day == o.day);
    }
};

enum class EditKey : int { folders = 0, edited = 1, notEdited = 2 };

// What one resource-value request gives for a file.
struct ResourceDates {
    std::optional<platform::Date> addedToDirectory;
    std::optional<platform::Date> creation;
};
// None when the request failed (the file is gone or unreadable).
using ResourceDatesReader = std::function<std::optional<ResourceDates>(const platform::URL&)>;
// The grid's edit flags of an XMP record; zero means not edited.
using EditsMask = std::function<std::uint32_t(const XMPMetadata*)>;

inline constexpr std::size_t generationCheckInterval = 256;
inline constexpr std::size_t dateMemoLimit = 200'000;  // a store beyond it empties the memo
inline constexpr std::string_view folderTitleSeparator = " \u203A ";

// Sections per holding folder; one folder (or none) gives no sections. No file access.
GroupedItems groupByFolder(const std::vector<BrowserItem>& items,
                           const std::optional<platform::URL>& root);
// Folders, Edited, Not edited. Returns the items ungrouped once the source's
// generation differs from `generation` (tested every 256 items, from index 0).
GroupedItems groupByEditState(const std::vector<BrowserItem>& items,
                              const FilterGenerationSource& source, std::int64_t generation);
// Folders, the days newest first, then the images without a date.
GroupedItems groupByDateReceived(const std::vector<BrowserItem>& items,
                                 const FilterGenerationSource& source, std::int64_t generation);

// The date the file arrived in its folder, else its creation date, else
// `fallback`; a date found is remembered per path and answered from then on
// whatever the fallback, an absent one is not.
std::optional<platform::Date> dateReceived(const platform::URL& url,
                                           std::optional<platform::Date> fallback);
// By the item's XMP box when it has one, else by its sidecar.
bool isEdited(const ImageFile& image);

// Component-wise file-manager order; a folder before its subfolders.
bool folderPathPrecedes(std::string_view a, std::string_view b);
std::string folderSectionTitle(std::string_view key, const std::optional<platform::URL>& root);
std::string daySectionTitle(const DayKey& key, platform::Date startOfToday,
                            platform::Date startOfYesterday);
// Start of the local calendar day that holds `date`, and of the day before it.
platform::Date startOfDay(platform::Date date);
platform::Date startOfPreviousDay(platform::Date startOfDay);

// Installed at launch by the grid; until then only an orientation other
// than upright, develop settings or a crop count as edits.
void setEditsMask(EditsMask mask);
bool hasEditsMask();
// The file-system request: the file's birth time (this platform records no
// date of arrival in a folder).
std::optional<ResourceDates> readResourceDates(const platform::URL& url);
// Tests: replace the file-system request (nullptr restores it) and empty the memo.
void setResourceDatesReaderForTesting(ResourceDatesReader reader);
void clearDateReceivedMemo();
std::size_t dateReceivedMemoCount();
}  // namespace GridGrouper

}  // namespace quillmarsh
