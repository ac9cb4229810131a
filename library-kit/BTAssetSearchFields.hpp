// The search fields a synced photo's record carries: the labels the analysis
// found with their scores, the recognised text, the face count, the analysis
// version and computer, and the names of the people in it. At most 64 labels
// and 32 names travel; the text is cut to 4096 bytes when written. Value
// type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cloud/values/Record.hpp"

namespace librarykit {

struct BTAssetSearchFields {
    static constexpr std::size_t maxTags = 64;
    static constexpr std::size_t maxPeopleNames = 32;

    std::vector<std::string> tags;
    std::vector<double> tagScores;  // one per tag by position
    std::string ocrText;
    std::int64_t faceCount = 0;
    std::int64_t visionVersion = 0;  // below 1: no usable fields
    std::string visionDevice;
    std::optional<std::vector<std::string>> peopleNames;

    // Tags and scores cut to their common length; people names normalised;
    // the text kept whole.
    static BTAssetSearchFields make(std::vector<std::string> tags, std::vector<double> tagScores,
                                    std::string ocrText, std::int64_t faceCount,
                                    std::int64_t visionVersion, std::string visionDevice,
                                    std::optional<std::vector<std::string>> peopleNames);

    // Trimmed, empty ones dropped, each kept once whatever its letter case (the
    // first written form), at most 32.
    static std::vector<std::string> normalizedPeopleNames(const std::vector<std::string>& names);
    // At most 4096 UTF-8 bytes of whole characters, back to the last blank,
    // line feed or tab when that lies past the middle.
    static std::string truncatedOCRText(std::string_view text);

    // (label, score) by position, as many as the shorter list has.
    std::vector<std::pair<std::string, double>> scoredTags() const;
    // Those whose score is at least `minimumScore`, in order.
    std::vector<std::pair<std::string, double>> tagsWithMinimumScore(double minimumScore) const;

    // None when "visionVersion" holds no number of 1 or more.
    static std::optional<BTAssetSearchFields> read(const platform::cloud::Record& record);
    // "peopleNames" only when present, never removed.
    void write(platform::cloud::Record& record) const;

    bool operator==(const BTAssetSearchFields&) const = default;
};

}  // namespace librarykit
