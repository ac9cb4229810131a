/*
 * Computes the vectorscope and the tone curve histograms from a reduced copy of the picture, away
 * from the main thread. A change passes through scheduleScopeUpdate(), which gathers requests for
 * a short time, then runScopeUpdate(), which takes the values on the main queue and starts
 * computeScopes() on the scope queue. The results return to the main queue and are delivered only
 * if the generation is still the same. The flags pending, busy and dirty in the shared State keep
 * one timer and one computation going at a time, with one more round for changes that came
 * meanwhile.
 */
#include "raw-editor/ScopesModel.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"

namespace cameraraw {

namespace {

constexpr int side = kMGVectorscopeSide;
constexpr int bins = side * side;
// Rec. 709 colour differences, scaled so that pure magenta lies on the rim.
constexpr double rimScale = 2.0 / 1.1913178;

// Gives u from blue minus luma and v from red minus luma, so any grey lands at (0, 0). Magenta (1,
// 0, 1) has Y = 0.2848 and gives about (0.647, 0.762), whose length is 1.
std::array<double, 2> scopeUV(double r, double g, double b) {
    const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {(b - Y) / 1.8556 * rimScale, (r - Y) / 1.5748 * rimScale};
}

// One (1/4, 1/2, 1/4) pass along rows, then along columns, edges repeated.
void smooth(std::vector<float>& plane, std::vector<float>& scratch) {
    // The row pass writes to scratch and the column pass writes back to plane, so both need side x
    // side entries. The weights add up to 1, so an even area keeps its level.
    for (int y = 0; y < side; ++y) {
        const float* row = &plane[static_cast<std::size_t>(y) * side];
        float* o = &scratch[static_cast<std::size_t>(y) * side];
        for (int x = 0; x < side; ++x)
            o[x] = 0.25f * row[std::max(x - 1, 0)] + 0.5f * row[x] +
                   0.25f * row[std::min(x + 1, side - 1)];
    }
    for (int y = 0; y < side; ++y) {
        const float* up = &scratch[static_cast<std::size_t>(std::max(y - 1, 0)) * side];
        const float* mid = &scratch[static_cast<std::size_t>(y) * side];
        const float* down = &scratch[static_cast<std::size_t>(std::min(y + 1, side - 1)) * side];
        float* o = &plane[static_cast<std::size_t>(y) * side];
        for (int x = 0; x < side; ++x) o[x] = 0.25f * up[x] + 0.5f * mid[x] + 0.25f * down[x];
    }
}

}  // namespace

bool MGVectorscopeFromRGBA8(const std::uint8_t* pixels, int width, int height, int rowBytes,
                            std::vector<std::uint8_t>& out) {
    // Cleared to transparent before the arguments are checked, so a refused input still leaves an
    // image of the full size.
    out.assign(static_cast<std::size_t>(bins) * 4, 0);
    if (width < 1 || height < 1 || !pixels || rowBytes < 4 * width) return false;
    // Three planes sum the weighted red, green and blue, the fourth the weights alone; dividing by
    // it later gives the mean colour of a cell.
    std::vector<float> planes[4];
    for (auto& p : planes) p.assign(bins, 0.0f);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const double r = row[x * 4] / 255.0, g = row[x * 4 + 1] / 255.0,
                         b = row[x * 4 + 2] / 255.0;
            auto [u, v] = scopeUV(r, g, b);
            const double radius = std::hypot(u, v);
            // Colours beyond the rim are drawn back onto it along their own direction, so the hue
            // angle stays.
            if (radius > 1) {
                u /= radius;
                v /= radius;
            }
            // Maps -1..1 to 0..255, with v turned round because rows count downwards. Grey falls
            // at 127.5 in both directions and is shared by four cells at 0.25 each.
            const double sx = u * 127.5 + 127.5, sy = 127.5 - v * 127.5;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            for (int k = 0; k < 4; ++k) {
                const double w = weights[k];
                if (w <= 0) continue;
                // Bit 0 of k picks the right column and bit 1 the lower row, in the order of the
                // weights. The clamp holds the neighbour of an edge cell inside the plane.
                const int bx = std::clamp(x0 + (k & 1), 0, side - 1);
                const int by = std::clamp(y0 + (k >> 1), 0, side - 1);
                const std::size_t i = static_cast<std::size_t>(by) * side + bx;
                planes[0][i] += static_cast<float>(r * w);
                planes[1][i] += static_cast<float>(g * w);
                planes[2][i] += static_cast<float>(b * w);
                planes[3][i] += static_cast<float>(w);
            }
        }
    }
    std::vector<float> scratch(bins);
    // Colour sums and weights are smoothed alike, so their quotient remains a proper mean. Two
    // passes amount to the weights 1, 4, 6, 4, 1 over 16 in each direction, away from the edges.
    for (auto& p : planes) {
        smooth(p, scratch);
        smooth(p, scratch);
    }
    const float top = *std::max_element(planes[3].begin(), planes[3].end());
    if (top <= 0) return true;
    const double logTop = std::log1p(top);
    for (int rw = 0; rw < side; ++rw) {
        for (int c = 0; c < side; ++c) {
            const std::size_t i = static_cast<std::size_t>(rw) * side + c;
            const float w = planes[3][i];
            // Nearly empty cells stay transparent, which also avoids dividing the colour sums by
            // almost nothing.
            if (w <= 0.0001f) continue;
            std::uint8_t* o = &out[i * 4];
            // Opacity follows the logarithm of the density, so rare colours remain visible beside
            // a dominant one. The fullest cell gets 255; a log ratio of 0.1 gives 0.1^0.7, about
            // 0.2, hence 51.
            o[3] = static_cast<std::uint8_t>(
                std::lround(255 * std::pow(std::clamp(std::log1p(w) / logTop, 0.0, 1.0), 0.7)));
            const double mean[3] = {planes[0][i] / w, planes[1][i] / w, planes[2][i] / w};
            const double m = std::max({mean[0], mean[1], mean[2]});
            // Colour fades in with the distance from the centre and is full from about 0.168 of
            // the radius outwards. A channel at half the largest gives 255 at k = 0, 191 at k =
            // 0.5 and 128 at k = 1.
            const double k =
                std::min(std::hypot((c - 127.5) / 127.5, (127.5 - rw) / 127.5) * 5.9565887, 1.0);
            for (int ch = 0; ch < 3; ++ch) {
                // A cell of practically black pixels has no usable ratio between its channels and
                // is drawn white.
                o[ch] = m <= 0.0001 ? 255
                                    : static_cast<std::uint8_t>(std::lround(
                                          255 * std::min(1 + (mean[ch] / m - 1) * k, 1.0)));
            }
        }
    }
    return true;
}

bool MGVectorscopeImage(const HalfImageRef& image, const MGAdjustValues& values,
                        bool preserveHighlights, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!image) return false;
    // Running out of memory is reported as a failure with an empty result; other exceptions pass
    // through.
    try {
        DevelopedPixels developed;
        if (!MGDevelopToFloatPixels(image, values, preserveHighlights, developed) ||
            developed.width < 1 || developed.height < 1)
            return false;
        const std::size_t count = static_cast<std::size_t>(developed.width) * developed.height;
        std::vector<std::uint8_t> rgba(count * 4);
        MGHalfPixelsToRGBA8(developed.rgba.data(), count, rgba.data(), developed.width);
        return MGVectorscopeFromRGBA8(rgba.data(), developed.width, developed.height,
                                      developed.width * 4, out);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

std::array<double, 2> MGCameraWBMarkerUV(float temperature, float tint) {
    const Float3 gains = MGWhiteBalanceGains(temperature, tint);
    // Negative gains are raised to 0 first, since a fractional power of a negative number is NaN.
    // The marker shares scopeUV with the picture but is not drawn back to the rim, so it can lie
    // outside.
    auto encode = [](float c) { return std::pow(std::max(double(c), 0.0), 0.45454544); };
    return scopeUV(encode(gains[0]), encode(gains[1]), encode(gains[2]));
}

// An index out of range or an entry without the prefix gives 0. For "look:abc" the row is looked
// up by "abc".
std::int32_t MGLookIndexForProfile(const std::vector<std::string>& profiles, int selected) {
    if (selected < 0 || selected >= static_cast<int>(profiles.size())) return 0;
    const std::string& entry = profiles[static_cast<std::size_t>(selected)];
    constexpr std::string_view prefix = "look:";
    if (!entry.starts_with(prefix)) return 0;
    return MGLookRow(std::string_view(entry).substr(prefix.size()));
}

// pending means that the timer is waiting, busy that a computation is under way, dirty that
// another was asked for during it. With no generation port the number is always 0, so no result
// counts as stale.
struct ScopesModel::State {
    Ports ports;
    platform::DispatchQueue queue;
    HalfImageRef source;
    HalfImageRef mask;
    bool pending = false;
    bool busy = false;
    bool dirty = false;

    State(Ports p, platform::DispatchQueue q) : ports(std::move(p)), queue(std::move(q)) {}
    bool wantsChroma() const { return ports.wantsChroma && ports.wantsChroma(); }
    bool wantsCurve() const { return ports.wantsCurveHistograms && ports.wantsCurveHistograms(); }
    std::uint64_t generation() const { return ports.generation ? ports.generation() : 0; }
};

namespace {

struct ScopeResult {
    std::optional<std::vector<std::uint8_t>> scope;
    bool curveOK = false;
    std::array<float, 64> before{}, after{};
};

ScopeResult computeScopes(const HalfImageRef& source, const MGAdjustValues& values,
                          bool preserveHighlights, bool wantsChroma, bool wantsCurve) {
    ScopeResult result;
    if (wantsChroma) {
        std::vector<std::uint8_t> image;
        if (MGVectorscopeImage(source, values, preserveHighlights, image) && !image.empty())
            result.scope = std::move(image);
    }
    if (wantsCurve) {
        // Changed on a copy: the simulations and the LUT are off for the histograms, while the
        // vectorscope above sees the full values. The before set differs from the after set only
        // in curveOn.
        MGAdjustValues after = values;
        after.printSimulation = false;
        after.cmykSimulation = false;
        after.cmykDebug = 0;
        after.lutImage.reset();
        after.lutSize = 0;
        MGAdjustValues before = after;
        before.curveOn = false;
        // The tone curve's input and output, without highlight recovery.
        result.curveOK = MGDevelopScopePixels(source, before, false, &result.before) &&
                         MGDevelopScopePixels(source, after, false, &result.after);
    }
    return result;
}

}  // namespace

ScopesModel::ScopesModel(Ports ports, platform::DispatchQueue scopeQueue)
    : state_(std::make_shared<State>(std::move(ports), std::move(scopeQueue))) {}

ScopesModel::~ScopesModel() = default;

void ScopesModel::adoptScopeSource(const HalfImageRef& image) {
    // A null image leaves the earlier source and mask in place. The mask is built from the reduced
    // raster, so both belong to the same picture.
    if (!image) return;
    state_->source = MGDownscaledRaster(image, kMGScopeSourceEdge);
    state_->mask = MGBuildHighlightMask(state_->source);
    scheduleScopeUpdate();
}

HalfImageRef ScopesModel::scopeSource() const {
    return state_->source;
}

HalfImageRef ScopesModel::highlightMask() const {
    return state_->mask;
}

bool ScopesModel::updatePending() const {
    return state_->pending;
}

bool ScopesModel::busy() const {
    return state_->busy;
}
const platform::DispatchQueue& ScopesModel::queue() const {
    return state_->queue;
}

bool ScopesModel::dirty() const {
    return state_->dirty;
}

void ScopesModel::scheduleScopeUpdate() {
    State& s = *state_;
    // Called ahead of the checks below, so it happens even when no scope is wanted or a timer is
    // already waiting.
    if (s.ports.scheduleOFXUpdate) s.ports.scheduleOFXUpdate();
    if (!s.wantsChroma() && !s.wantsCurve()) return;
    // The running timer isn't restarted, so a long slider drag still gives updates along the way.
    // The values are read when it fires, which includes the latest change.
    if (s.pending) return;
    s.pending = true;
    std::weak_ptr<State> weak = state_;
    platform::DispatchQueue::main().asyncAfter(kMGScopeCoalesceSeconds, [this, weak] {
        auto locked = weak.lock();
        if (!locked) return;
        locked->pending = false;
        runScopeUpdate();
    });
}

void ScopesModel::runScopeUpdate() {
    State& s = *state_;
    // Asked again because the wishes may have changed while the timer ran.
    const bool wantsChroma = s.wantsChroma(), wantsCurve = s.wantsCurve();
    if ((!wantsChroma && !wantsCurve) || !s.source) return;
    if (s.busy) {
        s.dirty = true;
        return;
    }
    s.busy = true;
    // Values, source and generation are taken together here, so the scope queue works on one
    // consistent state and doesn't call the ports.
    const MGAdjustValues values =
        s.ports.developValues ? s.ports.developValues() : MGAdjustValues{};
    const bool preserve = s.ports.preserveHighlights && s.ports.preserveHighlights();
    const std::uint64_t generation = s.generation();
    CurveHistogramsSink curveSink;
    if (wantsCurve && s.ports.curveHistogramsSink) curveSink = s.ports.curveHistogramsSink();
    std::weak_ptr<State> weak = state_;
    s.queue.async([this, weak, source = s.source, values, preserve, wantsChroma,
                   curveSink = std::move(curveSink), generation] {
        // Without a sink the histograms are not computed, even when they are wanted.
        auto result = std::make_shared<ScopeResult>(
            computeScopes(source, values, preserve, wantsChroma, static_cast<bool>(curveSink)));
        platform::DispatchQueue::main().async([this, weak, result, curveSink, generation] {
            auto locked = weak.lock();
            // The weak pointer keeps the queued work from holding the state alive; once it is
            // gone, the callback returns before touching this.
            if (!locked) return;
            State& st = *locked;
            const bool current = st.generation() == generation;
            if (curveSink && result->curveOK && current)
                curveSink(result->before.data(), result->after.data());
            // Cleared for stale and failed results too, otherwise no later update could start.
            st.busy = false;
            if (result->scope && st.wantsChroma() && current && st.ports.deliverScope)
                st.ports.deliverScope(*result->scope, kMGVectorscopeSide);
            // Requests made during the computation end in a single new round, which goes through
            // the timer again.
            if (st.dirty) {
                st.dirty = false;
                scheduleScopeUpdate();
            }
        });
    });
}

}  // namespace cameraraw
