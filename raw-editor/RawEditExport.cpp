#include "raw-editor/RawEditExport.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/TIFFFileWriter.hpp"

namespace cameraraw {

namespace fs = std::filesystem;

std::string developedPathWithSuffix(const std::string& editedPath, std::string_view suffix,
                                    std::string_view extension) {
    // No edited file, no place beside it.
    if (editedPath.empty()) return {};
    const fs::path edited(editedPath);
    const fs::path folder = edited.parent_path();
    const std::string stem = edited.stem().string();
    const std::string tail = "." + std::string(extension);
    fs::path candidate = folder / (stem + std::string(suffix) + tail);
    std::error_code error;
    for (long n = 2; fs::exists(fs::symlink_status(candidate, error)); ++n)
        candidate = folder / (stem + std::string(suffix) + " " + std::to_string(n) + tail);
    return candidate.string();
}

HalfImageRef MGDecodeDevelopSource(const std::string& path, const MGExportDecode& decode,
                                   float straightenDeg, float cropL, float cropT, float cropR,
                                   float cropB) {
    if (path.empty()) return nullptr;
    HalfImageRef image;
    for (bool denoised : {true, false}) {
        if (denoised && !decode.denoise) continue;
        bool isHalf = false;
        image = MGDecodeHalfImageForLongEdge(path, INT32_MAX, &isHalf, denoised);
        if (image) break;
    }
    if (!image) return nullptr;
    image = MGApplyOrientation(image, decode.orientation);
    image = MGLensCorrectF16(image, decode.lens);
    image = MGApplyStraighten(image, straightenDeg);
    return MGApplyCrop(image, cropL, cropT, cropR, cropB);
}

std::vector<std::uint8_t> MGRGBA16ToRGBA8(std::span<const std::uint16_t> values) {
    std::vector<std::uint8_t> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = static_cast<std::uint8_t>((std::uint32_t(values[i]) * 255u + 32767u) / 65535u);
    return out;
}

namespace {

MGRawDevelopRenderer::OFXRenderer rendererOrInstalled(MGRawDevelopRenderer::OFXRenderer renderer) {
    return renderer ? renderer : MGRawDevelopRenderer::ofxRenderer();
}

std::uint16_t unit16(float v) {
    if (!(v > 0)) return 0;
    return static_cast<std::uint16_t>(std::lround(std::min(v, 1.0f) * 65535.0f));
}

// The OpenFX pass over the whole 16-bit output, bottom row first for the
// plug-in.
std::string renderOFXPass(const MGStripRender& r, std::span<std::uint16_t> out, int w, int h) {
    const std::size_t count = static_cast<std::size_t>(w) * h;
    std::vector<float> rgba;
    try {
        rgba.resize(count * 4);
    } catch (const std::bad_alloc&) {
        return "Out of memory (OFX)";
    }
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* in = out.data() + static_cast<std::size_t>(y) * row;
        float* o = rgba.data() + static_cast<std::size_t>(h - 1 - y) * row;
        for (std::size_t i = 0; i < row; ++i) o[i] = in[i] / 65535.0f;
    }
    const auto renderer = rendererOrInstalled(r.ofxRender);
    const std::optional<std::string> error =
        renderer ? renderer(r.ofxIdentifier, rgba.data(), w, h, r.ofxParams)
                 : std::optional<std::string>("plugin '" + r.ofxIdentifier + "' not found");
    if (error) return "OFX: " + (error->empty() ? std::string("render failed") : *error);
    for (int y = 0; y < h; ++y) {
        const float* in = rgba.data() + static_cast<std::size_t>(h - 1 - y) * row;
        std::uint16_t* o = out.data() + static_cast<std::size_t>(y) * row;
        for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
            o[x * 4] = unit16(in[x * 4]);
            o[x * 4 + 1] = unit16(in[x * 4 + 1]);
            o[x * 4 + 2] = unit16(in[x * 4 + 2]);
            o[x * 4 + 3] = 65535;
        }
    }
    return {};
}

}  // namespace

std::string MGRenderDevelopedRGBA16(const MGStripRender& r, std::span<std::uint16_t> out,
                                    const std::function<void(double)>& progress) {
    if (!r.source || r.source->width < 1 || r.source->height < 1) return "Empty image";
    const int w = r.source->width, h = r.source->height;
    if (static_cast<std::int64_t>(w) * h >= (std::int64_t(1) << 61)) return "Image too large";
    const bool hdr = r.mode == exportHDRHEIC;
    const bool convert = r.mode == exportTIFFSRGB && !r.profileICC.empty();
    MGAssignedProfile prepared;
    if (convert && !r.preparedProfile)
        prepared = MGPrepareAssignedProfileBytes({r.profileICC.begin(), r.profileICC.end()});
    const MGAssignedProfile& profile = r.preparedProfile ? *r.preparedProfile : prepared;
    if (convert && !profile.usable) return "Unreadable profile";
    const std::size_t count = static_cast<std::size_t>(w) * h;
    if (out.size() != count * 4) return "Save failed (no destination)";
    try {
        rawbridge::UninitializedVector<std::uint16_t> strip(static_cast<std::size_t>(w) *
                                                            kMGExportStripRows * 4);
        // The values as the snapshot holds them, as the preview developed them.
        const MGAdjustValues& values = r.adjust;
        const HalfImageRef mask = r.preserveHighlights ? MGBuildHighlightMask(r.source) : nullptr;
        Plan plan = resolvePlan(values, hdr, r.preserveHighlights, mask != nullptr, 1.0f,
                                PrintSettings::fromUserDefaults());
        bindSource(plan, w, h);
        DevelopStrips developer(plan, *r.source, mask.get());
        const float* table = halfToFloatTable();
        for (int top = 0; top < h; top += kMGExportStripRows) {
            const int rows = std::min(h - top, kMGExportStripRows);
            const std::size_t n = static_cast<std::size_t>(w) * rows;
            developer.develop(top, top + rows, std::span<std::uint16_t>(strip.data(), n * 4));
            std::uint16_t* o = out.data() + static_cast<std::size_t>(top) * w * 4;
            if (hdr) {
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint16_t* p = &strip[i * 4];
                    const auto codes =
                        MGProxyExporter::pqCodes(table[p[0]], table[p[1]], table[p[2]]);
                    o[i * 4] = codes[0];
                    o[i * 4 + 1] = codes[1];
                    o[i * 4 + 2] = codes[2];
                    o[i * 4 + 3] = 65535;
                }
            } else {
                if (convert && !MGApplyAssignedProfile(profile, strip.data(), n))
                    return "Color conversion failed";
                MGHalfPixelsToRGBA16(strip.data(), n, o);
            }
            if (progress) progress(std::min(double(top + rows) / double(h) * 0.9, 0.95));
        }
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    }
    if (!hdr && !r.ofxIdentifier.empty()) {
        std::string error = renderOFXPass(r, out, w, h);
        if (!error.empty()) return error;
        if (progress) progress(0.97);
    }
    return {};
}

namespace {

MGStripRender stripRender(const MGDevelopSnapshot& s, HalfImageRef source, int mode) {
    MGStripRender r;
    r.source = std::move(source);
    r.adjust = s.adjust;
    r.preserveHighlights = s.preserveHighlights;
    r.profileICC = s.profileICC;
    r.mode = mode;
    if (s.ofxIdentifier) r.ofxIdentifier = *s.ofxIdentifier;
    if (s.ofxParams) r.ofxParams = *s.ofxParams;
    r.ofxRender = s.ofxRender;
    return r;
}

// The snapshot's working image, else the file decoded with the snapshot's
// geometry, as the preview shows it.
HalfImageRef exportSource(const MGDevelopSnapshot& s, const MGExportDecode& decode) {
    if (s.source) return s.source;
    return MGDecodeDevelopSource(s.path, decode, s.straightenDeg, s.cropL, s.cropT, s.cropR,
                                 s.cropB);
}

// The full-resolution develop of the snapshot into 16-bit RGBA.
std::string developFull(const MGDevelopSnapshot& s, const MGExportDecode& decode, int mode,
                        rawbridge::UninitializedVector<std::uint16_t>& pixels, int& width,
                        int& height, const std::function<void(double)>& progress) {
    const HalfImageRef source = exportSource(s, decode);
    if (!source) return "Save failed (decoding)";
    if (source->width < 1 || source->height < 1) return "Empty image";
    if (static_cast<std::int64_t>(source->width) * source->height >= (std::int64_t(1) << 61))
        return "Image too large";
    try {
        // Every value is written by the strips, each band touching its own
        // rows first.
        pixels.resize(static_cast<std::size_t>(source->width) * source->height * 4);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    }
    width = source->width;
    height = source->height;
    return MGRenderDevelopedRGBA16(stripRender(s, source, mode), pixels, progress);
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct RawEditExport::State {
    StatusHandler status;
    ChangedHandler changed;
    bool saving = false;
    double progress = -1;
};

RawEditExport::RawEditExport(StatusHandler status, ChangedHandler changed)
    : state_(std::make_shared<State>()) {
    state_->status = std::move(status);
    state_->changed = std::move(changed);
}

RawEditExport::~RawEditExport() = default;

bool RawEditExport::saving() const {
    return state_->saving;
}

double RawEditExport::saveProgress() const {
    return state_->progress;
}

void RawEditExport::saveDevelopedInMode(int mode, bool hasDisplayImage,
                                        const MGDevelopSnapshot& snapshot,
                                        const MGExportDecode& decode) {
    State& state = *state_;
    if (state.saving) return;
    auto say = [&state](const std::string& text) {
        if (state.status) state.status(text);
    };
    if (!hasDisplayImage) return say("Still decoding…");
    const bool hdr = mode == exportHDRHEIC;
    const std::string target =
        developedPathWithSuffix(snapshot.path, hdr ? "_dev_hdr" : "_dev", hdr ? "heic" : "tif");
    state.saving = true;
    state.progress = 0;
    if (state.changed) state.changed();
    std::weak_ptr<State> weak = state_;
    auto progress = [weak](double value) {
        platform::DispatchQueue::main().async([weak, value] {
            auto s = weak.lock();
            if (!s) return;
            s->progress = value;
            if (s->changed) s->changed();
        });
    };
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([snapshot, decode, mode, target, weak, progress] {
            rawbridge::UninitializedVector<std::uint16_t> pixels;
            int w = 0, h = 0;
            std::string outcome = developFull(snapshot, decode, mode, pixels, w, h, progress);
            if (outcome.empty() && target.empty()) {
                outcome = mode == exportHDRHEIC ? "HEIC write failed" : "TIFF write failed";
            } else if (outcome.empty() && mode == exportHDRHEIC) {
                MGProxyPixels pq;
                pq.width = w;
                pq.height = h;
                pq.hdrPQ = true;
                pq.rgba16 = std::move(pixels);
                outcome = MGProxyExporter::writeHEICFile(target, pq)
                              ? "HEIC write failed"
                              : "Saved HDR: " + fileName(target);
            } else if (outcome.empty()) {
                std::vector<std::uint8_t> icc = MGSRGBProfileBytes();
                if (mode != exportTIFFSRGB && !snapshot.profileICC.empty() &&
                    MGPrepareAssignedProfileBytes(snapshot.profileICC).usable) {
                    icc = snapshot.profileICC;
                }
                auto written = platform::writeTIFF16File(target, pixels, w, h, icc);
                outcome = written ? "Saved: " + fileName(target) : "TIFF write failed";
            }
            pixels = {};
            if (outcome.starts_with("Saved")) progress(1.0);
            platform::DispatchQueue::main().async([weak, outcome] {
                auto s = weak.lock();
                if (!s) return;
                s->saving = false;
                s->progress = -1;
                if (s->status) s->status(outcome);
                if (s->changed) s->changed();
            });
        });
}

void RawEditExport::developedPixels(bool eightBit, const MGDevelopSnapshot& snapshot,
                                    const MGExportDecode& decode, PixelsCompletion completion) {
    if (!completion) return;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([eightBit, snapshot, decode, completion = std::move(completion)] {
            std::optional<MGDevelopedImage> result;
            rawbridge::UninitializedVector<std::uint16_t> pixels;
            int w = 0, h = 0;
            if (developFull(snapshot, decode, exportTIFFSRGB, pixels, w, h, {}).empty()) {
                MGDevelopedImage image;
                image.width = w;
                image.height = h;
                image.bitsPerComponent = eightBit ? 8 : 16;
                if (eightBit) {
                    image.rgba8 = MGRGBA16ToRGBA8(pixels);
                } else {
                    image.rgba16 = std::move(pixels);
                }
                result = std::move(image);
            }
            platform::DispatchQueue::main().async(
                [completion, result = std::move(result)]() mutable {
                    completion(std::move(result));
                });
        });
}

void RawEditExport::developedSnapshotWithLongEdge(int longEdge, const MGDevelopSnapshot& snapshot,
                                                  const platform::DispatchQueue& ofxQueue,
                                                  PixelsCompletion completion) {
    if (!completion) return;
    if (longEdge < 1 || !snapshot.source) return completion(std::nullopt);
    ofxQueue.async([longEdge, snapshot, completion = std::move(completion)] {
        std::optional<MGDevelopedImage> result;
        const HalfImageRef small = MGDownscaledRaster(snapshot.source, longEdge);
        DevelopedPixels developed;
        if (small &&
            MGDevelopToHalfPixels(small, snapshot.adjust, snapshot.preserveHighlights, developed,
                                  nullptr) &&
            developed.width > 0 && developed.height > 0) {
            MGDevelopedImage image;
            image.width = developed.width;
            image.height = developed.height;
            const std::size_t count = static_cast<std::size_t>(developed.width) * developed.height;
            image.rgba8.resize(count * 4);
            bool rendered = false;
            if (snapshot.ofxIdentifier && !snapshot.ofxIdentifier->empty()) {
                std::vector<float> rgba(count * 4);
                MGHalfPixelsToFloat(developed.rgba.data(), developed.width, developed.height,
                                    rgba.data());
                const auto renderer = MGRawDevelopRenderer::ofxRenderer();
                const std::optional<std::string> error =
                    renderer ? renderer(*snapshot.ofxIdentifier, rgba.data(), developed.width,
                                        developed.height,
                                        snapshot.ofxParams.value_or(OFXParamDictionary{}))
                             : std::optional<std::string>("not found");
                if (error) {
                    std::fprintf(stderr, "[OFX] preset thumbnail render '%s' fallita: %s\n",
                                 snapshot.ofxIdentifier->c_str(), error->c_str());
                } else {
                    MGFloatPixelsToRGBA8Flipped(rgba.data(), developed.width, developed.height,
                                                image.rgba8.data());
                    rendered = true;
                }
            }
            if (!rendered)
                MGHalfPixelsToRGBA8(developed.rgba.data(), count, image.rgba8.data(),
                                    developed.width);
            result = std::move(image);
        }
        platform::DispatchQueue::main().async(
            [completion, result = std::move(result)]() mutable { completion(std::move(result)); });
    });
}

bool MGDevelopToHalfPixels(const HalfImageRef& image, const MGAdjustValues& values,
                           bool preserveHighlights, DevelopedPixels& out, bool* usedGPU) {
    const bool gpu = MGDevelopToFloatPixelsGPU(image, values, preserveHighlights, out);
    if (usedGPU) *usedGPU = gpu;
    return gpu || MGDevelopToFloatPixels(image, values, preserveHighlights, out);
}

}  // namespace cameraraw
