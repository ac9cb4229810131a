// The search fields a synced photo's record carries: the labels the analysis
// found with their scores, the recognised text, the face count, the analysis
// version and computer, and the names of the people in it. Value type; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace librarykit {

struct BTAssetSearchFields {
    std::vector<std::string> tags;
    std::vector<double> tagScores;  // one per tag by position
    std::string ocrText;
    std::int64_t faceCount = 0;
    std::int64_t visionVersion = 0;
    std::string visionDevice;
    std::optional<std::vector<std::string>> peopleNames;

    // Tags and scores cut to their common length; people names trimmed,
    // empty ones dropped, each kept once whatever its letter case (the first
    // written form).
    static BTAssetSearchFields make(std::vector<std::string> tags, std::vector<double> tagScores,
                                    std::string ocrText, std::int64_t faceCount,
                                    std::int64_t visionVersion, std::string visionDevice,
                                    std::optional<std::vector<std::string>> peopleNames);

    // (label, score) by position, as many as the shorter list has.
    std::vector<std::pair<std::string, double>> labeledScores() const;

    bool operator==(const BTAssetSearchFields&) const = default;
};

}  // namespace librarykit
