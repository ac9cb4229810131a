// Turning an image and the orientation of its levels: the whole turn on the
// rotation queue (the sidecar written, the cached levels turned instead of
// rendered again), the rotation gate that parks the image's requests
// meanwhile (`CacheRotationGate`, under that gate's lock), and the check that
// throws away a level turned a quarter against its source. It has no lock of
// its own; files are read and written on the calling thread. The level store,
// the file watch (the turn's writes are the program's own), the generator
// and the launch hooks are the owner's, and so are its `CacheFacts` (the
// transform, the source geometry, the written level's check, the log).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cache/CacheFacts.hpp"
#include "app/cache/CacheFileWatch.hpp"
#include "app/cache/CacheLaunchHooks.hpp"
#include "app/cache/CacheLevelGenerator.hpp"
#include "app/cache/CacheLevelStore.hpp"
#include "app/cache/CacheRotationGate.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SidecarUndoTransaction;

class CacheRotation {
public:
    using TurnCompletion = std::function<void(XMPWriterResult<XMPOrientation>)>;

    CacheRotation(CacheLevelStore& levels, CacheFileWatch& watch, CacheLevelGenerator& generator,
                  const CacheLaunchHooks& launchHooks, CacheFacts facts, std::weak_ptr<bool> alive);
    CacheRotation(const CacheRotation&) = delete;
    CacheRotation& operator=(const CacheRotation&) = delete;

    // The serial queue every turn runs on.
    static platform::DispatchQueue queue();

    // Whether any image is being turned: a request need not make its resume.
    bool anyRotating() const { return gate_.anyRotating(); }
    // True when the image is being turned: `resume` is parked and runs (on a
    // global queue, in order) when the turn ends; false: nothing was kept.
    bool deferWhileRotating(const platform::URL& imageURL, std::function<void()> resume);
    // The whole turn, run on queue(): the sidecar orientation written (inside
    // `transaction` when given), the cached levels turned, then on the main
    // queue "ImageRotationChanged", the republish hook and `completion`.
    void turnImage(const platform::URL& imageURL,
                   std::shared_ptr<SidecarUndoTransaction> transaction, int quarterTurns,
                   TurnCompletion completion);

    // --- Level orientation ---
    // Width, height and orientation (1 when absent) stored in the record.
    std::optional<CacheSourceGeometry> recordedSourceGeometry(const platform::URL& imageURL,
                                                              const XMPTransformState& state) const;
    // A level of `width` × `height` turned a quarter against the source's
    // orientation is deleted and logged: true then. The record's source
    // geometry decides; the source is read only when none was recorded.
    bool checkLevelGeometry(int width, int height, const platform::URL& imageURL, CacheLevel level);
    // Where the check finds the source's geometry when none was recorded.
    using SourceGeometryLook =
        std::function<std::optional<CacheSourceGeometry>(const platform::URL& imageURL)>;
    // The same check against `state` (the one the level was looked up with),
    // asking `look` for the source's geometry (none: the source is read).
    bool checkLevelGeometry(int width, int height, const platform::URL& imageURL, CacheLevel level,
                            const XMPTransformState& state, const SourceGeometryLook& look = {});

private:
    // Stores the levels cached under `oldState` turned by `quarterTurns`
    // under the image's current state; logs why when it cannot.
    void rotateCachedLevels(const platform::URL& imageURL, int quarterTurns,
                            const XMPTransformState& oldState);
    // Whether the oriented source is wider than tall; none when the test does
    // not apply (RAW, crop, straighten, rotation, suffix override, square).
    std::optional<bool> expectedLandscape(const platform::URL& imageURL,
                                          const XMPTransformState& state, std::int64_t width,
                                          std::int64_t height, std::int64_t orientation,
                                          const SourceGeometryLook* readSource) const;
    // A non-square level turned a quarter against what the state's
    // orientation demands of the source (1 % tolerance), judged by the
    // state's record, else the source; false when the check does not apply.
    bool isQuarterTurnedLevel(const platform::URL& imageURL, const XMPTransformState& state,
                              int width, int height, const SourceGeometryLook& look) const;
    void log(std::string message) const { facts_.log(std::move(message)); }

    CacheLevelStore& levels_;
    CacheFileWatch& watch_;
    CacheLevelGenerator& generator_;
    const CacheLaunchHooks& launchHooks_;
    const CacheFacts facts_;
    // Work queued on other threads ends without work once it expires.
    const std::weak_ptr<bool> alive_;
    CacheRotationGate gate_;
};

}  // namespace quillmarsh
