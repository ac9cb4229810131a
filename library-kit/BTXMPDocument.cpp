/*
 * Reads and edits XMP packets as plain text, by searching for tags rather than building an XML
 * tree, so an edit leaves the bytes outside the replaced range as they were. Two lookups carry the
 * rest: one parses the attributes of the first Description start tag, the other finds the text
 * range of a simple element. Property reads try the attribute form first, then the element form,
 * and unescape the result; dates and asset IDs are parsed from that. Stamping an ID replaces the
 * element's text or rebuilds the Description tag. Conflict resolution compares digests first, then
 * modification dates. Nothing here keeps state between calls.
 */
#include "library-kit/BTXMPDocument.hpp"

#include <algorithm>

#include "library-kit/BTAssetID.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/SHA256.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

// The code point at `pos` and its length in bytes; an ill-formed byte counts
// as one byte that is no white space.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation
    // byte (0x80 to 0xBF) or a byte from 0xF8 up matches no case and gets 0.
    std::size_t length = lead < 0x80         ? 1
                         : lead >> 5 == 0x6  ? 2
                         : lead >> 4 == 0xE  ? 3
                         : lead >> 3 == 0x1E ? 4
                                             : 0;
    // A sequence cut off by the end of the text is ill-formed too. Returning length 1, never 0,
    // keeps the scanning loops moving forward.
    if (length == 0 || pos + length > text.size()) return {0xFFFD, 1};
    // The mask drops the length bits of the lead byte, and each further byte adds six bits. For C2
    // A0: 0xC2 & 0x1F is 2, then (2 << 6) | 0x20 is 0xA0, the no-break space.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if (next >> 6 != 0x2) return {0xFFFD, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

// The length of the white-space character at `pos`, or 0.
std::size_t whitespaceAt(std::string_view text, std::size_t pos) {
    // Being 0 at the end of the text as well, this lets callers loop or test without a bounds
    // check of their own.
    if (pos >= text.size()) return 0;
    const auto [c, length] = codePointAt(text, pos);
    return platform::Text::isUnicodeWhitespace(c) ? length : 0;
}

std::size_t skipWhitespace(std::string_view text, std::size_t pos) {
    while (const auto length = whitespaceAt(text, pos)) pos += length;
    return pos;
}

// End of a name: the first white space or one of `stops`.
std::size_t nameEnd(std::string_view text, std::size_t pos, std::string_view stops) {
    // Moves by whole code points, so the bytes inside a multi-byte character are not tested one by
    // one. If nothing stops the name the result is text.size(), which callers must check before
    // indexing.
    while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos &&
           !whitespaceAt(text, pos))
        pos += codePointAt(text, pos).second;
    return pos;
}

// Matches on the local name, whatever the namespace prefix: "rdf:Description" and "Description"
// both match, "rdf:Descriptions" does not.
bool isDescription(std::string_view name) {
    if (name.find(':') == std::string_view::npos) return name == "Description";
    std::string_view local;
    std::size_t start = 0;
    while (start <= name.size()) {
        const auto colon = name.find(':', start);
        const auto part = name.substr(start, colon - start);
        // Keeps the last non-empty part, so a trailing colon does not hide the name before it.
        if (!part.empty()) local = part;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return local == "Description";
}

// Builds the result in one pass and never rescans inserted text. `from` must not be empty, or the
// search would not advance.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
        out.append(text, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// "<" + name, or "</" + name + ">".
std::string tagText(std::string_view name, bool closing) {
    std::string text;
    text.reserve(name.size() + 3);
    text.push_back('<');
    if (closing) text.push_back('/');
    text.append(name);
    if (closing) text.push_back('>');
    return text;
}

// Steps shared by reading and replacing a simple element: the byte range of
// its text content.
std::optional<std::pair<std::size_t, std::size_t>> elementRange(std::string_view name,
                                                                std::string_view packet) {
    // The opening tag is searched without its '>' because attributes may follow the name. For
    // "<a>x</a>" and the name "a": open is 0, after is 2, close is 2, end is 4, and the range is
    // {3, 4}.
    const auto open = packet.find(tagText(name, false));
    if (open == std::string_view::npos) return std::nullopt;
    const auto after = open + 1 + name.size();
    // The character after the name must end it; otherwise a longer name that merely starts with
    // this one would match.
    if (after >= packet.size() ||
        !(packet[after] == '>' || packet[after] == '/' || whitespaceAt(packet, after)))
        return std::nullopt;
    const auto close = packet.find('>', after);
    // A self-closing element has no text range, so it counts as not found.
    if (close == std::string_view::npos || packet[close - 1] == '/') return std::nullopt;
    const auto end = packet.find(tagText(name, true), close + 1);
    if (end == std::string_view::npos) return std::nullopt;
    // Content holding any markup is refused: replacing it would wipe out nested elements, such as
    // a list of values.
    if (packet.substr(close + 1, end - close - 1).find('<') != std::string_view::npos)
        return std::nullopt;
    return std::pair{close + 1, end};
}

}  // namespace

platform::FileResult<std::string> BTXMPDocument::readPacket(const std::filesystem::path& file) {
    platform::ReadOptions options;
    options.maximumSize = maximumPacketSize;
    auto bytes = platform::FileSystem::readFile(file, options);
    if (!bytes) return std::unexpected(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    // Bytes that are not valid UTF-8 are read as Latin-1, where each byte is its own code point:
    // E9 becomes C3 A9. No byte needs more than two, hence the doubled reserve. A digest of this
    // text then covers the converted form, not the file's bytes.
    if (platform::Text::isValidUTF8(text)) return text;
    std::string latin1;
    latin1.reserve(text.size() * 2);
    for (const unsigned char c : text) platform::Text::appendUTF8(latin1, c);
    return latin1;
}

std::string BTXMPDocument::digest(std::string_view packet) {
    return platform::SHA256::hexDigest(packet);
}

// Returns the first Description start tag with its attributes in order, values still escaped.
// `start` and `end` are the offsets of its '<' and its final '>', both inclusive. Once such a tag
// is found, a syntax error in it ends the search with nullopt; later tags are not tried.
std::optional<BTXMPDocument::DescriptionTag> BTXMPDocument::descriptionTag(
    std::string_view packet) {
    for (auto open = packet.find('<'); open != std::string_view::npos;
         open = packet.find('<', open + 1)) {
        const auto end = nameEnd(packet, open + 1, ">/");
        const auto name = packet.substr(open + 1, end - open - 1);
        // A closing tag yields an empty name, because '/' stops the name at once, and so is passed
        // over here.
        if (!isDescription(name)) continue;
        if (end >= packet.size()) return std::nullopt;
        DescriptionTag tag{std::string(name), open, 0, false, {}};
        auto pos = end;
        while (true) {
            const auto leadingEnd = skipWhitespace(packet, pos);
            if (leadingEnd >= packet.size()) return std::nullopt;
            Attribute attribute;
            // The white space before each attribute is kept so that a rebuilt tag can preserve the
            // line layout.
            attribute.leading = packet.substr(pos, leadingEnd - pos);
            pos = leadingEnd;
            if (packet[pos] == '>') {
                tag.end = pos;
                return tag;
            }
            if (packet[pos] == '/' && pos + 1 < packet.size() && packet[pos + 1] == '>') {
                tag.end = pos + 1;
                tag.selfClosing = true;
                return tag;
            }
            const auto attributeEnd = nameEnd(packet, pos, "=>/");
            if (attributeEnd >= packet.size()) return std::nullopt;
            attribute.name = packet.substr(pos, attributeEnd - pos);
            pos = skipWhitespace(packet, attributeEnd);
            // Also rejects a stray '/' inside the tag: the name is then empty and the next
            // character is not '='.
            if (pos >= packet.size() || packet[pos] != '=') return std::nullopt;
            pos = skipWhitespace(packet, pos + 1);
            if (pos >= packet.size() || (packet[pos] != '"' && packet[pos] != '\''))
                return std::nullopt;
            attribute.quote = packet[pos];
            // Only the same quote character ends the value, so a '>' or the other kind of quote
            // inside it does no harm.
            const auto closing = packet.find(attribute.quote, pos + 1);
            if (closing == std::string_view::npos || closing + 1 >= packet.size())
                return std::nullopt;
            attribute.value = packet.substr(pos + 1, closing - pos - 1);
            tag.attributes.push_back(std::move(attribute));
            pos = closing + 1;
        }
    }
    return std::nullopt;
}

std::optional<std::string> BTXMPDocument::elementContent(std::string_view name,
                                                         std::string_view packet) {
    const auto range = elementRange(name, packet);
    if (!range) return std::nullopt;
    return std::string(packet.substr(range->first, range->second - range->first));
}

// The content is inserted as given, so a caller must pass text already escaped for XML. Nullopt
// means there is no simple element to replace, not that the write failed.
std::optional<std::string> BTXMPDocument::replacingElementContent(std::string_view name,
                                                                  std::string_view content,
                                                                  std::string_view packet) {
    const auto range = elementRange(name, packet);
    if (!range) return std::nullopt;
    std::string result(packet);
    result.replace(range->first, range->second - range->first, content);
    return result;
}

std::string BTXMPDocument::unescape(std::string_view text) {
    std::string result(text);
    if (result.find('&') == std::string::npos) return result;
    replaceAll(result, "&lt;", "<");
    replaceAll(result, "&gt;", ">");
    replaceAll(result, "&quot;", "\"");
    replaceAll(result, "&apos;", "'");
    // The ampersand must come last. "&amp;lt;" stands for the text "&lt;"; decoding "&amp;" first
    // would leave "&lt;" for a later step to turn into "<".
    replaceAll(result, "&amp;", "&");
    return result;
}

std::optional<std::string> BTXMPDocument::attribute(std::string_view name,
                                                    std::string_view packet) {
    // The attribute form wins when both are present. An empty attribute value is still a value and
    // is returned as such.
    if (const auto tag = descriptionTag(packet))
        for (const auto& attribute : tag->attributes)
            if (attribute.name == name) return unescape(attribute.value);
    if (auto content = elementContent(name, packet)) return unescape(*content);
    return std::nullopt;
}

std::optional<platform::Date> BTXMPDocument::parseDate(std::string_view text) {
    const auto trimmed = platform::Text::trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    if (auto date = platform::Date::parseISO8601(trimmed)) return date;
    // Fallbacks for dates without a zone, tried from the most detailed pattern to the date alone.
    for (const auto pattern :
         {"yyyy-MM-dd'T'HH:mm:ss.SSS", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd"})
        if (auto date = platform::Date::parse(pattern, trimmed)) return date;
    return std::nullopt;
}

std::optional<platform::Date> BTXMPDocument::modifyDate(std::string_view packet) {
    const auto value = attribute("xmp:ModifyDate", packet);
    return value ? parseDate(*value) : std::nullopt;
}

std::optional<platform::UUID> BTXMPDocument::assetID(std::string_view packet) {
    const auto value = attribute(BTSchema::xmpAssetIDProperty, packet);
    return value ? platform::UUID::parse(platform::Text::trimWhitespace(*value)) : std::nullopt;
}

std::optional<std::string> BTXMPDocument::stampingAssetID(const platform::UUID& id,
                                                          std::string_view packet) {
    // The ID goes in unescaped, which is fine as UUID text holds no characters special to XML.
    const auto idText = uppercaseUUIDString(id);
    if (auto stamped = replacingElementContent(BTSchema::xmpAssetIDProperty, idText, packet))
        return stamped;
    auto tag = descriptionTag(packet);
    if (!tag) return std::nullopt;

    std::string indent = "\n                ";
    if (!tag->attributes.empty()) {
        // New attributes copy the tag's own layout: the leading space of the first attribute that
        // starts on a new line, or else that of the first attribute. The default above serves only
        // a tag without attributes.
        indent = tag->attributes.front().leading;
        for (const auto& attribute : tag->attributes)
            if (attribute.leading.find('\n') != std::string::npos) {
                indent = attribute.leading;
                break;
            }
    }
    const std::string declaration = "xmlns:" + std::string(BTSchema::xmpNamespacePrefix);
    bool stamped = false;
    for (auto& attribute : tag->attributes)
        if (attribute.name == BTSchema::xmpAssetIDProperty) {
            attribute.value = idText;
            stamped = true;
            break;
        }
    if (!stamped) {
        // A declaration found elsewhere in the packet also counts, so no second one is added to
        // this tag.
        const bool declared =
            std::ranges::any_of(tag->attributes,
                                [&](const auto& a) { return a.name == declaration; }) ||
            packet.find(declaration + "=") != std::string_view::npos;
        if (!declared)
            tag->attributes.push_back(
                {indent, declaration, '"', std::string(BTSchema::xmpNamespaceURI)});
        tag->attributes.push_back({indent, std::string(BTSchema::xmpAssetIDProperty), '"', idText});
    }

    std::string rebuilt = "<" + tag->name;
    for (const auto& attribute : tag->attributes) {
        // Attributes written back to back have no leading space, and new ones may have copied
        // that, so one space is put in to keep them apart.
        rebuilt += attribute.leading.empty() ? std::string(" ") : attribute.leading;
        rebuilt += attribute.name;
        rebuilt += '=';
        rebuilt += attribute.quote;
        // Existing values were never unescaped, so writing them back in their own quotes
        // reproduces them exactly.
        rebuilt += attribute.value;
        rebuilt += attribute.quote;
    }
    rebuilt += tag->selfClosing ? "/>" : ">";
    std::string result(packet);
    // `end` is the offset of the '>' itself, so the length needs the + 1.
    result.replace(tag->start, tag->end + 1 - tag->start, rebuilt);
    return result;
}

BTXMPDocument::Resolution BTXMPDocument::resolve(std::string_view local, std::string_view remote) {
    if (digest(local) == digest(remote)) return Resolution::identical;
    const auto remoteDate = modifyDate(remote);
    // Without a readable remote date there is no evidence that the remote is newer, so the local
    // packet stays even if it has no date either.
    if (!remoteDate) return Resolution::keepLocal;
    const auto localDate = modifyDate(local);
    if (!localDate) return Resolution::takeRemote;
    // Only a strictly later remote wins: remote 10:05 against local 10:00 is taken, while equal
    // dates with different content keep the local packet.
    return *remoteDate > *localDate ? Resolution::takeRemote : Resolution::keepLocal;
}

}  // namespace librarykit
