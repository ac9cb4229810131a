/*
 * Reads an XMP packet into an XMPMetadata by running expat over the whole text and reacting to its
 * events. The URL form of parse checks the size, reads the file and hands its text to the other
 * form, which resets the object, registers the handlers and feeds expat once. The handlers find
 * the parser through expat's user data and call elementStarted and elementEnded. Description
 * attributes and plain child elements go to applyProperty, which picks the part to fill by
 * namespace or prefix; containers gather their li texts for completeContainer. The state lives in
 * the parser object, so one object can run only one parse at a time.
 */
#include "app/xmp/XMPParser.hpp"

#include <expat.h>
#include <fmt/format.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/xmp/CameraProfileAliases.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Expat joins URI, local name and prefix with this; it is not an XML character,
// so it cannot occur inside a namespace URI.
constexpr char nameSeparator = '\x1F';

// The parts are views into the name expat passed to the callback and must not outlive it;
// qualified() makes a copy that may be kept.
struct ExpatName {
    std::optional<std::string_view> uri;
    std::string_view local;
    std::string_view prefix;

    std::string qualified() const {
        if (prefix.empty()) return std::string(local);
        return fmt::format("{}:{}", prefix, local);
    }
};

// Expat sends one to three parts: a bare local name without a namespace, URI and local name under
// a default namespace, or URI, local name and prefix. The three parts for xmp:Rating give the
// namespace URI, "Rating" and "xmp", which qualified() joins to "xmp:Rating" again.
ExpatName splitName(std::string_view raw) {
    auto first = raw.find(nameSeparator);
    // No separator means the name is in no namespace, which is kept apart from a URI by nullopt.
    if (first == std::string_view::npos) return {std::nullopt, raw, {}};
    ExpatName name{raw.substr(0, first), {}, {}};
    auto second = raw.find(nameSeparator, first + 1);
    if (second == std::string_view::npos) {
        name.local = raw.substr(first + 1);
    } else {
        name.local = raw.substr(first + 1, second - first - 1);
        name.prefix = raw.substr(second + 1);
    }
    return name;
}

// Lets the unique_ptr free the expat parser on every way out of parse, the early error returns
// included.
struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree>;

// Compares the local name alone, so the prefix a writer chose for RDF does not matter.
bool isContainerName(std::string_view localName) {
    static constexpr std::array<std::string_view, 3> names{"Bag", "Seq", "Alt"};
    return std::ranges::find(names, localName) != names.end();
}

// "crs:Exposure2012" gives "Exposure2012"; a name without a colon comes back whole.
std::string_view localPart(std::string_view qualifiedName) {
    auto colon = qualifiedName.rfind(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

bool hasPrefix(std::string_view qualifiedName, std::string_view namespaceURI) {
    auto under = [&](std::string_view prefix) {
        // The colon must follow the prefix at once, so "xmpMM:DocumentID" is not taken for a name
        // under "xmp". The size test keeps the index in range, and an empty prefix matches
        // nothing.
        return !prefix.empty() && qualifiedName.size() > prefix.size() &&
               qualifiedName.starts_with(prefix) && qualifiedName[prefix.size()] == ':';
    };
    // Older writers bound the basic namespace to "xap".
    return under(xmpNamespacePrefix(namespaceURI)) ||
           (namespaceURI == XMPNamespace::xmp && under("xap"));
}

bool oneOf(std::string_view name, std::string_view a, std::string_view b) {
    return name == a || name == b;
}

template <class Function>
void forEachPiece(std::string_view text, std::string_view separator, Function&& f) {
    // Calls f once more than there are separators, so an empty text still yields one empty piece.
    // The separator must not be empty, or start would never advance. The pieces are views into the
    // text.
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        f(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return;
        start = at + separator.size();
    }
}

// Keyword lists in one text: split at every comma, blanks trimmed, empty pieces kept.
std::vector<std::string> splitList(std::string_view text) {
    // For example "a, b,,c" gives "a", "b", an empty piece and "c".
    std::vector<std::string> pieces;
    forEachPiece(text, ",", [&](std::string_view piece) {
        pieces.push_back(platform::Text::trimWhitespace(piece, true));
    });
    return pieces;
}

bool parseBool(std::string_view text) {
    // Folds ASCII capitals by hand, independent of the locale; the word must be given in lower
    // case. "TRUE" and "1" are true, while everything else, such as "yes" or an empty text, is
    // false and not an error.
    auto lower = [](std::string_view s, std::string_view word) {
        return std::ranges::equal(s, word, [](char c, char w) {
            return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == w;
        });
    };
    return lower(text, "true") || text == "1";
}

// A number as strtod reads it in the C locale (hexadecimal forms included),
// using up the whole text, which may not be empty or start with white space.
// Infinities, NaN and values past the double range are refused.
std::optional<double> parseNumber(std::string_view text) {
    if (text.empty() || std::string_view(" \t\n\v\f\r").find(text.front()) != text.npos) {
        return std::nullopt;
    }
    // Created once and kept for the life of the process. With the process locale instead, a
    // decimal comma setting would make "0.50" stop at the point.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    // strtod_l needs a terminating null, which a string_view does not promise.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, cLocale);
    // The end pointer must reach the end of the text, so "12px" is refused, as is a text with a
    // null character inside. "1e999" overflows to infinity and is refused by the second test.
    if (end != terminated.c_str() + terminated.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "x1, y1, x2, y2, …": pairs that are not two numbers are skipped.
std::optional<std::vector<CurvePoint>> parseToneCurve(std::string_view text) {
    std::vector<std::string_view> pieces;
    forEachPiece(text, ", ", [&](std::string_view piece) { pieces.push_back(piece); });
    std::vector<CurvePoint> points;
    // Steps through whole pairs and drops an unpaired last piece: "0, 0, 128, 140, 255" gives the
    // points (0, 0) and (128, 140).
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        auto x = parseNumber(pieces[i]);
        auto y = parseNumber(pieces[i + 1]);
        if (x && y) points.push_back({*x, *y});
    }
    // A curve without one usable point counts as absent, so callers never get an empty list.
    if (points.empty()) return std::nullopt;
    return points;
}

// The second spelling of a camera-raw key: "MGDensity" -> "mgDensity",
// "Exposure2012" -> "exposure2012".
std::string lowerCamel(std::string_view name) {
    std::string spelled(name);
    // Both letters of the abbreviation change together; the general rule below would turn
    // "MGDensity" into "mGDensity".
    if (spelled.starts_with("MG")) {
        spelled[0] = 'm';
        spelled[1] = 'g';
    } else if (!spelled.empty() && spelled[0] >= 'A' && spelled[0] <= 'Z') {
        spelled[0] = static_cast<char>(spelled[0] - 'A' + 'a');
    }
    return spelled;
}

const CameraRawField* readableCameraRawField(std::string_view localName) {
    // The index is built on first use and holds pointers into cameraRawTable. emplace keeps the
    // first entry under a key, so if two spellings ever collide the earlier table entry wins.
    // std::less<> allows lookups by string_view without building a string.
    static const auto index = [] {
        std::map<std::string, const CameraRawField*, std::less<>> map;
        for (const auto& field : cameraRawTable) {
            if (!field.read) continue;
            map.emplace(std::string(field.property), &field);
            map.emplace(lowerCamel(field.property), &field);
        }
        return map;
    }();
    auto it = index.find(localName);
    return it == index.end() ? nullptr : it->second;
}

// Merges several lambdas into one object, so that std::visit picks the one whose parameter matches
// the member pointer's type. An alternative added to the variant without a lambda of its own does
// not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Text fields with their two accepted spellings.
template <class Record>
struct TextKey {
    std::string_view name;
    std::string_view otherSpelling;
    std::optional<std::string> Record::*field;
};

template <class Record, std::size_t N>
bool applyText(const std::array<TextKey<Record>, N>& keys, std::string_view localName,
               std::string_view value, Record& record) {
    // A match stores the value even when it is empty and overwrites an earlier one. An unknown
    // name leaves the record as it was.
    for (const auto& key : keys) {
        if (oneOf(localName, key.name, key.otherSpelling)) {
            record.*key.field = std::string(value);
            return true;
        }
    }
    return false;
}

constexpr std::array<TextKey<PhotoshopMetadata>, 6> photoshopTextKeys{{
    {"ColorMode", "colorMode", &PhotoshopMetadata::colorMode},
    {"ICCProfile", "iccProfile", &PhotoshopMetadata::iccProfile},
    {"Credit", "credit", &PhotoshopMetadata::credit},
    {"Source", "source", &PhotoshopMetadata::source},
    {"DocumentID", "documentID", &PhotoshopMetadata::documentID},
    {"OriginalDocumentID", "originalDocumentID", &PhotoshopMetadata::originalDocumentID},
}};

constexpr std::array<TextKey<DublinCoreMetadata>, 4> dublinCoreTextKeys{{
    {"title", "Title", &DublinCoreMetadata::title},
    {"description", "Description", &DublinCoreMetadata::description},
    {"creator", "Creator", &DublinCoreMetadata::creator},
    {"rights", "Rights", &DublinCoreMetadata::rights},
}};

constexpr std::array<TextKey<IPTCMetadata>, 7> iptcTextKeys{{
    {"Headline", "headline", &IPTCMetadata::headline},
    {"Caption", "caption", &IPTCMetadata::caption},
    {"CopyrightNotice", "copyright", &IPTCMetadata::copyright},
    {"Location", "location", &IPTCMetadata::location},
    {"City", "city", &IPTCMetadata::city},
    {"State", "state", &IPTCMetadata::state},
    {"Country", "country", &IPTCMetadata::country},
}};

// Tried from top to bottom, the more detailed forms of each style before the shorter ones. The
// forms with colons in the date are the way EXIF writes dates.
constexpr std::array<std::string_view, 6> localDatePatterns{
    "yyyy-MM-dd'T'HH:mm:ss.SSS", "yyyy-MM-dd'T'HH:mm:ss",
    "yyyy-MM-dd'T'HH:mm",        "yyyy-MM-dd",
    "yyyy:MM:dd HH:mm:ss",       "yyyy:MM:dd",
};

// Creates the part on first use and returns the existing one afterwards, so properties met one
// after another add to the same record.
template <class T>
T& ensure(std::optional<T>& part) {
    if (!part) part.emplace();
    return *part;
}

XMPParseError makeError(XMPParseError::Kind kind, std::string detail = {}) {
    // Line and column keep their defaults here; the callers that know a position in the text fill
    // them in.
    XMPParseError error;
    error.kind = kind;
    error.detail = std::move(detail);
    return error;
}

}  // namespace

std::string XMPParseError::description() const {
    switch (kind) {
        case Kind::unreadableFile:
            return fmt::format("cannot read the XMP file: {}", detail);
        case Kind::notUTF8:
            return detail.empty() ? "the XMP packet is not UTF-8 text"
                                  : fmt::format("the XMP packet is not UTF-8 text: {}", detail);
        case Kind::tooLarge:
            // For this kind detail holds the byte count as decimal text, not a message.
            return fmt::format("the XMP packet has {} bytes, more than the {} allowed", detail,
                               XMPParser::maximumPacketSize);
        case Kind::documentTypeFound:
            return fmt::format(
                "the XMP packet declares a document type (line {}, column {}); "
                "DTDs and entity declarations are not accepted",
                line, column);
        case Kind::notWellFormed:
            return fmt::format("the XMP packet is not well-formed XML: {} (line {}, column {})",
                               detail, line, column);
    }
    // Reached only if kind holds a value outside the enumerators above.
    return detail;
}

// Every callback gets the expat parser (XML_UseParserAsHandlerArg), and through
// it the XMPParser.
struct XMPParser::Events {
    static XMPParser* of(void* expat) {
        // Depends on both XML_UseParserAsHandlerArg and XML_SetUserData having been called;
        // otherwise either the argument or the user data would not be what is cast here.
        return static_cast<XMPParser*>(XML_GetUserData(static_cast<XML_Parser>(expat)));
    }
    static void start(void* expat, const XML_Char* name, const XML_Char** attributes) {
        ExpatName element = splitName(name);
        std::vector<std::pair<std::string, std::string_view>> pairs;
        // Names and values alternate in the array and a null pointer ends it. The names are
        // rebuilt as strings, while the values stay views into expat's memory and are good only
        // during this call.
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            pairs.emplace_back(splitName(a[0]).qualified(), a[1]);
        }
        of(expat)->elementStarted(element.local, element.uri, element.qualified(), pairs);
    }
    static void end(void* expat, const XML_Char* name) {
        ExpatName element = splitName(name);
        of(expat)->elementEnded(element.local, element.uri, element.qualified());
    }
    // CDATA sections add nothing to a value.
    static void characters(void* expat, const XML_Char* text, int length) {
        XMPParser* parser = of(expat);
        // Expat may deliver one text in several calls, for instance around an entity such as
        // &amp;, so the pieces are appended and the value is complete only when the element ends.
        if (!parser->isInsideCDATA_) parser->currentValue_.append(text, length);
    }
    static void cdataStarted(void* expat) { of(expat)->isInsideCDATA_ = true; }
    static void cdataEnded(void* expat) { of(expat)->isInsideCDATA_ = false; }
    // Entities can only be declared inside a DOCTYPE, so refusing it refuses
    // them all before the reader sees one.
    static void doctypeStarted(void* expat, const XML_Char*, const XML_Char*, const XML_Char*,
                               int) {
        auto parser = static_cast<XML_Parser>(expat);
        XMPParseError error = makeError(XMPParseError::Kind::documentTypeFound);
        error.line = XML_GetCurrentLineNumber(parser);
        // Expat counts columns from 0; the message counts them from 1.
        error.column = XML_GetCurrentColumnNumber(parser) + 1;
        // Recorded before stopping because expat itself then reports only that parsing was
        // aborted. parse looks at refusal_ first to give the real reason. XML_FALSE makes the stop
        // final.
        of(expat)->refusal_ = std::move(error);
        XML_StopParser(parser, XML_FALSE);
    }
};

// Makes the object ready for another packet and is also used to drop partial results after a
// failure. State that a callback sets has to be cleared here, or it would leak into the next
// parse.
void XMPParser::reset() {
    xmpMetadata_ = XMPMetadata{};
    currentElement_.clear();
    currentValue_.clear();
    isInsideRDF_ = false;
    isInsideDescription_ = false;
    container_.reset();
    isInsideContainerItem_ = false;
    pendingContainerOwner_.reset();
    isInsideCDATA_ = false;
    refusal_.reset();
}

XMPParseResult XMPParser::parse(std::string_view xmlString) {
    reset();
    // A packet of exactly the maximum size is still accepted. The limit has to stay within the
    // range of int, because the length is cast to int for XML_Parse.
    if (xmlString.size() > maximumPacketSize) {
        return std::unexpected(
            makeError(XMPParseError::Kind::tooLarge, std::to_string(xmlString.size())));
    }
    // The reader is told the text is UTF-8 whatever its declaration says, and
    // is checked first so that the error can say so.
    if (!platform::Text::isValidUTF8(xmlString)) {
        return std::unexpected(makeError(XMPParseError::Kind::notUTF8));
    }
    // Keeps the packet's full text beside the values read from it, including properties that no
    // route below handles.
    xmpMetadata_.rawXML = std::string(xmlString);

    ExpatParser expat(XML_ParserCreateNS("UTF-8", nameSeparator));
    if (!expat) {
        return std::unexpected(makeError(XMPParseError::Kind::notWellFormed, "out of memory"));
    }
    XML_UseParserAsHandlerArg(expat.get());
    // Adds the prefix to each name. Without it ExpatName::prefix would stay empty and the prefix
    // routing in applyProperty would find nothing.
    XML_SetReturnNSTriplet(expat.get(), XML_TRUE);
    XML_SetUserData(expat.get(), this);
    XML_SetElementHandler(expat.get(), &Events::start, &Events::end);
    XML_SetCharacterDataHandler(expat.get(), &Events::characters);
    XML_SetCdataSectionHandler(expat.get(), &Events::cdataStarted, &Events::cdataEnded);
    XML_SetStartDoctypeDeclHandler(expat.get(), &Events::doctypeStarted);

    // The whole text goes in at once and is marked as final, so an element still open at its end,
    // or an empty packet, is an error.
    XML_Status status =
        XML_Parse(expat.get(), xmlString.data(), static_cast<int>(xmlString.size()), XML_TRUE);
    if (status != XML_STATUS_OK || refusal_) {
        XMPParseError error;
        if (refusal_) {
            error = *refusal_;
        } else {
            error = makeError(XMPParseError::Kind::notWellFormed,
                              XML_ErrorString(XML_GetErrorCode(expat.get())));
            error.line = XML_GetCurrentLineNumber(expat.get());
            error.column = XML_GetCurrentColumnNumber(expat.get()) + 1;
        }
        // Runs after the error has been copied out of refusal_, which it clears. It also discards
        // what was read before the error, so a failed parse leaves no partial metadata behind.
        reset();
        return std::unexpected(std::move(error));
    }
    // Returns a copy; the object keeps its own metadata until the next reset.
    return xmpMetadata_;
}

XMPParseResult XMPParser::parse(const platform::URL& contentsOf) {
    if (!contentsOf.isFileURL()) {
        return std::unexpected(
            makeError(XMPParseError::Kind::unreadableFile,
                      fmt::format("{} is not a file URL", contentsOf.absoluteString())));
    }
    // Ask for the size first so that a huge file is never read into memory.
    auto info = platform::FileSystem::stat(contentsOf.path());
    if (!info) {
        return std::unexpected(
            makeError(XMPParseError::Kind::unreadableFile, info.error().description()));
    }
    if (info->size > maximumPacketSize) {
        return std::unexpected(
            makeError(XMPParseError::Kind::tooLarge, std::to_string(info->size)));
    }
    // The limit is given again because the file may have grown since its size was asked for.
    auto text = platform::FileSystem::readUTF8(
        contentsOf.path(), {.maximumSize = maximumPacketSize, .followLinks = true});
    if (!text) {
        // Keeps bad text apart from an unreadable file, so that the error has the same kind as
        // when the text is passed in directly.
        bool notUTF8 = text.error().kind == platform::FileError::Kind::invalidUTF8;
        return std::unexpected(
            makeError(notUTF8 ? XMPParseError::Kind::notUTF8 : XMPParseError::Kind::unreadableFile,
                      text.error().description()));
    }
    return parse(*text);
}

void XMPParser::elementStarted(
    std::string_view localName, std::optional<std::string_view> namespaceURI,
    std::string qualifiedName,
    const std::vector<std::pair<std::string, std::string_view>>& attributes) {
    currentElement_ = std::move(qualifiedName);
    // Text in front of a child element is dropped here, so a value is only the text since the last
    // start or end tag.
    currentValue_.clear();

    if (isInsideDescription_) {
        bool isContainer = isContainerName(localName);
        if (isContainer && !container_ && pendingContainerOwner_) {
            // Opens a container only when none is open and a property element came before it. In a
            // dc:subject holding a Bag, dc:subject is the owner; its name is copied because later
            // elements may replace the pending owner.
            container_ = RDFContainer{
                pendingContainerOwner_->qName, pendingContainerOwner_->namespaceURI, {}};
        } else if (localName == "li" && container_) {
            isInsideContainerItem_ = true;
        } else if (!isContainer && localName != "li") {
            // Remembers the latest element that is neither a container nor an li, as the owner of
            // a container that may follow directly inside it.
            pendingContainerOwner_ = ContainerOwner{
                currentElement_,
                namespaceURI ? std::optional<std::string>(*namespaceURI) : std::nullopt};
        }
    }

    // This comes after the block above, so the first Description inside RDF is not itself taken
    // for a property that could own a container.
    if (localName == "RDF") {
        isInsideRDF_ = true;
    } else if (localName == "Description" && isInsideRDF_) {
        isInsideDescription_ = true;
        // Attributes are applied in document order with the description's
        // own namespace, so only their prefix routes them.
        for (const auto& [name, value] : attributes) applyProperty(name, value, namespaceURI);
    }
}

void XMPParser::elementEnded(std::string_view localName,
                             std::optional<std::string_view> namespaceURI,
                             const std::string& qualifiedName) {
    std::string value = platform::Text::trimWhitespace(currentValue_);

    if (isInsideContainerItem_ && localName == "li") {
        // Items stay in document order, and empty ones are dropped.
        if (!value.empty() && container_) container_->items.push_back(std::move(value));
        isInsideContainerItem_ = false;
    } else if (container_) {
        // While a container is open, the end of other elements applies nothing.
        if (isContainerName(localName)) {
            // The container is moved out and both states are cleared before it is evaluated, so a
            // later container needs a new owner.
            RDFContainer finished = std::move(*container_);
            container_.reset();
            pendingContainerOwner_.reset();
            completeContainer(finished);
        }
    } else {
        // Only elements with text count, so an empty xmp:Label element keeps an earlier value,
        // while an empty xmp:Label attribute overwrites it. The test also skips a property element
        // whose container has just been completed, since only white space is left in it.
        if (isInsideDescription_ && !value.empty()) {
            applyProperty(qualifiedName, value, namespaceURI);
        }
        if (localName == "RDF") {
            isInsideRDF_ = false;
        } else if (localName == "Description") {
            isInsideDescription_ = false;
        }
    }

    // Keeps the element's text out of its parent's value.
    currentElement_.clear();
    currentValue_.clear();
}

void XMPParser::applyProperty(std::string_view qualifiedName, std::string_view value,
                              std::optional<std::string_view> namespaceURI) {
    // Runs before routing, so even a property that is then ignored creates this part. Its presence
    // does not prove that camera-raw values were found.
    if (!xmpMetadata_.cameraRawSettings) xmpMetadata_.cameraRawSettings.emplace();
    std::string_view local = localPart(qualifiedName);

    enum class Route { ignored, cameraRaw, photoshop, basic, dublinCore, iptc, own, tiff };
    Route route = Route::ignored;
    std::string_view uri = namespaceURI.value_or(std::string_view{});
    // The URIs are compared before the prefixes, so an element bound to a known namespace is
    // routed whatever prefix it uses. An attribute such as xmp:Rating arrives with the URI of its
    // Description, matches none of the URIs and is routed by its prefix further down.
    if (uri == XMPNamespace::cameraRaw) {
        route = Route::cameraRaw;
    } else if (uri == XMPNamespace::photoshop) {
        route = Route::photoshop;
    } else if (uri == XMPNamespace::xmp) {
        route = Route::basic;
    } else if (uri == XMPNamespace::dublinCore) {
        route = Route::dublinCore;
    } else if (uri == XMPNamespace::iptcCore) {
        route = Route::iptc;
    } else if (uri == XMPNamespace::brambleton) {
        route = Route::own;
    } else if (uri == XMPNamespace::tiff || hasPrefix(qualifiedName, XMPNamespace::tiff)) {
        route = Route::tiff;
    } else if (hasPrefix(qualifiedName, XMPNamespace::cameraRaw)) {
        route = Route::cameraRaw;
    } else if (hasPrefix(qualifiedName, XMPNamespace::photoshop)) {
        route = Route::photoshop;
    } else if (hasPrefix(qualifiedName, XMPNamespace::xmp)) {
        route = Route::basic;
    } else if (hasPrefix(qualifiedName, XMPNamespace::dublinCore)) {
        route = Route::dublinCore;
    } else if (hasPrefix(qualifiedName, XMPNamespace::brambleton)) {
        route = Route::own;
    }

    switch (route) {
        case Route::ignored:
            break;
        case Route::cameraRaw:
            applyCameraRawProperty(local, value, *xmpMetadata_.cameraRawSettings);
            break;
        case Route::photoshop:
            applyText(photoshopTextKeys, local, value, ensure(xmpMetadata_.photoshop));
            break;
        case Route::basic: {
            BasicXMPMetadata& basic = ensure(xmpMetadata_.basic);
            // The metadata date is kept in two places and copied only when this very property was
            // applied. A text that is no date empties both.
            if (applyBasicProperty(local, value, basic) &&
                oneOf(local, "MetadataDate", "metadataDate")) {
                xmpMetadata_.metadataDate = basic.metadataDate;
            }
            break;
        }
        case Route::dublinCore: {
            DublinCoreMetadata& dc = ensure(xmpMetadata_.dublinCore);
            if (oneOf(local, "subject", "Subject")) {
                // A subject given as one text is split at commas; in a container each li is one
                // keyword and may contain commas.
                dc.subject = splitList(value);
            } else {
                applyText(dublinCoreTextKeys, local, value, dc);
            }
            break;
        }
        case Route::iptc: {
            IPTCMetadata& iptc = ensure(xmpMetadata_.iptc);
            if (oneOf(local, "Keywords", "keywords")) {
                iptc.keywords = splitList(value);
            } else {
                applyText(iptcTextKeys, local, value, iptc);
            }
            break;
        }
        case Route::own:
            if (local == BrambletonProperty::assetID) {
                std::string id = platform::Text::trimWhitespace(value);
                // A blank identifier is ignored and does not erase one read earlier.
                if (!id.empty()) xmpMetadata_.btAssetID = std::move(id);
            }
            break;
        case Route::tiff:
            if (local == TIFFProperty::orientation) {
                auto orientation = platform::parseInteger(value);
                // EXIF defines the orientations 1 to 8. "6" is stored, while "0", "9" or a text
                // that is no integer leaves an earlier value in place.
                if (orientation && *orientation >= 1 && *orientation <= 8) {
                    xmpMetadata_.tiffOrientation = static_cast<int>(*orientation);
                }
            }
            break;
    }
}

void XMPParser::completeContainer(const RDFContainer& container) {
    const auto& items = container.items;
    // A container without usable items leaves earlier values alone.
    if (items.empty()) return;
    std::string_view local = localPart(container.qName);
    std::string_view uri =
        container.namespaceURI ? std::string_view(*container.namespaceURI) : std::string_view{};

    // Containers are evaluated for Dublin Core and for the IPTC keywords; those of other
    // namespaces add nothing.
    if (uri == XMPNamespace::dublinCore || hasPrefix(container.qName, XMPNamespace::dublinCore)) {
        DublinCoreMetadata& dc = ensure(xmpMetadata_.dublinCore);
        if (oneOf(local, "subject", "Subject")) {
            dc.subject = items;
        } else if (oneOf(local, "title", "Title")) {
            // A title may list several languages as alternatives; the first item is taken without
            // looking at its language.
            dc.title = items.front();
        } else if (oneOf(local, "description", "Description")) {
            dc.description = items.front();
        } else if (oneOf(local, "creator", "Creator")) {
            // All creators go into one text, so the items "A" and "B" become "A, B".
            std::string joined = items.front();
            for (std::size_t i = 1; i < items.size(); ++i) joined.append(", ").append(items[i]);
            dc.creator = std::move(joined);
        } else if (oneOf(local, "rights", "Rights")) {
            dc.rights = items.front();
        }
    } else if (uri == XMPNamespace::iptcCore && oneOf(local, "Keywords", "keywords")) {
        ensure(xmpMetadata_.iptc).keywords = items;
    }
}

bool XMPParser::applyCameraRawProperty(std::string_view localName, std::string_view value,
                                       CameraRawSettings& settings) {
    // The result tells whether the name is known, not whether the value could be read.
    const CameraRawField* field = readableCameraRawField(localName);
    if (field == nullptr) return false;
    std::visit(Overloaded{
                   [&](std::optional<std::string> CameraRawSettings::*member) {
                       if (member == &CameraRawSettings::cameraProfile) {
                           // The profile name is stored after alias resolution, so it can differ
                           // from the text in rawXML.
                           settings.*member = std::string(resolvingCameraProfileAlias(value));
                       } else if (member == &CameraRawSettings::mgLook && value.empty()) {
                           (settings.*member).reset();
                       } else {
                           settings.*member = std::string(value);
                       }
                   },
                   [&](bool CameraRawSettings::*member) { settings.*member = parseBool(value); },
                   [&](std::optional<bool> CameraRawSettings::*member) {
                       // Unrecognised text gives a present false here, not an absent value.
                       settings.*member = parseBool(value);
                   },
                   [&](std::optional<double> CameraRawSettings::*member) {
                       // A text that is no number clears the field, even if an earlier property
                       // had set it. Integers and curves are assigned in the same way.
                       settings.*member = parseNumber(value);
                   },
                   [&](std::optional<std::int64_t> CameraRawSettings::*member) {
                       settings.*member = platform::parseInteger(value);
                   },
                   [&](std::optional<std::vector<CurvePoint>> CameraRawSettings::*member) {
                       settings.*member = parseToneCurve(value);
                   },
               },
               field->member);
    return true;
}

bool XMPParser::applyBasicProperty(std::string_view localName, std::string_view value,
                                   BasicXMPMetadata& basic) {
    // Each name is accepted with a capital or a small first letter. True means the name was
    // recognised; a date or rating that cannot be read leaves its field empty and still counts.
    if (oneOf(localName, "CreateDate", "createDate")) {
        basic.createDate = parseXMPDate(value);
    } else if (oneOf(localName, "ModifyDate", "modifyDate")) {
        basic.modifyDate = parseXMPDate(value);
    } else if (oneOf(localName, "MetadataDate", "metadataDate")) {
        basic.metadataDate = parseXMPDate(value);
    } else if (oneOf(localName, "CreatorTool", "creatorTool")) {
        basic.creatorTool = std::string(value);
    } else if (oneOf(localName, "Rating", "rating")) {
        // Taken without a range check, so negative ratings pass through.
        basic.rating = platform::parseInteger(value);
    } else if (oneOf(localName, "Label", "label")) {
        basic.label = std::string(value);
    } else {
        return false;
    }
    return true;
}

bool XMPParser::isKnownCameraRawProperty(std::string_view localName) {
    // Applies an empty value to a throwaway record, so the answer follows the same lookup as a
    // real parse and covers both spellings. What the value turns into does not matter.
    CameraRawSettings scratch;
    return applyCameraRawProperty(localName, {}, scratch);
}

std::optional<platform::Date> XMPParser::parseXMPDate(std::string_view text) {
    std::string trimmed = platform::Text::trimWhitespace(text);
    if (trimmed.empty()) return std::nullopt;
    // ISO 8601 goes first because it can carry a time zone. Only texts it does not accept reach
    // the patterns below, which are read as local time.
    if (auto date = platform::Date::parseISO8601(trimmed)) return date;
    for (std::string_view pattern : localDatePatterns) {
        if (auto date = platform::Date::parse(pattern, trimmed, platform::TimeZone::local)) {
            return date;
        }
    }
    // A text that fits none of the forms gives no date and is not reported as an error.
    return std::nullopt;
}

}  // namespace quillmarsh
