// Text-level edits of an XMP packet without an XML parser: digest, property
// lookup in the first Description start tag or as a simple element, XMP
// dates, stamping the program's asset identifier, and which of two versions
// of a sidecar wins. An edit touches only one start tag or one element's text;
// the rest of the packet stays byte for byte. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UUID.hpp"

namespace librarykit {

struct BTXMPDocument {
    std::string xml;
    bool operator==(const BTXMPDocument&) const = default;

    // Larger sidecars are refused unread (EFBIG), as the sidecar reader does.
    static constexpr std::uint64_t maximumPacketSize = 64ull << 20;

    struct Attribute {
        std::string leading;  // the white space before the name, as written
        std::string name;     // as written, e.g. "xmp:ModifyDate"
        char quote = '"';
        std::string value;  // raw: entities not decoded
        bool operator==(const Attribute&) const = default;
    };
    struct DescriptionTag {
        std::string name;
        std::size_t start = 0;  // byte offset of "<"
        std::size_t end = 0;    // byte offset of the closing ">"
        bool selfClosing = false;
        std::vector<Attribute> attributes;
    };
    enum class Resolution { takeRemote, keepLocal, identical };

    // UTF-8, else Latin-1; the file system's error as it came.
    static platform::FileResult<std::string> readPacket(const std::filesystem::path& file);
    static std::string digest(std::string_view packet);

    // The first start tag whose local name is "Description"; none when its
    // attributes are malformed.
    static std::optional<DescriptionTag> descriptionTag(std::string_view packet);
    // The text of the first "<name" element when it is simple (no markup inside).
    static std::optional<std::string> elementContent(std::string_view name,
                                                     std::string_view packet);
    static std::optional<std::string> replacingElementContent(std::string_view name,
                                                              std::string_view content,
                                                              std::string_view packet);
    // &lt; &gt; &quot; &apos; then &amp;, in that order; numeric references stay.
    static std::string unescape(std::string_view text);

    // An attribute of the Description tag named exactly so, else the simple
    // element, entity-decoded.
    static std::optional<std::string> attribute(std::string_view name, std::string_view packet);
    // ISO 8601 with or without fraction, then four local-time patterns.
    static std::optional<platform::Date> parseDate(std::string_view text);
    static std::optional<platform::Date> modifyDate(std::string_view packet);
    static std::optional<platform::UUID> assetID(std::string_view packet);
    // None when the packet offers no place for the identifier.
    static std::optional<std::string> stampingAssetID(const platform::UUID& id,
                                                      std::string_view packet);
    static Resolution resolve(std::string_view local, std::string_view remote);
};

}  // namespace librarykit
