#include "library-kit/BTAssetSearchFields.hpp"

#include <algorithm>
#include <set>

#include "platform/Text.hpp"

namespace librarykit {

BTAssetSearchFields BTAssetSearchFields::make(std::vector<std::string> tags,
                                              std::vector<double> tagScores, std::string ocrText,
                                              std::int64_t faceCount, std::int64_t visionVersion,
                                              std::string visionDevice,
                                              std::optional<std::vector<std::string>> peopleNames) {
    BTAssetSearchFields fields;
    const auto common = std::min(tags.size(), tagScores.size());
    tags.resize(common);
    tagScores.resize(common);
    fields.tags = std::move(tags);
    fields.tagScores = std::move(tagScores);
    fields.ocrText = std::move(ocrText);
    fields.faceCount = faceCount;
    fields.visionVersion = visionVersion;
    fields.visionDevice = std::move(visionDevice);
    if (peopleNames) {
        std::vector<std::string> kept;
        std::set<std::string> seen;
        for (const auto& name : *peopleNames) {
            auto trimmed = platform::Text::trimWhitespace(name);
            if (!trimmed.empty() && seen.insert(platform::Text::lowercased(trimmed)).second)
                kept.push_back(std::move(trimmed));
        }
        fields.peopleNames = std::move(kept);
    }
    return fields;
}

std::vector<std::pair<std::string, double>> BTAssetSearchFields::labeledScores() const {
    std::vector<std::pair<std::string, double>> pairs;
    for (std::size_t i = 0; i < std::min(tags.size(), tagScores.size()); ++i)
        pairs.emplace_back(tags[i], tagScores[i]);
    return pairs;
}

}  // namespace librarykit
