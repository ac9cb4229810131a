/*
 * Turns one pipeline snapshot, plus an optional rate and cache size, into the strings and dot
 * colours of a status pane. Values that do not apply, such as the counts while idle, stay unset,
 * so the caller can tell "nothing to show" from an empty text. Fixed wording goes through L10n by
 * way of two small helpers, and nothing is kept between calls.
 */
#include "app/inspector/ThumbnailPaneTexts.hpp"

#include <cmath>
#include <span>

#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// The English wording is both the lookup key and the fallback text, so changing it here also
// changes the key.
std::string paneText(const char* english) {
    return platform::L10n::text(english, english);
}

std::string paneFormat(const char* english, std::initializer_list<std::int64_t> numbers) {
    std::vector<std::string> texts;
    for (auto n : numbers) texts.push_back(std::to_string(n));
    return platform::L10n::format(paneText(english), std::span<const std::string>(texts));
}

}  // namespace

ThumbnailPaneStatus thumbnailPaneStatus(
    const ThumbnailPipelineInspectorModel::Snapshot& s, std::optional<double> rate,
    const std::optional<ThumbnailPipelineInspectorModel::CacheSize>& cacheSize,
    const std::function<std::string(std::int64_t)>& byteCount) {
    ThumbnailPaneStatus status;
    // A current path alone makes the pane busy, even when both counters are zero.
    status.busy = s.queued > 0 || s.running > 0 || s.currentPath.has_value();
    status.statusDot = status.busy ? PipelineDot::orange : PipelineDot::green;
    if (status.busy) {
        status.status =
            platform::L10n::counted(s.queued + s.running, "Generating \u00B7 %lld photos",
                                    "Generating \u00B7 %lld photos", "Generating \u00B7 1 photo");
        status.counts =
            paneFormat("%lld visible \u00B7 %lld prefetch \u00B7 %lld batch \u00B7 %lld running",
                       {s.visible, s.prefetch, s.batch, s.running});
        // The open folder's items are already part of prefetch, so this text explains that number
        // and adds nothing to the total.
        if (s.openFolder > 0)
            status.openFolder =
                paneFormat("%lld of the prefetch are the open folder", {s.openFolder});
    } else {
        status.status = paneText("Idle");
    }
    status.governorDot = s.governorIdle ? PipelineDot::green : PipelineDot::yellow;
    status.governor =
        paneText(s.governorIdle ? "Idle \u2014 full speed" : "Active \u2014 one job at a time");
    status.governorTip = paneFormat("No input for %lld s", {s.idleSeconds});
    if (s.currentPath) {
        const std::string& path = *s.currentPath;
        // "/a/b/c.jpg" gives folderPath "/a/b" and folder "b". A path without a slash, or directly
        // under the root, gives two empty strings; folder is then set but empty.
        const auto slash = path.find_last_of('/');
        status.folderPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const auto nameStart = status.folderPath.find_last_of('/');
        status.folder = nameStart == std::string::npos ? status.folderPath
                                                       : status.folderPath.substr(nameStart + 1);
    }
    // A rate of 0.0 is still shown, because the test is for presence; NaN and infinity leave the
    // text unset.
    if (rate && std::isfinite(*rate))
        status.rate = platform::L10n::format(paneText("%@ photos/s \u00B7 last minute"),
                                             platform::L10n::decimal(*rate, 1));
    if (cacheSize)
        status.cache =
            byteCount(cacheSize->bytes) + " \u00B7 " +
            platform::L10n::format(paneText("%lld images"), std::to_string(cacheSize->images));
    return status;
}

std::string coverageCountText(const CoverageRow& row, CacheLevel level) {
    // The total must be present before it is dereferenced below; without one the row's counting
    // flag picks the wording.
    if (!row.total) return paneText(row.counting ? "counting\u2026" : "not indexed yet");
    return paneFormat("%lld / %lld at %lld px",
                      {row.done, *row.total, std::int64_t(pixelSize(level))});
}

}  // namespace quillmarsh
