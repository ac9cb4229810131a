/*
 * Runs the developed picture through an OFX plugin and keeps the result, the bake, for the view.
 * The setters change the shared State and call scheduleUpdate(), which copies all inputs into a
 * job for the queue; the job scales, develops, converts to float, calls the plugin and posts the
 * result back to the main queue, where it is stored. One bake runs at a time, and changes during
 * it lead to one more pass afterwards. A signature plus the parameters tell whether the held bake
 * still fits. Interactive changes use a smaller size until they settle.
 */
#include "raw-editor/RawEditOFXStep.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "platform/Clock.hpp"
#include "raw-editor/RawEditExport.hpp"

namespace cameraraw {

namespace {

// Gives each live image a number. The weak references keep no image alive, and since `next` only
// grows, a new image at a freed address does not inherit the old one's number.
struct ImageIDs {
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<const HalfImage>, std::uint64_t>> entries;
    std::uint64_t next = 1;
};

// Never destroyed: bakes of closing editors may still ask at exit.
ImageIDs& imageIDs() {
    static ImageIDs* const ids = new ImageIDs;
    return *ids;
}

// One variant's reduced copies by (source id, long edge), slot 0 below 1600
// pixels, slot 1 from 1600, and its count of bakes.
struct DownscaleCache {
    struct Slot {
        std::uint64_t source = 0;
        float edge = 0;
        HalfImageRef image;
    };
    // Guards the slots only; the bake count is atomic because jobs raise it without the lock.
    std::mutex mutex;
    Slot slots[2];
    std::atomic<std::uint32_t> bakes{0};
};

DownscaleCache& downscaleCache(EditorVariant variant) {
    // Shared by the editors of one variant and never freed, so the reference held by a State or a
    // running job stays valid after its editor has closed.
    static auto* const caches = new std::array<DownscaleCache, kEditorVariants.size()>;
    return (*caches)[static_cast<std::size_t>(variant)];
}

// Takes the copy from the cache when source and edge both match, else scales anew. Scaling happens
// outside the lock so that other lookups need not wait; two jobs missing at once may both scale,
// and the later one fills the slot. A failed scaling returns null and caches nothing.
HalfImageRef reducedCopy(DownscaleCache& cache, const HalfImageRef& image, int edge) {
    const std::uint64_t id = MGImageUniqueID(image);
    {
        std::lock_guard lock(cache.mutex);
        for (const auto& slot : cache.slots)
            if (slot.image && slot.source == id && slot.edge == float(edge)) return slot.image;
    }
    HalfImageRef reduced = MGDownscaledRaster(image, edge);
    if (!reduced) return nullptr;
    std::lock_guard lock(cache.mutex);
    // Draft and settled copies have separate slots, so going back and forth between them during
    // editing does not push either out.
    cache.slots[edge < RawEditOFXStep::settledEdge ? 0 : 1] = {id, float(edge), reduced};
    return reduced;
}

// Compared apart from the signature, which does not contain the parameters. An absent dictionary
// differs from an empty one; setParams() stores empty ones as absent.
bool sameParams(const std::optional<OFXParamDictionary>& a,
                const std::optional<OFXParamDictionary>& b) {
    return a == b;
}

}  // namespace

// Null gives 0, which no image gets since numbering starts at 1. Expired entries are dropped on
// each call, which keeps the linear search short.
std::uint64_t MGImageUniqueID(const HalfImageRef& image) {
    if (!image) return 0;
    ImageIDs& ids = imageIDs();
    std::lock_guard lock(ids.mutex);
    std::erase_if(ids.entries, [](const auto& e) { return e.first.expired(); });
    for (const auto& [weak, id] : ids.entries)
        if (weak.lock() == image) return id;
    const std::uint64_t id = ids.next++;
    ids.entries.emplace_back(image, id);
    return id;
}

// Can only raise the counter, so no number is given twice: with next at 12, an argument of 5
// leaves 12, while 40 makes it 40.
void MGImageUniqueIDsContinueFrom(std::uint64_t next) {
    ImageIDs& ids = imageIDs();
    std::lock_guard lock(ids.mutex);
    ids.next = std::max(ids.next, next);
}

// Builds a text key from the develop values, the source and the size of a bake. Numbers are
// rounded, so 0.123456 and 0.1234561 give the same key. Tables enter by image number, not by
// content: a rebuilt table changes the key even when its values are equal. A develop value that
// affects the picture has to be added here, or changing it would leave the old bake in place.
std::string MGOFXBakeSignature(const OFXDevelopState& s, bool ofxEnabled, std::uint64_t rasterID,
                               std::uint64_t generation, float edge,
                               const std::string& identifier) {
    const MGAdjustValues& v = s.values;
    std::string out;
    for (float value : v.adjust) out += fmt::format("{:.6g},", value);
    out +=
        fmt::format("|f{:d}{:d}{:d}{:d}{:d}{:d}", int(v.preserveColors), int(s.preserveHighlights),
                    int(v.printSimulation), int(v.cmykSimulation), int(v.curveOn), int(ofxEnabled));
    out += fmt::format("{:d}{:d}{:d}", int(s.lutEnabled), int(s.wheelsEnabled), int(s.hslEnabled));
    out +=
        fmt::format("|sb{}|lk{}|p{:.6g},{:.6g}", v.sectionsBypassed, v.look, v.printL0, v.printL1);
    out += fmt::format("|c{}|l{}|ls{}|ld{}", MGImageUniqueID(v.curveLUT),
                       MGImageUniqueID(v.lutImage), v.lutSize, v.lutDomain);
    out += "|w";
    for (const auto* group :
         {v.wheels.x.data(), v.wheels.y.data(), v.wheels.luma.data(), v.wheels.sat.data()})
        for (int i = 0; i < 4; ++i) out += fmt::format("{:.4g},", group[i]);
    for (float r : v.wheels.range) out += fmt::format("{:.4g},", r);
    // With the edge in the key, a draft is never taken for the settled bake of the same settings.
    out += fmt::format("|h{}|r{}|g{}|e{:.0f}|i{}", MGImageUniqueID(v.hslLUT), rasterID, generation,
                       edge, identifier);
    return out;
}

// Shared so that queued blocks can hold it weakly and find out whether the editor is gone. It has
// no lock: the job on the queue works on copies and the cache, and results are written back on the
// main queue.
struct RawEditOFXStep::State {
    Ports ports;
    platform::DispatchQueue queue;
    DownscaleCache& cache;
    std::optional<std::string> identifier, label;
    std::optional<OFXParamDictionary> params;
    bool enabled = true;
    HalfImageRef image;
    // These two describe the held image, not the current settings, and are set and cleared
    // together with it.
    std::optional<std::string> bakeSignature;
    std::optional<OFXParamDictionary> bakeParams;
    bool busy = false, dirty = false, interactive = false;
    // Raised to make a pending settle block lapse; the block compares it with the number it was
    // given.
    std::uint64_t settleSeq = 0;

    State(Ports p, platform::DispatchQueue q, DownscaleCache& c)
        : ports(std::move(p)), queue(std::move(q)), cache(c) {}
    OFXDevelopState developState() const {
        return ports.developState ? ports.developState() : OFXDevelopState{};
    }
    // The plugin belongs to the Look section, so bypassing that section stops it just as its own
    // switch does.
    bool runs() const {
        return enabled && !bypasses(developState().values.sectionsBypassed, DevelopSection::look);
    }
    void needsRender() const {
        if (ports.setNeedsRender) ports.setNeedsRender();
    }
};

RawEditOFXStep::RawEditOFXStep(Ports ports, platform::DispatchQueue ofxQueue, EditorVariant variant)
    : state_(
          std::make_shared<State>(std::move(ports), std::move(ofxQueue), downscaleCache(variant))) {
    // Ports left empty here fall back to the process-wide plugin host; those supplied are kept.
    Ports& p = state_->ports;
    if (!p.hostHasPlugins)
        p.hostHasPlugins = [] {
            return !ofxhost::MGOFXHost::shared().discoveredIdentifiers().empty();
        };
    // Returns the error text, or nothing on success.
    if (!p.beginLiveInstance)
        p.beginLiveInstance = [](const std::string& plugin,
                                 const OFXParamDictionary& params) -> std::optional<std::string> {
            auto begun = ofxhost::MGOFXHost::shared().beginLiveInstanceForPlugin(plugin, params);
            if (!begun) return begun.error();
            return std::nullopt;
        };
    if (!p.destroyLiveInstance)
        p.destroyLiveInstance = [](const std::string& plugin) {
            ofxhost::MGOFXHost::shared().destroyLiveInstance(plugin);
        };
}

RawEditOFXStep::~RawEditOFXStep() = default;

const std::optional<std::string>& RawEditOFXStep::pluginIdentifier() const {
    return state_->identifier;
}
const std::optional<std::string>& RawEditOFXStep::label() const {
    return state_->label;
}
const std::optional<OFXParamDictionary>& RawEditOFXStep::params() const {
    return state_->params;
}
bool RawEditOFXStep::enabled() const {
    return state_->enabled;
}
bool RawEditOFXStep::runs() const {
    return state_->runs();
}
HalfImageRef RawEditOFXStep::bakedImage() const {
    return state_->image;
}
const std::optional<std::string>& RawEditOFXStep::bakeSignature() const {
    return state_->bakeSignature;
}
bool RawEditOFXStep::busy() const {
    return state_->busy;
}
bool RawEditOFXStep::interactive() const {
    return state_->interactive;
}

void RawEditOFXStep::clearLabel() {
    state_->label.reset();
}

// An empty identifier means no plugin. Naming the current plugin again changes at most the label
// and keeps its live instance and bake. A real change ends the old instance, drops the old bake so
// it cannot be shown for the new plugin, and switches the step on.
void RawEditOFXStep::setPluginIdentifier(const std::optional<std::string>& wanted,
                                         const std::optional<std::string>& label) {
    State& s = *state_;
    const std::optional<std::string> identifier =
        wanted && !wanted->empty() ? wanted : std::nullopt;
    if (identifier == s.identifier) {
        if (label) s.label = label;
        return;
    }
    if (s.identifier && s.ports.destroyLiveInstance) s.ports.destroyLiveInstance(*s.identifier);
    s.identifier = identifier;
    if (identifier && s.ports.hostHasPlugins && s.ports.hostHasPlugins()) {
        std::weak_ptr<State> weak = state_;
        // Deferred to a later turn of the main queue, with the parameters read only then, so a
        // setParams() right after this call still reaches the new instance. If the plugin has
        // changed again meanwhile, nothing is begun.
        platform::DispatchQueue::main().async([weak, id = *identifier] {
            auto locked = weak.lock();
            if (!locked || locked->identifier != id || !locked->ports.beginLiveInstance) return;
            if (auto error = locked->ports.beginLiveInstance(
                    id, locked->params.value_or(OFXParamDictionary{})))
                std::fprintf(stderr, "[OFX] live instance '%s': %s\n", id.c_str(), error->c_str());
        });
    }
    s.label = label;
    s.image.reset();
    s.bakeSignature.reset();
    s.bakeParams.reset();
    s.enabled = true;
    s.interactive = false;
    ++s.settleSeq;
    s.needsRender();
    scheduleUpdate();
}

// Switching off keeps the held bake. If nothing else has changed when it is switched on again, a
// settled bake still matches its signature and is reused.
void RawEditOFXStep::setEnabled(bool enabled) {
    State& s = *state_;
    if (enabled == s.enabled) return;
    s.enabled = enabled;
    s.interactive = false;
    ++s.settleSeq;
    s.needsRender();
    scheduleUpdate();
}

const platform::DispatchQueue& RawEditOFXStep::queue() const {
    return state_->queue;
}

void RawEditOFXStep::setParams(const OFXParamDictionary& params, bool interactive) {
    State& s = *state_;
    const std::optional<OFXParamDictionary> value =
        params.empty() ? std::nullopt : std::optional(params);
    const bool changed = !sameParams(value, s.params);
    const bool modeChanged = interactive != s.interactive;
    s.interactive = interactive;
    // Raised even when nothing changed, so an earlier touchInteractive() cannot end the mode that
    // this caller has just set.
    ++s.settleSeq;
    if (!changed && !modeChanged) return;
    if (changed) {
        s.params = value;
        s.needsRender();
    }
    // Also reached when only the mode changed: a drag ending on its last value still needs the
    // full-size bake in place of the draft.
    scheduleUpdate();
}

// Switches to draft size and restarts the settling delay; it starts no bake itself. After three
// quick touches numbered 5, 6 and 7, the blocks of 5 and 6 find 7 and do nothing, and only the
// last one returns to full size.
void RawEditOFXStep::touchInteractive() {
    State& s = *state_;
    if (!s.identifier || !s.runs()) return;
    s.interactive = true;
    const std::uint64_t seq = ++s.settleSeq;
    std::weak_ptr<State> weak = state_;
    platform::DispatchQueue::main().asyncAfter(settleSeconds, [this, weak, seq] {
        auto locked = weak.lock();
        if (!locked || locked->settleSeq != seq || !locked->interactive) return;
        locked->interactive = false;
        scheduleUpdate();
    });
}

// Ends the draft mode at once instead of waiting for the delay, whose block then lapses.
void RawEditOFXStep::adjustmentsCommitted() {
    State& s = *state_;
    if (!s.interactive) return;
    s.interactive = false;
    ++s.settleSeq;
    scheduleUpdate();
}

// Does not stop a running bake; whether that result is stored depends on the plugin and generation
// checks at its end.
void RawEditOFXStep::clearBake() {
    State& s = *state_;
    s.image.reset();
    s.bakeSignature.reset();
    s.bakeParams.reset();
}

// Starts a bake unless the held one already fits. Without a plugin, a running step or a raster it
// does nothing, and the held image stays.
void RawEditOFXStep::scheduleUpdate() {
    State& s = *state_;
    if (!s.identifier || !s.runs()) return;
    const HalfImageRef raster = s.ports.fullRaster ? s.ports.fullRaster() : nullptr;
    if (!raster) return;
    const OFXDevelopState develop = s.developState();
    const std::uint64_t generation = s.ports.generation ? s.ports.generation() : 0;
    const int edge = s.interactive ? interactiveEdge : settledEdge;
    std::string signature = MGOFXBakeSignature(develop, s.enabled, MGImageUniqueID(raster),
                                               generation, float(edge), *s.identifier);
    // While a bake runs its result will replace the held one, which may
    // then no longer match: ask again afterwards instead of skipping.
    if (s.busy) {
        s.dirty = true;
        return;
    }
    if (s.image && s.bakeSignature == signature && sameParams(s.params, s.bakeParams)) return;
    s.busy = true;
    // Chosen per bake: the renderer factory first, then the fixed render function, then the
    // default. An empty function is reported as a missing plugin.
    const auto render = s.ports.renderer ? s.ports.renderer()
                        : s.ports.render ? s.ports.render
                                         : MGRawDevelopRenderer::ofxRenderer();
    std::weak_ptr<State> weak = state_;
    s.queue.async([this, weak, &cache = s.cache, raster, develop, render, generation, edge,
                   identifier = *s.identifier, params = s.params,
                   signature = std::move(signature)] {
        platform::Clock& clock = platform::Clock::shared();
        const double t0 = clock.uptime();
        // Stays null when a step fails. The closing block is posted all the same, since it is what
        // clears `busy`.
        HalfImageRef result;
        const HalfImageRef reduced = reducedCopy(cache, raster, edge);
        const double t1 = clock.uptime();
        DevelopedPixels developed;
        bool gpu = false;
        if (reduced &&
            MGDevelopToHalfPixels(reduced, develop.values, develop.preserveHighlights, developed,
                                  &gpu) &&
            developed.width > 0) {
            const double t2 = clock.uptime();
            const int w = developed.width, h = developed.height;
            // Four floats per pixel, so 1600 x 1000 needs 6,400,000. The cast comes first so that
            // the product is computed in size_t. The plugin works in place: the same buffer is
            // converted back afterwards.
            std::vector<float> rgba(static_cast<std::size_t>(w) * h * 4);
            MGHalfPixelsToFloat(developed.rgba.data(), w, h, rgba.data());
            const double t3 = clock.uptime();
            const std::optional<std::string> error =
                render
                    ? render(identifier, rgba.data(), w, h, params.value_or(OFXParamDictionary{}))
                    : std::optional<std::string>("plugin '" + identifier + "' not found");
            // Counts failed plugin calls too, but not jobs that stopped before reaching the
            // plugin.
            const std::uint32_t bake = ++cache.bakes;
            const double t4 = clock.uptime();
            std::fprintf(stderr,
                         "[OFX] bake #%u %dx%d (%s): scale %.0f + develop %.0f (%s) + tofloat %.0f "
                         "+ plugin %.0f ms%s\n",
                         bake, w, h, edge < settledEdge ? "draft" : "full", (t1 - t0) * 1000,
                         (t2 - t1) * 1000, gpu ? "gpu" : "cpu", (t3 - t2) * 1000, (t4 - t3) * 1000,
                         error ? " FAILED" : "");
            if (error) {
                std::fprintf(stderr, "[OFX] render '%s' fallita: %s\n", identifier.c_str(),
                             error->c_str());
            } else {
                auto baked = std::make_shared<HalfImage>(w, h);
                MGFloatPixelsToHalf(rgba.data(), w, h, baked->rgba.data());
                result = std::move(baked);
            }
        }
        platform::DispatchQueue::main().async(
            [this, weak, result, identifier, generation, params, signature] {
                auto locked = weak.lock();
                if (!locked) return;
                State& st = *locked;
                // Has to be cleared before scheduleUpdate() below, which would otherwise just set
                // `dirty` again and start nothing.
                st.busy = false;
                const std::uint64_t now = st.ports.generation ? st.ports.generation() : 0;
                // A result for another plugin or an older generation is discarded. One made with
                // settings changed since is still shown; it is stored with its own signature, so
                // the next check sees that it no longer fits.
                if (result && st.identifier == identifier && now == generation) {
                    st.image = result;
                    st.bakeSignature = signature;
                    st.bakeParams = params;
                    st.needsRender();
                }
                // However many changes came during the bake, one pass follows, using the state as
                // it is now.
                if (st.dirty) {
                    st.dirty = false;
                    scheduleUpdate();
                }
            });
    });
}

}  // namespace cameraraw
