/*
 * Turns an already sorted list into sections and returns the items rearranged, with a title and a
 * count for each section. Each grouper first collects item indices per group and then copies the
 * items out group by group, so the incoming order survives inside a section. The edit-state and
 * date groupers may have to read files for their images, so they poll the filter generation and
 * hand back the plain list once it has moved. The date memo and the edits mask are shared between
 * threads; each has its own mutex, which is released before a dates reader or a mask is called.
 */
#include "app/browser/GridGrouper.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/FileSystem.hpp"
#include "platform/L10n.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::GridGrouper {

namespace {

std::string localized(std::string_view english) {
    return platform::L10n::text(english, english);
}

// The path without its last component: "/a/b" -> "/a", "/a" -> "/".
std::string parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // A bare name such as "a" has no parent and gives an empty key, while "/" answers itself.
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The views point into the caller's
// string, which must outlive them.
std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) pieces.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

std::string abbreviatingHome(std::string_view path) {
    const std::string home = platform::Paths::home().string();
    if (home.empty() || home == "/") return std::string(path);
    if (path == home) return "~";
    // The character after the prefix has to be a slash: with home "/home/u", the path
    // "/home/user2" shares the prefix but lies outside home.
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        std::string abbreviated(1, '~');
        abbreviated += path.substr(home.size());
        return abbreviated;
    }
    return std::string(path);
}

bool generationMoved(std::size_t index, const FilterGenerationSource& source,
                     std::int64_t generation) {
    // The remainder is tested first, so the source is asked only at indices 0, 256, 512 and so on.
    // Index 0 catches a run that was stale before it began.
    return index % generationCheckInterval == 0 && source.currentFilterGeneration() != generation;
}

GroupedItems ungrouped(const std::vector<BrowserItem>& items) {
    return {items, {}};
}

// Dates outside what time_t and the calendar functions handle safely.
bool isCalendarSafe(platform::Date date) {
    // The bound is roughly 31,700 years either side of the reference date. Casting a non-finite
    // value to time_t is undefined, and a NaN key would break the ordering of the map of days.
    return std::isfinite(date.secondsSinceReferenceDate) &&
           std::abs(date.secondsSinceReferenceDate) < 1.0e12;
}

// Maps a file's path to the date found for it. The mutex guards the entries as well as the reader.
struct DateMemo {
    std::mutex mutex;
    std::unordered_map<std::string, platform::Date> entries;
    ResourceDatesReader reader;  // guarded by mutex; empty means readResourceDates
};

DateMemo& dateMemo() {
    return platform::SharedInstance<DateMemo>::get();
}

struct EditsMaskHolder {
    std::mutex mutex;
    EditsMask mask;
};

EditsMaskHolder& editsMaskHolder() {
    return platform::SharedInstance<EditsMaskHolder>::get();
}

// One bit per kind of edit: orientation 6 with develop settings and a crop gives 1 | 2 | 4 = 7,
// while orientation 1 without settings gives 0. isEdited only asks whether the result is zero.
std::uint32_t standInEditsMask(const XMPMetadata* metadata) {
    if (!metadata) return 0;
    std::uint32_t mask = 0;
    if (metadata->tiffOrientation && *metadata->tiffOrientation != 1) mask |= 1u;
    if (const auto& crs = metadata->cameraRawSettings; crs && crs->hasSettings) {
        mask |= 2u;
        if (crs->hasCrop) mask |= 4u;
    }
    return mask;
}

std::uint32_t editsMask(const XMPMetadata* metadata) {
    EditsMask mask;
    {
        auto& holder = editsMaskHolder();
        std::lock_guard lock(holder.mutex);
        // The mask is copied under the lock and called after it is released, so a slow mask holds
        // up nobody and one that calls setEditsMask cannot deadlock.
        mask = holder.mask;
    }
    return mask ? mask(metadata) : standInEditsMask(metadata);
}

struct GroupersSidecars {
    XMPSidecarManager manager;
};

XMPSidecarManager& groupersSidecarManager() {
    return platform::SharedInstance<GroupersSidecars>::get().manager;
}

std::string fullDate(platform::Date startOfDay) {
    // Rounding down matters before 1970: -0.5 must become -1, as a plain cast would give 0 and
    // could land on the next day.
    const time_t seconds = static_cast<time_t>(std::floor(startOfDay.unixTime()));
    tm local{};
    if (!localtime_r(&seconds, &local)) return startOfDay.format("yyyy-MM-dd");
    // The same calendar day at noon UTC, formatted in UTC, so ICU's own idea of
    // the time zone cannot move it to another day.
    tm noon{};
    noon.tm_year = local.tm_year;
    noon.tm_mon = local.tm_mon;
    noon.tm_mday = local.tm_mday;
    noon.tm_hour = 12;
    // timegm reads the fields as UTC, whereas mktime would shift them by the local offset.
    const double utcMillis = static_cast<double>(timegm(&noon)) * 1000.0;
    return platform::L10n::formatWallClock(utcMillis, platform::L10n::DateStyle::fullDate)
        .value_or(startOfDay.format("yyyy-MM-dd"));
}

}  // namespace

// Items in "/b", "/a", "/b" give the keys {"/b", "/a"} and the groups {{0, 2}, {1}}; sorting then
// puts "/a" first, and the result holds items 1, 0, 2 with counts 1 and 2.
GroupedItems groupByFolder(const std::vector<BrowserItem>& items,
                           const std::optional<platform::URL>& root) {
    std::vector<std::string> keys;
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::string, std::size_t> groupOfKey;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        // A folder item is filed under the folder that contains it, not under itself. An image's
        // id serves as its path here.
        const std::string key = item.asImage() ? parentPath(item.asImage()->id)
                                               : parentPath(item.asFolder()->url.path());
        // The candidate number is the size of keys before it grows. On insertion keys and groups
        // must grow together, because the number indexes both.
        auto [it, inserted] = groupOfKey.try_emplace(key, keys.size());
        if (inserted) {
            keys.push_back(key);
            groups.emplace_back();
        }
        groups[it->second].push_back(index);
    }
    if (keys.size() < 2) return ungrouped(items);

    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the index list is sorted, which keeps keys and groups aligned. Keys that compare as
    // equal stay in order of first appearance.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return folderPathPrecedes(keys[a], keys[b]);
    });

    GroupedItems result;
    result.items.reserve(items.size());
    for (const std::size_t group : order) {
        for (const std::size_t index : groups[group]) result.items.push_back(items[index]);
        result.sections.push_back({folderSectionTitle(keys[group], root), groups[group].size()});
    }
    return result;
}

GroupedItems groupByEditState(const std::vector<BrowserItem>& items,
                              const FilterGenerationSource& source, std::int64_t generation) {
    // Indexed by the numeric value of EditKey, as are the titles below; the enum's values and both
    // arrays have to stay in step.
    std::vector<std::size_t> groups[3];
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (generationMoved(index, source, generation)) return ungrouped(items);
        const auto& item = items[index];
        EditKey key = EditKey::folders;
        if (const auto* image = item.asImage())
            key = isEdited(*image) ? EditKey::edited : EditKey::notEdited;
        groups[static_cast<int>(key)].push_back(index);
    }

    static constexpr std::string_view titles[3] = {"Folders", "Edited", "Not edited"};
    GroupedItems result;
    result.items.reserve(items.size());
    for (int key = 0; key < 3; ++key) {
        // A group without items gets no section, so a list without folders starts directly with an
        // image section.
        if (groups[key].empty()) continue;
        for (const std::size_t index : groups[key]) result.items.push_back(items[index]);
        result.sections.push_back({localized(titles[key]), groups[key].size()});
    }
    return result;
}

GroupedItems groupByDateReceived(const std::vector<BrowserItem>& items,
                                 const FilterGenerationSource& source, std::int64_t generation) {
    std::vector<std::size_t> folders;
    std::vector<std::size_t> unknown;
    // Keys are starts of days, so images received at different hours of one local day meet under
    // the same key.
    std::map<platform::Date, std::vector<std::size_t>, std::greater<>> days;  // newest first
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (generationMoved(index, source, generation)) return ungrouped(items);
        const auto* image = items[index].asImage();
        if (!image) {
            folders.push_back(index);
            continue;
        }
        const auto received = dateReceived(image->url, image->modificationDate);
        // startOfDay would return such a date unchanged, so it is filed with the unknown ones
        // before it can become a key.
        if (!received || !isCalendarSafe(*received)) {
            unknown.push_back(index);
            continue;
        }
        days[startOfDay(*received)].push_back(index);
    }

    // Read once per result, so all titles agree on what today is even if midnight passes while
    // they are built.
    const platform::Date today = startOfDay(platform::Date::now());
    const platform::Date yesterday = startOfPreviousDay(today);
    GroupedItems result;
    result.items.reserve(items.size());
    const auto append = [&](const DayKey& key, const std::vector<std::size_t>& group) {
        if (group.empty()) return;
        for (const std::size_t index : group) result.items.push_back(items[index]);
        result.sections.push_back({daySectionTitle(key, today, yesterday), group.size()});
    };
    append(DayKey::folders(), folders);
    for (const auto& [day, group] : days) append(DayKey::ofDay(day), group);
    append(DayKey::unknown(), unknown);
    return result;
}

// The lock is taken once for the look-up and again for the store, with the file request between
// them. Two threads may therefore both read the same path, in which case the later store wins.
std::optional<platform::Date> dateReceived(const platform::URL& url,
                                           std::optional<platform::Date> fallback) {
    auto& memo = dateMemo();
    const std::string path = url.path();
    ResourceDatesReader reader;
    {
        std::lock_guard lock(memo.mutex);
        // A remembered date stands, whatever the caller's fallback is now.
        if (const auto it = memo.entries.find(path); it != memo.entries.end()) return it->second;
        reader = memo.reader;
    }

    // A failed request counts as neither date: the fallback answers.
    const auto dates = reader ? reader(url) : readResourceDates(url);
    std::optional<platform::Date> received = fallback;
    if (dates && dates->addedToDirectory) {
        received = dates->addedToDirectory;
    } else if (dates && dates->creation) {
        received = dates->creation;
    }
    // Nothing is stored here, so a later call for the same path asks the reader again. A date that
    // came from the fallback is stored below like the others.
    if (!received) return std::nullopt;

    std::lock_guard lock(memo.mutex);
    // The size is tested before the insertion: at 200,000 entries one more still fits, and the
    // next store finds 200,001, empties the memo and leaves a single entry.
    if (memo.entries.size() > dateMemoLimit) memo.entries.clear();
    memo.entries.insert_or_assign(path, *received);
    return received;
}

bool isEdited(const ImageFile& image) {
    // A box decides alone: if its mask is zero the image is not edited, and no sidecar is looked
    // up.
    if (image.xmpBox) return editsMask(&image.xmpBox->value) != 0;
    auto& manager = groupersSidecarManager();
    if (!manager.sidecarURL(image.url)) return false;
    const auto metadata = manager.metadata(image.url);
    // A sidecar that yields no metadata counts as not edited.
    return metadata && editsMask(&*metadata) != 0;
}

// Comparing piece by piece keeps a tree together: "/a/b" against "/a/b/c" agrees on two pieces,
// and the shorter path goes first.
bool folderPathPrecedes(std::string_view a, std::string_view b) {
    const auto left = pathPieces(a);
    const auto right = pathPieces(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (left[i] == right[i]) continue;
        const int order = platform::Text::localizedStandardCompare(left[i], right[i]);
        // Pieces that differ in bytes but compare as equal do not decide; the next piece does.
        if (order != 0) return order < 0;
    }
    return left.size() < right.size();
}

// With root "/pics", the key "/pics" is titled "pics" and "/pics/2024/trip" becomes "2024 › trip".
// A key outside the root shows its path, with home shortened to "~".
std::string folderSectionTitle(std::string_view key, const std::optional<platform::URL>& root) {
    if (!root) return abbreviatingHome(key);
    const std::string rootPath = root->path();
    if (key == rootPath) return root->lastPathComponent();
    // The closing slash keeps "/pics2" from passing as a child of "/pics". A root of "/" already
    // has one and must not get a second.
    const std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
    if (key.starts_with(prefix)) {
        std::string title;
        for (const auto piece : pathPieces(key.substr(prefix.size()))) {
            if (!title.empty()) title += folderTitleSeparator;
            title += piece;
        }
        return title;
    }
    return abbreviatingHome(key);
}

std::string daySectionTitle(const DayKey& key, platform::Date startOfToday,
                            platform::Date startOfYesterday) {
    switch (key.kind) {
        case DayKey::Kind::folders:
            return localized("Folders");
        case DayKey::Kind::unknown:
            return "\u2014";
        case DayKey::Kind::day:
            break;
    }
    // These are exact comparisons, so the key and both arguments must be starts of days; a date
    // with a time of day would match neither.
    if (key.day == startOfToday) return localized("Today");
    if (key.day == startOfYesterday) return localized("Yesterday");
    return fullDate(key.day);
}

platform::Date startOfDay(platform::Date date) {
    if (!isCalendarSafe(date)) return date;
    const time_t seconds = static_cast<time_t>(std::floor(date.unixTime()));
    tm local{};
    if (!localtime_r(&seconds, &local)) return date;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applies at midnight. The flag copied from the
    // original time would be an hour off on a day when the clocks change.
    local.tm_isdst = -1;
    const time_t start = mktime(&local);
    if (start == static_cast<time_t>(-1)) return date;
    return platform::Date::fromUnixTime(static_cast<double>(start));
}

platform::Date startOfPreviousDay(platform::Date day) {
    if (!isCalendarSafe(day)) return day;
    const time_t seconds = static_cast<time_t>(std::floor(day.unixTime()));
    tm local{};
    if (!localtime_r(&seconds, &local)) return day;
    // mktime normalises day 0 to the last day of the month before. Subtracting 86,400 seconds
    // instead would miss midnight after a day of 23 or 25 hours.
    local.tm_mday -= 1;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const time_t start = mktime(&local);
    if (start == static_cast<time_t>(-1)) return day;
    return platform::Date::fromUnixTime(static_cast<double>(start));
}

// Passing an empty mask brings back the built-in rule of standInEditsMask.
void setEditsMask(EditsMask mask) {
    auto& holder = editsMaskHolder();
    std::lock_guard lock(holder.mutex);
    holder.mask = std::move(mask);
}

bool hasEditsMask() {
    auto& holder = editsMaskHolder();
    std::lock_guard lock(holder.mutex);
    return static_cast<bool>(holder.mask);
}

std::optional<ResourceDates> readResourceDates(const platform::URL& url) {
    const auto info = platform::FileSystem::stat(url.path());
    if (!info) return std::nullopt;
    // The arrival date stays empty, which makes dateReceived move on to the creation date.
    return ResourceDates{std::nullopt, info->creationDate};
}

// Remembered dates are kept, so a path already in the memo does not reach the new reader until
// clearDateReceivedMemo has run.
void setResourceDatesReaderForTesting(ResourceDatesReader reader) {
    auto& memo = dateMemo();
    std::lock_guard lock(memo.mutex);
    memo.reader = std::move(reader);
}

// Only the dates go; an installed reader stays in place.
void clearDateReceivedMemo() {
    auto& memo = dateMemo();
    std::lock_guard lock(memo.mutex);
    memo.entries.clear();
}

std::size_t dateReceivedMemoCount() {
    auto& memo = dateMemo();
    std::lock_guard lock(memo.mutex);
    return memo.entries.size();
}

}  // namespace quillmarsh::GridGrouper
