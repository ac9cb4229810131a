/*
 * Turns a develop request into pixels in one synchronous pass: values are clamped and LUTs loaded,
 * the picture is decoded to half floats, turned, reduced, lens-corrected, straightened and
 * cropped, and then the develop kernel, the assigned profile and an optional OpenFX plug-in run
 * before encoding to 8 or 16 bits. Single renders and multi-size renders share that road and
 * differ in how they reduce and encode the result. Two process-wide states stand beside it, each
 * behind its own mutex: the develop queue with its terminating flag, and the installed plug-in
 * renderer. Users of either take a copy under the lock and work with it after the lock is
 * released.
 */
#include "camera-raw/MGRawDevelopRenderer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/CubeLUT.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopTextures.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "camera-raw/LensCorrection.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"

namespace cameraraw {

namespace {

struct RendererState {
    // Atomic and outside the mutex, so isTerminating() can be polled without waiting for a thread
    // that is setting up the queue.
    std::atomic<bool> terminating{false};
    std::mutex mutex;  // guards queue
    std::optional<platform::DispatchQueue> queue;
};

RendererState& state() {
    return platform::SharedInstance<RendererState>::get();
}

}  // namespace

// exchange() returns the old value, so just the first caller goes on to drain; a later or
// concurrent call returns at once, even while the first is still waiting. The flag is raised
// before the queue is looked up, so work still running can see it during the whole wait.
void MGRawDevelopRenderer::quiesceForTermination() {
    if (state().terminating.exchange(true)) return;
    // developQueue() takes the mutex itself. Holding it here as well would deadlock, and holding
    // it through the wait would block other threads that ask for the queue.
    auto queue = developQueue();
    if (!queue) return;
    // The block runs after every develop queued before it; a develop that
    // outlasts the time-out is left to end with the process.
    platform::Semaphore drained;
    // The semaphore is captured by value because the block may run after the wait has timed out
    // and this function has returned; a reference would then dangle.
    queue->async([drained]() mutable { drained.signal(); });
    drained.wait(quiesceTimeout);
}

bool MGRawDevelopRenderer::isTerminating() {
    return state().terminating.load();
}

// Lookup and creation happen under one lock, so threads racing on the first call get the same
// queue. A queue installed by setUpForTesting() is returned as it is.
platform::DispatchQueue MGRawDevelopRenderer::createDevelopGPUQueue() {
    std::lock_guard lock(state().mutex);
    if (!state().queue)
        state().queue.emplace("mossgardener.develop.gpu", platform::QoS::userInitiated);
    return *state().queue;
}

std::optional<platform::DispatchQueue> MGRawDevelopRenderer::developQueue() {
    std::lock_guard lock(state().mutex);
    return state().queue;
}

void MGRawDevelopRenderer::setUpForTesting(platform::DispatchQueue queue) {
    std::lock_guard lock(state().mutex);
    state().queue = std::move(queue);
}

// Drops the queue without draining it. Lowering the flag lets the next quiesceForTermination() do
// its work again instead of returning early.
void MGRawDevelopRenderer::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().queue.reset();
    state().terminating.store(false);
}

}  // namespace cameraraw

namespace cameraraw {

namespace {

// Has its own mutex, so reading or replacing the plug-in renderer does not contend with the
// develop queue.
struct OFXState {
    std::mutex mutex;
    MGRawDevelopRenderer::OFXRenderer renderer;
};

OFXState& ofxState() {
    return platform::SharedInstance<OFXState>::get();
}

// The develop values of a request, before anything is decoded.
MGAdjustValues developValues(const MGDevelopRequest& r) {
    MGAdjustValues v;
    // Starting from the defaults lets the adjustments list be short: sliders past its end keep
    // their default, and values past the slider table are ignored.
    v.adjust = kMGAdjustDefaults;
    for (std::size_t i = 0; i < std::min<std::size_t>(kMGAdjustSliderCount, r.adjustments.size());
         ++i) {
        const auto& row = kMGAdjustSliders[i];
        const double value = r.adjustments[i];
        // NaN is tested first because std::clamp would let it through, its comparisons with NaN
        // being false. With limits of -100 and 100, a value of 250 gives 100 and NaN gives -100.
        v.adjust[i] =
            std::isnan(value)
                ? row.minValue
                : static_cast<float>(std::clamp<double>(value, row.minValue, row.maxValue));
    }
    v.preserveColors = r.preserveColors;
    v.printSimulation = r.printSimulation;
    v.cmykSimulation = r.cmykSimulation;
    // Needs at least two whole x, y pairs; a list of odd length is ignored entirely instead of
    // being cut to its last full pair.
    if (r.toneCurve.size() >= 4 && r.toneCurve.size() % 2 == 0) {
        std::vector<float> xs, ys;
        // Stays false while each point lies within 0.002 of the diagonal, and the curve is then
        // skipped as having no effect. The points 0,0 and 1,1 leave it off; adding 0.5,0.6 differs
        // by 0.1 and turns it on.
        bool bends = false;
        for (std::size_t i = 0; i + 1 < r.toneCurve.size(); i += 2) {
            xs.push_back(static_cast<float>(std::clamp(r.toneCurve[i], 0.0, 1.0)));
            ys.push_back(static_cast<float>(std::clamp(r.toneCurve[i + 1], 0.0, 1.0)));
            bends = bends || std::fabs(ys.back() - xs.back()) > 0.002f;
        }
        if (bends) {
            v.curveLUT = MGCurveLUTImage(xs.data(), ys.data(), static_cast<int>(xs.size()));
            v.curveOn = v.curveLUT != nullptr;
        }
    }
    if (!r.colorWheels.empty()) {
        MGColorWheelsFromValues(r.colorWheels.data(), static_cast<int>(r.colorWheels.size()),
                                v.wheels);
    }
    if (!r.hslCurves.empty()) {
        HSLSamples samples;
        // The flag follows the LUT image: when the samples or the image cannot be made, the render
        // goes on without HSL curves.
        if (MGHSLCurvesSamples(r.hslCurves, &samples)) {
            v.hslLUT = MGHSLCurvesLUTImage(&samples);
            v.hslOn = v.hslLUT != nullptr;
        }
    }
    if (!r.lutPath.empty()) {
        std::int32_t n = 0;
        // A cube that does not load, or has fewer than 2 nodes a side, leaves the LUT fields unset
        // and does not fail the render.
        if (auto lut = MGLoadCubeLUT(r.lutPath, &n); lut && n >= 2) {
            v.lutImage = lut;
            v.lutSize = n;
            v.lutDomain = r.lutDomain;
        }
    }
    v.look = MGLookRow(r.look);
    return v;
}

// sRGB to linear half, for pictures from the platform decoder: their 16-bit
// pixels when they are deep, else their 8-bit ones.
HalfImageRef linearFromSRGB(const platform::ImageThumbnail& t) {
    // Both tables are built on the first call and shared from then on; C++ guards the
    // initialization of function statics, so concurrent renders may get here together. A lookup
    // per component replaces a power function per pixel.
    static const std::array<std::uint16_t, 256> table8 = [] {
        std::array<std::uint16_t, 256> out{};
        for (int i = 0; i < 256; ++i)
            out[i] = MGFloatToHalfNonNegative(srgbDecodeOpen<ReferenceMath>(i / 255.0f));
        return out;
    }();
    static const std::vector<std::uint16_t> table16 = [] {
        std::vector<std::uint16_t> out(65536);
        for (int i = 0; i < 65536; ++i)
            out[i] = MGFloatToHalfNonNegative(srgbDecodeOpen<ReferenceMath>(i / 65535.0f));
        return out;
    }();
    auto image = std::make_shared<HalfImage>(t.width, t.height);
    const std::size_t count = static_cast<std::size_t>(t.width) * t.height;
    // The 16-bit buffer is used only when its size matches the picture exactly, which keeps the
    // loop's indices inside it; otherwise the 8-bit samples are read.
    const bool deep = t.isDeep() && t.rgba16.size() == count * 4;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            image->rgba[i * 4 + c] =
                deep ? table16[t.rgba16[i * 4 + c]] : table8[t.rgba[i * 4 + c]];
        // 0x3C00 is 1.0 as a half float: the decoder's alpha is dropped and the picture made
        // opaque.
        image->rgba[i * 4 + 3] = 0x3C00;
    }
    return image;
}

// A decoded picture and the long edge of its file at full resolution. A fullLongEdge of 0 means
// unknown, and developedPixels() then reads it from the file's properties if sharpening needs it.
struct Base {
    HalfImageRef image;
    std::int64_t fullLongEdge = 0;
};

// The platform decoder with a pixel budget of 4 x longEdge^2 (at most 150 MP).
Base platformBase(const std::string& path, std::int64_t longEdge) {
    const auto pixels = platform::ImageSource::pixelSize(path);
    if (!pixels) return {};
    const double W = pixels->width, H = pixels->height;
    if (W < 1 || H < 1) return {};
    const double budget =
        std::min(4.0 * static_cast<double>(longEdge) * static_cast<double>(longEdge), 150e6);
    int size = static_cast<int>(std::max(W, H));
    // Scales both sides by the square root of the pixel ratio. For a long edge of 1000 the budget
    // is 4 MP, so a 6000 x 4000 picture (24 MP) gets sqrt(4/24) x 6000, rounded down to 2449. A
    // picture within the budget keeps its size, and a reduced one is asked for with at least 64
    // pixels.
    if (W * H > budget)
        size = std::max(64,
                        static_cast<int>(std::floor(std::sqrt(budget / (W * H)) * std::max(W, H))));
    // Floating-point samples (OpenEXR, Radiance HDR, a TIFF of floats) keep
    // their range: decoded whole, turned upright and reduced to the budget.
    if (auto linear = platform::ImageSource::decodeLinear(path)) {
        if (static_cast<double>(linear->width) * linear->height > 150e6) return {};
        HalfImageRef image =
            halfImageFromLinearRGBA(linear->rgba.data(), linear->width, linear->height);
        if (!image) return {};
        const auto source = platform::ImageSource::open(path);
        // The linear decode is turned here by the file's own orientation, 1 (upright) when there
        // is none. The request's orientation is a separate turn, applied later in
        // developedPixels().
        image = MGApplyOrientation(image, source ? source->orientation().value_or(1) : 1);
        return {MGDownscaledRaster(image, size), 0};
    }
    auto thumb = platform::ImageSource::thumbnail(path, size, platform::SampleDepth::source);
    if (!thumb || thumb->width < 1 || thumb->height < 1 ||
        static_cast<double>(thumb->width) * thumb->height > 150e6) {
        return {};
    }
    return {linearFromSRGB(*thumb), 0};
}

// The bridge's picture for the request's long edge, denoised or not.
Base bridgeBase(const MGDevelopRequest& r, bool denoised) {
    bool isHalf = true;
    HalfImageRef image =
        MGDecodeHalfImageForLongEdge(r.path,
                                     static_cast<std::int32_t>(std::min<std::int64_t>(
                                         r.longEdge, std::numeric_limits<std::int32_t>::max())),
                                     &isHalf, denoised);
    if (!image) return {};
    const std::int64_t edge = std::max(image->width, image->height);
    // A half-size decode stands for a picture twice as large: 3000 pixels decoded at half size are
    // reported as 6000. The sharpening scale is worked out from this number.
    return {std::move(image), edge * (isHalf ? 2 : 1)};
}

// Tries the sources in order of preference: the denoised bridge decode if wanted, the plain bridge
// decode, then the platform decoder. A failed denoise is logged and costs the render its noise
// reduction, not the picture.
Base decodeBase(const MGDevelopRequest& r) {
    if (r.denoise) {
        if (Base base = bridgeBase(r, true); base.image) return base;
        std::fprintf(
            stderr,
            "[MGRawDevelopRenderer] denoise: il filtro RAW di sistema non decodifica %s — ritorno "
            "alla "
            "base normale (bridge RAW, oppure decodifica di piattaforma se il file non è RAW)\n",
            r.path.c_str());
    }
    if (Base base = bridgeBase(r, false); base.image) return base;
    return platformBase(r.path, r.longEdge);
}

// 16-bit codes are written over the halves they come from: the picture
// needs no second buffer.
MGDevelopedImage encode(DevelopedPixels&& pixels, bool sixteenBits) {
    MGDevelopedImage out;
    out.width = pixels.width;
    out.height = pixels.height;
    const std::size_t count = static_cast<std::size_t>(pixels.width) * pixels.height;
    if (!sixteenBits) {
        out.bitsPerComponent = 8;
        out.rgba8.resize(count * 4);
        MGHalfPixelsToRGBA8(pixels.rgba.data(), count, out.rgba8.data(), pixels.width);
        return out;
    }
    out.bitsPerComponent = 16;
    // The buffer is moved, not copied, and then passed as both source and destination, so the
    // conversion has to work in place.
    out.rgba16 = std::move(pixels.rgba);
    MGHalfPixelsToRGBA16(out.rgba16.data(), count, out.rgba16.data());
    return out;
}

// The road of one render up to the developed pixels (before encoding).
std::optional<DevelopedPixels> developedPixels(const MGDevelopRequest& r) {
    if (r.longEdge < 1 || r.path.empty()) return std::nullopt;
    // Runs before the decode, so the LUT files are already loaded when the picture's memory is
    // taken.
    MGAdjustValues values = developValues(r);
    MGAssignedProfile profile;
    if (!r.profileICCPath.empty()) profile = MGPrepareAssignedProfile(r.profileICCPath);
    Base base = decodeBase(r);
    if (!base.image) return std::nullopt;
    HalfImageRef picture = MGApplyOrientation(base.image, r.orientation);
    // Drops this reference to the full decode. Once picture is replaced by the reduced raster
    // below, the large buffer can be freed before the develop starts.
    base.image.reset();
    const int edge =
        static_cast<int>(std::min<std::int64_t>(r.longEdge, std::numeric_limits<int>::max()));
    // Reducing first means that the geometry steps and the kernel work on output-sized pixels. The
    // crop comes later, so a cropped result ends up smaller than the requested long edge.
    picture = MGDownscaledRaster(picture, edge);
    // The reduction against the full-resolution picture keeps the sharpening
    // radius in full-resolution pixels.
    if (values.adjust[sliderSharpenAmount] > 0.001f) {
        std::int64_t full = base.fullLongEdge;
        if (full == 0) {
            if (auto props = platform::ImageSourceProperties::read(r.path);
                props && props->pixelWidth && props->pixelHeight) {
                full = std::max(*props->pixelWidth, *props->pixelHeight);
            }
        }
        // Measured before the crop, because full is the uncropped edge too. A 6000-pixel file
        // reduced to 1500 gives 0.25; an unknown full size gives 1.
        const int m = std::max(picture->width, picture->height);
        values.sharpenScale =
            full > 0 && m >= 1
                ? std::clamp(static_cast<float>(m) / static_cast<float>(full), 0.01f, 1.0f)
                : 1.0f;
    }
    // The order matters: the lens correction sees the whole frame, before straightening and
    // cropping move its centre, and the crop edges apply to the straightened picture.
    picture = applyLensCorrection(picture, r, values);
    picture = MGApplyStraighten(picture, r.straightenDeg);
    picture = MGApplyCrop(picture, r.cropLeft, r.cropTop, r.cropRight, r.cropBottom);
    DevelopedPixels pixels;
    if (!MGDevelopToFloatPixels(std::move(picture), values, r.preserveHighlights, pixels))
        return std::nullopt;
    // An unset or unusable profile is skipped silently, and the pixels stay as the kernel left
    // them.
    if (profile.usable) {
        MGApplyAssignedProfile(profile, pixels.rgba.data(),
                               static_cast<std::size_t>(pixels.width) * pixels.height);
    }
    if (!r.ofxPlugin.empty()) {
        MGRawDevelopRenderer::OFXRenderer renderer;
        {
            // The renderer is copied under the lock and called outside it, so a slow plug-in does
            // not block setOFXRenderer(), and replacing the renderer does not destroy the one in
            // use.
            std::lock_guard lock(ofxState().mutex);
            renderer = ofxState().renderer;
        }
        // The plug-in works on a separate float buffer that is written back only on success, so
        // one that fails half-way leaves the developed pixels as they were.
        std::vector<float> rgba(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
        MGHalfPixelsToFloat(pixels.rgba.data(), pixels.width, pixels.height, rgba.data());
        std::optional<std::string> error =
            renderer ? renderer(r.ofxPlugin, rgba.data(), pixels.width, pixels.height, r.ofxParams)
                     : std::optional<std::string>("plugin '" + r.ofxPlugin + "' not found");
        if (error) {
            std::fprintf(stderr, "[MGRawDevelopRenderer] OFX '%s' fallita: %s\n",
                         r.ofxPlugin.c_str(), error->c_str());
        } else {
            MGFloatPixelsToHalf(rgba.data(), pixels.width, pixels.height, pixels.rgba.data());
        }
    }
    return pixels;
}

}  // namespace

// Flattens the on/off switches into presence: a LUT, colour wheels, HSL curves or a plug-in that
// is switched off leaves its field empty, which the renderer reads as nothing to apply. A LUT that
// cannot be resolved also leaves its path empty.
MGDevelopRequest MGDevelopRequest::fromInputs(const std::string& path, const RawDevelopInputs& in,
                                              std::int32_t orientation, std::int64_t longEdge) {
    MGDevelopRequest r;
    r.path = path;
    r.adjustments.assign(in.values.begin(), in.values.end());
    r.profileICCPath = in.iccPath.value_or("");
    r.preserveHighlights = in.preserveHighlights;
    r.preserveColors = in.preserveColors;
    r.printSimulation = in.printSimulation;
    if (in.lutEnabled) {
        if (auto lut = resolvedLUTURL(in.lutName, in.lutPath)) r.lutPath = lut->path();
        r.lutDomain = static_cast<std::int32_t>(in.lutDomain);
    }
    r.cmykSimulation = in.cmykSimulation;
    if (in.toneCurve) r.toneCurve.assign(in.toneCurve->begin(), in.toneCurve->end());
    r.straightenDeg = in.straighten;
    r.cropLeft = in.crop.left;
    r.cropTop = in.crop.top;
    r.cropRight = in.crop.right;
    r.cropBottom = in.crop.bottom;
    if (in.wheelsEnabled && in.colorWheels) r.colorWheels = *in.colorWheels;
    if (in.hslEnabled && in.hslCurves) r.hslCurves = *in.hslCurves;
    if (in.ofxEnabled && in.ofxPlugin) {
        r.ofxPlugin = *in.ofxPlugin;
        r.ofxParams = in.ofxParams.value_or(OFXParamDictionary{});
    }
    r.orientation = orientation;
    r.denoise = in.denoise;
    r.look = in.look;
    r.lensProfileEnable = in.lensProfileEnable;
    r.lensProfileName = in.lensProfileName;
    r.lensProfileAuto = in.lensProfileAuto;
    r.longEdge = longEdge;
    return r;
}

std::optional<MGDevelopedImage> MGRawDevelopRenderer::newDevelopedThumbnail(
    const MGDevelopRequest& request) {
    try {
        auto pixels = developedPixels(request);
        if (!pixels) return std::nullopt;
        // The depth follows the requested long edge, not the size reached: a request for 2048
        // gives 16 bits even when the crop leaves 600 pixels.
        return encode(std::move(*pixels), request.longEdge >= 1024);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Sharpening and plug-ins run once, at the largest size, and the smaller levels inherit their
// effect through the reduction. Edges of 256, 0 and 2048 develop at 2048 and return a picture,
// none, and a picture, in that order.
std::vector<std::optional<MGDevelopedImage>> MGRawDevelopRenderer::developLevels(
    const std::string& path, std::span<const std::int64_t> longEdges,
    const RawDevelopInputs& inputs, std::int32_t orientation) {
    std::vector<std::optional<MGDevelopedImage>> out(longEdges.size());
    std::int64_t largest = 0;
    for (auto edge : longEdges) largest = std::max(largest, edge);
    if (largest < 1) return out;
    try {
        const MGDevelopRequest request =
            MGDevelopRequest::fromInputs(path, inputs, orientation, largest);
        auto pixels = developedPixels(request);
        if (!pixels) return out;
        auto developed = std::make_shared<HalfImage>();
        developed->width = pixels->width;
        developed->height = pixels->height;
        developed->rgba = std::move(pixels->rgba);
        for (std::size_t i = 0; i < longEdges.size(); ++i) {
            const std::int64_t edge = longEdges[i];
            if (edge < 1) continue;
            HalfImageRef level = MGDownscaledRaster(
                developed, static_cast<int>(std::min<std::int64_t>(edge, largest)));
            // level->rgba is copied because encode() overwrites its buffer with 16-bit codes;
            // level may share its raster with developed, which the remaining sizes still read.
            out[i] =
                encode(DevelopedPixels{level->rgba, level->width, level->height}, edge >= 1024);
        }
    } catch (const std::exception&) {
        // An exception at one size discards the levels already encoded too, so a caller does not
        // get a partial set from a failed run.
        for (auto& level : out) level.reset();
    }
    return out;
}

// Renders that have already taken their copy finish with the previous renderer; an empty function
// uninstalls it.
void MGRawDevelopRenderer::setOFXRenderer(OFXRenderer renderer) {
    std::lock_guard lock(ofxState().mutex);
    ofxState().renderer = std::move(renderer);
}

bool MGRawDevelopRenderer::hasOFXRenderer() {
    std::lock_guard lock(ofxState().mutex);
    return static_cast<bool>(ofxState().renderer);
}

MGRawDevelopRenderer::OFXRenderer MGRawDevelopRenderer::ofxRenderer() {
    std::lock_guard lock(ofxState().mutex);
    return ofxState().renderer;
}

const char* MGRawDevelopRenderer::MGDevelopCoreIdentification() {
    return "pellinworth portable core (CPU kernel, LibRaw bridge, LittleCMS)";
}

}  // namespace cameraraw
