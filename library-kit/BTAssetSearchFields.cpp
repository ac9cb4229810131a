/*
 * Carries a photo's search fields to and from a record through one table, kFields, used in both
 * directions. The limits on tags, names and text length apply as the record is written, so a value
 * beyond them does not come back equal. Reading first checks the version, then fills the fields
 * and evens out tags and scores, which are paired only by position.
 */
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

// A missing key and a list of another element type both give an empty vector; the caller cannot
// tell them apart.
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

using platform::cloud::field;
using platform::cloud::FieldCodec;
using S = BTAssetSearchFields;

// The tags and their scores travel as many as the tags allow (at most 64).
std::size_t tagsWritten(const S& fields) {
    // Both list writers use this count, so positions still match: 70 tags with 70 scores go out as
    // 64 and 64, 3 tags with 5 scores as 3 and 3.
    return std::min(fields.tags.size(), S::maxTags);
}

constexpr FieldCodec<std::string> ocrTextCut{
    codec::text.read, [](Record& record, std::string_view key, const std::string& text) {
        setString(record, key, S::truncatedOCRText(text));
    }};

// Read only as a list of texts, normalised; written only when present.
constexpr FieldCodec<std::optional<std::vector<std::string>>> peopleNamesCodec{
    [](const Record& record, std::string_view key, std::optional<std::vector<std::string>>& names) {
        // Without a list of texts, names is left as it was, so absent stays distinct from a
        // present list that normalises to nothing.
        if (const auto* list = record.get<List>(key))
            if (const auto* stored = std::get_if<std::vector<std::string>>(list))
                names = S::normalizedPeopleNames(*stored);
    },
    [](Record& record, std::string_view key, const std::optional<std::vector<std::string>>& names) {
        if (names) setStringList(record, key, firstOf(*names, S::maxPeopleNames));
    }};

// "visionVersion" decides first whether the fields are read at all.
constexpr platform::cloud::RecordField<S> kFields[] = {
    {Key::searchTags,
     [](const Record& record, std::string_view key, S& fields) {
         fields.tags = typedList<std::string>(record, key);
     },
     [](Record& record, std::string_view key, const S& fields) {
         record.set(std::string(key), List{firstOf(fields.tags, tagsWritten(fields))});
     }},
    {Key::searchTagScores,
     [](const Record& record, std::string_view key, S& fields) {
         fields.tagScores = typedList<double>(record, key);
     },
     [](Record& record, std::string_view key, const S& fields) {
         record.set(std::string(key), List{firstOf(fields.tagScores, tagsWritten(fields))});
     }},
    field<&S::ocrText, ocrTextCut>(Key::ocrText),
    field<&S::faceCount, codec::integer>(Key::faceCount),
    field<&S::visionVersion, codec::integer>(Key::visionVersion),
    field<&S::visionDevice, codec::text>(Key::visionDevice),
    field<&S::peopleNames, peopleNamesCodec>(Key::peopleNames),
};

}  // namespace

BTAssetSearchFields BTAssetSearchFields::make(std::vector<std::string> tags,
                                              std::vector<double> tagScores, std::string ocrText,
                                              std::int64_t faceCount, std::int64_t visionVersion,
                                              std::string visionDevice,
                                              std::optional<std::vector<std::string>> peopleNames) {
    BTAssetSearchFields fields;
    // Taking the shorter length means resize only ever drops: 3 tags and 5 scores leave 3 of each.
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
        // The limit counts kept names, so blanks and repeats use up no place.
        if (kept.size() == maxPeopleNames) break;
        auto trimmed = platform::Text::trimWhitespace(name);
        // The set holds the lowercased form while the list keeps the spelling met first: " Ana",
        // "ANA" and "ana " leave only "Ana".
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
        // Stopping here instead of skipping the cluster keeps the result a prefix of the text;
        // with 4095 bytes taken, a two-byte character ends it at 4095.
        if (bytes + cluster.size() > BTSchema::maxOCRTextBytes) break;
        bytes += cluster.size();
        kept.push_back(std::move(cluster));
    }
    std::size_t end = kept.size();
    for (std::size_t i = kept.size(); i-- > 0;) {
        if (kept[i] == " " || kept[i] == "\n" || kept[i] == "\t") {
            // Only the last blank is looked at, and the middle is counted in clusters, not bytes.
            // Of 4096 one-byte characters kept, a blank at 3000 cuts the text to the 3000 before
            // it, while one at 2048 is not past the middle and all 4096 stay.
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
    // The negated test also drops a score that is not a number; a plain less-than would keep it.
    std::erase_if(pairs, [&](const auto& pair) { return !(pair.second >= minimumScore); });
    return pairs;
}

std::optional<BTAssetSearchFields> BTAssetSearchFields::read(const Record& record) {
    const auto version = readInteger(record, Key::visionVersion);
    if (!version || *version < 1) return std::nullopt;
    BTAssetSearchFields fields;
    readFields(kFields, record, fields);
    // The two lists sit under separate keys and may differ in length; the cut restores one score
    // per tag.
    const auto common = std::min(fields.tags.size(), fields.tagScores.size());
    fields.tags.resize(common);
    fields.tagScores.resize(common);
    return fields;
}

void BTAssetSearchFields::write(Record& record) const {
    writeFields(kFields, *this, record);
}

}  // namespace librarykit
