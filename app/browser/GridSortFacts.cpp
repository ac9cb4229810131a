#include "app/browser/GridSortFacts.hpp"

#include "app/browser/ImageMetadataReader.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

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
    GridSortFacts facts;
    if (const auto* folder = item.asFolder()) {
        facts.isFolder = true;
        facts.name = folder->url.lastPathComponent();
        facts.nameKey = platform::Text::collationKey(facts.name);
        facts.fileType = "Folder";
        if (const auto info = platform::FileSystem::stat(folder->url.path()))
            facts.dateModified = info->modificationDate;
        return facts;
    }
    const ImageFile& image = *item.asImage();
    facts.name = image.url.lastPathComponent();
    facts.nameKey = platform::Text::collationKey(facts.name);
    facts.fileType = fileTypeDisplayName(image.url.pathExtension());
    facts.dateModified = image.modificationDate;
    if (image.xmpBox && image.xmpBox->value.basic) {
        const auto& basic = *image.xmpBox->value.basic;
        facts.rating = basic.rating.value_or(0);
        facts.label = basic.label;
    }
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
    if (!left.nameKey.empty() && !right.nameKey.empty()) {
        const int c = left.nameKey.compare(right.nameKey);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return platform::Text::localizedStandardCompare(left.name, right.name);
}

int compareGridSortFacts(const GridSortFacts& left, const GridSortFacts& right, GridSortKey key) {
    switch (key) {
        case GridSortKey::name:
            return compareNames(left, right);
        case GridSortKey::fileType:
            return platform::Text::localizedStandardCompare(left.fileType, right.fileType);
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

int colorLabelRank(const std::optional<std::string>& label) {
    if (!label || platform::Text::trimWhitespace(*label).empty()) return 0;
    const auto color = XMPColorLabel::fromLabelText(*label);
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
    if (order.foldersFirst && left.isFolder != right.isFolder) return left.isFolder;
    const bool leftLacks = lacksValue(left, order.key);
    const bool rightLacks = lacksValue(right, order.key);
    if (leftLacks != rightLacks) return rightLacks;
    if (!leftLacks) {
        const int comparison = compareGridSortFacts(left, right, order.key);
        if (comparison != 0) return order.ascending ? comparison < 0 : comparison > 0;
    }
    const int byName = compareNames(left, right);
    if (byName != 0) return byName < 0;
    return leftPosition < rightPosition;
}

std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items,
                                          const GridSortOrder& order) {
    if (items.size() < 2) return items;
    // Only these keys compare what the metadata reader holds; the others need
    // no look-up (which checks the file's stamp) per image.
    const bool readsMetadata = order.key == GridSortKey::captureDate ||
                               order.key == GridSortKey::dateModified ||
                               order.key == GridSortKey::fileSize;
    const ImageMetadataReader* reader = readsMetadata ? &ImageMetadataReader::shared() : nullptr;
    return sortByGridOrder(std::move(items), order, [&](const BrowserItem& item) {
        return GridSortFacts::forItem(item, reader);
    });
}

}  // namespace quillmarsh
