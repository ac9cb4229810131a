#include "raw-editor/RawPreviewRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "platform/ParallelBands.hpp"

namespace cameraraw {

namespace {

constexpr int maskEdge = 256;

// Bilinear sample of channel values at source position (x, y), edges clamped.
void sampleBilinear(const HalfImage& img, const float* table, float x, float y, float out[4]) {
    x = std::clamp(x, 0.0f, static_cast<float>(img.width - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(img.height - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, img.width - 1), y1 = std::min(y0 + 1, img.height - 1);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const std::uint16_t* a = img.pixel(x0, y0);
    const std::uint16_t* b = img.pixel(x1, y0);
    const std::uint16_t* c = img.pixel(x0, y1);
    const std::uint16_t* d = img.pixel(x1, y1);
    for (int k = 0; k < 4; ++k) {
        const float top = table[a[k]] + (table[b[k]] - table[a[k]]) * fx;
        const float bottom = table[c[k]] + (table[d[k]] - table[c[k]]) * fx;
        out[k] += top + (bottom - top) * fy;
    }
}

}  // namespace

HalfImageRef resampleRegion(const HalfImage& image, float srcLeft, float srcTop, float srcRight,
                            float srcBottom, int width, int height) {
    if (image.width < 1 || image.height < 1 || width < 1 || height < 1) return nullptr;
    auto out = std::make_shared<HalfImage>(width, height);
    const float sx = (srcRight - srcLeft) / static_cast<float>(width);
    const float sy = (srcBottom - srcTop) / static_cast<float>(height);
    // Reductions beyond 1.5x take four taps a pixel so the picture does not shimmer.
    const bool fourTaps = sx > 1.5f || sy > 1.5f;
    const float* table = halfToFloatTable();
    constexpr int bandRows = 32;
    platform::parallelBands((height + bandRows - 1) / bandRows, 0, [&](int band) {
        for (int y = band * bandRows; y < std::min(height, (band + 1) * bandRows); ++y) {
            std::uint16_t* dst = out->pixel(0, y);
            const float cy = srcTop + (static_cast<float>(y) + 0.5f) * sy - 0.5f;
            for (int x = 0; x < width; ++x) {
                const float cx = srcLeft + (static_cast<float>(x) + 0.5f) * sx - 0.5f;
                float v[4] = {0, 0, 0, 0};
                if (fourTaps) {
                    const float dx = sx * 0.25f, dy = sy * 0.25f;
                    sampleBilinear(image, table, cx - dx, cy - dy, v);
                    sampleBilinear(image, table, cx + dx, cy - dy, v);
                    sampleBilinear(image, table, cx - dx, cy + dy, v);
                    sampleBilinear(image, table, cx + dx, cy + dy, v);
                    for (float& c : v) c *= 0.25f;
                } else {
                    sampleBilinear(image, table, cx, cy, v);
                }
                for (int k = 0; k < 4; ++k) dst[x * 4 + k] = floatToHalf(v[k]);
            }
        }
    });
    return out;
}

namespace {

// The highlight mask under the visible part, at most 256 pixels on its long edge.
HalfImageRef visibleMask(const PreviewFrameRequest& r) {
    const float W = static_cast<float>(r.source->width), H = static_cast<float>(r.source->height);
    const float mx = static_cast<float>(r.mask->width) / W,
                my = static_cast<float>(r.mask->height) / H;
    const float vw = (r.srcRight - r.srcLeft) * mx, vh = (r.srcBottom - r.srcTop) * my;
    const float fit = std::min(1.0f, static_cast<float>(maskEdge) / std::max(vw, vh));
    return resampleRegion(*r.mask, r.srcLeft * mx, r.srcTop * my, r.srcRight * mx, r.srcBottom * my,
                          std::max(1, static_cast<int>(std::lround(vw * fit))),
                          std::max(1, static_cast<int>(std::lround(vh * fit))));
}

PreviewSourceCache::Visible resampleVisible(const PreviewFrameRequest& r) {
    PreviewSourceCache::Visible v;
    v.image =
        resampleRegion(*r.source, r.srcLeft, r.srcTop, r.srcRight, r.srcBottom, r.width, r.height);
    if (r.develop && r.preserveHighlights && r.mask) v.mask = visibleMask(r);
    return v;
}

}  // namespace

PreviewSourceCache::Visible PreviewSourceCache::visible(const PreviewFrameRequest& r) {
    const bool withMask = r.develop && r.preserveHighlights && r.mask;
    std::lock_guard lock(mutex_);
    if (source_ != r.source || sourceMask_ != r.mask || withMask_ != withMask ||
        left_ != r.srcLeft || top_ != r.srcTop || right_ != r.srcRight || bottom_ != r.srcBottom ||
        width_ != r.width || height_ != r.height || !visible_.image) {
        visible_ = resampleVisible(r);
        source_ = r.source;
        sourceMask_ = r.mask;
        withMask_ = withMask;
        left_ = r.srcLeft;
        top_ = r.srcTop;
        right_ = r.srcRight;
        bottom_ = r.srcBottom;
        width_ = r.width;
        height_ = r.height;
    }
    return visible_;
}

std::shared_ptr<const MGAssignedProfile> PreviewSourceCache::profile(
    const std::shared_ptr<const std::vector<std::uint8_t>>& icc) {
    if (!icc) return nullptr;
    std::lock_guard lock(mutex_);
    if (!profile_ || (icc != profileICC_ && *icc != *profileICC_)) {
        profile_ = std::make_shared<const MGAssignedProfile>(MGPrepareAssignedProfileBytes(*icc));
        ++profilesPrepared_;
    }
    profileICC_ = icc;
    return profile_;
}

std::uint64_t PreviewSourceCache::profilesPrepared() const {
    std::lock_guard lock(mutex_);
    return profilesPrepared_;
}

bool developPreviewFrame(const PreviewFrameRequest& r, DevelopedPixels& out,
                         PreviewSourceCache* cache) {
    // The buffer's memory is kept for the next frame of the same size.
    rawbridge::UninitializedVector<std::uint16_t> buffer = std::move(out.rgba);
    out = DevelopedPixels{};
    if (!r.source || r.width < 1 || r.height < 1 || !(r.srcRight > r.srcLeft) ||
        !(r.srcBottom > r.srcTop))
        return false;
    const PreviewSourceCache::Visible shown = cache ? cache->visible(r) : resampleVisible(r);
    const HalfImageRef& visible = shown.image;
    const HalfImageRef& mask = shown.mask;
    if (!visible) return false;
    out.width = r.width;
    out.height = r.height;
    if (!r.develop) {
        out.rgba = visible->rgba;
        return true;
    }
    MGAdjustValues values = MGResolveMeasuredValues(r.source, r.values, r.preserveHighlights);
    values.sharpenScale = std::clamp(r.fullScale, 0.01f, 1.0f);
    const float W = static_cast<float>(r.source->width), H = static_cast<float>(r.source->height);
    Plan plan = resolvePlan(values, false, r.preserveHighlights, mask != nullptr, 1.0f,
                            PrintSettings::fromUserDefaults());
    bindSource(plan, r.width, r.height);
    // Each output pixel takes the grain of the picture pixel under its centre,
    // wherever the view is panned or zoomed.
    const float perSource = r.fullPerSource > 0 ? r.fullPerSource : 1.0f;
    plan.grainIX = {(r.srcRight - r.srcLeft) / static_cast<float>(r.width) * perSource, 0,
                    r.srcLeft * perSource};
    plan.grainIY = {0, (r.srcBottom - r.srcTop) / static_cast<float>(r.height) * perSource,
                    r.srcTop * perSource};
    // The post-crop vignette stays centred on its frame in the whole picture.
    const auto& f = plan.vigFrame;
    const float vw = r.srcRight - r.srcLeft, vh = r.srcBottom - r.srcTop;
    plan.vigFrame = {(f[0] * W - r.srcLeft) / vw, (f[1] * H - r.srcTop) / vh,
                     (f[2] * W - r.srcLeft) / vw, (f[3] * H - r.srcTop) / vh};
    const DevelopSource source = makeDevelopSource(*visible, plan, mask.get());
    buffer.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4);
    out.rgba = std::move(buffer);
    developRegion(plan, source, out.rgba);
    if (r.profileICC) {
        const std::size_t count =
            static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
        if (cache)
            MGApplyAssignedProfile(*cache->profile(r.profileICC), out.rgba.data(), count);
        else
            MGApplyAssignedProfile(MGPrepareAssignedProfileBytes(*r.profileICC), out.rgba.data(),
                                   count);
    }
    return true;
}

struct RawPreviewRenderer::State : std::enable_shared_from_this<State> {
    Post work, main;
    Snapshot snapshot;
    std::function<void()> ready;

    bool scheduled = false, inFlight = false, dirty = false;
    std::uint64_t serial = 0, framesStarted = 0;
    std::optional<PreviewFrame> frame;
    PreviewSourceCache sourceCache;
    rawbridge::UninitializedVector<std::uint16_t> spare;

    bool idle() const { return !inFlight && !scheduled; }

    void request() {
        ++serial;
        if (inFlight) {
            dirty = true;
            return;
        }
        if (scheduled) return;
        scheduled = true;
        main([weak = weak_from_this()] {
            if (auto s = weak.lock()) {
                s->scheduled = false;
                s->startFrame();
            }
        });
    }

    void startFrame() {
        std::optional<PreviewFrameRequest> req = snapshot ? snapshot() : std::nullopt;
        if (!req) return;
        inFlight = true;
        dirty = false;
        ++framesStarted;
        const std::uint64_t started = serial;
        // Shared, so that the frame's pixels are never copied on the way; it
        // develops into the memory of the frame before the last.
        auto f = std::make_shared<PreviewFrame>();
        f->pixels.rgba = std::move(spare);
        work([weak = weak_from_this(), req = std::move(*req), started, f] {
            auto s = weak.lock();
            if (!s) return;
            f->deviceLeft = req.deviceLeft;
            f->deviceTop = req.deviceTop;
            f->serial = started;
            developPreviewFrame(req, f->pixels, &s->sourceCache);
            s->main([weak, f] {
                auto s = weak.lock();
                if (!s) return;
                s->inFlight = false;
                if (s->frame) s->spare = std::move(s->frame->pixels.rgba);
                s->frame = std::move(*f);
                if (s->ready) s->ready();
                if (s->dirty) s->startFrame();
            });
        });
    }
};

RawPreviewRenderer::RawPreviewRenderer(Post work, Post main) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    state_->main = std::move(main);
}

RawPreviewRenderer::~RawPreviewRenderer() = default;

void RawPreviewRenderer::setSnapshot(Snapshot snapshot) {
    state_->snapshot = std::move(snapshot);
}
void RawPreviewRenderer::setFrameReady(std::function<void()> ready) {
    state_->ready = std::move(ready);
}
void RawPreviewRenderer::setNeedsRender() {
    state_->request();
}
const std::optional<PreviewFrame>& RawPreviewRenderer::frame() const {
    return state_->frame;
}
bool RawPreviewRenderer::idle() const {
    return state_->idle();
}
std::uint64_t RawPreviewRenderer::framesStarted() const {
    return state_->framesStarted;
}

}  // namespace cameraraw
