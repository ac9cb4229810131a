/*
 * Counts the values of a listing's items for each filter facet, publishes them as selectable
 * lists, and decides which items a selection keeps. A recount goes from the main thread to a
 * global queue, where facts() and FacetCounter do the counting, and back to the main thread, where
 * applyCounts rebuilds the lists. For filtering, selection() takes a snapshot of the ticked
 * entries and filterItems tests items against it. isUpdating_ is set when a recount or a clear
 * starts and dropped by settleLater after a delay; while it is set, selection() is empty.
 */
#include "app/browser/FilterState.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <type_traits>

#include "app/browser/FacetRule.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

constexpr std::string_view folderTypeName = "Folder";
constexpr std::string_view untaggedProfile = "Untagged";

// ---------------------------------------------------------------------------
// Calendar: the process's local zone through the C library, as platform::Date
// formats dates; tzset() makes a changed TZ take effect.

std::string currentTimeZoneIdentity() {
    // Fills tzname and timezone, which are read below. localtime_r is not required to do this
    // itself, so DateBucketRanges::make calls this function before converting dates.
    tzset();
    const char* tz = std::getenv("TZ");
    // The parts are joined with bars into a text that is only compared for equality; a change in
    // any of them makes dateBucketRanges compute its ranges again.
    std::string identity = tz ? tz : "";
    identity += '|';
    identity += tzname[0] ? tzname[0] : "";
    identity += '|';
    identity += tzname[1] ? tzname[1] : "";
    identity += '|';
    identity += std::to_string(timezone);
    return identity;
}

std::optional<std::tm> localComponents(platform::Date date) {
    // Rounded down, not towards zero, so that times before 1970 stay in their own second: -0.5
    // becomes -1, the last second of 1969 in UTC, where a plain cast would give 0 and the next
    // year.
    double unix = std::floor(date.unixTime());
    if (!std::isfinite(unix) || unix < double(std::numeric_limits<std::time_t>::min()) ||
        unix > double(std::numeric_limits<std::time_t>::max()))
        return std::nullopt;
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

// Local midnight of the given (possibly unnormalised) calendar day.
std::optional<platform::Date> localMidnight(int year, int month, int day) {
    // Fields follow std::tm: years since 1900, months from 0, days from 1. mktime carries values
    // out of range, so month -1 is December of the year before and day 32 of January is 1
    // February.
    std::tm tm{};
    tm.tm_year = year;
    tm.tm_mon = month;
    tm.tm_mday = day;
    // Lets the C library decide whether daylight saving time applies on that day; a fixed value
    // could shift the result by an hour.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return std::nullopt;
    return platform::Date::fromUnixTime(double(t));
}

// ---------------------------------------------------------------------------
// Facts.

FilterFacts folderFacts() {
    // The other facts stay unset. That does no harm to a folder, because facetPasses lets it
    // through the facets that do not cover folders before it looks at values.
    FilterFacts f;
    f.isFolder = true;
    f.fileTypeName = folderTypeName;
    return f;
}

// What the listing itself tells: type, size, rating and label. With a
// selection, the type name and the label (a scan of the path, a lookup of the
// text) only where the selection constrains them.
FilterFacts listingFacts(const ImageFile& image, const FacetSelection* selection = nullptr) {
    FilterFacts f;
    if (!selection || !selection->fileTypes.empty())
        f.fileTypeName = fileTypeDisplayName(image.url.pathExtension());
    // The listed size when there is one, whatever it is; the size facet
    // counts and keeps only sizes of at least one byte.
    f.fileSize = image.byteSize;
    // An item with this block but no rating counts as rating 0; an item without the block has no
    // rating at all and fails any rating selection.
    if (image.xmpBox && image.xmpBox->value.basic) {
        const auto& basic = *image.xmpBox->value.basic;
        f.rating = basic.rating.value_or(0);
        if (basic.label && !basic.label->empty() && (!selection || !selection->colorLabels.empty()))
            f.label = *basic.label;
    }
    return f;
}

// Treats NaN and infinite dates as unknown. They would otherwise fall through to the year bucket
// of visitDateBuckets and be counted under an extreme, made-up year.
std::optional<platform::Date> finiteDate(const std::optional<platform::Date>& d) {
    if (d && std::isfinite(d->secondsSinceReferenceDate)) return d;
    return std::nullopt;
}

// What the metadata reader tells, when it has the file.
void addMetadataFacts(FilterFacts& f, const ImageFile& image, FacetMetadataSource& source,
                      bool cachedOnly, bool needsSidecarOrientation) {
    // With cachedOnly the source is asked through memoizedMetadata. When it has nothing, the facts
    // below stay unset and the item is neither counted under them nor passed by a selection on
    // them.
    auto metadata =
        cachedOnly ? source.memoizedMetadata(image.url) : source.cachedMetadata(image.url);
    if (!metadata) return;
    // Both names depend on the sidecar's orientation, so they are set together. A caller that does
    // not filter on either can spare the sidecar lookup, and must then not read these two facts.
    if (needsSidecarOrientation) {
        auto sidecar = source.sidecarOrientation(image.url);
        f.orientation = metadata->orientationName(sidecar);
        f.aspectRatio = metadata->aspectRatioName(sidecar);
    }
    f.colorMode = metadata->colorModeName();
    // A file that was read but has no profile gets a value of its own and can be selected; a file
    // that was not read stays unknown. The name can be moved out because metadata is this
    // function's own copy.
    f.colorProfile =
        metadata->colorProfile ? std::move(*metadata->colorProfile) : std::string(untaggedProfile);
    f.dateCreated = finiteDate(metadata->dateCreated);
    f.dateModified = finiteDate(metadata->dateModified);
    std::int64_t pixels = 0;
    // A missing dimension or a product that does not fit 64 bits leaves the pixel count unknown.
    if (metadata->width >= 1 && metadata->height >= 1 &&
        !__builtin_mul_overflow(metadata->width, metadata->height, &pixels))
        f.pixelCount = pixels;
    // A listed size wins even when it is 0; the reader's size only fills a gap.
    if (!f.fileSize && metadata->fileSize >= 1) f.fileSize = metadata->fileSize;
}

// Counts by name. Facets have few distinct values, so a short linear search
// beats hashing; past linearLimit names it indexes them.
class NameCounter {
public:
    void add(std::string_view key) {
        // An empty index means linear mode. The 25th distinct name finds 24 entries, indexes them
        // all at once and then goes on to the lookup below; from there the index is kept up to
        // date with the entries.
        if (index_.empty()) {
            for (auto& [name, count] : entries_)
                if (sameName(name, key)) {
                    ++count;
                    return;
                }
            if (entries_.size() < linearLimit) {
                entries_.emplace_back(key, 1);
                return;
            }
            for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
        }
        if (auto it = index_.find(key); it != index_.end()) {
            ++entries_[it->second].second;
            return;
        }
        // The index takes the position the new entry is about to get, so this must run before the
        // entry is appended.
        index_.emplace(std::string(key), entries_.size());
        entries_.emplace_back(key, 1);
    }
    void add(const std::optional<std::string>& key) {
        if (key) add(std::string_view(*key));
    }

    // Moves the names out of the entries, so it can be used once per counter.
    FacetCountMap take() {
        FacetCountMap map;
        map.reserve(entries_.size());
        for (auto& [name, count] : entries_) map.emplace(std::move(name), count);
        return map;
    }

private:
    static bool sameName(const std::string& name, std::string_view key) {
        if (name.size() != key.size()) return false;
        // Two empty names are equal, and returning here keeps back() below from being called on an
        // empty string.
        if (key.empty()) return true;
        // The end characters are compared first because they rule out most differing names of
        // equal length, such as 2023 and 2024, without a call to memcmp.
        return name[0] == key[0] && name.back() == key.back() &&
               std::memcmp(name.data(), key.data(), key.size()) == 0;
    }

    // The number of distinct names held without an index.
    static constexpr std::size_t linearLimit = 24;
    std::vector<std::pair<std::string, std::int64_t>> entries_;
    std::unordered_map<std::string, std::size_t, FacetNameHash, std::equal_to<>> index_;
};

// Counts facts one at a time, so that a pass over a listing holds the counts
// and not every item's facts.
class FacetCounter {
public:
    // The date ranges are fixed at construction, so one pass counts all its items against the same
    // day even if midnight passes meanwhile.
    explicit FacetCounter(platform::Date now) : ranges_(FilterState::dateBucketRanges(now)) {}

    void add(const FilterFacts& f) {
        // Two rounds: the facets that cover folders count everything, then a folder stops and the
        // rest count images only. The split is made at compile time through coversFolders.
        forEachFacetRule([&](auto rule) {
            if constexpr (rule.coversFolders) count(f, rule);
        });
        if (f.isFolder) return;
        forEachFacetRule([&](auto rule) {
            if constexpr (!rule.coversFolders) count(f, rule);
        });
    }

    FacetCounts take() && {
        forEachFacetRule([&]<FilterSection S>(FacetRule<S> rule) {
            auto& counts = rule.counts(counts_);
            // Named facets were gathered in names_ and are moved over here. Ratings were counted
            // straight into counts_, so their map has another type and is left as it is.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(counts)>, FacetCountMap>)
                counts = names_[std::size_t(S)].take();
        });
        return std::move(counts_);
    }

private:
    template <FilterSection S>
    void count(const FilterFacts& f, FacetRule<S> rule) {
        // A visited name may point into a buffer that lives only for this call, as a year does, so
        // it has to be copied at once; NameCounter::add stores its own string.
        rule.values(f, ranges_, [&](auto value) {
            if constexpr (std::is_same_v<decltype(value), std::string_view>) {
                names_[std::size_t(S)].add(value);
            } else {
                ++rule.counts(counts_)[value];
            }
        });
    }

    DateBucketRanges ranges_;
    // One counter per facet, indexed by the FilterSection value. The slot of the rating facet
    // stays empty.
    std::array<NameCounter, facetCount> names_;
    FacetCounts counts_;
};

// ---------------------------------------------------------------------------
// Building the lists.

// Position in the date lists: the fixed names, then years newest first, then
// any other name by text.
struct DateRank {
    // 0 to 6 are the fixed names in list order, 7 is a year and 8 any other text.
    int group;
    long long year;
    std::string_view name;

    bool operator<(const DateRank& o) const {
        if (group != o.group) return group < o.group;
        // Reversed on purpose: 2024 comes before 2019.
        if (group == 7) return year > o.year;
        if (group == 8) return name < o.name;
        return false;
    }
};

DateRank dateRank(std::string_view name) {
    static constexpr std::string_view fixed[] = {
        "Today", "Yesterday", "Last 7 Days", "This Month", "Last Month", "This Year", "Last Year"};
    for (int i = 0; i < 7; ++i)
        if (fixed[i] == name) return {i, 0, name};
    long long year = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), year);
    // The whole name must be a number: 2019 ranks as a year, while 2019a stops early and ranks as
    // text.
    if (ec == std::errc() && end == name.data() + name.size() && !name.empty())
        return {7, year, name};
    return {8, 0, name};
}

template <typename Entry>
std::vector<Entry> namedEntries(const FacetCountMap& counts,
                                const std::unordered_set<std::string>& kept) {
    std::vector<Entry> entries;
    entries.reserve(counts.size());
    for (const auto& [name, count] : counts)
        entries.push_back(Entry{platform::UUID::random(), name, count, kept.contains(name)});
    return entries;
}

template <typename Entry>
void sortByName(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

template <typename Entry, std::size_t N>
void sortByTable(std::vector<Entry>& entries, const SizeBucket (&table)[N]) {
    // The table's order is the list's order. A name that is not in the table gets N and goes to
    // the end.
    auto position = [&](const Entry& e) {
        for (std::size_t i = 0; i < N; ++i)
            if (table[i].name == e.name) return i;
        return N;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return position(a) < position(b); });
}

template <typename Entry>
std::unordered_set<std::string> selectedNames(const std::vector<Entry>& entries) {
    std::unordered_set<std::string> names;
    for (const auto& entry : entries)
        if (entry.isSelected) names.insert(entry.name);
    return names;
}

template <typename Entry>
FacetNameSet selectionOf(const std::vector<Entry>& entries) {
    FacetNameSet names;
    for (const auto& entry : entries)
        if (entry.isSelected) names.insert(entry.name);
    return names;
}

template <typename Entry>
void unselectAll(platform::Published<std::vector<Entry>>& list) {
    // Works on a copy and sets it back whole, so subscribers get one change for the list and not
    // one per entry.
    auto entries = list.get();
    for (auto& entry : entries) entry.isSelected = false;
    list.set(std::move(entries));
}

std::optional<std::string> fileTypeIcon(std::string_view name) {
    if (name == folderTypeName) return "folder";
    if (name == "PNG image" || name == "TIFF image" || name == "JPEG image") return "doc";
    return std::nullopt;
}

const FilterSectionDefault& sectionDefault(FilterSection section) {
    for (const auto& row : filterSectionDefaults)
        if (row.section == section) return row;
    return filterSectionDefaults[0];
}

class StandardMetadataSource final : public FacetMetadataSource {
public:
    std::optional<ImageEXIFMetadata> cachedMetadata(const platform::URL& url) override {
        return ImageMetadataReader::shared().cachedMetadata(url);
    }
    std::optional<ImageEXIFMetadata> memoizedMetadata(const platform::URL& url) override {
        return ImageMetadataReader::shared().memoizedMetadata(url);
    }
    std::optional<XMPOrientation> sidecarOrientation(const platform::URL& url) override {
        return XMPOrientationService::shared().sidecarOrientation(url);
    }
};

}  // namespace

// ---------------------------------------------------------------------------

bool FacetSelection::isEmpty() const {
    return allFacetRules([&](auto rule) { return rule.selected(*this).empty(); });
}

bool FacetSelection::needsMetadata() const {
    // Asks for the opposite and negates it: true as soon as one facet has a selection and takes
    // its value from the metadata. A selection of sizes alone gives false, because the listing may
    // hold the size; itemPasses still reads the metadata of an item whose listing has none.
    return !allFacetRules([&](auto rule) {
        return rule.selected(*this).empty() ||
               (rule.input != FacetInput::metadata && rule.input != FacetInput::metadataAndSidecar);
    });
}

bool FacetSelection::needsSidecarOrientation() const {
    return !allFacetRules([&](auto rule) {
        return rule.selected(*this).empty() || rule.input != FacetInput::metadataAndSidecar;
    });
}

std::shared_ptr<FacetMetadataSource> FacetMetadataSource::standard() {
    // Built on first use and shared by each FilterState that is created without a source; the
    // language makes this initialisation thread-safe.
    static const auto source = std::make_shared<StandardMetadataSource>();
    return source;
}

DateBucketRanges DateBucketRanges::make(platform::Date now) {
    DateBucketRanges r;
    // Must come before localComponents, since it loads the current zone.
    r.timeZone = currentTimeZoneIdentity();
    const auto local = localComponents(now);

    auto dayStart =
        local ? localMidnight(local->tm_year, local->tm_mon, local->tm_mday) : std::nullopt;
    auto dayEnd =
        local ? localMidnight(local->tm_year, local->tm_mon, local->tm_mday + 1) : std::nullopt;
    // The check for ascending order guards the buckets, which treat each range as start included
    // and end excluded. If the zone's answer is unusable, today becomes the 24 hours from now.
    if (dayStart && dayEnd && *dayStart < *dayEnd) {
        r.startOfToday = *dayStart;
        r.endOfToday = *dayEnd;
    } else {
        r.startOfToday = now;
        r.endOfToday = now.addingSeconds(86400);
    }
    // Goes by calendar days, not by 86400 seconds, so a day of 23 or 25 hours does not shift the
    // result. A day that cannot be computed falls back to the start of today, which leaves its
    // range with today at most.
    auto relativeDay = [&](int days) {
        if (!local) return r.startOfToday;
        return localMidnight(local->tm_year, local->tm_mon, local->tm_mday + days)
            .value_or(r.startOfToday);
    };
    r.startOfYesterday = relativeDay(-1);
    // Six days back plus today make seven. On 3 March of a common year this asks for day -3 of
    // March, which mktime turns into 25 February.
    r.startOfLast7Days = relativeDay(-6);

    auto monthStart = local ? localMidnight(local->tm_year, local->tm_mon, 1) : std::nullopt;
    auto monthEnd = local ? localMidnight(local->tm_year, local->tm_mon + 1, 1) : std::nullopt;
    if (monthStart && monthEnd && *monthStart < *monthEnd) {
        r.startOfThisMonth = *monthStart;
        r.endOfThisMonth = *monthEnd;
        r.startOfLastMonth =
            localMidnight(local->tm_year, local->tm_mon - 1, 1).value_or(*monthStart);
    } else {
        // Without a usable month, this month shrinks to today and last month becomes empty, since
        // its start equals its end.
        r.startOfThisMonth = r.startOfToday;
        r.endOfThisMonth = r.endOfToday;
        r.startOfLastMonth = r.startOfThisMonth;
    }

    auto yearStart = local ? localMidnight(local->tm_year, 0, 1) : std::nullopt;
    auto yearEnd = local ? localMidnight(local->tm_year + 1, 0, 1) : std::nullopt;
    if (yearStart && yearEnd && *yearStart < *yearEnd) {
        r.startOfThisYear = *yearStart;
        r.endOfThisYear = *yearEnd;
        r.startOfLastYear = localMidnight(local->tm_year - 1, 0, 1).value_or(*yearStart);
    } else {
        // The same fallback one level up: this year becomes this month and last year is empty.
        r.startOfThisYear = r.startOfThisMonth;
        r.endOfThisYear = r.endOfThisMonth;
        r.startOfLastYear = r.startOfThisYear;
    }
    if (local) {
        // The table spares a calendar conversion for each date in the usual range. It holds 122
        // starts of years, the last one serving only as the end of the last year covered.
        constexpr int yearsBack = 100, yearsAhead = 20;
        r.firstTabledYear = local->tm_year + 1900 - yearsBack;
        for (int y = -yearsBack; y <= yearsAhead + 1; ++y) {
            auto start = localMidnight(local->tm_year + y, 0, 1);
            // yearOf searches the table by bisection, so the starts must strictly ascend. One
            // failure empties the table, as a gap would shift the years after it.
            if (!start || (!r.yearStarts.empty() && *start <= r.yearStarts.back())) {
                r.yearStarts.clear();  // the C library could not say; convert each date
                break;
            }
            r.yearStarts.push_back(*start);
        }
    }
    return r;
}

int DateBucketRanges::yearOf(platform::Date date) const {
    if (yearStarts.size() >= 2 && date >= yearStarts.front() && date < yearStarts.back()) {
        // Finds the first year that starts after the date; the date belongs to the one before it.
        // With a table from 1924, a date in 2023 finds position 100, the start of 2024, and 1924 +
        // 100 - 1 gives 2023.
        auto next = std::upper_bound(yearStarts.begin(), yearStarts.end(), date);
        return firstTabledYear + int(next - yearStarts.begin()) - 1;
    }
    if (auto local = localComponents(date)) return local->tm_year + 1900;
    // Outside the C library's range: a year far enough out to sort correctly.
    return date < startOfThisYear ? std::numeric_limits<int>::min()
                                  : std::numeric_limits<int>::max();
}

// ---------------------------------------------------------------------------

std::shared_ptr<FilterState> FilterState::create(std::shared_ptr<FacetMetadataSource> source) {
    return std::shared_ptr<FilterState>(new FilterState(std::move(source)));
}

FilterState::FilterState(std::shared_ptr<FacetMetadataSource> source)
    : source_(source ? std::move(source) : FacetMetadataSource::standard()) {}

platform::Subscription FilterState::onChange(std::function<void()> callback) {
    // One callback object serves all the lists, so any state it holds is shared between them.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    std::vector<platform::Subscription> subscriptions;
    auto watch = [&](auto& list) {
        // skipCurrent keeps the callback from firing during registration; it runs for later
        // changes only.
        subscriptions.push_back(list.subscribe([shared](const auto&) { (*shared)(); },
                                               platform::SubscribeOptions{.skipCurrent = true}));
    };
    watch(fileTypes);
    watch(dateCreatedFilters);
    watch(dateModifiedFilters);
    watch(orientationFilters);
    watch(aspectRatioFilters);
    watch(colorModeFilters);
    watch(colorProfileFilters);
    watch(ratingFilters);
    watch(colorLabelFilters);
    watch(fileSizeFilters);
    watch(resolutionFilters);
    // The caller holds one subscription for all the lists. Its closure keeps the vector through a
    // shared_ptr, so a copy of the closure still clears the same subscriptions.
    return platform::Subscription(
        [subscriptions = std::make_shared<std::vector<platform::Subscription>>(
             std::move(subscriptions))]() mutable { subscriptions->clear(); });
}

bool FilterState::isExpanded(FilterSection section) const {
    return platform::UserDefaults::standard().value(sectionDefault(section).expanded);
}

void FilterState::setExpanded(FilterSection section, bool expanded) {
    platform::UserDefaults::standard().set(sectionDefault(section).expanded.key(), expanded);
}

// Reopens selection() after a delay. The weak pointer lets the object be destroyed while the timer
// is pending.
void FilterState::settleLater() {
    platform::DispatchQueue::main().asyncAfter(settleDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->isUpdating_ = false;
    });
}

void FilterState::clearAllFilters() {
    platform::DispatchQueue::assertMainThread();
    // Set before the first list changes: a subscriber that calls selection() from its callback
    // then sees no selection at all, and not one that is half cleared.
    isUpdating_ = true;
    unselectAll(fileTypes);
    unselectAll(dateCreatedFilters);
    unselectAll(dateModifiedFilters);
    unselectAll(orientationFilters);
    unselectAll(aspectRatioFilters);
    unselectAll(colorModeFilters);
    unselectAll(colorProfileFilters);
    unselectAll(ratingFilters);
    unselectAll(colorLabelFilters);
    unselectAll(fileSizeFilters);
    unselectAll(resolutionFilters);
    settleLater();
}

void FilterState::scheduleRecount(std::vector<BrowserItem> items, bool keepSelections) {
    platform::DispatchQueue::assertMainThread();
    isUpdating_ = true;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async(
            [weak = weak_from_this(), source = source_, items = std::move(items), keepSelections] {
                // Spares the whole count when the FilterState is already gone.
                if (weak.expired()) return;
                // Decided once for the listing, so that all its items are counted from the same
                // kind of lookup.
                const bool cachedOnly = readsMemoOnly(items.size());
                FacetCounter counter(platform::Date::now());
                for (const auto& item : items)
                    counter.add(FilterState::facts(item, *source, cachedOnly));
                auto counts = std::make_shared<FacetCounts>(std::move(counter).take());
                // The lists are changed on the main thread only, so the counts travel there in a
                // shared_ptr, which makes copying the closure cheap.
                platform::DispatchQueue::main().async([weak, counts, keepSelections] {
                    auto self = weak.lock();
                    if (!self) return;
                    // Lists first, then the delay: the selection opens again only after the new
                    // lists are in place.
                    self->applyCounts(*counts, keepSelections);
                    self->settleLater();
                });
            });
}

// Rebuilds each list from the counts. A selected value that is no longer counted gets no entry, so
// its selection is lost even when keep is true. The selections are read now and not when the
// recount was scheduled, so ticks made in between are kept.
void FilterState::applyCounts(const FacetCounts& counts, bool keep) {
    platform::DispatchQueue::assertMainThread();
    // Every kept set is read before the first list changes.
    std::unordered_set<std::string> keptTypes, keptOrientations, keptAspects, keptModes,
        keptProfiles, keptCreated, keptModified, keptRatings, keptLabels, keptSizes,
        keptResolutions;
    // Without keep the sets stay empty and each new entry starts unselected.
    if (keep) {
        keptTypes = selectedNames(fileTypes.get());
        keptOrientations = selectedNames(orientationFilters.get());
        keptAspects = selectedNames(aspectRatioFilters.get());
        keptModes = selectedNames(colorModeFilters.get());
        keptProfiles = selectedNames(colorProfileFilters.get());
        keptCreated = selectedNames(dateCreatedFilters.get());
        keptModified = selectedNames(dateModifiedFilters.get());
        // Ratings are numbers; they are kept as text to share the set type of the other facets,
        // and converted the same way when looked up below.
        for (const auto& entry : ratingFilters.get())
            if (entry.isSelected) keptRatings.insert(std::to_string(entry.rating));
        keptLabels = selectedNames(colorLabelFilters.get());
        keptSizes = selectedNames(fileSizeFilters.get());
        keptResolutions = selectedNames(resolutionFilters.get());
    }

    std::vector<FileTypeFilter> types;
    types.reserve(counts.fileTypes.size());
    for (const auto& [name, count] : counts.fileTypes)
        types.push_back(FileTypeFilter{name, count, keptTypes.contains(name), fileTypeIcon(name)});
    sortByName(types);
    fileTypes.set(std::move(types));

    auto orientations = namedEntries<DateFilter>(counts.orientations, keptOrientations);
    sortByName(orientations);
    orientationFilters.set(std::move(orientations));

    auto aspects = namedEntries<AspectRatioFilter>(counts.aspectRatios, keptAspects);
    sortByName(aspects);
    aspectRatioFilters.set(std::move(aspects));

    auto modes = namedEntries<ColorModeFilter>(counts.colorModes, keptModes);
    sortByName(modes);
    colorModeFilters.set(std::move(modes));

    auto profiles = namedEntries<ColorProfileFilter>(counts.colorProfiles, keptProfiles);
    sortByName(profiles);
    colorProfileFilters.set(std::move(profiles));

    // Not sortByName: by text, 2019 would come before Today and the oldest year before the newest.
    auto sortDates = [](std::vector<DateFilter>& entries) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const DateFilter& a, const DateFilter& b) {
                             return dateRank(a.name) < dateRank(b.name);
                         });
    };
    auto created = namedEntries<DateFilter>(counts.dateCreated, keptCreated);
    sortDates(created);
    dateCreatedFilters.set(std::move(created));
    auto modified = namedEntries<DateFilter>(counts.dateModified, keptModified);
    sortDates(modified);
    dateModifiedFilters.set(std::move(modified));

    std::vector<RatingFilter> ratings;
    ratings.reserve(counts.ratings.size());
    for (const auto& [rating, count] : counts.ratings)
        ratings.push_back(RatingFilter{platform::UUID::random(), rating, count,
                                       keptRatings.contains(std::to_string(rating))});
    // Highest rating first.
    std::stable_sort(
        ratings.begin(), ratings.end(),
        [](const RatingFilter& a, const RatingFilter& b) { return a.rating > b.rating; });
    ratingFilters.set(std::move(ratings));

    std::vector<ColorLabelFilter> labels;
    labels.reserve(counts.labels.size());
    for (const auto& [name, count] : counts.labels)
        labels.push_back(ColorLabelFilter{platform::UUID::random(), name, count,
                                          keptLabels.contains(name), labelColor(name)});
    sortByName(labels);
    colorLabelFilters.set(std::move(labels));

    auto sizes = namedEntries<FileSizeFilter>(counts.fileSizes, keptSizes);
    // Buckets follow the order of their table, as their names would not sort by size.
    sortByTable(sizes, fileSizeBuckets);
    fileSizeFilters.set(std::move(sizes));

    auto resolutions = namedEntries<ResolutionFilter>(counts.resolutions, keptResolutions);
    sortByTable(resolutions, resolutionBuckets);
    resolutionFilters.set(std::move(resolutions));
}

FacetSelection FilterState::selection() const {
    FacetSelection s;
    // An empty selection lets everything through, so a filter pass during an update keeps all
    // items instead of testing against lists that are half rebuilt.
    if (isUpdating_) return s;
    s.fileTypes = selectionOf(fileTypes.get());
    s.dateCreated = selectionOf(dateCreatedFilters.get());
    s.dateModified = selectionOf(dateModifiedFilters.get());
    s.orientations = selectionOf(orientationFilters.get());
    s.aspectRatios = selectionOf(aspectRatioFilters.get());
    s.colorModes = selectionOf(colorModeFilters.get());
    s.colorProfiles = selectionOf(colorProfileFilters.get());
    for (const auto& entry : ratingFilters.get())
        if (entry.isSelected) s.ratings.insert(entry.rating);
    // The list may hold Red and red as two entries, as labels are counted as stored. Both give the
    // key red here, so ticking either one keeps the items of both.
    for (const auto& entry : colorLabelFilters.get())
        if (entry.isSelected) s.colorLabels.insert(labelMatchKey(entry.name));
    s.fileSizes = selectionOf(fileSizeFilters.get());
    s.resolutions = selectionOf(resolutionFilters.get());
    return s;
}

// ---------------------------------------------------------------------------

FilterFacts FilterState::facts(const BrowserItem& item, FacetMetadataSource& source,
                               bool cachedOnly, bool needsMetadata, bool needsSidecarOrientation) {
    const ImageFile* image = item.asImage();
    if (!image) return folderFacts();
    // No selection is passed, so the type name and label are always filled in; a count needs them
    // all.
    FilterFacts f = listingFacts(*image);
    if (needsMetadata) addMetadataFacts(f, *image, source, cachedOnly, needsSidecarOrientation);
    return f;
}

// The same counting as a recount, for facts that are already at hand and a given time.
FacetCounts FilterState::countFacets(std::span<const FilterFacts> facts, platform::Date now) {
    FacetCounter counter(now);
    for (const FilterFacts& f : facts) counter.add(f);
    return std::move(counter).take();
}

bool FilterState::matches(const FilterFacts& f, const FacetSelection& s,
                          const DateBucketRanges& r) {
    // Facets are combined with and, the selected values within one facet with or. The facts must
    // be complete for the facets that have a selection, since an unknown value fails.
    return allFacetRules([&]<FilterSection S>(FacetRule<S>) { return facetPasses<S>(f, s, r); });
}

namespace {

// FilterState::passes, inlined into the loop of a filter pass.
[[gnu::always_inline]] inline bool itemPasses(const BrowserItem& item, const FacetSelection& s,
                                              FacetMetadataSource& source, bool cachedOnly,
                                              const DateBucketRanges& r) {
    const ImageFile* image = item.asImage();
    if (!image) return FilterState::matches(folderFacts(), s, r);
    // The listing decides what it can first, so that most items that fail do
    // so without a metadata read.
    FilterFacts f = listingFacts(*image, &s);
    // Set when a selected facet cannot be settled from the listing. It then reports true for the
    // moment, so that the remaining listing facets can still reject the item.
    bool undecided = false;
    const bool listingPasses = allFacetRules([&]<FilterSection S>(FacetRule<S> rule) {
        if constexpr (rule.input == FacetInput::listing) {
            return facetPasses<S>(f, s, r);
        } else {
            if (rule.selected(s).empty()) return true;
            // A listed size of at least one byte decides here. A missing size, or one of 0, has no
            // bucket and leaves the item undecided.
            if (rule.input == FacetInput::listingThenMetadata && hasFacetValue<S>(f, r))
                return facetPasses<S>(f, s, r);
            undecided = true;
            return true;
        }
    });
    if (!listingPasses) return false;
    if (!undecided) return true;
    // Adds to the same facts, so the listed values stay. The sidecar is looked up only when
    // orientation or aspect ratio is selected.
    addMetadataFacts(f, *image, source, cachedOnly, s.needsSidecarOrientation());
    return allFacetRules([&]<FilterSection S>(FacetRule<S> rule) {
        // The listing facets passed in the first round and the metadata does not change their
        // values, so they are not tested again.
        return rule.input == FacetInput::listing || facetPasses<S>(f, s, r);
    });
}

}  // namespace

bool FilterState::passes(const BrowserItem& item, const FacetSelection& s,
                         FacetMetadataSource& source, bool cachedOnly, const DateBucketRanges& r) {
    return itemPasses(item, s, source, cachedOnly, r);
}

bool FilterState::readsMemoOnly(std::size_t itemCount) {
    // Strictly more than the threshold: a listing of exactly that size still uses cachedMetadata.
    return itemCount > largeListingThreshold;
}

std::vector<BrowserItem> FilterState::filterItems(std::span<const BrowserItem> items,
                                                  const FacetSelection& selection,
                                                  FacetMetadataSource& source,
                                                  const DateBucketRanges& ranges) {
    // Nothing selected: the items are copied without looking at any of them. Otherwise the kept
    // ones stay in their order.
    if (selection.isEmpty()) return {items.begin(), items.end()};
    std::vector<BrowserItem> kept;
    for (const BrowserItem& item : items)
        if (itemPasses(item, selection, source, false, ranges)) kept.push_back(item);
    return kept;
}

// ---------------------------------------------------------------------------

std::vector<std::string> FilterState::dateBuckets(platform::Date date, const DateBucketRanges& r) {
    std::vector<std::string> names;
    visitDateBuckets(date, r, [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

bool FilterState::dateMatchesSelection(platform::Date date, const FacetNameSet& selected,
                                       const DateBucketRanges& r) {
    // No selected bucket means no match here, the opposite of facetPasses, where an empty
    // selection lets everything through.
    if (selected.empty()) return false;
    bool found = false;
    visitDateBuckets(date, r, [&](std::string_view name) {
        if (!found && selected.find(name) != selected.end()) found = true;
    });
    return found;
}

FilterState::DateBucketRanges FilterState::dateBucketRanges(platform::Date now) {
    // Guards the memo and also keeps callers of this function from running tzset at the same time.
    // The result is returned by value, so it stays valid after the lock is released.
    static std::mutex mutex;
    static std::optional<DateBucketRanges> memo;
    std::lock_guard lock(mutex);
    const std::string zone = currentTimeZoneIdentity();
    // The ranges change only at local midnight or with the zone. A time before the stored day, as
    // after a clock set back, also misses and is computed again.
    if (memo && memo->timeZone == zone && now >= memo->startOfToday && now < memo->endOfToday)
        return *memo;
    memo = DateBucketRanges::make(now);
    return *memo;
}

std::string_view FilterState::fileSizeBucket(std::int64_t bytes) {
    // Walks the rows and keeps the last one whose bound is reached, so the table must ascend. With
    // bounds of, say, 0, 10 and 100, a value of 50 ends on the second row. A value below all
    // bounds gets the first name.
    std::string_view name = fileSizeBuckets[0].name;
    for (const auto& row : fileSizeBuckets)
        if (bytes >= row.lowerBound) name = row.name;
    return name;
}

std::string_view FilterState::resolutionBucket(std::int64_t pixels) {
    // Works as fileSizeBucket does and needs the same ascending order.
    std::string_view name = resolutionBuckets[0].name;
    for (const auto& row : resolutionBuckets)
        if (pixels >= row.lowerBound) name = row.name;
    return name;
}

std::string FilterState::labelMatchKey(std::string_view label) {
    // Labels are short and nearly always ASCII: lower-cased here without ICU.
    std::string key(label);
    for (char& c : key) {
        // One byte outside ASCII hands the whole original label to the Unicode routine; what was
        // lower-cased so far is dropped. Both the selection and facetPasses build their keys here,
        // so they agree on either path.
        if (static_cast<unsigned char>(c) >= 0x80) return platform::Text::lowercased(label);
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

std::optional<XMPColorLabel> FilterState::labelColor(std::string_view label) {
    return XMPColorLabel::fromLabelName(label);
}

// ---------------------------------------------------------------------------

std::vector<FileTypeFilter> catalogTypeEntries(
    const std::unordered_map<std::string, std::int64_t>& counts) {
    // An empty map of earlier selections leaves each entry unselected.
    return catalogTypeEntriesKeepingSelection(counts, {});
}

std::vector<FileTypeFilter> catalogTypeEntriesKeepingSelection(
    const std::unordered_map<std::string, std::int64_t>& counts,
    const std::unordered_map<std::string, bool>& previousSelection) {
    std::vector<FileTypeFilter> entries;
    entries.reserve(counts.size());
    for (const auto& [name, count] : counts) {
        auto it = previousSelection.find(name);
        // A type not known before starts unselected. The entries come in the map's arbitrary
        // order; sortCatalogTypeEntries puts them in order.
        entries.push_back(
            FileTypeFilter{name, count, it != previousSelection.end() && it->second, std::nullopt});
    }
    return entries;
}

void sortCatalogTypeEntries(std::vector<FileTypeFilter>& entries) {
    sortByName(entries);
}

void sortImagesByFileName(std::vector<ImageFile>& images) {
    // Each file name is extracted once, not at each comparison, and the sort moves these small
    // pairs instead of whole images.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        keys.emplace_back(images[i].url.lastPathComponent(), i);
    // Names compare byte by byte, so B.jpg comes before a.jpg. Images with equal names from
    // different folders keep their relative order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ImageFile> sorted;
    sorted.reserve(images.size());
    // Each position occurs once among the keys, so no image is moved twice; the emptied vector is
    // then replaced.
    for (const auto& key : keys) sorted.push_back(std::move(images[key.second]));
    images = std::move(sorted);
}

std::size_t pathDepth(std::string_view path) {
    // Counts slashes, so /a/b gives 2 and a trailing slash adds one. Depths compare well only
    // between paths written the same way.
    return std::size_t(std::count(path.begin(), path.end(), '/'));
}

}  // namespace quillmarsh
