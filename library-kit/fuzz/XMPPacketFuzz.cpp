// libFuzzer target: the text-level packet editor over arbitrary bytes. Every
// lookup must end; a stamp through the Description tag must leave the text
// before the tag as it was and read back as the stamped identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library-kit/BTXMPDocument.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Doc = librarykit::BTXMPDocument;
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    (void)Doc::modifyDate(packet);
    (void)Doc::assetID(packet);
    (void)Doc::resolve(packet, "<rdf:Description xmp:ModifyDate=\"2024-01-01T00:00:00Z\"/>");
    static const auto id = *platform::UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const auto stamped = Doc::stampingAssetID(id, packet);
    if (!stamped) return 0;
    if (Doc::replacingElementContent("bt:AssetID", "x", packet)) return 0;  // the element form
    const auto tag = Doc::descriptionTag(packet);
    if (!tag || stamped->compare(0, tag->start, packet.substr(0, tag->start)) != 0) std::abort();
    const auto after = Doc::descriptionTag(*stamped);
    if (!after || after->start != tag->start) std::abort();
    bool found = false;
    for (const auto& attribute : after->attributes)
        if (attribute.name == "bt:AssetID") {
            if (attribute.value != "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D") std::abort();
            found = true;
            break;
        }
    if (!found) std::abort();
    return 0;
}
