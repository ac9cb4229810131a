// Reads the text of one XMP packet into an XMPMetadata: properties as
// attributes or simple elements of the RDF descriptions, one level of
// bag/seq/alt lists. One parse at a time per instance, on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/xmp/XMPMetadata.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPParseError {
    enum class Kind {
        unreadableFile,     // the file could not be read
        notUTF8,            // the bytes are not UTF-8 text
        tooLarge,           // above XMPParser::maximumPacketSize
        documentTypeFound,  // a DOCTYPE (and with it any entity declaration) is refused
        notWellFormed,      // the XML reader stopped, a namespace error included
    };

    Kind kind = Kind::notWellFormed;
    std::string detail;      // the reader's or the file system's message; the size when too large
    std::uint64_t line = 0;  // where the XML reader stopped (from 1; 0 when not known)
    std::uint64_t column = 0;

    std::string description() const;
};

using XMPParseResult = std::expected<XMPMetadata, XMPParseError>;

class XMPParser {
public:
    static constexpr std::size_t maximumPacketSize = 64 * 1024 * 1024;  // bytes

    struct RDFContainer {
        std::string qName;                        // the owning property element
        std::optional<std::string> namespaceURI;  // that element's namespace
        std::vector<std::string> items;           // item texts, in document order
    };

    XMPParser() = default;

    // The record has `source` none and `rawXML` the whole text; the caller
    // says where it came from. Nothing read before an error is kept.
    XMPParseResult parse(std::string_view xmlString);
    // Reads the file as UTF-8 text and parses it.
    XMPParseResult parse(const platform::URL& contentsOf);

    // Set one field from a local name in either spelling ("Exposure2012" or
    // "exposure2012"); false when the name is not one the parser reads.
    static bool applyCameraRawProperty(std::string_view localName, std::string_view value,
                                       CameraRawSettings& settings);
    static bool applyBasicProperty(std::string_view localName, std::string_view value,
                                   BasicXMPMetadata& basic);
    // Whether "crs:" + localName is a property the parser reads.
    static bool isKnownCameraRawProperty(std::string_view localName);
    // ISO 8601 with a zone designator, else the fixed local-time forms
    // "yyyy-MM-dd'T'HH:mm:ss.SSS" … "yyyy:MM:dd".
    static std::optional<platform::Date> parseXMPDate(std::string_view text);

private:
    struct Events;  // the XML reader's callbacks
    struct ContainerOwner {
        std::string qName;
        std::optional<std::string> namespaceURI;
    };

    void reset();
    void elementStarted(std::string_view localName, std::optional<std::string_view> namespaceURI,
                        std::string qualifiedName,
                        const std::vector<std::pair<std::string, std::string_view>>& attributes);
    void elementEnded(std::string_view localName, std::optional<std::string_view> namespaceURI,
                      const std::string& qualifiedName);
    void applyProperty(std::string_view qualifiedName, std::string_view value,
                       std::optional<std::string_view> namespaceURI);
    void completeContainer(const RDFContainer& container);

    XMPMetadata xmpMetadata_;
    std::string currentElement_;
    std::string currentValue_;
    bool isInsideRDF_ = false;
    bool isInsideDescription_ = false;
    std::optional<RDFContainer> container_;
    bool isInsideContainerItem_ = false;
    std::optional<ContainerOwner> pendingContainerOwner_;
    bool isInsideCDATA_ = false;
    std::optional<XMPParseError> refusal_;
};

}  // namespace quillmarsh
