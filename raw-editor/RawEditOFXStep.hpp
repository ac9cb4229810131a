// The editor's OpenFX step: the chosen plug-in baked over a reduced,
// developed copy of the working image on the view's serial OpenFX queue,
// 480 pixels long while the user moves a control and 1600 once the change
// settles (600 ms after the last touch, on the shared clock) or is
// committed. One bake is in flight at a time and a burst of requests during
// it gives one follow-up; a text signature of the settings skips bakes whose
// result is already held, and results of another decode are dropped.
// Main-thread only, except the bakes on the queue; the reduced copies are
// shared by all editors of one variant in a two-slot cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera-raw/HalfImage.hpp"
#include "camera-raw/MGAdjustValues.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "platform/DispatchQueue.hpp"
#include "raw-editor/EditorVariant.hpp"

namespace cameraraw {

// A number for a live image, the same for the same object while it lives,
// 0 for none; a number is never given to another image in the process.
std::uint64_t MGImageUniqueID(const HalfImageRef& image);
// For tests: the next new image's number is at least `next`.
void MGImageUniqueIDsContinueFrom(std::uint64_t next);

// What a bake develops with, read from the view when it is scheduled.
struct OFXDevelopState {
    MGAdjustValues values;  // as the preview's (measured), sharpenScale 1, full vignette frame
    bool preserveHighlights = false;
    bool lutEnabled = false, wheelsEnabled = false, hslEnabled = false;
};

// The bake signature: everything but the OpenFX parameters that changes the
// result.
std::string MGOFXBakeSignature(const OFXDevelopState& state, bool ofxEnabled,
                               std::uint64_t rasterID, std::uint64_t generation, float edge,
                               const std::string& identifier);

class RawEditOFXStep {
public:
    static constexpr int interactiveEdge = 480;
    static constexpr int settledEdge = 1600;
    static constexpr double settleSeconds = 0.6;

    struct Ports {
        std::function<HalfImageRef()> fullRaster;  // none until the full decode
        std::function<OFXDevelopState()> developState;
        std::function<std::uint64_t()> generation;
        // The host's render over RGBA floats, bottom row first; empty: the
        // renderer installed at launch.
        MGRawDevelopRenderer::OFXRenderer render;
        // Asked on the main thread as each bake starts, before `render`: the
        // renderer of the host as it is then.
        std::function<MGRawDevelopRenderer::OFXRenderer()> renderer;
        std::function<void()> setNeedsRender;
        // The host's live instance of a plug-in (for its parameter palette);
        // where these are empty, the program's OpenFX host's.
        std::function<bool()> hostHasPlugins;
        std::function<std::optional<std::string>(const std::string&, const OFXParamDictionary&)>
            beginLiveInstance;
        std::function<void(const std::string&)> destroyLiveInstance;
    };

    // Each editor variant keeps its own reduced copies and bake count.
    RawEditOFXStep(Ports ports, platform::DispatchQueue ofxQueue,
                   EditorVariant variant = EditorVariant::mainEditor);
    ~RawEditOFXStep();
    RawEditOFXStep(const RawEditOFXStep&) = delete;
    RawEditOFXStep& operator=(const RawEditOFXStep&) = delete;

    const std::optional<std::string>& pluginIdentifier() const;
    const std::optional<std::string>& label() const;
    const std::optional<OFXParamDictionary>& params() const;
    bool enabled() const;
    // Enabled and the Look section not bypassed.
    bool runs() const;
    // The last adopted bake (RGBA half, sRGB, top row first) and its settings.
    HalfImageRef bakedImage() const;
    const std::optional<std::string>& bakeSignature() const;
    bool busy() const;
    bool interactive() const;

    // An empty identifier is none; the same one changes only the label.
    void setPluginIdentifier(const std::optional<std::string>& identifier,
                             const std::optional<std::string>& label);
    void setEnabled(bool enabled);
    // The palette's reports: interactive while dragging, not for the final one.
    void setParams(const OFXParamDictionary& params, bool interactive);
    // The serial queue the bakes run on.
    const platform::DispatchQueue& queue() const;
    // Every live control change; the caller then updates the scopes, which
    // schedule the bake.
    void touchInteractive();
    // The view told its host about a committed change: the interactive phase
    // ends at once.
    void adjustmentsCommitted();
    void scheduleUpdate();
    // Reset all and file switches: the baked image goes.
    void clearBake();
    // Forgets the label too, also one kept without a plug-in.
    void clearLabel();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace cameraraw
