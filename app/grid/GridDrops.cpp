/*
 * Turns the two kinds of drop into calls on the services handed in at construction. A sidecar drop
 * goes through the read-only tests and the parser before its settings are applied, and a delayed
 * folder refresh follows. A Finder drop uses the first URL alone and steers the browser by leaving
 * search, navigating, then revealing. Each service is tested before its call, so an unset one is
 * skipped.
 */
#include "app/grid/GridDrops.hpp"

#include <filesystem>

#include "app/xmp/XMPParser.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

GridDrops::GridDrops(Services services) : services_(std::move(services)) {}

void GridDrops::dropXMPFile(const platform::URL& sidecar, const MGGridItem& target) {
    if (target.isFolder || target.isReadOnly) return;
    // An unset check counts as not read-only, so the drop goes on.
    if (services_.readOnlyShare && services_.readOnlyShare({target.url}, "develop")) return;
    const XMPParseResult parsed = XMPParser().parse(sidecar);
    // The pointer looks into `parsed`, which must outlive its use below.
    const CameraRawSettings* settings =
        parsed && parsed->cameraRawSettings ? &*parsed->cameraRawSettings : nullptr;
    if (!settings || !settings->hasSettings) {
        platform::playAlertSound();
        if (services_.log)
            services_.log("⚠️ dropped XMP has no develop settings: " +
                          sidecar.lastPathComponent());
        return;
    }
    cameraraw::RawDevelopClipboard::applyAsUndoTransaction(
        cameraraw::DevelopPayload::fromSettings(*settings), {target.url}, "APPLY_DEVELOP", "");
    if (services_.log)
        services_.log("🎛️ dropped XMP " + sidecar.lastPathComponent() + " applied to " +
                      target.url.lastPathComponent());
    if (services_.refreshFolder)
        platform::DispatchQueue::main().asyncAfter(refreshDelay, services_.refreshFolder);
}

void GridDrops::dropFinderURLs(const std::vector<platform::URL>& urls) {
    if (urls.empty()) return;
    const platform::URL url = urls.front().standardized();
    std::error_code error;
    const auto status = std::filesystem::status(url.path(), error);
    // A path that is gone or can't be read leaves the current search untouched.
    if (error || !std::filesystem::exists(status)) return;
    if (services_.leaveSearch) services_.leaveSearch();
    if (std::filesystem::is_directory(status)) {
        if (services_.log)
            services_.log("📂 Finder drop on grid: folder " + url.lastPathComponent());
        if (services_.navigateTo) services_.navigateTo(platform::URL::fileURL(url.path(), true));
        return;
    }
    const platform::URL folder = url.deletingLastPathComponent();
    if (services_.log)
        services_.log("📂 Finder drop on grid: " + url.lastPathComponent() + " → opening " +
                      folder.lastPathComponent());
    // Navigation comes before reveal, which waits for the new folder's listing.
    if (services_.navigateTo) services_.navigateTo(folder);
    if (services_.reveal) services_.reveal(url);
}

}  // namespace quillmarsh
