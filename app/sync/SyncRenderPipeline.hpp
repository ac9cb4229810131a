// What a photo uploads with besides its record, staged in a folder of its own
// under the sync folder's "staging" (one folder per photo, named by its
// upper-case UUID): the thumbnail tiers copied from the image cache (only the
// 512-pixel level is ever requested, waiting at most 180 s on the clock), the
// neutral HEIC proxy (a cached neutral render reused, else rendered into the
// cache; failing originals quarantined for the build), sidecar and mask
// copies. At most 20 photos hold render slots; one lock guards the slots and
// the deferral log's counters. Stages run on the serial render queue; claims,
// discards and file staging come from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace quillmarsh {

class MultiResolutionCache;

// Puts a copy of `from` at `to` in one rename: copied to a hidden temporary
// file beside the destination, synced, renamed over it. Leaves no temporary
// file behind; the rename's failure carries errno.
using InstallResult = std::expected<void, suitesynccore::AtomicInstall::Error>;
InstallResult installFileAtomically(const std::filesystem::path& from,
                                    const std::filesystem::path& to);
// The same below `root` for a relative name from outside: every folder of
// the name is opened beneath the root without following links out of it, so
// no name (absolute, "..", a link) places a file elsewhere.
InstallResult installFileAtomically(const std::filesystem::path& from,
                                    const std::filesystem::path& root,
                                    const std::filesystem::path& relativeName);

class SyncRenderPipeline {
public:
    static constexpr int slotCount = 20;
    static constexpr std::int64_t proxyLongEdgeLimit = 2048;
    static constexpr double levelWaitSeconds = 180.0;
    static constexpr double deferralLogInterval = 30.0;
    static constexpr std::string_view governorLane = "sync";

    // What can be staged for a photo; a thumbnail tier other than 512 by its size.
    struct Part {
        enum class Kind { thumb, thumbTier, proxy, xmp, mask };
        Kind kind = Kind::thumb;
        int tier = 0;  // thumbTier only: 256, 1024 or 2048

        static Part thumbTier(int size) { return {Kind::thumbTier, size}; }
        std::string stagingFileName() const;
        auto operator<=>(const Part&) const = default;
    };
    // The four thumbnail parts: 256, 512 (thumb), 1024, 2048.
    static const std::set<Part>& allThumbnailParts();

    // What one stage left in the photo's staging folder.
    struct Staged {
        platform::UUID assetID;
        std::optional<std::filesystem::path> thumb;
        std::map<int, std::filesystem::path> thumbTiers;  // by long edge in pixels
        std::optional<std::filesystem::path> proxy;
        int proxyLongEdge = 0;
        bool proxyIsHDR = false;
        std::optional<std::string> emptyReason;
        bool proxyGaveUp = false;  // the file is quarantined for this build
        std::optional<std::string> deferralReason;
    };

    struct NeutralRender {
        std::filesystem::path file;  // "neutral.heic" in the original's cache folder
        std::int64_t longEdge = 0;
        bool isHDR = false;
        bool operator==(const NeutralRender&) const = default;
    };

    // The program around the pipeline; an empty member takes the program's own.
    using VectorPageRenderer = std::function<std::optional<platform::ImageThumbnail>(
        const std::filesystem::path&, int maxPixelSize)>;

    struct Collaborators {
        MultiResolutionCache* cache = nullptr;  // null: the shared cache
        std::filesystem::path stagingFolder;    // empty: "staging" in the sync folder
        // The 512-pixel level file of an original, never the original itself;
        // the completion runs on the cache's queues, with none on failure.
        std::function<void(const std::filesystem::path&,
                           std::function<void(std::optional<std::filesystem::path>)>)>
            requestSmallLevel;
        // The background governor and the thumbnail scheduler.
        std::function<std::optional<std::string>()> holdReason;
        std::function<bool()> backgroundMayGo;
        std::function<bool(std::string_view lane)> tryAcquireSlot;
        std::function<void(std::string_view lane)> noteWaiting;
        std::function<void()> releaseSlot;
        // Clears the thumbnail bit of the photo's pending mask, asynchronously.
        std::function<void(const platform::UUID&)> clearThumbnailPending;
        // The RAW neutral export under the engine lock and crash fence.
        std::function<std::optional<std::int64_t>(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination,
                                                  std::int64_t longEdge, bool hdr)>
            exportRAW;
        // Page 1 of a vector document; empty: the installed renderer.
        VectorPageRenderer renderVectorPage;
        // Whether a source carries HDR; empty: a HEIF or AVIF file whose nclx
        // profile declares a PQ or HLG transfer, or that carries a gain map.
        std::function<bool(const std::filesystem::path&)> needsHDRRender;
        // A 10-bit PQ HEIC of an HDR source; the long edge written. Empty: the
        // HEIF or AVIF source's PQ or HLG pixels, none for a gain map alone.
        std::function<std::optional<std::int64_t>(const std::filesystem::path& source,
                                                  std::int64_t maxLongEdge,
                                                  const std::filesystem::path& destination)>
            writeHEIC10BitPQ;
        // The render quarantine of this build.
        std::function<bool(const std::string& path)> isQuarantined;
        std::function<bool(const std::string& path, const std::string& reason)>
            recordRenderFailure;
        std::function<void(const std::string& path)> clearRenderFailures;
    };

    SyncRenderPipeline();
    explicit SyncRenderPipeline(Collaborators collaborators);
    // The program's one pipeline: the sync core's, which also makes the
    // neutral renders of images on external volumes.
    static std::shared_ptr<SyncRenderPipeline> shared();
    // The page renderer of pipelines that bring none of their own, installed
    // at launch by the program (the viewers sit above this folder); until then
    // a vector document renders nothing.
    static void installVectorPageRenderer(VectorPageRenderer renderer);
    static bool hasVectorPageRenderer();
    virtual ~SyncRenderPipeline() = default;
    SyncRenderPipeline(const SyncRenderPipeline&) = delete;
    SyncRenderPipeline& operator=(const SyncRenderPipeline&) = delete;

    // True when the photo holds a slot already or one of the 20 is free.
    bool claimSlot(const platform::UUID& assetID);
    // Forgets the slot; staged files stay until discarded.
    void releaseSlot(const platform::UUID& assetID);
    int heldSlots() const;
    std::set<Part> stagedParts(const platform::UUID& assetID) const;

    // On renderQueue(); may block it for up to 180 s.
    virtual Staged prepare(const platform::UUID& assetID, const std::filesystem::path& file,
                           bool wantThumb, bool withProxy);

    // A sidecar or mask copied into the photo's staging folder; none (logged)
    // when the copy failed. Any queue.
    std::optional<std::filesystem::path> stageFile(const std::filesystem::path& source, Part part,
                                                   const platform::UUID& assetID);
    // Removes those parts' files; the folder and slot go with the last part.
    void discardStaged(const platform::UUID& assetID, const std::set<Part>& parts);
    void discardAllStaged(const platform::UUID& assetID);
    // Forgets every slot and removes the whole staging folder (when library
    // sync starts and when it is switched off).
    virtual void resetPendingRenders();

    // The OR of 1, 2, 4, 8 for the 256, 512, 1024, 2048 levels the cache
    // holds valid for the original.
    int cachedTierMask(const std::filesystem::path& source) const;
    static int cachedTierMask(MultiResolutionCache& cache, const std::filesystem::path& source);

    // The original's neutral render at 2048 pixels: the cached one while it
    // matches the original, else rendered into the cache. None with `error`
    // set on failure. Runs on the caller's queue and may take seconds.
    std::optional<NeutralRender> renderNeutral(const std::filesystem::path& source,
                                               std::string& error);

    std::filesystem::path stagingFolder(const platform::UUID& assetID) const;
    const platform::DispatchQueue& renderQueue() const { return render_; }

private:
    MultiResolutionCache& cache() const;
    void markStaged(const Part& part, const platform::UUID& assetID);
    std::optional<std::filesystem::path> copyToStaging(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);
    void logDeferral(std::string line);
    std::optional<std::string> backgroundVeto(bool& holding);
    std::map<int, std::filesystem::path> stageThumbnails(const platform::UUID& assetID,
                                                         const std::filesystem::path& source,
                                                         const std::filesystem::path& folder,
                                                         std::optional<std::string>& error,
                                                         bool& holding,
                                                         std::optional<std::string>& deferral);
    std::optional<std::filesystem::path> requestSmallLevel(const std::filesystem::path& source,
                                                           std::optional<std::string>& error);
    struct ProxyOutput {
        std::filesystem::path file;
        std::int64_t longEdge = 0;
        bool isHDR = false;
    };
    std::optional<ProxyOutput> stageProxy(const std::filesystem::path& source,
                                          const std::filesystem::path& folder,
                                          std::optional<std::string>& error, bool& gaveUp,
                                          bool& holding, std::optional<std::string>& deferral);
    struct Rendered {
        std::int64_t longEdge = 0;
        bool isHDR = false;
    };
    std::optional<Rendered> renderNeutralHEIC(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              std::string& error);

    Collaborators c_;
    mutable std::mutex lock_;
    std::map<platform::UUID, std::set<Part>> slots_;  // lock_
    double deferralLoggedAt_ = 0;                     // lock_; clock's seconds since 2001
    int deferralSuppressed_ = 0;                      // lock_
    platform::DispatchQueue render_;
};

}  // namespace quillmarsh
