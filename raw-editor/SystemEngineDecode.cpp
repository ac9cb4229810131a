/*
 * Turns a chosen path into pictures on the view through a chain of stages that each post their
 * result to the main queue. Both load and decode raise the shared generation counter, store the
 * path and call start, which packs generation, counter, target and path into one Stage shared by
 * two queued blocks. The quick-preview block runs first and the develop block after it, so the
 * decode queue must be serial. A slower, better raster replaces an earlier one, and the guards
 * inside the posted blocks stop a poorer one from replacing a better.
 */
#include "raw-editor/SystemEngineDecode.hpp"

#include <utility>

namespace cameraraw {

SystemEngineDecoder::SystemEngineDecoder(std::shared_ptr<const SystemRawEngine> engine,
                                         Post decodeQueue, Post mainQueue)
    : engine_(std::move(engine)), decode_(std::move(decodeQueue)), main_(std::move(mainQueue)) {}

// One load's stages and the checks every result passes.
struct SystemEngineDecoder::Stage : DecodeGenerationGate<Target> {
    // The stage owns its engine reference and path, because the decoder's path_ may already name
    // another file while a queued block runs.
    std::shared_ptr<const SystemRawEngine> engine;
    std::string path;

    // Reads r.image unchecked, so callers rule out a null image first.
    static void adopt(Target& t, const SystemRawRaster& r, bool full) {
        t.adoptRaster(r.image, r.image->width, r.image->height, full, r.cameraLine);
    }

    void quickPreview() const {
        if (!current()) return;
        auto preview = engine->quickPreview(path, kSEQuickPreviewEdge);
        // A failed preview leaves image null: nothing is shown, but a render is still requested.
        HalfImageRef image = preview ? preview->image : nullptr;
        deliver([image](Target& t) {
            if (image && !t.hasDisplayImage()) t.showQuickPicture(image, true, false);
            t.requestRender();
        });
    }

    void develop() const {
        if (!current()) return;
        deliver([](Target& t) { t.setStatus(kSEStatusDevelopingPreview); });
        auto half = engine->develop(path, 0.5f, true);
        if (half && half->image) {
            deliver([half = *half](Target& t) {
                // Tested on the main queue at delivery, where the view's state is current; a
                // half-scale raster must not replace a full one.
                if (t.hasFullRaster()) return;
                adopt(t, half, false);
                t.setStatus(kSEStatusDevelopingFull);
            });
        } else {
            deliver([](Target& t) { t.setStatus(kSEStatusDevelopingFull); });
        }
        // The half-scale develop may have taken long; a newer load in the meantime makes the
        // costlier full-scale work pointless.
        if (!current()) return;
        auto full = engine->develop(path, 1.0f, true);
        deliver([](Target& t) { t.requestRender(); });
        if (!full || !full->image) full = engine->fullDecode(path, true);
        // Reduces "result without an image" to "no result", so the block below needs one test
        // before adopt reads the image.
        if (full && !full->image) full.reset();
        deliver([full](Target& t) {
            if (full) {
                adopt(t, *full, true);
                t.setStatus("");
            } else {
                // With a preview or half-scale picture on screen only the full resolution is
                // missing; with none, the file counts as unsupported.
                t.setStatus(t.hasDisplayImage() ? kSEStatusFullNotAvailable
                                                : kSEStatusNotSupported);
            }
        });
    }
};

SystemEngineDecoder::LoadOutcome SystemEngineDecoder::load(const std::string& path, bool saving,
                                                           const std::function<void()>& reset) {
    if (path.empty()) return LoadOutcome::ignored;
    auto target = target_.lock();
    // Returns before path_ or the counter changes, so asking for the same file after the save
    // still starts it.
    if (saving) {
        if (target) target->setStatus(kSEStatusSaving);
        return LoadOutcome::saving;
    }
    if (path == path_) return LoadOutcome::ignored;
    // Must precede start, which copies the counter's value into the stages; blocks queued earlier
    // keep the old value and become stale.
    shared_->value.fetch_add(1, std::memory_order_seq_cst);
    path_ = path;
    if (reset) reset();
    if (target) target->setStatus(kSEStatusOpening);
    start();
    return LoadOutcome::started;
}

// Unlike load, makes no comparison with the current path, so the same file can be decoded again.
void SystemEngineDecoder::decode(const std::string& path) {
    shared_->value.fetch_add(1, std::memory_order_seq_cst);
    path_ = path;
    start();
}

void SystemEngineDecoder::start() {
    if (path_.empty()) {
        if (auto target = target_.lock()) target->setStatus(kSEStatusInvalidFile);
        return;
    }
    if (prepare_) prepare_(path_);
    auto stage = std::make_shared<const Stage>(
        Stage{{generation(), shared_, target_, main_}, engine_, path_});
    decode_([stage] { stage->quickPreview(); });
    decode_([stage] { stage->develop(); });
}

}  // namespace cameraraw
