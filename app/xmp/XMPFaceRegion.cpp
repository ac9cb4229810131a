/*
 * Reads the named face rectangles stored in an XMP text under two schemas and adds missing ones
 * without rewriting what is there. The readers turn both notations into one form, top-left corner
 * plus size, so that the same overlap test finds duplicates in either. A merge cleans the given
 * regions, drops those the text already holds, declares the namespaces it needs, scans the result
 * again and then inserts items or a whole new element. The two public merges share that path and
 * differ in a Schema and two callbacks. A structure that cannot be extended yields no result.
 */
#include "app/xmp/XMPFaceRegion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPPacketBuilder.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

// Shared area divided by the area covered by both. Two 0.2 x 0.2 boxes shifted by 0.1 in x share
// 0.1 * 0.2 = 0.02 of 0.08 - 0.02 = 0.06, which gives 0.33.
double XMPFaceRegion::intersectionOverUnion(const XMPFaceRegion& other) const {
    double overlapWidth = std::min(x + width, other.x + other.width) - std::max(x, other.x);
    double overlapHeight = std::min(y + height, other.y + other.height) - std::max(y, other.y);
    // Written as a negated comparison so that NaN also ends here; boxes that merely touch have an
    // overlap of 0 and count as apart.
    if (!(overlapWidth > 0) || !(overlapHeight > 0)) return 0;
    double intersection = overlapWidth * overlapHeight;
    double unionArea = width * height + other.width * other.height - intersection;
    if (!(unionArea > 0)) return 0;
    return intersection / unionArea;
}

bool XMPFaceRegion::isSameFace(const XMPFaceRegion& other) const {
    return platform::Text::lowercased(name) == platform::Text::lowercased(other.name) &&
           intersectionOverUnion(other) >= 0.5;
}

namespace XMPSidecarMerge {

namespace {

std::string number(double value) {
    return platform::formatFixed(value, 6);
}

// The fields of one structured value in every form RDF gives it: attributes of
// its start tag, child elements, and both again on an inner rdf:Description
// (rdf:parseType="Resource" needs no rule of its own: its fields are children).
struct StructFields {
    std::map<std::string, std::string> simple;      // name -> decoded text
    std::map<std::string, ElementSpan> structured;  // name -> the field's element
};

// Precedence depends on the insert calls: try_emplace keeps the first attribute met, so an outer
// one beats an inner Description's, while insert_or_assign lets element text replace whatever was
// there. Reordering the steps or swapping the calls changes which value is read.
void collectFields(const ElementSpan& value, const ScannedText& text, StructFields& fields) {
    for (auto& [name, attribute] : tagAttributes(value.openStart, value.openEnd, text))
        fields.simple.try_emplace(name, std::move(attribute));
    if (value.selfClosing) return;
    const auto& tags = text.tags();
    const std::size_t open = text.firstTagFrom(value.openStart);
    if (open >= tags.size() || !tags[open].match) return;
    // Visits direct children only: from an opening tag the index jumps past its matching end tag,
    // so a grandchild's fields never leak into this value. A tag without a match advances by one.
    for (std::size_t i = open + 1; i < *tags[open].match;) {
        const ScannedText::Tag& tag = tags[i];
        std::size_t next = tag.selfClosing || !tag.match ? i + 1 : *tag.match + 1;
        if (tag.isEndTag) {
            i = next;
            continue;
        }
        const std::string name(text.tagName(tag));
        auto child = findElement(name, text, tag.start);
        // The lookup goes by name, so the start is compared to make sure that the element found is
        // this very tag and not a later one of the same name.
        if (child && child->openStart == tag.start) {
            std::string_view local = std::string_view(name).substr(name.rfind(':') + 1);
            // Compared without the prefix; for a name with no colon, rfind() + 1 wraps to 0 and
            // the whole name is used. Such a child is no field itself, so its fields are gathered
            // into the same result.
            if (local == "Description") {
                collectFields(*child, text, fields);
            } else {
                // A field written as an element wins over the same one as an attribute.
                fields.structured.try_emplace(name, *child);
                if (!child->selfClosing) {
                    std::string_view content = text.slice(*child->contentStart, *child->contentEnd);
                    // Text counts as simple only without child markup. The check comes before
                    // unescaping, since an escaped "&lt;" would otherwise look like a tag.
                    if (content.find('<') == std::string_view::npos)
                        fields.simple.insert_or_assign(name, unescapeText(content));
                }
            }
        }
        i = next;
    }
}

StructFields structFields(const ElementSpan& value, const ScannedText& text) {
    StructFields fields;
    collectFields(value, text, fields);
    return fields;
}

std::optional<std::string> fieldText(const StructFields& fields, const std::string& name) {
    auto found = fields.simple.find(name);
    if (found == fields.simple.end()) return std::nullopt;
    return found->second;
}

// Gives none both for a missing field and for text that is not a number, so callers treat the two
// alike.
std::optional<double> fieldNumber(const StructFields& fields, const std::string& name) {
    auto text = fieldText(fields, name);
    return text ? platform::parseDouble(*text) : std::nullopt;
}

// Calls `read` with every rdf:li that starts inside the bag's content.
template <class Read>
void forEachItem(const ElementSpan& bag, const ScannedText& text, Read read) {
    // A self-closing bag has no content positions, so they must not be dereferenced below.
    if (bag.selfClosing) return;
    Position position = *bag.contentStart;
    while (true) {
        auto item = findElement("rdf:li", text, position);
        // The search is not limited to the bag, hence the bound: without it, items of a later list
        // would be read as regions.
        if (!item || item->openStart >= *bag.contentEnd) break;
        read(*item);
        // Resuming after the item's end skips any rdf:li nested inside it.
        Position next = item->selfClosing ? item->openEnd : *item->closeEnd;
        if (next >= *bag.contentEnd) break;
        position = next;
    }
}

// Whether an element has content: not self-closing, and something between
// its tags.
bool hasContent(const ElementSpan& element) {
    return !element.selfClosing && *element.contentEnd > *element.contentStart;
}

// The container, its list element and the bag; none when the structure is
// there but not one the merge can add to. `bagWithContent`: an empty bag is
// such a structure too.
std::optional<RegionShape> regionStructure(const ScannedText& text, std::string_view container,
                                           std::string_view list, bool bagWithContent) {
    RegionShape shape;
    shape.container = findElement(container, text);
    // A missing container is a success with an empty shape, which tells mergeRegions() to insert a
    // new element. From here on a result has both container and bag, or is none.
    if (!shape.container) return shape;
    const ElementSpan& top = *shape.container;
    if (top.selfClosing) return std::nullopt;
    auto listElement = findElement(list, text, top.contentStart);
    // The start is checked against the container's end because the search may run on into
    // unrelated elements; a list found there must not be extended. The bag below gets the same
    // check against its list.
    if (!listElement || listElement->openStart >= *top.contentEnd || listElement->selfClosing)
        return std::nullopt;
    auto bag = findElement("rdf:Bag", text, listElement->contentStart);
    if (!bag || bag->openStart >= *listElement->contentEnd || bag->selfClosing) return std::nullopt;
    if (bagWithContent && !hasContent(*bag)) return std::nullopt;
    shape.bag = bag;
    return shape;
}

std::vector<XMPFaceRegion> regionsToAdd(std::span<const XMPFaceRegion> cleaned,
                                        const RegionShape& shape) {
    // Compares with the regions in the text only; duplicates within the input were already removed
    // by normalizedRegions().
    std::vector<XMPFaceRegion> added;
    for (const XMPFaceRegion& region : cleaned) {
        bool present = std::ranges::any_of(
            shape.regions, [&](const XMPFaceRegion& r) { return region.isSameFace(r); });
        if (!present) added.push_back(region);
    }
    return added;
}

std::vector<std::string> namesOf(std::span<const XMPFaceRegion> regions) {
    std::vector<std::string> names;
    for (const XMPFaceRegion& region : regions) names.push_back(region.name);
    return names;
}

// Everything in which the two notations differ. The three arrays run in parallel: entry i of each
// describes one namespace, and usedByItems tells whether a single item mentions it, as opposed to
// the surrounding container alone.
struct Schema {
    std::string_view containerAttribute;
    std::array<std::string_view, 3> prefixes;
    std::array<std::string_view, 3> uris;
    std::array<bool, 3> usedByItems;
    // This type also picks the ScannedText overload when the address of a shape function is stored
    // here.
    std::optional<RegionShape> (*shape)(const ScannedText&);
    std::string (*item)(const XMPFaceRegion&, std::string_view);
};

// Three outcomes must be kept apart: none means that the text cannot take the regions, the
// original text with no names means that there was nothing to add, and otherwise the new text
// comes with the names of the regions added.
std::optional<ListMerge> mergeRegions(
    const Schema& schema, std::span<const XMPFaceRegion> regions, std::string_view original,
    const std::function<bool(const RegionShape&)>& accepts,
    const std::function<std::string(std::span<const XMPFaceRegion>, std::string_view)>& element) {
    ScannedText text(original);
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    // A container given as an attribute of the description has no list to extend, and adding an
    // element would state the same property twice.
    if (std::ranges::any_of(tag->attributes, [&](const Attribute& a) {
            return a.name == schema.containerAttribute;
        }))
        return std::nullopt;
    auto cleaned = normalizedRegions(regions);
    // Comes before the structure is examined, so an input with no usable region returns the text
    // unchanged even if its structure could not be merged.
    if (cleaned.empty()) return ListMerge{std::string(original), {}};
    auto shape = schema.shape(text);
    if (!shape || !accepts(*shape)) return std::nullopt;
    auto toAdd = regionsToAdd(cleaned, *shape);
    if (toAdd.empty()) return ListMerge{std::string(original), {}};

    std::optional<Position> at;
    // New items land inside the bag; without one the position stays empty, because a whole element
    // will be inserted instead.
    if (shape->bag) at = shape->bag->contentStart;
    std::vector<NeededNamespace> needed;
    for (std::size_t i = 0; i < schema.prefixes.size(); ++i) {
        // Without a bag the whole container is written, so all three prefixes are needed. With
        // one, only those used by the items are: appending to an existing mwg-rs list does not ask
        // for stDim.
        needed.push_back({std::string(schema.prefixes[i]), std::string(schema.uris[i]),
                          !shape->bag || schema.usedByItems[i]});
    }
    needed.push_back({"rdf", std::string(XMPPacketBuilder::rdfNamespace), true});
    auto declared = declareNamespaces(text, at, needed);
    if (!declared) return std::nullopt;
    // Declaring namespaces can lengthen the text, and the spans found earlier would then point to
    // the wrong places. Text and shape are therefore both computed anew before any position is
    // used; toAdd holds copies of regions and stays valid.
    text = ScannedText(*declared);
    shape = schema.shape(text);
    if (!shape) return std::nullopt;

    auto items = [&](std::string_view indentation) {
        std::string out;
        for (const XMPFaceRegion& region : toAdd) out += schema.item(region, indentation);
        return out;
    };
    std::optional<std::string> written;
    if (shape->bag) {
        const ElementSpan& bag = *shape->bag;
        std::optional<ElementSpan> last;
        // Each call overwrites the previous item, leaving the last one. New items go right after
        // its end, so the existing order is kept.
        forEachItem(bag, text, [&](const ElementSpan& item) { last = item; });
        if (last) {
            Position end = last->selfClosing ? last->openEnd : *last->closeEnd;
            written = replaced(text, end, end,
                               items(linePrefix(last->openStart, *bag.contentStart, text)));
        } else {
            // Reached for a bag without any rdf:li. The items are placed three spaces deeper than
            // the bag's own line.
            std::string indent = "\n" + indentation(bag.openStart, text) + "   ";
            written = replaced(text, *bag.contentEnd, *bag.contentEnd, items(indent));
        }
    } else if (!shape->container) {
        written = insertIntoDescription(
            text.text(), [&](std::string_view inner) { return element(toAdd, inner); });
    }
    if (!written) return std::nullopt;
    // Names only the regions that were really added, not those already present.
    return ListMerge{std::move(*written), namesOf(toAdd)};
}

}  // namespace

// Order matters: names are trimmed before the empty test, corners are clamped before sizes are cut
// to fit, and duplicates are judged on the final rectangles. Among duplicates the first one stays.
std::vector<XMPFaceRegion> normalizedRegions(std::span<const XMPFaceRegion> regions) {
    std::vector<XMPFaceRegion> kept;
    for (const XMPFaceRegion& region : regions) {
        XMPFaceRegion r = region;
        r.name = platform::Text::trimWhitespace(region.name);
        if (r.name.empty() || !(r.width > 0) || !(r.height > 0)) continue;
        // NaN would pass through both clamps below unchanged, since every comparison with it is
        // false. For sizes, the negated tests above catch it.
        if (std::isnan(r.x) || std::isnan(r.y)) continue;
        r.x = r.x <= 0 ? 0 : r.x > 1 ? 1 : r.x;
        r.y = r.y <= 0 ? 0 : r.y > 1 ? 1 : r.y;
        // Cuts the box at the image's edge: x 0.9 with width 0.3 becomes width 0.1. A corner at
        // 1.2 was clamped to 1, leaving width 0, and the next test drops the region.
        r.width = std::min(r.width, 1 - r.x);
        r.height = std::min(r.height, 1 - r.y);
        if (!(r.width > 0) || !(r.height > 0)) continue;
        if (std::ranges::any_of(kept, [&](const XMPFaceRegion& k) { return r.isSameFace(k); }))
            continue;
        kept.push_back(std::move(r));
    }
    return kept;
}

std::map<std::string, std::string> tagAttributes(Position start, Position end,
                                                 std::string_view text) {
    return tagAttributes(start, end, ScannedText(text));
}

// Parses one start tag by hand, beginning at its "<". On malformed input it stops and returns the
// attributes completed so far; if a name occurs twice, the last value wins.
std::map<std::string, std::string> tagAttributes(Position start, Position end,
                                                 const ScannedText& text) {
    std::map<std::string, std::string> attributes;
    end = std::min(end, text.size());
    Position p = start;
    auto skipWhitespace = [&] {
        while (p < end && text.isWhitespace(p)) ++p;
    };
    while (p < end && !text.isWhitespace(p)) ++p;
    while (true) {
        skipWhitespace();
        if (p >= end || text.is(p, '>') || text.is(p, '/')) break;
        Position nameStart = p;
        while (p < end && !text.is(p, '=') && !text.isWhitespace(p) && !text.is(p, '>') &&
               !text.is(p, '/'))
            ++p;
        std::string name(text.slice(nameStart, p));
        skipWhitespace();
        if (p >= end || !text.is(p, '=')) break;
        ++p;
        skipWhitespace();
        if (p >= end || !(text.is(p, '"') || text.is(p, '\''))) break;
        // Only the quote that opened the value closes it, so the other kind may appear inside, as
        // may ">" and "/".
        char quote = text.is(p, '"') ? '"' : '\'';
        Position valueStart = ++p;
        while (p < end && !text.is(p, quote)) ++p;
        if (p >= end) break;
        attributes[std::move(name)] = unescapeText(text.slice(valueStart, p));
        ++p;
    }
    return attributes;
}

std::optional<RegionShape> mwgRegionShape(std::string_view text) {
    return mwgRegionShape(ScannedText(text));
}

std::optional<RegionShape> mwgRegionShape(const ScannedText& text) {
    auto shape = regionStructure(text, "mwg-rs:Regions", "mwg-rs:RegionList", false);
    if (!shape || !shape->container) return shape;
    const ElementSpan& container = *shape->container;
    // Optional: without a usable size appliedTo stays empty, which mergeMWGRegions() accepts for
    // any image.
    auto dimensions = findElement("mwg-rs:AppliedToDimensions", text, container.contentStart);
    if (dimensions && dimensions->openStart < *container.contentEnd) {
        const StructFields size = structFields(*dimensions, text);
        auto w = fieldNumber(size, "stDim:w");
        auto h = fieldNumber(size, "stDim:h");
        if (w && h && *w > 0 && *h > 0) {
            double rw = std::round(*w);
            double rh = std::round(*h);
            // A size beyond any image is not one a merge can match.
            constexpr double limit = 9.0e18;
            // The limit lies below 2^63, about 9.22e18, so the casts that follow stay in range;
            // converting a larger double to int64_t would be undefined.
            if (rw > limit || rh > limit) return std::nullopt;
            shape->appliedTo =
                std::pair{static_cast<std::int64_t>(rw), static_cast<std::int64_t>(rh)};
        }
    }
    forEachItem(*shape->bag, text, [&](const ElementSpan& item) {
        const StructFields fields = structFields(item, text);
        auto name = fieldText(fields, "mwg-rs:Name");
        const std::array<std::string, 4> keys{"stArea:x", "stArea:y", "stArea:w", "stArea:h"};
        std::array<std::optional<double>, 4> numbers;
        // Values found on the item itself serve as a base; those inside mwg-rs:Area then replace
        // them one by one, so a field absent there keeps the item's value.
        for (std::size_t i = 0; i < keys.size(); ++i) numbers[i] = fieldNumber(fields, keys[i]);
        if (auto area = fields.structured.find("mwg-rs:Area"); area != fields.structured.end()) {
            const StructFields areaFields = structFields(area->second, text);
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (auto value = fieldNumber(areaFields, keys[i])) numbers[i] = value;
            }
        }
        // An item that cannot be read in full is left out of the comparison but stays in the text,
        // as a merge only inserts.
        if (!name || !numbers[0] || !numbers[1] || !numbers[2] || !numbers[3]) return;
        double w = *numbers[2];
        double h = *numbers[3];
        if (!(w > 0) || !(h > 0)) return;
        // The stored point is the centre, while a region keeps its corner: x 0.5 with width 0.2
        // becomes 0.4.
        shape->regions.push_back({*name, *numbers[0] - w * 0.5, *numbers[1] - h * 0.5, w, h});
    });
    return shape;
}

std::optional<RegionShape> microsoftRegionShape(std::string_view text) {
    return microsoftRegionShape(ScannedText(text));
}

std::optional<RegionShape> microsoftRegionShape(const ScannedText& text) {
    // Passing true makes an empty bag a refusal here, whereas the mwg-rs reader accepts one.
    auto shape = regionStructure(text, "MP:RegionInfo", "MPRI:Regions", true);
    if (!shape || !shape->container) return shape;
    forEachItem(*shape->bag, text, [&](const ElementSpan& item) {
        const StructFields fields = structFields(item, text);
        auto name = fieldText(fields, "MPReg:PersonDisplayName");
        auto rectangle = fieldText(fields, "MPReg:Rectangle");
        if (!name || !rectangle) return;
        std::vector<double> numbers;
        std::string_view rest = *rectangle;
        while (true) {
            auto comma = rest.find(',');
            // At the last part comma is npos, and substr() then takes all that remains.
            std::string_view part = rest.substr(0, comma);
            if (!part.empty()) {
                if (auto value = platform::parseDouble(platform::Text::trimWhitespace(part)))
                    numbers.push_back(*value);
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // Empty and non-numeric parts were skipped, so only the count shows a damaged rectangle:
        // "0.1, x, 0.3, 0.4" leaves three numbers and is ignored. The values are already corner
        // and size and need no conversion.
        if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return;
        shape->regions.push_back({*name, numbers[0], numbers[1], numbers[2], numbers[3]});
    });
    return shape;
}

// The indentation must begin with the line break, since it is put before each line as it stands;
// the element builders below take theirs without one.
std::string mwgRegionItem(const XMPFaceRegion& region, std::string_view indentation) {
    std::string ind(indentation);
    std::string out = ind + "<rdf:li rdf:parseType=\"Resource\">";
    out += ind + "   <mwg-rs:Name>" + escapeText(region.name) + "</mwg-rs:Name>";
    out += ind + "   <mwg-rs:Type>Face</mwg-rs:Type>";
    out += ind + "   <mwg-rs:Area";
    // Turns the corner back into the centre, the reverse of mwgRegionShape(): 0.4 with width 0.2
    // gives "0.500000".
    out += " stArea:x=\"" + number(region.x + region.width * 0.5) + "\"";
    out += " stArea:y=\"" + number(region.y + region.height * 0.5) + "\"";
    out += " stArea:w=\"" + number(region.width) + "\"";
    out += " stArea:h=\"" + number(region.height) + "\"";
    out += " stArea:unit=\"normalized\"/>";
    out += ind + "</rdf:li>";
    return out;
}

// Writes corner and size directly, in the order in which microsoftRegionShape() reads them. The
// name is escaped because it may contain markup characters.
std::string microsoftRegionItem(const XMPFaceRegion& region, std::string_view indentation) {
    std::string ind(indentation);
    std::string out = ind + "<rdf:li rdf:parseType=\"Resource\">";
    out += ind + "   <MPReg:Rectangle>" + number(region.x) + ", " + number(region.y) + ", " +
           number(region.width) + ", " + number(region.height) + "</MPReg:Rectangle>";
    out += ind + "   <MPReg:PersonDisplayName>" + escapeText(region.name) +
           "</MPReg:PersonDisplayName>";
    out += ind + "</rdf:li>";
    return out;
}

std::string mwgRegionsElement(std::span<const XMPFaceRegion> regions, std::int64_t width,
                              std::int64_t height, std::string_view indentation) {
    std::string base(indentation);
    // Nine spaces are three levels of three: list, bag, item. The line break is added here because
    // the item builders expect it.
    std::string itemIndent = "\n" + base + std::string(9, ' ');
    std::string out = "<mwg-rs:Regions rdf:parseType=\"Resource\">";
    out += "\n" + base + "   <mwg-rs:AppliedToDimensions stDim:w=\"" +
           platform::formatInteger(width) + "\" stDim:h=\"" + platform::formatInteger(height) +
           "\" stDim:unit=\"pixel\"/>";
    out += "\n" + base + "   <mwg-rs:RegionList>";
    out += "\n" + base + "      <rdf:Bag>";
    for (const XMPFaceRegion& region : regions) out += mwgRegionItem(region, itemIndent);
    out += "\n" + base + "      </rdf:Bag>";
    out += "\n" + base + "   </mwg-rs:RegionList>";
    out += "\n" + base + "</mwg-rs:Regions>";
    return out;
}

// Same nesting as the mwg-rs element but without an image size, as this notation records none.
std::string microsoftRegionInfoElement(std::span<const XMPFaceRegion> regions,
                                       std::string_view indentation) {
    std::string base(indentation);
    std::string itemIndent = "\n" + base + std::string(9, ' ');
    std::string out = "<MP:RegionInfo rdf:parseType=\"Resource\">";
    out += "\n" + base + "   <MPRI:Regions>";
    out += "\n" + base + "      <rdf:Bag>";
    for (const XMPFaceRegion& region : regions) out += microsoftRegionItem(region, itemIndent);
    out += "\n" + base + "      </rdf:Bag>";
    out += "\n" + base + "   </MPRI:Regions>";
    out += "\n" + base + "</MP:RegionInfo>";
    return out;
}

std::optional<ListMerge> mergeMWGRegions(std::span<const XMPFaceRegion> regions, std::int64_t width,
                                         std::int64_t height, std::string_view text) {
    // The size is compared with the stored one and written into a new container, so a merge
    // without a positive size is refused outright.
    if (width <= 0 || height <= 0) return std::nullopt;
    static const Schema schema{
        "mwg-rs:Regions",
        {"mwg-rs", "stArea", "stDim"},
        {XMPNamespace::mwgRegions, XMPNamespace::stArea, XMPNamespace::stDimensions},
        {true, true, false},
        &mwgRegionShape,
        &mwgRegionItem};
    return mergeRegions(
        schema, regions, text,
        [&](const RegionShape& shape) {
            // Coordinates are fractions of the recorded size, so regions for another size must not
            // join the list. A text recorded for 4000 x 3000 refuses an image given as 3000 x
            // 4000.
            return !shape.appliedTo ||
                   (shape.appliedTo->first == width && shape.appliedTo->second == height);
        },
        [&](std::span<const XMPFaceRegion> added, std::string_view inner) {
            return mwgRegionsElement(added, width, height, inner);
        });
}

std::optional<ListMerge> mergeMicrosoftRegions(std::span<const XMPFaceRegion> regions,
                                               std::string_view text) {
    // Items mention only MPReg; MP and MPRI belong to the container and are required only when
    // that is written too.
    static const Schema schema{"MP:RegionInfo",
                               {"MP", "MPRI", "MPReg"},
                               {XMPNamespace::microsoftPhoto, XMPNamespace::microsoftRegionInfo,
                                XMPNamespace::microsoftRegion},
                               {false, false, true},
                               &microsoftRegionShape,
                               &microsoftRegionItem};
    return mergeRegions(
        schema, regions, text, [](const RegionShape&) { return true; },
        [](std::span<const XMPFaceRegion> added, std::string_view inner) {
            return microsoftRegionInfoElement(added, inner);
        });
}

}  // namespace XMPSidecarMerge

}  // namespace quillmarsh
