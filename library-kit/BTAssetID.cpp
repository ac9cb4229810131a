#include "library-kit/BTAssetID.hpp"

#include <charconv>

namespace librarykit {

std::string uppercaseUUIDString(const platform::UUID& id) {
    std::string text = id.string();
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
    return text;
}

std::string shortUUIDName(const platform::UUID& id) {
    return uppercaseUUIDString(id).substr(0, 8);
}

std::string BTAssetID::recordName(std::string_view prefix, const platform::UUID& id) {
    return std::string(prefix) + uppercaseUUIDString(id);
}

std::optional<platform::UUID> BTAssetID::uuid(std::string_view recordName,
                                              std::string_view prefix) {
    if (!recordName.starts_with(prefix)) return std::nullopt;
    return platform::UUID::parse(recordName.substr(prefix.size()));
}

std::string BTAssetID::galleryRecordName(std::string_view galleryID) {
    return std::string(galleryPrefix) + std::string(galleryID);
}

std::optional<std::string> BTAssetID::galleryID(std::string_view recordName) {
    if (!recordName.starts_with(galleryPrefix) || recordName.size() == galleryPrefix.size())
        return std::nullopt;
    return std::string(recordName.substr(galleryPrefix.size()));
}

std::string BTAssetID::originalRequestRecordName(const platform::UUID& assetID,
                                                 const platform::UUID& requesterDeviceID) {
    return recordName(originalRequestPrefix, assetID) + "-" +
           uppercaseUUIDString(requesterDeviceID);
}

std::optional<std::pair<platform::UUID, platform::UUID>> BTAssetID::originalRequestIDs(
    std::string_view recordName) {
    if (!recordName.starts_with(originalRequestPrefix)) return std::nullopt;
    const auto rest = recordName.substr(originalRequestPrefix.size());
    if (rest.size() != 73 || rest[36] != '-') return std::nullopt;
    auto asset = platform::UUID::parse(rest.substr(0, 36));
    auto device = platform::UUID::parse(rest.substr(37));
    if (!asset || !device) return std::nullopt;
    return std::pair{*asset, *device};
}

std::string BTAssetID::collectionRecordName(const platform::UUID& id, std::int64_t chunk) {
    auto name = recordName(collectionPrefix, id);
    if (chunk >= 1) {
        name.push_back('-');
        name.append(std::to_string(chunk));
    }
    return name;
}

std::optional<std::pair<platform::UUID, std::int64_t>> BTAssetID::collectionChunk(
    std::string_view recordName) {
    if (!recordName.starts_with(collectionPrefix)) return std::nullopt;
    const auto rest = recordName.substr(collectionPrefix.size());
    if (rest.size() < 36) return std::nullopt;
    auto id = platform::UUID::parse(rest.substr(0, 36));
    if (!id) return std::nullopt;
    if (rest.size() == 36) return std::pair{*id, std::int64_t{0}};
    if (rest[36] != '-') return std::nullopt;
    auto digits = rest.substr(37);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);  // from_chars takes no '+'
    if (digits.empty()) return std::nullopt;
    std::int64_t index = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), end, index);
    if (error != std::errc{} || ptr != end || index < 1) return std::nullopt;
    return std::pair{*id, index};
}

}  // namespace librarykit
