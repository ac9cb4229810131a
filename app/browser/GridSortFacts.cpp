/*
 * Collects the facts a sort key compares and orders grid items by them. Ties pass from the key to
 * the name and then to the input position, so two different items never compare as equal and
 * std::sort gives a repeatable result. Sorting by name has a faster route that packs collation
 * keys into one buffer; if an item has no key, the whole list goes through the general comparison
 * instead.
 */
#include "app/browser/GridSortFacts.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Names and kinds that differ only in case are equal here: the input order
// decides between them.
constexpr auto gridLetterCase = platform::Text::LetterCase::ignored;

// Needs only operator<; two values of which neither is less count as equal.
template <typename T>
int threeWay(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

}  // namespace

GridSortFacts GridSortFacts::forItem(const BrowserItem& item, const ImageMetadataReader& reader) {
    return forItem(item, &reader);
}

GridSortFacts GridSortFacts::forItem(const BrowserItem& item, const ImageMetadataReader* reader) {
    return collect(item, reader, std::nullopt);
}

GridSortFacts GridSortFacts::forSorting(const BrowserItem& item, const ImageMetadataReader* reader,
                                        GridSortKey key) {
    return collect(item, reader, key);
}

// Every fact, or with `key` only those sorting by it compares.
GridSortFacts GridSortFacts::collect(const BrowserItem& item, const ImageMetadataReader* reader,
                                     std::optional<GridSortKey> key) {
    // Without a key everything is wanted. With fileSize as the key, the test for rating and colour
    // label fails and both stay unset.
    const auto wants = [&](std::initializer_list<GridSortKey> keys) {
        return !key || std::ranges::find(keys, *key) != keys.end();
    };
    GridSortFacts facts;
    if (const auto* folder = item.asFolder()) {
        facts.isFolder = true;
        facts.name = folder->url.lastPathComponent();
        facts.nameKey = platform::Text::collationKey(facts.name, gridLetterCase);
        facts.fileType = "Folder";
        // Returning here spares a file-system request per folder when the sort does not compare
        // dates.
        if (!wants({GridSortKey::dateModified})) return facts;
        // If the request fails the date stays empty, and gridSortPrecedes places the folder behind
        // the dated ones of its group.
        if (const auto info = platform::FileSystem::stat(folder->url.path()))
            facts.dateModified = info->modificationDate;
        return facts;
    }
    const ImageFile& image = *item.asImage();
    facts.name = image.url.lastPathComponent();
    facts.nameKey = platform::Text::collationKey(facts.name, gridLetterCase);
    if (wants({GridSortKey::fileType}))
        facts.fileType = fileTypeDisplayName(image.url.pathExtension());
    // The item's own date is the starting value; a date in the cached metadata replaces it below.
    facts.dateModified = image.modificationDate;
    if (image.xmpBox && image.xmpBox->value.basic &&
        wants({GridSortKey::rating, GridSortKey::colorLabel})) {
        const auto& basic = *image.xmpBox->value.basic;
        facts.rating = basic.rating.value_or(0);
        facts.label = basic.label;
    }
    // Only metadata already in the cache is used. With no reader or no cached entry, the capture
    // date and file size stay empty and the image counts as lacking them.
    if (const auto metadata = reader ? reader->cachedMetadataIfPresent(image.url) : std::nullopt) {
        facts.captureDate = metadata->captureDate ? metadata->captureDate : metadata->dateCreated;
        facts.fileSize = metadata->fileSize;
        if (metadata->dateModified) facts.dateModified = metadata->dateModified;
    }
    return facts;
}

GridSortFacts GridSortFacts::forItem(const BrowserItem& item) {
    return forItem(item, ImageMetadataReader::shared());
}

// Name, rating, colour label and file type are never lacking: an unrated image compares as 0 and
// an unlabelled one has rank 0, so they take part in the order like the rest.
bool lacksValue(const GridSortFacts& facts, GridSortKey key) {
    switch (key) {
        case GridSortKey::captureDate:
            return !facts.captureDate;
        case GridSortKey::dateModified:
            return !facts.dateModified;
        case GridSortKey::fileSize:
            return !facts.fileSize;
        case GridSortKey::name:
        case GridSortKey::rating:
        case GridSortKey::colorLabel:
        case GridSortKey::fileType:
            return false;
    }
    return false;
}

// Through the precomputed keys when both have one (the same order, far cheaper).
static int compareNames(const GridSortFacts& left, const GridSortFacts& right) {
    // A collation key cannot be compared with a plain name, so one missing key sends both sides to
    // the slower comparison.
    if (!left.nameKey.empty() && !right.nameKey.empty()) {
        const int c = left.nameKey.compare(right.nameKey);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return platform::Text::localizedStandardCompare(left.name, right.name, gridLetterCase);
}

// Negative, zero or positive in ascending terms; the direction is applied by gridSortPrecedes. The
// defaults for absent dates and sizes do not matter there, because it settles missing values
// before calling this.
int compareGridSortFacts(const GridSortFacts& left, const GridSortFacts& right, GridSortKey key) {
    switch (key) {
        case GridSortKey::name:
            return compareNames(left, right);
        case GridSortKey::fileType:
            return platform::Text::localizedStandardCompare(left.fileType, right.fileType,
                                                            gridLetterCase);
        case GridSortKey::captureDate:
            return threeWay(left.captureDate.value_or(platform::Date{}),
                            right.captureDate.value_or(platform::Date{}));
        case GridSortKey::dateModified:
            return threeWay(left.dateModified.value_or(platform::Date{}),
                            right.dateModified.value_or(platform::Date{}));
        case GridSortKey::fileSize:
            return threeWay(left.fileSize.value_or(0), right.fileSize.value_or(0));
        case GridSortKey::rating:
            return threeWay(left.rating.value_or(0), right.rating.value_or(0));
        case GridSortKey::colorLabel:
            return threeWay(colorLabelRank(left.label), colorLabelRank(right.label));
    }
    return 0;
}

// Ascending order is therefore unlabelled (0), the five known colours (1 to 5), then label texts
// that name no known colour (6).
int colorLabelRank(const std::optional<std::string>& label) {
    if (!label || label->empty()) return 0;
    const auto color = XMPColorLabel::fromLabelName(*label);
    if (!color) return 6;
    switch (*color) {
        case XMPColorLabel::red:
            return 1;
        case XMPColorLabel::yellow:
            return 2;
        case XMPColorLabel::green:
            return 3;
        case XMPColorLabel::blue:
            return 4;
        case XMPColorLabel::purple:
            return 5;
    }
    return 6;
}

bool gridSortPrecedes(const GridSortFacts& left, std::size_t leftPosition,
                      const GridSortFacts& right, std::size_t rightPosition,
                      const GridSortOrder& order) {
    // Tested before the direction is looked at, so folders lead in descending order too.
    if (order.foldersFirst && left.isFolder != right.isFolder) return left.isFolder;
    const bool leftLacks = lacksValue(left, order.key);
    const bool rightLacks = lacksValue(right, order.key);
    // An item without a value goes behind those that have one in both directions. If both lack it,
    // the name decides.
    if (leftLacks != rightLacks) return rightLacks;
    if (!leftLacks) {
        const int comparison = compareGridSortFacts(left, right, order.key);
        if (comparison != 0) return order.ascending ? comparison < 0 : comparison > 0;
    }
    // Names always ascend here: two images rated 3 and named "b" and "a" come out as "a", "b"
    // whether ratings ascend or descend.
    const int byName = compareNames(left, right);
    if (byName != 0) return byName < 0;
    return leftPosition < rightPosition;
}

namespace {

// Sorting by name compares collation keys and then positions. The keys,
// packed into one buffer beside their positions, sort without chasing a
// pointer per comparison.
class PackedNames {
public:
    explicit PackedNames(std::size_t count) { entries_.reserve(count); }

    // Adds the next element's key through `append(buffer)`, which returns the
    // key's length; false when it is empty (no key: the general sort decides).
    template <typename Append>
    bool add(bool isFolder, Append&& append) {
        // Taken before the append, this is where the new key will start. Keys of 5 and 7 bytes get
        // offsets 0 and 5, and positions 0 and 1.
        const std::size_t offset = buffer_.size();
        const std::size_t size = append(buffer_);
        if (size == 0) return false;
        entries_.push_back({offset, std::uint32_t(size), std::uint32_t(entries_.size()), isFolder});
        return true;
    }

    std::vector<std::uint32_t> sortedPositions(const GridSortOrder& order) {
        const std::string_view buffer(buffer_);
        const auto key = [&](const Entry& e) { return buffer.substr(e.offset, e.size); };
        // Has to give the same order as gridSortPrecedes does for names: folders first if asked,
        // then the key in the chosen direction, then the position. Otherwise the result would
        // depend on which route was taken.
        std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
            if (order.foldersFirst && a.isFolder != b.isFolder) return a.isFolder;
            const int c = key(a).compare(key(b));
            if (c != 0) return order.ascending ? c < 0 : c > 0;
            return a.position < b.position;
        });
        std::vector<std::uint32_t> positions;
        positions.reserve(entries_.size());
        for (const auto& entry : entries_) positions.push_back(entry.position);
        return positions;
    }

private:
    // Holds an offset rather than a pointer or view, because the buffer may reallocate while keys
    // are still being added.
    struct Entry {
        std::size_t offset;
        std::uint32_t size;
        std::uint32_t position;
        bool isFolder;
    };
    std::string buffer_;
    std::vector<Entry> entries_;
};

std::optional<std::vector<std::uint32_t>> namePositions(const std::vector<GridSortFacts>& facts,
                                                        const GridSortOrder& order) {
    PackedNames names(facts.size());
    for (const auto& f : facts) {
        const bool added = names.add(f.isFolder, [&](std::string& out) {
            out += f.nameKey;
            return f.nameKey.size();
        });
        // One fact without a key abandons the packed route for the whole list, and
        // gridSortPositions sorts by the general comparison.
        if (!added) return std::nullopt;
    }
    return names.sortedPositions(order);
}

}  // namespace

// Element i of the result is the index in facts of the item that belongs at place i: the names
// "b", "a" sorted ascending give {1, 0}.
std::vector<std::uint32_t> gridSortPositions(const std::vector<GridSortFacts>& facts,
                                             const GridSortOrder& order) {
    if (order.key == GridSortKey::name) {
        if (auto positions = namePositions(facts, order)) return std::move(*positions);
    }
    // Positions break every tie, so sorting positions is already stable.
    std::vector<std::uint32_t> positions(facts.size());
    std::iota(positions.begin(), positions.end(), std::uint32_t{0});
    std::sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        return gridSortPrecedes(facts[a], a, facts[b], b, order);
    });
    return positions;
}

std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items,
                                          const GridSortOrder& order) {
    if (items.size() < 2) return items;
    if (order.key == GridSortKey::name) {
        // The names' keys alone decide: no other fact is gathered.
        PackedNames names(items.size());
        // Stops at the first item without a key. Nothing has been moved out of the list by then,
        // so the general sort below still finds it intact.
        const bool keyed = std::ranges::all_of(items, [&](const BrowserItem& item) {
            const auto* folder = item.asFolder();
            const std::string name =
                folder ? folder->url.lastPathComponent() : item.asImage()->url.lastPathComponent();
            return names.add(folder != nullptr, [&](std::string& out) {
                return platform::Text::appendCollationKey(out, name, gridLetterCase);
            });
        });
        if (keyed) {
            std::vector<BrowserItem> sorted;
            sorted.reserve(items.size());
            for (const auto position : names.sortedPositions(order))
                sorted.push_back(std::move(items[position]));
            return sorted;
        }
    }
    // Only these keys compare what the metadata reader holds; the others need
    // no look-up per image.
    const bool readsMetadata = order.key == GridSortKey::captureDate ||
                               order.key == GridSortKey::dateModified ||
                               order.key == GridSortKey::fileSize;
    // A null reader makes the facts skip the metadata cache. A name sort that found a missing key
    // also arrives here and runs without it.
    const ImageMetadataReader* reader = readsMetadata ? &ImageMetadataReader::shared() : nullptr;
    return sortByGridOrder(std::move(items), order, [&](const BrowserItem& item) {
        return GridSortFacts::forSorting(item, reader, order.key);
    });
}

}  // namespace quillmarsh
