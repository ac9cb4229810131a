/*
 * Merges XMP property values and subject keywords into existing XMP text by cutting and splicing,
 * so that characters outside an edit stay as they were. ScannedText turns the text into character
 * positions and a list of matched tags; the lookups answer in those positions, and an edit returns
 * a whole new string, which has to be scanned again before a further lookup. An empty optional
 * from an edit means the text cannot be changed that way, and the merges pass this on instead of
 * returning half-edited text. mergeAttributes settles properties held by later descriptions first,
 * then hands the rest to mergeIntoFirst; mergeSubjects extends or creates one keyword list.
 */
#include "app/xmp/XMPSidecarMerge.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPPacketBuilder.hpp"
#include "platform/Text.hpp"

namespace quillmarsh::XMPSidecarMerge {

namespace {

constexpr std::string_view xmlnsPrefix = "xmlns:";

bool isXMLSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith(std::string_view text, std::size_t at, std::string_view literal) {
    // The size test comes first because substr throws when the offset lies past the end; an offset
    // equal to the size is allowed and matches only an empty literal.
    return text.size() >= at && text.substr(at).starts_with(literal);
}

// The first code point of a UTF-8 sequence; none when it is ill-formed.
std::optional<char32_t> firstCodePoint(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80) return b0;
    // A lead byte from 0x80 to 0xBF is a continuation byte standing alone; it gets length 0 and is
    // refused below.
    int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || bytes.size() < static_cast<std::size_t>(length)) return std::nullopt;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9 that gives 3, and the loop makes it (3 shifted left by 6) | 0x29 = 0xE9.
    char32_t value = b0 & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (b & 0x3F);
    }
    return value;
}

// A code point that XML 1.0 allows in a document.
bool isXMLChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// "&#233;" or "&#xE9;" at the start of `text`: the code point and the length.
std::optional<std::pair<char32_t, std::size_t>> characterReference(std::string_view text) {
    if (!text.starts_with("&#")) return std::nullopt;
    std::size_t i = 2;
    int base = 10;
    if (i < text.size() && text[i] == 'x') {
        base = 16;
        ++i;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] != ';'; ++i, ++digits) {
        char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Eight digits at most, leading zeros included, keep the sum inside 32 bits: FFFFFFFF is
        // the largest hexadecimal value that fits. A ninth digit makes the whole reference
        // unreadable, so it stays in the text as written.
        if (digit < 0 || digits >= 8) return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    // The loop ends at a semicolon or at the end of the text, and only the first counts as a
    // reference. For "&#xE9;" two digits give 14 * 16 + 9 = 233, i stands at 5, and the returned
    // length is 6.
    if (digits == 0 || i >= text.size() || !isXMLChar(value)) return std::nullopt;
    return std::pair{static_cast<char32_t>(value), i + 1};
}

// The five entities and numeric character references decoded in one pass;
// anything else that starts with "&" stays as written.
std::string decodeReferences(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
        {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}}};
    std::string out;
    out.reserve(text.size());
    // Decoded characters go to the output and are not looked at again, so "&amp;lt;" becomes
    // "&lt;" and not a bare less-than sign. Decoding entity by entity over the whole string would
    // lose that.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::string_view rest = text.substr(i);
        bool decoded = false;
        for (const auto& [entity, c] : entities) {
            if (rest.starts_with(entity)) {
                out += c;
                i += entity.size();
                decoded = true;
                break;
            }
        }
        if (decoded) continue;
        if (auto reference = characterReference(rest)) {
            platform::Text::appendUTF8(out, reference->first);
            i += reference->second;
            continue;
        }
        // An ampersand that starts nothing known is copied alone, and the scan goes on with the
        // character right after it.
        out += text[i++];
    }
    return out;
}

std::optional<std::string> prefixOf(std::string_view name) {
    // A name without a colon, or with a colon in front, has no prefix, and callers treat it as
    // having no namespace of its own.
    auto colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    return std::string(name.substr(0, colon));
}

// The same property under every other prefix bound to its namespace in scope.
std::vector<std::string> aliasNames(std::string_view name, std::string_view uri,
                                    const std::map<std::string, std::string>& scope) {
    std::vector<std::string> names;
    auto colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return names;
    std::string_view prefix = name.substr(0, colon);
    std::string_view local = name.substr(colon + 1);
    for (const auto& [other, otherURI] : scope) {
        // With "dc" and "d" bound to the same URI, "dc:subject" yields "d:subject". The prefix of
        // the name itself is left out, so callers put the original spelling first on their own.
        if (other != prefix && !other.empty() && otherURI == uri)
            names.push_back(other + ":" + std::string(local));
    }
    return names;
}

// A CR LF pair is one character, which is not a line feed.
bool containsLineFeed(std::string_view leading) {
    for (std::size_t i = 0; i < leading.size(); ++i) {
        // The pair has to be told apart here because ScannedText holds it as one character, and a
        // test for a line feed by ScannedText::is fails on it too.
        if (leading[i] == '\n' && (i == 0 || leading[i - 1] != '\r')) return true;
    }
    return false;
}

// The attributes of a tag as the XML reader sees them, values decoded; stops
// quietly at the first thing it cannot read.
std::vector<std::pair<std::string, std::string>> startTagAttributes(const ScannedText& text,
                                                                    const ScannedText::Tag& tag) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string_view s = text.text();
    // This walk goes by bytes, from just after the tag name up to the closing bracket, which the
    // end offset leaves out. Values come back decoded, unlike those of readStartTag, so they suit
    // comparing URIs but must not be written back as they are.
    std::size_t i = tag.nameByte + tag.nameLength;
    std::size_t end = std::min(text.byteOffset(tag.end), s.size());
    auto skipSpace = [&] {
        while (i < end && isXMLSpace(s[i])) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= end || s[i] == '/' || s[i] == '>') break;
        std::size_t nameStart = i;
        while (i < end && !isXMLSpace(s[i]) && s[i] != '=' && s[i] != '/' && s[i] != '>') ++i;
        std::string name(s.substr(nameStart, i - nameStart));
        skipSpace();
        if (i >= end || s[i] != '=') break;
        ++i;
        skipSpace();
        if (i >= end || (s[i] != '"' && s[i] != '\'')) break;
        char quote = s[i++];
        std::size_t valueStart = i;
        while (i < end && s[i] != quote) ++i;
        // A value without its closing quote is dropped, while the attributes read before it are
        // kept.
        if (i >= end) break;
        attributes.emplace_back(std::move(name),
                                decodeReferences(s.substr(valueStart, i - valueStart)));
        ++i;
    }
    return attributes;
}

// The last non-empty part of a name split at its colons; empty for a name
// made only of colons.
std::string_view localName(std::string_view name) {
    while (!name.empty() && name.back() == ':') name.remove_suffix(1);
    // "rdf:Description" gives "Description", and "a:b:" gives "b" because trailing colons are cut
    // off first. Comparing local names lets the code recognise RDF and Description under whatever
    // prefix the text uses.
    if (auto colon = name.rfind(':'); colon != std::string_view::npos)
        name = name.substr(colon + 1);
    return name;
}

// One start tag read attribute by attribute, as written; none when anything in
// it deviates from name="value" pairs.
std::optional<DescriptionTag> readStartTag(const ScannedText& text, const ScannedText::Tag& found) {
    DescriptionTag tag;
    tag.start = found.start;
    Position p = found.start + 1;
    const Position size = text.size();
    while (p < size && !text.isWhitespace(p) && !text.is(p, '>') && !text.is(p, '/')) ++p;
    if (p >= size) return std::nullopt;
    tag.name = std::string(text.slice(found.start + 1, p));
    // The name is read here up to a whitespace character in the wider sense of isWhitespace, while
    // the scanner stopped at XML spaces only. If the two readings differ, the tag is refused.
    if (tag.name != text.tagName(found)) return std::nullopt;

    // Collects the whitespace in front of the next attribute, to be stored with it so that
    // rewriting the tag keeps its line breaks and alignment. Whitespace after the last attribute
    // is not stored, so a rewritten tag closes right after its last value.
    std::string leading;
    auto skipWhitespace = [&] {
        while (p < size && text.isWhitespace(p)) ++p;
    };
    while (true) {
        if (p >= size) return std::nullopt;
        if (text.isWhitespace(p)) {
            leading += text.character(p++);
            continue;
        }
        if (text.is(p, '>')) {
            tag.end = p;
            tag.selfClosing = false;
            break;
        }
        if (text.is(p, '/')) {
            // A slash outside quotes is accepted only directly before the closing bracket; asking
            // for the character after the last one is fine because is() answers false there.
            if (!text.is(p + 1, '>')) return std::nullopt;
            tag.end = p + 1;
            tag.selfClosing = true;
            break;
        }
        Position nameStart = p;
        while (p < size && !text.is(p, '=') && !text.isWhitespace(p) && !text.is(p, '>') &&
               !text.is(p, '/'))
            ++p;
        std::string name(text.slice(nameStart, p));
        // Whitespace around the equals sign is skipped without being recorded, so a rewritten tag
        // has none there.
        skipWhitespace();
        if (!text.is(p, '=')) return std::nullopt;
        ++p;
        skipWhitespace();
        char quote = text.is(p, '"') ? '"' : text.is(p, '\'') ? '\'' : '\0';
        if (quote == '\0') return std::nullopt;
        Position valueStart = ++p;
        while (p < size && !text.is(p, quote)) ++p;
        if (p >= size) return std::nullopt;
        // The value is stored raw, with its references undecoded, which is what lets
        // rewrittenStartTag put it back character for character.
        tag.attributes.push_back(
            {std::move(leading), std::move(name), quote, std::string(text.slice(valueStart, p))});
        // The string was moved from and its content is unspecified, so it is cleared before it
        // collects the next run of whitespace.
        leading.clear();
        ++p;
    }
    // What the characters say must be what the markup says.
    if (tag.end != found.end || tag.selfClosing != found.selfClosing) return std::nullopt;
    return tag;
}

const ScannedText::Tag* tagStartingAt(const ScannedText& text, Position start) {
    std::size_t index = text.firstTagFrom(start);
    // The search gives the first tag at or after the position, so an exact match has to be
    // checked. The pointer goes into the tag list of the given text and must not be used once that
    // object is assigned anew.
    if (index < text.tags().size() && text.tags()[index].start == start) return &text.tags()[index];
    return nullptr;
}

// Prefix to URI in scope for the description's own attributes and content.
std::map<std::string, std::string> descriptionScope(const ScannedText& text,
                                                    const DescriptionTag& tag) {
    // The declarations of enclosing elements go in first and the tag's own ones overwrite them, as
    // an inner binding hides an outer one in XML.
    auto scope = namespacesInScope(text, tag.start);
    for (const Attribute& attribute : tag.attributes) {
        if (attribute.name.starts_with(xmlnsPrefix))
            scope[attribute.name.substr(xmlnsPrefix.size())] = decodeReferences(attribute.value);
    }
    return scope;
}

std::string rewrittenStartTag(const DescriptionTag& tag, const std::vector<Attribute>& attributes) {
    std::string out = "<" + tag.name;
    for (const Attribute& attribute : attributes) {
        // An attribute without recorded whitespace still gets one space, or its name would run
        // into the value before it. Names and values are written as they are, so they must already
        // be escaped for the quote stored with them.
        out += attribute.leading.empty() ? std::string(" ") : attribute.leading;
        out += attribute.name;
        out += '=';
        out += attribute.quote;
        out += attribute.value;
        out += attribute.quote;
    }
    out += tag.selfClosing ? "/>" : ">";
    return out;
}

std::string replacedTag(const ScannedText& text, const DescriptionTag& tag,
                        const std::vector<Attribute>& attributes) {
    // The end of a tag is the position of its closing bracket itself, while replaced() takes the
    // first position after the range; hence the added one.
    return replaced(text, tag.start, tag.end + 1, rewrittenStartTag(tag, attributes));
}

// The first start tag named exactly `name`, as a simple element: a
// self-closing one is accepted only when asked.
struct SimpleElement {
    ElementSpan span;
    Position end;  // just after the whole element
};

std::optional<SimpleElement> simpleElement(std::string_view name, const ScannedText& text,
                                           bool acceptSelfClosing) {
    auto span = findElement(name, text);
    if (!span) return std::nullopt;
    // A self-closing element has no content range, so callers that write into the content must ask
    // for it to be refused.
    if (span->selfClosing) {
        if (!acceptSelfClosing) return std::nullopt;
        return SimpleElement{*span, span->openEnd};
    }
    // An opening angle bracket anywhere in the content, be it of a child element, a comment or a
    // CDATA section, means that plain text cannot replace it without losing structure.
    if (text.slice(*span->contentStart, *span->contentEnd).find('<') != std::string_view::npos)
        return std::nullopt;
    return SimpleElement{*span, *span->closeEnd};
}

std::optional<std::string> replaceElementText(std::string_view name, std::string_view content,
                                              const ScannedText& text) {
    auto element = simpleElement(name, text, false);
    if (!element) return std::nullopt;
    // The content goes in unescaped, so the caller must pass it with its special characters
    // already written as references.
    return replaced(text, *element->span.contentStart, *element->span.contentEnd, content);
}

std::optional<std::string> removeElement(std::string_view name, const ScannedText& text) {
    auto element = simpleElement(name, text, true);
    if (!element) return std::nullopt;
    // The indentation and the line feed in front go with the element, so that an element on its
    // own line leaves no blank line behind.
    Position from = element->span.openStart;
    while (from > 0 && text.isSpaceOrTab(from - 1)) --from;
    if (from > 0 && text.is(from - 1, '\n')) --from;
    return replaced(text, from, element->end, "");
}

std::optional<std::string> addNamespace(std::string_view prefix, std::string_view uri,
                                        const ScannedText& text) {
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    std::string leading = " ";
    if (!tag->attributes.empty()) {
        // An attribute that starts a new line shows how this tag is laid out, so its whitespace is
        // copied. The first attribute often follows the tag name after a single space and would be
        // a poorer model; it serves only when the tag is on one line.
        auto withLineFeed = std::ranges::find_if(
            tag->attributes, [](const Attribute& a) { return containsLineFeed(a.leading); });
        leading = withLineFeed != tag->attributes.end() ? withLineFeed->leading
                                                        : tag->attributes.front().leading;
    }
    std::vector<Attribute> attributes = tag->attributes;
    // The new declaration goes last in the tag, and the URI is written as given between double
    // quotes, so it must not hold one.
    attributes.push_back(
        {leading, std::string(xmlnsPrefix) + std::string(prefix), '"', std::string(uri)});
    return replacedTag(text, *tag, attributes);
}

std::optional<std::string> insertIntoDescription(
    const ScannedText& text, const std::function<std::string(std::string_view)>& element) {
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    std::string base = indentation(tag->start, text);
    std::string inner = base + "   ";
    // The callback receives the indentation for its further lines; its first line is already
    // indented here and must not be indented again.
    std::string block = "\n" + inner + element(inner);
    // An empty range makes this a pure insertion right after the start tag, so the new element
    // becomes the first child.
    if (!tag->selfClosing) return replaced(text, tag->end + 1, tag->end + 1, block);
    // For a self-closing tag the last two characters, slash and bracket, are replaced by a
    // bracket, the new block and an end tag of the same name, indented like the start tag.
    return replaced(text, tag->end - 1, tag->end + 1,
                    ">" + block + "\n" + base + "</" + tag->name + ">");
}

std::string subjectElement(std::string_view property, std::span<const std::string> items,
                           std::string_view indentation) {
    std::string line(1, '\n');
    line += indentation;
    // The first line carries no indentation because the callers place it after existing
    // whitespace. The later lines start with a line feed and the indentation passed in, and the
    // items are escaped here, so they must arrive as plain text.
    std::string out(1, '<');
    out += property;
    out += '>';
    out += line + "   <rdf:Bag>";
    for (const std::string& item : items)
        out += line + "      <rdf:li>" + escapeText(item) + "</rdf:li>";
    out += line + "   </rdf:Bag>";
    out += line + "</" + std::string(property) + ">";
    return out;
}

// The last rdf:li that starts before `end`, searching from `start`.
std::optional<ElementSpan> lastListItem(const ScannedText& text, Position start, Position end) {
    std::optional<ElementSpan> last;
    Position position = start;
    while (true) {
        auto item = findElement("rdf:li", text, position);
        if (!item || item->openStart >= end) break;
        last = item;
        // The search goes on after the whole item, so an item nested inside another one is not
        // taken for the last of the list.
        Position next = item->selfClosing ? item->openEnd : *item->closeEnd;
        if (next >= end) break;
        position = next;
    }
    return last;
}

std::optional<std::string> writeSubjectItems(const SubjectShape& shape, std::string_view property,
                                             std::span<const std::string> items,
                                             const ScannedText& text) {
    auto listText = [&](std::string_view prefix) {
        std::string out;
        for (const std::string& item : items)
            out += std::string(prefix) + "<rdf:li>" + escapeText(item) + "</rdf:li>";
        return out;
    };
    if (shape.container && !shape.container->selfClosing) {
        const ElementSpan& container = *shape.container;
        if (auto last = lastListItem(text, *container.contentStart, *container.contentEnd)) {
            // New items repeat the whitespace in front of the last one: a list with one item per
            // line gets further lines, and a list on a single line stays on it.
            std::string prefix = linePrefix(last->openStart, *container.contentStart, text);
            Position at = last->selfClosing ? last->openEnd : *last->closeEnd;
            // Inserting right behind the last item leaves the whitespace before the container's
            // end tag in place, so that tag keeps its own line.
            return replaced(text, at, at, listText(prefix));
        }
        // With no item to copy the layout from, new items go on their own lines, three spaces
        // deeper than the container.
        std::string prefix = "\n" + indentation(container.openStart, text) + "   ";
        return replaced(text, *container.contentEnd, *container.contentEnd, listText(prefix));
    }
    if (shape.container) {
        const ElementSpan& container = *shape.container;
        std::string ind = indentation(container.openStart, text);
        std::string out = "<" + shape.containerName + ">";
        for (const std::string& item : items)
            out += ind + "   <rdf:li>" + escapeText(item) + "</rdf:li>";
        out += ind + "</" + shape.containerName + ">";
        return replaced(text, container.openStart, container.openEnd, out);
    }
    // An absent property element is created whole, as a child of the first description.
    if (!shape.subject) {
        return insertIntoDescription(
            text, [&](std::string_view inner) { return subjectElement(property, items, inner); });
    }
    // A property element without a container is empty or holds only whitespace, by the contract of
    // subjectShape, so it is replaced from its start tag to its end tag by a freshly built one.
    const ElementSpan& subject = *shape.subject;
    Position end = subject.selfClosing ? subject.openEnd : *subject.closeEnd;
    return replaced(text, subject.openStart, end,
                    subjectElement(property, items, indentation(subject.openStart, text)));
}

// --- Properties of every top-level description ---

// One simple or structured property of a description directly under rdf:RDF:
// an attribute of its start tag or one of its child elements.
struct PropertySite {
    // URI and local name together identify the property, since the same property may stand under
    // different prefixes. The name as written serves to find it again in the text, and the start
    // position holds only for the ScannedText it was listed from.
    std::string uri;
    std::string local;
    std::string name;  // qualified, as written
    bool isAttribute = false;
    bool inFirst = false;   // in the description that descriptionTag() reads
    Position tagStart = 0;  // the description's start tag, or the element's
};

// The value of `target` becomes `value`; the quote around it changes when the
// value holds it, and when it holds both quotes the one around it goes in as
// an entity.
void assignValue(Attribute& target, std::string value) {
    target.value = std::move(value);
    // The value must come with its other special characters already escaped; only the quote is
    // settled here. A value of it's "5" with double quotes around it switches to single quotes,
    // still collides, and ends up as it&apos;s "5" between single quotes.
    if (target.value.find(target.quote) != std::string::npos)
        target.quote = target.quote == '"' ? '\'' : '"';
    if (target.value.find(target.quote) == std::string::npos) return;
    std::string entity = target.quote == '"' ? "&quot;" : "&apos;";
    std::string escaped;
    for (char c : target.value) {
        if (c == target.quote)
            escaped += entity;
        else
            escaped += c;
    }
    target.value = std::move(escaped);
}

// Every property of every description whose parent is the RDF element, in
// text order, with the namespace each name's prefix is bound to where it stands.
std::vector<PropertySite> topLevelProperties(const ScannedText& text, Position first) {
    const auto& tags = text.tags();
    // Holds for each start tag the index of the innermost matched element around it. End tags and
    // tags at the outermost level keep an empty entry.
    std::vector<std::optional<std::size_t>> parent(tags.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const ScannedText::Tag& tag = tags[i];
        if (tag.isEndTag) {
            auto it = std::ranges::find_if(open.rbegin(), open.rend(),
                                           [&](std::size_t o) { return tags[o].match == i; });
            // Closing an element also drops whatever was opened inside it. An end tag that belongs
            // to no open element leaves the stack alone.
            if (it != open.rend()) open.erase(std::prev(it.base()), open.end());
            continue;
        }
        if (!open.empty()) parent[i] = open.back();
        // A start tag that is never closed is not pushed, so it cannot become the parent of what
        // follows and hide the real one.
        if (!tag.selfClosing && tag.match) open.push_back(i);
    }

    const std::string rdf(XMPPacketBuilder::rdfNamespace);
    std::vector<PropertySite> sites;
    auto add = [&](std::string_view name, const std::map<std::string, std::string>& scope,
                   bool isAttribute, bool inFirst, Position at) {
        auto colon = name.find(':');
        // Namespace declarations and names without a prefix are not properties, and neither are
        // names in the RDF namespace, such as rdf:about. A prefix that is bound nowhere is passed
        // over as well, because its property cannot be identified.
        if (colon == std::string_view::npos || colon == 0 || name.starts_with(xmlnsPrefix)) return;
        auto bound = scope.find(std::string(name.substr(0, colon)));
        if (bound == scope.end() || bound->second == rdf) return;
        sites.push_back({bound->second, std::string(name.substr(colon + 1)), std::string(name),
                         isAttribute, inFirst, at});
    };
    // The scope is taken by value, so the declarations of one child element do not leak into its
    // siblings.
    auto withDeclarations = [&](std::map<std::string, std::string> scope,
                                const std::vector<std::pair<std::string, std::string>>& attrs) {
        for (const auto& [name, value] : attrs) {
            if (name.starts_with(xmlnsPrefix)) scope[name.substr(xmlnsPrefix.size())] = value;
        }
        return scope;
    };
    // A second pass is needed because the children looked up below come later in the text than
    // their description, and their parent entries must already be filled in.
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const ScannedText::Tag& tag = tags[i];
        if (tag.isEndTag || !parent[i] || localName(text.tagName(tag)) != "Description" ||
            localName(text.tagName(tags[*parent[i]])) != "RDF")
            continue;
        const bool inFirst = tag.start == first;
        const auto attributes = startTagAttributes(text, tag);
        const auto scope = withDeclarations(namespacesInScope(text, tag.start), attributes);
        for (const auto& [name, value] : attributes) add(name, scope, true, inFirst, tag.start);
        if (tag.selfClosing || !tag.match) continue;
        for (std::size_t j = i + 1; j < *tag.match; ++j) {
            // Only direct children count. A field inside a structured property has that property
            // as its parent and is skipped, so a merge does not mistake it for a property of the
            // description.
            if (tags[j].isEndTag || parent[j] != i) continue;
            add(text.tagName(tags[j]), withDeclarations(scope, startTagAttributes(text, tags[j])),
                false, inFirst, tags[j].start);
        }
    }
    return sites;
}

// The characters of one child element with the spaces and tabs before it and
// the line break before those.
std::pair<Position, Position> elementRange(const ScannedText& text, const ElementSpan& span) {
    Position from = span.openStart;
    while (from > 0 && text.isSpaceOrTab(from - 1)) --from;
    // A CR LF pair is one character, so a single step back takes in both bytes.
    if (from > 0 && (text.is(from - 1, '\n') || text.character(from - 1) == "\r\n")) --from;
    return {from, span.selfClosing ? span.openEnd : *span.closeEnd};
}

std::optional<ElementSpan> elementAt(const ScannedText& text, Position start) {
    const ScannedText::Tag* tag = tagStartingAt(text, start);
    if (!tag || tag->isEndTag) return std::nullopt;
    // The search starts exactly at the tag and asks for the tag's own name, so it finds this
    // element first; it gives none when the element has no end tag.
    return findElement(text.tagName(*tag), text, start);
}

bool hasChildMarkup(const ScannedText& text, const ElementSpan& span) {
    return !span.selfClosing &&
           text.slice(*span.contentStart, *span.contentEnd).find('<') != std::string_view::npos;
}

// The property where it stands gets the value: an attribute keeps its name
// and quote, a simple element its tags. None for an empty or structured element.
std::optional<std::string> setAt(const ScannedText& text, const PropertySite& site,
                                 std::string value) {
    if (site.isAttribute) {
        const ScannedText::Tag* found = tagStartingAt(text, site.tagStart);
        auto tag = found ? readStartTag(text, *found) : std::nullopt;
        if (!tag) return std::nullopt;
        auto attributes = tag->attributes;
        // The name is compared as written, prefix included, because the site was listed from this
        // very text.
        auto target = std::ranges::find(attributes, site.name, &Attribute::name);
        if (target == attributes.end()) return std::nullopt;
        assignValue(*target, std::move(value));
        return replacedTag(text, *tag, attributes);
    }
    auto span = elementAt(text, site.tagStart);
    // A self-closing element has no content to replace, and one with children would lose them, so
    // both are refused and the caller gives up the merge.
    if (!span || span->selfClosing || hasChildMarkup(text, *span)) return std::nullopt;
    // The value replaces all of the content, surrounding whitespace included, and must already be
    // escaped.
    return replaced(text, *span->contentStart, *span->contentEnd, value);
}

std::optional<std::string> removeAt(const ScannedText& text, const PropertySite& site) {
    if (site.isAttribute) {
        const ScannedText::Tag* found = tagStartingAt(text, site.tagStart);
        auto tag = found ? readStartTag(text, *found) : std::nullopt;
        if (!tag) return std::nullopt;
        auto attributes = tag->attributes;
        // The whitespace in front of an attribute is part of it, so it disappears together with
        // the name and the value.
        std::erase_if(attributes, [&](const Attribute& a) { return a.name == site.name; });
        return replacedTag(text, *tag, attributes);
    }
    auto span = elementAt(text, site.tagStart);
    // Unlike in setAt, a self-closing element is fine here, since the whole element goes.
    if (!span || hasChildMarkup(text, *span)) return std::nullopt;
    auto [from, to] = elementRange(text, *span);
    return replaced(text, from, to, "");
}

// The sites of one property outside the first description.
std::vector<PropertySite> sitesElsewhere(const std::vector<PropertySite>& sites,
                                         std::string_view uri, std::string_view local) {
    std::vector<PropertySite> found;
    for (const PropertySite& site : sites) {
        // The order of the listing is kept, so the front is the first occurrence in the text and
        // the back the last; set and removeElsewhere in mergeAttributes count on that.
        if (!site.inFirst && site.uri == uri && site.local == local) found.push_back(site);
    }
    return found;
}

}  // namespace

// --- ScannedText ---

ScannedText::ScannedText(std::string_view text) : text_(text) {
    // Between two ASCII characters other than CR LF there is always a cluster
    // boundary, whatever came before; only the runs between such places need
    // the full segmentation rules.
    auto isASCII = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    // For plain ASCII without CR LF, a position equals its byte offset. The table of character
    // starts then stays empty, and the segmentation is skipped altogether.
    oneByteCharacters_ =
        std::ranges::all_of(text_, isASCII) && text_.find("\r\n") == std::string::npos;
    if (!oneByteCharacters_) starts_.reserve(text_.size() + 1);
    for (std::size_t begin = 0; begin < text_.size() && !oneByteCharacters_;) {
        std::size_t end = begin + 1;
        // A run grows until two neighbouring ASCII bytes meet that are not CR LF. In "xyé z" the
        // runs are "x", "yé " and "z"; the letter before é stays in its run because a mark could
        // join it.
        while (end < text_.size() && !(isASCII(text_[end - 1]) && isASCII(text_[end]) &&
                                       !(text_[end - 1] == '\r' && text_[end] == '\n')))
            ++end;
        if (end - begin == 1 ||
            (end - begin == 2 && text_[begin] == '\r' && text_[begin + 1] == '\n')) {
            starts_.push_back(begin);
        } else {
            std::size_t offset = begin;
            for (const std::string& cluster : platform::Text::graphemeClusters(
                     std::string_view(text_).substr(begin, end - begin))) {
                starts_.push_back(offset);
                offset += cluster.size();
            }
        }
        begin = end;
    }
    // One entry past the last character gives that character its end and lets positionOfByte look
    // one entry ahead without leaving the table.
    if (!oneByteCharacters_) starts_.push_back(text_.size());

    const std::string& s = text_;
    const std::size_t n = s.size();
    auto isWholeCharacter = [&](std::size_t byte, Position position) {
        // True only when the character at this position is the single byte itself, with nothing
        // joined to it.
        return byteOffset(position) == byte && byteOffset(position + 1) == byte + 1;
    };
    // The character holding a byte; the markup is read front to back, so the
    // bytes asked for only grow.
    Position reached = 0;
    auto positionOfByte = [&](std::size_t byte) {
        if (oneByteCharacters_) return Position{byte};
        while (starts_[reached + 1] <= byte) ++reached;
        return reached;
    };
    std::size_t i = 0;
    while ((i = s.find('<', i)) != std::string::npos) {
        std::size_t skipTo = std::string::npos;
        // Comments and CDATA sections also begin like a declaration, so they must be tested before
        // it. All of these are skipped whole, which keeps text inside them that looks like a tag
        // out of the tag list.
        if (startsWith(s, i, "<!--")) {
            if (auto e = s.find("-->", i + 4); e != std::string::npos) skipTo = e + 3;
        } else if (startsWith(s, i, "<![CDATA[")) {
            if (auto e = s.find("]]>", i + 9); e != std::string::npos) skipTo = e + 3;
        } else if (startsWith(s, i, "<?")) {
            if (auto e = s.find("?>", i + 2); e != std::string::npos) skipTo = e + 2;
        } else if (startsWith(s, i, "<!")) {
            // A document type declaration may hold quoted strings and a bracketed subset with
            // closing angle brackets of their own; only one outside both ends it.
            char quote = 0;
            int depth = 0;
            for (std::size_t k = i + 2; k < n; ++k) {
                char c = s[k];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    // Kept from going below zero, or a stray closing bracket would make every
                    // later end of the declaration look nested.
                    depth = std::max(0, depth - 1);
                } else if (c == '>' && depth == 0) {
                    skipTo = k + 1;
                    break;
                }
            }
        } else {
            Tag tag;
            tag.isEndTag = i + 1 < n && s[i + 1] == '/';
            std::size_t j = i + (tag.isEndTag ? 2 : 1);
            tag.nameByte = j;
            while (j < n && !isXMLSpace(s[j]) && s[j] != '>' && s[j] != '/' && s[j] != '<') ++j;
            tag.nameLength = j - tag.nameByte;
            char quote = 0;
            std::size_t k = j;
            // A closing angle bracket inside a quoted attribute value does not end the tag. Quotes
            // have no such meaning in an end tag, where one would otherwise swallow the text that
            // follows.
            for (; k < n; ++k) {
                char c = s[k];
                if (quote) {
                    if (c == quote) quote = 0;
                    continue;
                }
                if ((c == '"' || c == '\'') && !tag.isEndTag)
                    quote = c;
                else if (c == '<' || c == '>')
                    break;
            }
            // An unfinished tag ends the scan, and the tags found before it are kept.
            if (k >= n) break;
            if (s[k] == '<') {
                // Not a tag; the "<" inside starts the next one.
                i = k;
                continue;
            }
            // The slash must stand directly before the bracket, so a slash inside a quoted last
            // value does not count: there the quote comes between them.
            tag.selfClosing = !tag.isEndTag && k > tag.nameByte && s[k - 1] == '/';
            tag.start = positionOfByte(i);
            tag.end = positionOfByte(k);
            // A bracket followed by a combining mark is one character with it, and no position
            // points at the bracket alone. Cutting there would tear the character apart, so the
            // text is flagged and descriptionTag refuses it.
            if (!isWholeCharacter(i, tag.start) || !isWholeCharacter(k, tag.end))
                fusedMarkup_ = true;
            tags_.push_back(tag);
            skipTo = k + 1;
        }
        // An unterminated comment, section, instruction or declaration leaves no place to go on
        // from, so the scan stops here.
        if (skipTo == std::string::npos) break;
        i = skipTo;
    }

    // Pairs the tags once all are known. An end tag goes to the nearest open start tag of the same
    // name, and anything opened after that one stays without a match: when b is opened inside a
    // and only a is closed, a gets a match and b none.
    std::vector<std::size_t> open;
    for (std::size_t index = 0; index < tags_.size(); ++index) {
        Tag& tag = tags_[index];
        if (!tag.isEndTag) {
            if (!tag.selfClosing) open.push_back(index);
            continue;
        }
        std::string_view name = tagName(tag);
        auto found = std::find_if(open.rbegin(), open.rend(),
                                  [&](std::size_t o) { return tagName(tags_[o]) == name; });
        if (found == open.rend()) continue;
        tags_[*found].match = index;
        // The base of a reverse iterator points one past its element, so stepping back reaches the
        // matched start tag itself, which is removed with everything above it.
        open.erase(std::prev(found.base()), open.end());
    }
}

std::string_view ScannedText::character(Position position) const {
    return std::string_view(text_).substr(byteOffset(position),
                                          byteOffset(position + 1) - byteOffset(position));
}

bool ScannedText::is(Position position, char c) const {
    // Positions past the end give false, so callers may look one character ahead unchecked. A
    // character of several bytes never equals a plain one, even if its first byte does.
    return position < size() && byteOffset(position + 1) - byteOffset(position) == 1 &&
           text_[byteOffset(position)] == c;
}

bool ScannedText::isWhitespace(Position position) const {
    if (position >= size()) return false;
    auto c = firstCodePoint(character(position));
    if (!c) return false;
    // The first code point decides for the whole character, so CR LF counts as whitespace through
    // its CR. The ASCII range takes in vertical tab and form feed, which isXMLSpace does not
    // accept.
    if (*c < 0x80) return *c == ' ' || (*c >= 0x09 && *c <= 0x0D);
    return platform::Text::isUnicodeWhitespace(*c);
}

std::string_view ScannedText::slice(Position from, Position to) const {
    // The range excludes its end position. The view points into the text of this object, so it has
    // to be copied before the object is replaced by a new scan.
    return std::string_view(text_).substr(byteOffset(from), byteOffset(to) - byteOffset(from));
}

std::string_view ScannedText::tagName(const Tag& tag) const {
    return std::string_view(text_).substr(tag.nameByte, tag.nameLength);
}

std::size_t ScannedText::firstTagFrom(Position position) const {
    // Binary search works because tags are appended in text order, so their starts only grow.
    auto it = std::ranges::lower_bound(tags_, position, {}, &Tag::start);
    return static_cast<std::size_t>(it - tags_.begin());
}

std::string replaced(const ScannedText& text, Position from, Position to,
                     std::string_view replacement) {
    const std::string& s = text.text();
    // Equal positions remove nothing and make this an insertion. The input is left untouched, and
    // positions taken from it no longer fit the result beyond the start of the edit.
    std::size_t a = text.byteOffset(from);
    std::size_t b = text.byteOffset(to);
    std::string out;
    out.reserve(s.size() - (b - a) + replacement.size());
    out.append(s, 0, a).append(replacement).append(s, b, std::string::npos);
    return out;
}

// --- Escaping ---

std::string escapeText(std::string_view text, bool escapeQuotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Each ampersand is escaped, also one that already begins a reference: "&amp;" would
            // turn into "&amp;amp;". The input must therefore be plain text, not text taken from
            // the markup.
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (escapeQuotes) {
                    out += "&quot;";
                } else {
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeText(std::string_view text) {
    // Decoding comes before trimming, so whitespace written as a reference, such as "&#32;" at the
    // end, is trimmed too.
    return platform::Text::trimWhitespace(decodeReferences(text));
}

std::string attributeValueAsRead(std::string_view value) {
    std::string spaced;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Dropping the CR of a pair leaves its LF to become the one space: "a", CR, LF, "b" reads
        // as "a b".
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
        spaced += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
    }
    // References are decoded after the whitespace is replaced, so a line feed written as "&#10;"
    // survives while a literal one has become a space, as XML reads attribute values.
    return decodeReferences(spaced);
}

// --- Scanner ---

const NamespaceTable& knownNamespaces() {
    static const NamespaceTable table = [] {
        NamespaceTable t;
        for (std::string_view prefix :
             {"crs", "xmp", "dc", "tiff", "photoshop", "exif", "aux", "xmpMM", "bt"}) {
            auto entry = std::ranges::find(xmpNamespaceTable, prefix, &XMPNamespaceEntry::prefix);
            // A prefix without an entry in the shared table is left out here, and lookups by it
            // then find no namespace.
            if (entry != xmpNamespaceTable.end())
                t.emplace(std::string(prefix), std::string(entry->uri));
        }
        return t;
    }();
    return table;
}

std::optional<DescriptionTag> descriptionTag(std::string_view text) {
    // Each overload that takes plain text scans all of it again. Code with several questions about
    // one text should scan once and use the ScannedText overloads.
    return descriptionTag(ScannedText(text));
}

std::optional<DescriptionTag> descriptionTag(const ScannedText& text) {
    if (text.hasFusedMarkup()) return std::nullopt;
    for (const ScannedText::Tag& tag : text.tags()) {
        // The first description decides alone: if its start tag cannot be read, the answer is
        // none, and a later description is not tried in its place.
        if (!tag.isEndTag && localName(text.tagName(tag)) == "Description")
            return readStartTag(text, tag);
    }
    return std::nullopt;
}

std::optional<ElementSpan> findElement(std::string_view name, std::string_view text,
                                       std::optional<Position> start) {
    return findElement(name, ScannedText(text), start);
}

std::optional<ElementSpan> findElement(std::string_view name, const ScannedText& text,
                                       std::optional<Position> start) {
    const auto& tags = text.tags();
    for (std::size_t i = text.firstTagFrom(start.value_or(0)); i < tags.size(); ++i) {
        const ScannedText::Tag& tag = tags[i];
        if (tag.isEndTag || text.tagName(tag) != name) continue;
        ElementSpan span;
        span.openStart = tag.start;
        // Ends in a span are exclusive, while the end of a tag is its last character.
        span.openEnd = tag.end + 1;
        span.selfClosing = tag.selfClosing;
        // The content range and the close position stay empty for a self-closing element, so
        // callers have to test for that before reading them.
        if (tag.selfClosing) return span;
        // When the first element of this name has no end tag, the answer is none; a later element
        // of the same name is not offered instead.
        if (!tag.match) return std::nullopt;
        const ScannedText::Tag& close = tags[*tag.match];
        span.contentStart = span.openEnd;
        span.contentEnd = close.start;
        span.closeEnd = close.end + 1;
        return span;
    }
    return std::nullopt;
}

std::optional<std::string> replaceElementText(std::string_view name, std::string_view content,
                                              std::string_view text) {
    return replaceElementText(name, content, ScannedText(text));
}

std::optional<std::string> removeElement(std::string_view name, std::string_view text) {
    return removeElement(name, ScannedText(text));
}

std::optional<std::string> addNamespace(std::string_view prefix, std::string_view uri,
                                        std::string_view text) {
    return addNamespace(prefix, uri, ScannedText(text));
}

std::optional<std::string> insertIntoDescription(
    std::string_view text, const std::function<std::string(std::string_view)>& element) {
    return insertIntoDescription(ScannedText(text), element);
}

std::string indentation(Position position, std::string_view text) {
    return indentation(position, ScannedText(text));
}

std::string indentation(Position position, const ScannedText& text) {
    position = std::min(position, text.size());
    Position start = position;
    while (start > 0 && text.isSpaceOrTab(start - 1)) --start;
    return std::string(text.slice(start, position));
}

std::string linePrefix(Position lastItem, Position contentStart, std::string_view text) {
    return linePrefix(lastItem, contentStart, ScannedText(text));
}

std::string linePrefix(Position lastItem, Position contentStart, const ScannedText& text) {
    lastItem = std::min(lastItem, text.size());
    Position start = lastItem;
    while (start > 0 && text.isSpaceOrTab(start - 1)) --start;
    std::string run(text.slice(start, lastItem));
    // The line feed counts only inside the container. A last item on its own line, indented by six
    // spaces, gives a line feed and six spaces; one that follows another item after a single space
    // gives just that space.
    if (start > contentStart && text.is(start - 1, '\n')) return "\n" + run;
    return run;
}

std::vector<std::string> listItems(std::string_view text, Position start, Position end) {
    return listItems(ScannedText(text), start, end);
}

std::vector<std::string> listItems(const ScannedText& text, Position start, Position end) {
    std::vector<std::string> items;
    Position position = start;
    while (true) {
        auto item = findElement("rdf:li", text, position);
        if (!item || item->openStart >= end) break;
        // Self-closing items hold no text, and an item whose content runs past the end belongs
        // only partly to the range; both are skipped.
        if (!item->selfClosing && *item->contentEnd <= end)
            items.push_back(unescapeText(text.slice(*item->contentStart, *item->contentEnd)));
        Position next = item->selfClosing ? item->openEnd : *item->closeEnd;
        if (next >= end) break;
        position = next;
    }
    return items;
}

std::optional<SubjectShape> subjectShape(std::string_view property, std::string_view text) {
    return subjectShape(property, ScannedText(text));
}

std::optional<SubjectShape> subjectShape(std::string_view property, const ScannedText& text) {
    SubjectShape shape;
    shape.subject = findElement(property, text);
    // There are three answers short of a full list. No subject means the property is absent, a
    // subject without a container means it is empty, and an empty optional means it has content
    // that is not a known kind of list, which must not be overwritten.
    if (!shape.subject) return shape;
    const ElementSpan& subject = *shape.subject;
    if (subject.selfClosing ||
        platform::Text::trimWhitespace(text.slice(*subject.contentStart, *subject.contentEnd))
            .empty())
        return shape;
    for (std::string_view name : {"rdf:Bag", "rdf:Seq", "rdf:Alt"}) {
        auto container = findElement(name, text, subject.contentStart);
        // The search runs on to the end of the text, so a container that begins after this element
        // has ended must be ruled out. If several kinds occur inside, the order of the names
        // decides, not the order in the text.
        if (container && container->openStart < *subject.contentEnd) {
            shape.container = container;
            shape.containerName = std::string(name);
            break;
        }
    }
    if (!shape.container) return std::nullopt;
    if (!shape.container->selfClosing)
        shape.items = listItems(text, *shape.container->contentStart, *shape.container->contentEnd);
    return shape;
}

std::map<std::string, std::string> namespacesInScope(const ScannedText& text, Position position) {
    std::map<std::string, std::string> scope;
    const auto& tags = text.tags();
    for (const ScannedText::Tag& tag : tags) {
        if (tag.start >= position) break;
        // Only elements still open at the position contribute: the start tag must end before it,
        // and a matching end tag must not begin before it. A start tag without a match counts as
        // open up to the end of the text.
        if (tag.isEndTag || tag.selfClosing || tag.end >= position) continue;
        if (tag.match && tags[*tag.match].start < position) continue;
        for (auto& [name, value] : startTagAttributes(text, tag)) {
            // Tags come in text order, so the declaration of an inner element overwrites the same
            // prefix from an outer one.
            if (name.starts_with(xmlnsPrefix)) scope[name.substr(xmlnsPrefix.size())] = value;
        }
    }
    return scope;
}

std::optional<std::string> declareNamespaces(const ScannedText& text,
                                             std::optional<Position> position,
                                             std::span<const NeededNamespace> namespaces) {
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    std::map<std::string, std::string> scope;
    bool insideDescription = true;
    if (position) {
        scope = namespacesInScope(text, *position);
        const ScannedText::Tag* open = tagStartingAt(text, tag->start);
        // A declaration can be added only to the first description, and it reaches the position
        // only if that lies between its start tag and its end tag. Without a position, the use is
        // taken to be inside it.
        insideDescription = !tag->selfClosing && open && open->match && *position > tag->end &&
                            *position <= text.tags()[*open->match].start;
    } else {
        scope = descriptionScope(text, *tag);
    }
    std::string current = text.text();
    for (const NeededNamespace& needed : namespaces) {
        // Prefixes already in scope at the place of use are not declared again; a second
        // declaration on the same tag would be a duplicate attribute and make the XML ill-formed.
        if (scope.contains(needed.prefix)) continue;
        if (!insideDescription) {
            // A name about to be written under an unbound prefix would break the text, so the
            // whole edit is refused. A prefix the edit does not write itself can be passed over.
            if (needed.used) return std::nullopt;
            continue;
        }
        // Every added declaration moves the rest of the text, so each round scans the current
        // version afresh.
        auto declared = addNamespace(needed.prefix, needed.uri, ScannedText(current));
        if (!declared) return std::nullopt;
        current = std::move(*declared);
        // Recorded at once, so a prefix asked for twice is declared once.
        scope[needed.prefix] = needed.uri;
    }
    return current;
}

// --- The merges ---

namespace {

// The namespace a name is written in: the binding in scope, else the table's.
std::optional<std::string> namespaceOfName(std::string_view name,
                                           const std::map<std::string, std::string>& scope,
                                           const NamespaceTable& namespaces) {
    auto prefix = prefixOf(name);
    if (!prefix) return std::nullopt;
    // What the text itself binds takes precedence over the table, because the same prefix may
    // stand for another URI there.
    if (auto bound = scope.find(*prefix); bound != scope.end()) return bound->second;
    if (auto known = namespaces.find(*prefix); known != namespaces.end()) return known->second;
    return std::nullopt;
}

// The attribute merge on the first description alone: simple elements set or
// removed where the name is found, the start tag rewritten with the rest.
std::optional<std::string> mergeIntoFirst(ScannedText text, std::span<const Attribute> attributes,
                                          const std::set<std::string>& remove,
                                          const NamespaceTable& namespaces) {
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    const auto scope = descriptionScope(text, *tag);

    auto namespaceOf = [&](std::string_view name) {
        return namespaceOfName(name, scope, namespaces);
    };
    // The name itself, then the same property under other prefixes of its
    // namespace: one property must not be written twice in one description.
    auto spellings = [&](std::string_view name) {
        std::vector<std::string> names{std::string(name)};
        if (auto uri = namespaceOf(name)) {
            auto aliases = aliasNames(name, *uri, scope);
            names.insert(names.end(), aliases.begin(), aliases.end());
        }
        return names;
    };

    std::set<std::string> removal;
    for (const std::string& name : remove) {
        bool beingSet =
            std::ranges::any_of(attributes, [&](const Attribute& a) { return a.name == name; });
        // Setting a property wins over removing it when both are asked for. Namespace declarations
        // and rdf:about are never removed, since other names and the description itself depend on
        // them.
        if (beingSet || name.starts_with(xmlnsPrefix) || name == "rdf:about") continue;
        for (std::string& spelling : spellings(name)) removal.insert(std::move(spelling));
    }

    // These pointers go into the caller's span, which stays unchanged while the text is edited.
    std::vector<const Attribute*> pending;
    for (const Attribute& attribute : attributes) {
        bool replacedAsElement = false;
        for (const std::string& spelling : spellings(attribute.name)) {
            // A property that already stands as a simple element keeps that form. The requested
            // name is tried before its aliases, and the first spelling that can be replaced ends
            // the search, so that the value is written once.
            if (auto changed = replaceElementText(spelling, attribute.value, text)) {
                text = ScannedText(*changed);
                replacedAsElement = true;
                break;
            }
        }
        if (!replacedAsElement) pending.push_back(&attribute);
    }
    for (const std::string& name : removal) {
        // No result here just means there is no such simple element; the name may still be an
        // attribute, which is filtered out below.
        if (auto changed = removeElement(name, text)) text = ScannedText(*changed);
    }

    // The element edits may have moved the start tag, so it is read again before its attributes
    // are used.
    tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    std::vector<Attribute> list;
    for (const Attribute& attribute : tag->attributes) {
        if (!removal.contains(attribute.name)) list.push_back(attribute);
    }
    // New attributes go on their own lines, sixteen spaces deep, unless the tag has attributes
    // whose layout can be copied.
    std::string indent = "\n" + std::string(16, ' ');
    if (!list.empty()) {
        auto withLineFeed = std::ranges::find_if(
            list, [](const Attribute& a) { return containsLineFeed(a.leading); });
        indent = withLineFeed != list.end() ? withLineFeed->leading : list.front().leading;
    }

    // Declared: what the description itself declares, and the table's
    // prefixes in scope there (a declaration on another element does not count).
    std::set<std::string, std::less<>> declared;
    for (const Attribute& attribute : list) {
        if (attribute.name.starts_with(xmlnsPrefix))
            declared.insert(attribute.name.substr(xmlnsPrefix.size()));
    }
    for (const auto& [prefix, uri] : namespaces) {
        if (scope.contains(prefix)) declared.insert(prefix);
    }

    for (const Attribute* attribute : pending) {
        if (auto prefix = prefixOf(attribute->name); prefix && !declared.contains(*prefix)) {
            auto known = namespaces.find(*prefix);
            // A prefix missing from both the declared set and the table has no URI to write here,
            // so its attribute is skipped.
            if (known == namespaces.end()) continue;
            // The declaration is put in just ahead of the first attribute that needs it, and the
            // prefix is recorded so that the next one does not declare it again.
            list.push_back({indent, std::string(xmlnsPrefix) + *prefix, '"', known->second});
            declared.insert(*prefix);
        }
        auto names = spellings(attribute->name);
        auto existing = list.end();
        for (const std::string& name : names) {
            existing = std::ranges::find(list, name, &Attribute::name);
            if (existing != list.end()) break;
        }
        if (existing != list.end()) {
            // An attribute found under an alias is renamed to the requested name and keeps its
            // place and leading whitespace. If "d:format" stands for the same property as
            // "dc:format", it becomes "dc:format" and no second copy is added.
            existing->name = attribute->name;
            assignValue(*existing, attribute->value);
        } else {
            list.push_back({indent, attribute->name, attribute->quote, ""});
            // The value is set through assignValue and not directly, so that the quote is changed
            // or escaped if the value contains it.
            assignValue(list.back(), attribute->value);
        }
    }
    return replacedTag(text, *tag, list);
}

}  // namespace

std::optional<std::string> mergeAttributes(std::string_view original,
                                           std::span<const Attribute> attributes,
                                           const std::set<std::string>& remove,
                                           const NamespaceTable& namespaces) {
    ScannedText text(original);
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;
    // Names are resolved against the first description as it was at the start, so the meaning of a
    // requested name does not shift while the text is edited.
    const auto scope = descriptionScope(text, *tag);

    auto namespaceOf = [&](std::string_view name) {
        return namespaceOfName(name, scope, namespaces);
    };
    auto localOf = [](std::string_view name) {
        // For a name without a colon, find returns npos, adding one wraps around to zero, and the
        // whole name is taken.
        return std::string(name.substr(name.find(':') + 1));
    };

    // A property that stands in another description is changed or removed
    // there; only one found nowhere is written into the first. Copies of it in
    // further descriptions go, so that the text holds each property once.
    std::vector<Attribute> forFirst;
    // The properties are listed once per version of the text.
    std::optional<std::vector<PropertySite>> listed;
    // Attributes set or removed on the start tags of other descriptions wait
    // here, by the tag's start, and are written all at once: such an edit
    // changes no namespace in scope and no other property, so the listing
    // holds but for the attributes removed.
    std::map<Position, DescriptionTag> editedTags;
    auto currentSites = [&]() -> const std::vector<PropertySite>& {
        // The result refers into the cached listing, which apply() discards; anything needed
        // beyond the next edit must be copied out of it.
        if (!listed) listed = topLevelProperties(text, tag->start);
        return *listed;
    };
    auto apply = [&](std::optional<std::string> changed) {
        // Fails when the edit was refused or when the first description can no longer be read
        // afterwards. On success, the scan, the first tag and the listing are renewed together,
        // since positions in one are meaningless with another.
        if (!changed) return false;
        text = ScannedText(*changed);
        tag = descriptionTag(text);
        listed.reset();
        return tag.has_value();
    };
    // The text with the waiting tag edits written, scanned again.
    auto writeEditedTags = [&] {
        if (editedTags.empty()) return true;
        const std::string& current = text.text();
        std::string out;
        out.reserve(current.size() + 64 * editedTags.size());
        std::size_t copied = 0;
        for (const auto& [start, edited] : editedTags) {
            // The map is ordered by start position, so the text is copied left to right: the
            // stretch before each tag, the rewritten tag, and at the end whatever follows the last
            // one.
            out.append(current, copied, text.byteOffset(edited.start) - copied);
            out += rewrittenStartTag(edited, edited.attributes);
            copied = text.byteOffset(edited.end + 1);
        }
        out.append(current, copied, std::string::npos);
        // The keys are positions in the text just replaced, so they have to be gone before
        // anything looks up a tag in the new one.
        editedTags.clear();
        return apply(std::move(out));
    };
    auto editedTag = [&](const PropertySite& site) -> DescriptionTag* {
        // A tag that already waits with edits is reused, so a second change to it builds on the
        // first instead of starting from the text and undoing it.
        if (auto found = editedTags.find(site.tagStart); found != editedTags.end())
            return &found->second;
        const ScannedText::Tag* found = tagStartingAt(text, site.tagStart);
        auto read = found ? readStartTag(text, *found) : std::nullopt;
        if (!read) return nullptr;
        return &editedTags.emplace(site.tagStart, std::move(*read)).first->second;
    };
    // An element's edit goes in at once: the waiting tag edits are written
    // first, and the sites listed again.
    auto set = [&](std::string_view uri, std::string_view local, const std::string& value) {
        // There must be at least one site outside the first description, which the caller checks
        // before. The site is copied because the listing may be renewed below.
        PropertySite site = sitesElsewhere(currentSites(), uri, local).front();
        if (!site.isAttribute) {
            if (!writeEditedTags()) return false;
            // Writing the waiting tags has moved positions, so the site is looked up again before
            // the element is edited.
            site = sitesElsewhere(currentSites(), uri, local).front();
            return apply(setAt(text, site, value));
        }
        DescriptionTag* edited = editedTag(site);
        if (!edited) return false;
        auto target = std::ranges::find(edited->attributes, site.name, &Attribute::name);
        if (target == edited->attributes.end()) return false;
        assignValue(*target, value);
        return true;
    };
    auto removeElsewhere = [&](std::string_view uri, std::string_view local, std::size_t keep) {
        while (true) {
            auto sites = sitesElsewhere(currentSites(), uri, local);
            if (sites.size() <= keep) return true;
            // Copies go from the last one backwards, so with one to keep, the first remains, which
            // is the one that set has just changed.
            const PropertySite& site = sites.back();
            if (!site.isAttribute) {
                if (!editedTags.empty()) {
                    if (!writeEditedTags()) return false;
                    // The positions of this round belong to the text before the tags were written,
                    // so the loop starts over with a fresh listing.
                    continue;
                }
                if (!apply(removeAt(text, site))) return false;
                continue;
            }
            DescriptionTag* edited = editedTag(site);
            if (!edited) return false;
            std::erase_if(edited->attributes,
                          [&](const Attribute& a) { return a.name == site.name; });
            // The text itself has not changed yet, so the attribute must be taken out of the
            // listing by hand; otherwise the loop would find it again and never end.
            std::erase_if(*listed, [&](const PropertySite& other) {
                return other.isAttribute && other.tagStart == site.tagStart &&
                       other.name == site.name;
            });
        }
    };
    for (const Attribute& attribute : attributes) {
        auto uri = namespaceOf(attribute.name);
        if (!uri) {
            forFirst.push_back(attribute);
            continue;
        }
        const std::string local = localOf(attribute.name);
        // A copy, because removeElsewhere may change or discard the listing while these sites are
        // still read further down.
        const auto sites = currentSites();
        const auto elsewhere = sitesElsewhere(sites, *uri, local);
        const bool inFirst = std::ranges::any_of(sites, [&](const PropertySite& site) {
            return site.inFirst && site.uri == *uri && site.local == local;
        });
        // The property lives only in later descriptions: the first occurrence gets the value, the
        // others are removed, and the first description is left alone.
        if (!elsewhere.empty() && !inFirst) {
            if (!set(*uri, local, attribute.value) || !removeElsewhere(*uri, local, 1))
                return std::nullopt;
            continue;
        }
        // The property is in the first description or nowhere. Copies elsewhere are dropped, which
        // does nothing when there are none, and the value is placed below.
        if (!removeElsewhere(*uri, local, 0)) return std::nullopt;
        // A property found nowhere whose namespace the text uses under another
        // prefix goes in under that prefix, as an element (attributes are read
        // by their prefix alone): one namespace under two prefixes is refused
        // by readers.
        const auto prefix = prefixOf(attribute.name);
        std::optional<std::string> used;
        for (const PropertySite& site : sites) {
            // Attributes of the first description do not count as use of another prefix here. If
            // any other site already uses the requested prefix, no alias is needed and the search
            // ends.
            if (site.uri != *uri || (site.inFirst && site.isAttribute)) continue;
            auto sitePrefix = prefixOf(site.name);
            if (sitePrefix == prefix) {
                used.reset();
                break;
            }
            if (!used) used = sitePrefix;
        }
        if (!used || inFirst) {
            forFirst.push_back(attribute);
            continue;
        }
        // The insertion below moves positions, so the waiting tag edits must be in the text before
        // it.
        if (!writeEditedTags()) return std::nullopt;
        const NeededNamespace needed{*used, *uri, true};
        auto declared = declareNamespaces(text, std::nullopt, {&needed, 1});
        if (!declared) return std::nullopt;
        const std::string element = *used + ":" + local;
        auto inserted = insertIntoDescription(ScannedText(*declared), [&](std::string_view) {
            // Asked for "dc:format" in a text that binds "d" to the same URI, this writes an
            // element named d:format. The value is already escaped and goes in unchanged, and a
            // one-line element has no use for the indentation offered.
            return "<" + element + ">" + attribute.value + "</" + element + ">";
        });
        if (!apply(std::move(inserted))) return std::nullopt;
    }
    for (const std::string& name : remove) {
        bool beingSet =
            std::ranges::any_of(attributes, [&](const Attribute& a) { return a.name == name; });
        if (beingSet || name.starts_with(xmlnsPrefix) || name == "rdf:about") continue;
        // This clears the later descriptions only; mergeIntoFirst applies the same list to the
        // first one. A name whose namespace is unknown is looked for there alone.
        if (auto uri = namespaceOf(name); uri && !removeElsewhere(*uri, localOf(name), 0))
            return std::nullopt;
    }
    // mergeIntoFirst sees nothing but the text, so edits still waiting would be lost without this.
    if (!writeEditedTags()) return std::nullopt;
    return mergeIntoFirst(std::move(text), forFirst, remove, namespaces);
}

std::optional<ListMerge> mergeSubjects(std::span<const std::string> items,
                                       std::string_view property, std::string_view prefix,
                                       std::string_view namespaceURI, std::string_view original) {
    ScannedText text(original);
    auto tag = descriptionTag(text);
    if (!tag) return std::nullopt;

    std::vector<std::string> spellings{std::string(property)};
    auto aliases = aliasNames(property, namespaceURI, descriptionScope(text, *tag));
    spellings.insert(spellings.end(), aliases.begin(), aliases.end());
    for (const Attribute& attribute : tag->attributes) {
        // A list written as an attribute of the description cannot take items, and adding an
        // element beside it would state the property twice, so the merge is refused.
        if (std::ranges::find(spellings, attribute.name) != spellings.end()) return std::nullopt;
    }

    // Keywords compare composed and ignoring case, and are written as given.
    const auto key = [](std::string_view keyword) {
        return platform::Text::lowercased(platform::Text::composed(keyword));
    };
    std::vector<std::string> clean;
    std::set<std::string> seen;
    for (const std::string& item : items) {
        std::string trimmed = platform::Text::trimWhitespace(item);
        if (trimmed.empty()) continue;
        // Of keywords that differ only in case or composition, the first is kept: "Fog" followed
        // by "fog" leaves "Fog".
        if (seen.insert(key(trimmed)).second) clean.push_back(std::move(trimmed));
    }
    if (clean.empty()) return ListMerge{std::string(original), {}};

    std::string name = spellings.front();
    // The first spelling that is present in the text is the one extended; if none is, the
    // requested name is used for a new element.
    for (const std::string& spelling : spellings) {
        if (findElement(spelling, text)) {
            name = spelling;
            break;
        }
    }
    auto shape = subjectShape(name, text);
    if (!shape) return std::nullopt;

    std::set<std::string> existing;
    for (const std::string& item : shape->items) existing.insert(key(item));
    std::vector<std::string> toAdd;
    for (const std::string& item : clean) {
        if (!existing.contains(key(item))) toAdd.push_back(item);
    }
    // With nothing new to add, the original comes back byte for byte, together with an empty list
    // of additions.
    if (toAdd.empty()) return ListMerge{std::string(original), {}};

    const std::string rdf(XMPPacketBuilder::rdfNamespace);
    std::string namePrefix = prefixOf(name).value_or(std::string(prefix));
    std::optional<Position> at;
    std::vector<NeededNamespace> needed;
    if (!shape->subject) {
        needed = {{std::string(prefix), std::string(namespaceURI), true}, {"rdf", rdf, true}};
    } else if (!shape->container) {
        // The empty element will be replaced whole, its own declarations included, so the scope is
        // taken from just before it and not from inside.
        at = shape->subject->openStart;
        needed = {{namePrefix, std::string(namespaceURI), true}, {"rdf", rdf, true}};
    } else {
        // A self-closing container is rewritten from its start tag on, so only what is in scope
        // before it counts. In an open one, its own declarations cover the new items as well.
        at = shape->container->selfClosing ? shape->container->openStart
                                           : *shape->container->contentStart;
        // The property element stays as it is and only list items are added, so just the rdf
        // prefix must be bound; the other one is not a reason to refuse.
        needed = {{namePrefix, std::string(namespaceURI), false}, {"rdf", rdf, true}};
    }
    auto declared = declareNamespaces(text, at, needed);
    if (!declared) return std::nullopt;
    text = ScannedText(*declared);
    // Added declarations shift everything behind them, so the shape has to be read from the new
    // text before its positions are used for writing.
    shape = subjectShape(name, text);
    if (!shape) return std::nullopt;
    auto written = writeSubjectItems(*shape, name, toAdd, text);
    if (!written) return std::nullopt;
    // Reports the keywords really added, trimmed but otherwise spelled as given.
    return ListMerge{std::move(*written), std::move(toAdd)};
}

}  // namespace quillmarsh::XMPSidecarMerge
