#include "library-kit/BTAssetSearchFields.hpp"

#include <algorithm>
#include <set>

#include "library-kit/BTSchema.hpp"
#include "library-kit/RecordValues.hpp"
#include "platform/Text.hpp"

namespace librarykit {
namespace {

using Key = BTSchema::AssetField;
using platform::cloud::List;

template <class T>
std::vector<T> typedList(const Record& record, std::string_view key) {
    if (const auto* list = record.get<List>(key))
        if (const auto* values = std::get_if<std::vector<T>>(list)) return *values;
    return {};
}

template <class T>
std::vector<T> firstOf(const std::vector<T>& values, std::size_t count) {
    return {values.begin(), values.begin() + std::ptrdiff_t(std::min(count, values.size()))};
}

}  // namespace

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
    if (peopleNames) fields.peopleNames = normalizedPeopleNames(*peopleNames);
    return fields;
}

std::vector<std::string> BTAssetSearchFields::normalizedPeopleNames(
    const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& name : names) {
        if (kept.size() == maxPeopleNames) break;
        auto trimmed = platform::Text::trimWhitespace(name);
        if (!trimmed.empty() && seen.insert(platform::Text::lowercased(trimmed)).second)
            kept.push_back(std::move(trimmed));
    }
    return kept;
}

std::string BTAssetSearchFields::truncatedOCRText(std::string_view text) {
    if (text.size() <= BTSchema::maxOCRTextBytes) return std::string(text);
    std::vector<std::string> kept;
    std::size_t bytes = 0;
    for (auto& cluster : platform::Text::graphemeClusters(text)) {
        if (bytes + cluster.size() > BTSchema::maxOCRTextBytes) break;
        bytes += cluster.size();
        kept.push_back(std::move(cluster));
    }
    std::size_t end = kept.size();
    for (std::size_t i = kept.size(); i-- > 0;) {
        if (kept[i] == " " || kept[i] == "\n" || kept[i] == "\t") {
            if (i > kept.size() / 2) end = i;
            break;
        }
    }
    std::string cut;
    for (std::size_t i = 0; i < end; ++i) cut += kept[i];
    return cut;
}

std::vector<std::pair<std::string, double>> BTAssetSearchFields::scoredTags() const {
    std::vector<std::pair<std::string, double>> pairs;
    for (std::size_t i = 0; i < std::min(tags.size(), tagScores.size()); ++i)
        pairs.emplace_back(tags[i], tagScores[i]);
    return pairs;
}

std::vector<std::pair<std::string, double>> BTAssetSearchFields::tagsWithMinimumScore(
    double minimumScore) const {
    auto pairs = scoredTags();
    std::erase_if(pairs, [&](const auto& pair) { return !(pair.second >= minimumScore); });
    return pairs;
}

std::optional<BTAssetSearchFields> BTAssetSearchFields::read(const Record& record) {
    const auto version = readInteger(record, Key::visionVersion);
    if (!version || *version < 1) return std::nullopt;
    BTAssetSearchFields fields;
    fields.tags = typedList<std::string>(record, Key::searchTags);
    fields.tagScores = typedList<double>(record, Key::searchTagScores);
    const auto common = std::min(fields.tags.size(), fields.tagScores.size());
    fields.tags.resize(common);
    fields.tagScores.resize(common);
    fields.ocrText = readString(record, Key::ocrText);
    fields.faceCount = readInteger(record, Key::faceCount, 0);
    fields.visionVersion = *version;
    fields.visionDevice = readString(record, Key::visionDevice);
    if (const auto* list = record.get<List>(Key::peopleNames))
        if (const auto* names = std::get_if<std::vector<std::string>>(list))
            fields.peopleNames = normalizedPeopleNames(*names);
    return fields;
}

void BTAssetSearchFields::write(Record& record) const {
    const auto count = std::min(tags.size(), maxTags);
    record.set(std::string(Key::searchTags), List{firstOf(tags, count)});
    record.set(std::string(Key::searchTagScores), List{firstOf(tagScores, count)});
    setString(record, Key::ocrText, truncatedOCRText(ocrText));
    setInteger(record, Key::faceCount, faceCount);
    setInteger(record, Key::visionVersion, visionVersion);
    setString(record, Key::visionDevice, visionDevice);
    if (peopleNames) setStringList(record, Key::peopleNames, firstOf(*peopleNames, maxPeopleNames));
}

}  // namespace librarykit
