// Neutral renders of the images of external volumes: queued when a folder is
// recorded, made one at a time on the neutral queue behind the background
// governor, and handed to the editor once the volume is unplugged.
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/originals/OfflineDiskShadowState.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileTypes.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

// RAW files by the sidecar layer's extensions, other files by their type.
bool isNeutralRenderCandidate(const platform::URL& url) {
    // The RAW test comes first, so a RAW file counts even when the type table gives its extension
    // no image type. An extension without a type is turned down.
    const std::string extension = platform::FileFacts::lowercasedExtension(url);
    if (platform::FileFacts::isCameraRawExtension(extension)) return true;
    const auto type = platform::FileTypes::typeForExtension(extension);
    return type && platform::FileTypes::conforms(*type, "public.image");
}

// Whether the path lies on an external volume that is not mounted now.
bool onUnpluggedVolume(const platform::Volumes& table, const std::string& path) {
    // A path on no external volume has no root and gives false, so files on internal disks are not
    // dropped by the pump.
    const auto root = platform::Volumes::externalVolumeRoot(path);
    return root && !table.isMounted(*root);
}

}  // namespace

// Answers for paths on a volume in the missing set; a path on a mounted volume gives none, even if
// a neutral render of it exists.
std::optional<platform::URL> OfflineDiskShadow::neutralRender(const platform::URL& imageURL) const {
    if (!isOffline(imageURL.standardized().path())) return std::nullopt;
    const auto& info = state_->ports.neutralRenderInfo;
    return info ? info(imageURL, neutralLongEdge) : std::nullopt;
}

void OfflineDiskShadow::setNeutralRenderer(NeutralRenderer renderer) {
    std::lock_guard guard(state_->lock);
    state_->ports.ensureNeutralRender = std::move(renderer);
}

bool OfflineDiskShadow::hasNeutralRenderer() const {
    std::lock_guard guard(state_->lock);
    return static_cast<bool>(state_->ports.ensureNeutralRender);
}

// Filters before taking the lock, because the render lookup may be slow. Files that already have a
// render at neutralLongEdge are left out, so recording a folder again queues just what is still to
// be made.
void OfflineDiskShadow::queueNeutralRenders(const std::vector<platform::URL>& files,
                                            const std::string& folder) {
    State& state = *state_;
    std::vector<platform::URL> kept;
    for (const auto& url : files) {
        if (!isNeutralRenderCandidate(url)) continue;
        if (state.ports.neutralRenderInfo && state.ports.neutralRenderInfo(url, neutralLongEdge))
            continue;
        kept.push_back(url);
    }
    if (kept.empty()) return;
    std::size_t added = 0, total = 0;
    {
        std::lock_guard guard(state.lock);
        for (const auto& url : kept) {
            // At the limit the rest of the folder is left out; those files can be queued when the
            // folder is next recorded.
            if (state.neutralPending.size() >= neutralPendingLimit) break;
            // neutralQueued mirrors the paths in neutralPending, so a file waiting already is not
            // added twice.
            if (state.neutralQueued.insert(url.standardized().path()).second) {
                state.neutralPending.push_back(url);
                ++added;
            }
        }
        total = state.neutralPending.size();
    }
    if (added == 0) return;
    BufferedLogger::log("💾 offline: " + std::to_string(added) + " render neutri in coda per " +
                        logValue(folder.empty() ? "/" : folder) + " (" + std::to_string(total) +
                        " in tutto)");
    startNeutralPump();
}

// The flag is tested and raised under one lock, so two callers cannot start two pumps. The block
// holds the state weakly and does nothing if it has gone.
void OfflineDiskShadow::startNeutralPump() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->neutralPumpRunning || state_->neutralPending.empty()) return;
        state_->neutralPumpRunning = true;
    }
    state_->neutralQueue.async([weak = state_->self] {
        if (auto alive = weak.lock()) OfflineDiskShadow(alive).runNeutralPump();
    });
}

void OfflineDiskShadow::runNeutralPump() {
    State& state = *state_;
    const Pacing& pacing = state.pacing;
    for (;;) {
        platform::URL url;
        {
            std::lock_guard guard(state.lock);
            // The flag is lowered under the same lock that found the list empty. A file added just
            // afterwards therefore sees no running pump and starts one.
            if (state.neutralPending.empty()) {
                state.neutralPumpRunning = false;
                return;
            }
            url = std::move(state.neutralPending.front());
            state.neutralPending.pop_front();
        }
        const std::string path = url.standardized().path();
        {
            std::lock_guard guard(state.lock);
            // The path leaves the set together with the list, so the file may be queued again from
            // here on.
            state.neutralQueued.erase(path);
        }
        if (onUnpluggedVolume(state.table(), path)) continue;

        // One poll a second while the governor asks background work to wait;
        // a file whose volume went meanwhile is dropped at the next poll.
        bool dropped = false;
        while (pacing.backgroundDelay()) {
            pacing.sleep(neutralPollInterval);
            if (onUnpluggedVolume(state.table(), path)) {
                dropped = true;
                break;
            }
        }
        if (dropped || onUnpluggedVolume(state.table(), path)) continue;

        if (!pacing.tryAcquireSlot()) {
            // Back at the front, to be tried first when the slot is free.
            {
                std::lock_guard guard(state.lock);
                // If the file was queued again meanwhile it is already in the list, and a second
                // entry is not made.
                if (state.neutralQueued.insert(path).second)
                    state.neutralPending.push_front(url);
                state.neutralPumpRunning = true;
            }
            pacing.sleep(neutralPollInterval);
            continue;
        }
        NeutralRenderer render;
        {
            // The renderer is copied out and called without the lock, so a long render does not
            // hold up other users of the state.
            std::lock_guard guard(state.lock);
            render = state.ports.ensureNeutralRender;
        }
        const auto made = render ? render(url)
                                 : std::expected<platform::URL, std::string>(
                                       std::unexpected("nessun motore di render"));
        // An empty error text means failure without a log line; a missing renderer does carry a
        // text and is logged.
        if (!made && !made.error().empty())
            BufferedLogger::log("💾 offline: neutro di " + logValue(url.lastPathComponent()) +
                                " non fatto — " + logValue(made.error()));
        // The slot is kept for neutralSlotHold after the attempt, failed or not, which spaces out
        // successive renders.
        pacing.sleep(neutralSlotHold);
        pacing.releaseSlot();
    }
}

std::vector<platform::URL> OfflineDiskShadow::neutralPendingForTesting() const {
    std::lock_guard guard(state_->lock);
    return {state_->neutralPending.begin(), state_->neutralPending.end()};
}

}  // namespace quillmarsh
