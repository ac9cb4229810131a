/*
 * Small conversions for Zelko collections: UUID text in upper case, member asset IDs to UUIDs, and
 * set names to one path.
 */
#include "app/folders/ZelkoCollection.hpp"

#include <algorithm>

namespace quillmarsh {

std::string uppercaseUUIDString(const platform::UUID& id) {
    std::string text = id.string();
    std::ranges::transform(text, text.begin(),
                           [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return text;
}

std::vector<platform::UUID> AssembledZelkoCollection::memberUUIDs() const {
    std::vector<platform::UUID> ids;
    ids.reserve(memberAssetIDs.size());
    for (const auto& member : memberAssetIDs) {
        if (!member.starts_with("asset-")) continue;
        // Skips the six characters of "asset-". Members with another prefix or an unparsable ID
        // are left out, so the result can be shorter than the member list.
        if (auto id = platform::UUID::parse(std::string_view(member).substr(6))) ids.push_back(*id);
    }
    return ids;
}

std::string encodeZelkoSetPath(const std::vector<std::string>& names) {
    static constexpr std::string_view divisionSlash = "\u2215";
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) path += BTSchema::pathSeparator;
        for (char c : names[i]) {
            if (c == '/') {
                // A slash inside a name becomes a lookalike character, so "A/B" stays one name.
                // Going byte by byte is fine in UTF-8, where multi-byte characters never contain
                // the slash byte.
                path += divisionSlash;
            } else {
                path.push_back(c);
            }
        }
    }
    return path;
}

}  // namespace quillmarsh
