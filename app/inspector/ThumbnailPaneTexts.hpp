// The texts and colour roles of the Thumbnails tab, from the pipeline model's
// published values. Pure; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/inspector/ThumbnailPipelineInspectorModel.hpp"

namespace quillmarsh {

enum class PipelineDot { green, orange, yellow };

struct ThumbnailPaneStatus {
    bool busy = false;
    PipelineDot statusDot = PipelineDot::green;
    std::string status;                     // "Generating · N photos" or "Idle"
    std::optional<std::string> counts;      // while busy
    std::optional<std::string> openFolder;  // while busy with open-folder work
    PipelineDot governorDot = PipelineDot::yellow;
    std::string governor;
    std::string governorTip;
    std::optional<std::string> folder;  // name of the current image's folder
    std::string folderPath;
    std::optional<std::string> rate;   // "2.5 photos/s · last minute"
    std::optional<std::string> cache;  // "1.2 GB · 300 images"
};

ThumbnailPaneStatus thumbnailPaneStatus(
    const ThumbnailPipelineInspectorModel::Snapshot& snapshot, std::optional<double> rate,
    const std::optional<ThumbnailPipelineInspectorModel::CacheSize>& cacheSize,
    const std::function<std::string(std::int64_t)>& byteCount);

// "counting…", "not indexed yet" or "D / T at N px".
std::string coverageCountText(const CoverageRow& row, CacheLevel level);

}  // namespace quillmarsh
