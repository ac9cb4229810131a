/*
 * Brings a RAW file to the view in rising quality: a ready render or the embedded JPEG first, then
 * the sensor data at half and full size, with the image library as last resort. start() packs the
 * generation, the target and a copy of the load into one immutable Stage and queues its steps in
 * that order, so a restart has to bump the generation first. The steps decode on the decode queue
 * and hand closures to deliver(); the closures ask the view what it already shows, since that may
 * have changed while the decode ran.
 */
#include "raw-editor/RawStagedDecoder.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "raw-bridge/RawBridge.h"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditTexts.hpp"

namespace cameraraw {

namespace {

constexpr int cachedRenderEdge = 4096;
constexpr std::int64_t maximumDecodedPixels = 150'000'000;

// Cuts white space at both ends; an all-blank text becomes empty. The lambda takes unsigned char
// because std::isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string trimmed(std::string text) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// Owns the bridge's image and frees it on every way out of the scope. Copying is deleted because
// two owners would free the same image twice.
struct BridgeImage {
    RawRgbImage* image = nullptr;
    explicit BridgeImage(RawRgbImage* i) : image(i) {}
    ~BridgeImage() { raw_image_free(image); }
    BridgeImage(const BridgeImage&) = delete;
    BridgeImage& operator=(const BridgeImage&) = delete;
};

struct Decoded {
    HalfImageRef image;
    std::string camera;
};

// A failed decode gives an empty Decoded, so callers test its image before use.
Decoded bridgeDecode(const std::string& path, bool half, bool denoised) {
    BridgeImage raw(denoised ? raw_decode_rgb_denoised(path.c_str(), half ? 1 : 0)
                             : raw_decode_rgb(path.c_str(), half ? 1 : 0));
    if (!raw.image) return {};
    return {MGImageFromRawRgb(raw.image), cameraLineFromCapture(raw.image->capture)};
}

// The cached neutral render, sRGB-encoded, orientation applied.
HalfImageRef readCachedRender(const platform::URL& url) {
    auto thumb = platform::ImageSource::thumbnail(url.path(), cachedRenderEdge);
    if (!thumb) return nullptr;
    // The last argument keeps the values sRGB-encoded, which matches the linear = false that
    // cachedRender() passes to showQuickPicture.
    return halfImageFromRGBA8(thumb->rgba.data(), thumb->width, thumb->height, false);
}

}  // namespace

HalfImageRef MGReadEmbeddedPreview(const std::string& path) {
    std::uint64_t length = 0;
    std::uint8_t* bytes = raw_extract_preview(path.c_str(), &length);
    if (!bytes) return nullptr;
    // Copied first so that the bridge's buffer can be released here, before the early return
    // below.
    std::vector<std::uint8_t> copy(bytes, bytes + length);
    raw_preview_free(bytes);
    // The image library reads files: the JPEG goes through a private temporary one.
    std::string name = (std::filesystem::temp_directory_path() / "qm-embedded-XXXXXX").string();
    // mkstemp replaces the X characters inside name, so from here on name is the path of the file
    // really created.
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    // A short write counts as a failure: the truncated JPEG is not decoded, but the file is still
    // removed below.
    const bool written = ::write(fd, copy.data(), copy.size()) == static_cast<ssize_t>(copy.size());
    ::close(fd);
    HalfImageRef image;
    if (written) {
        if (auto decoded = platform::ImageSource::decode(name))
            image = halfImageFromRGBA8(decoded->rgba.data(), decoded->width, decoded->height, true);
    }
    std::filesystem::remove(name);
    return image;
}

namespace {

Decoded imageLibraryDecode(const std::string& path) {
    Decoded result;
    result.image = MGImageLibraryFullDecode(path, &result.camera);
    return result;
}

}  // namespace

// makeModel is filled before the size check and the decode, so it can hold a camera name even when
// the result is null.
HalfImageRef MGImageLibraryFullDecode(const std::string& path, std::string* makeModel) {
    if (makeModel) {
        makeModel->clear();
        if (auto props = platform::ImageSourceProperties::read(path); props && props->tiff) {
            *makeModel =
                trimmed(props->tiff->make.value_or("") + " " + props->tiff->model.value_or(""));
        }
    }
    // The size is checked before any pixels are decoded. The product is taken in 64 bits: 60000 x
    // 60000 is 3,600,000,000, beyond a 32-bit int. Exactly 150,000,000 pixels, such as 15000 x
    // 10000, still pass.
    auto size = platform::ImageSource::pixelSize(path);
    if (!size || static_cast<std::int64_t>(size->width) * size->height > maximumDecodedPixels)
        return nullptr;
    // Floating-point samples (OpenEXR, Radiance HDR) keep their range; the
    // others are read at their own depth.
    HalfImageRef image;
    if (auto linear = platform::ImageSource::decodeLinear(path)) {
        image = halfImageFromLinearRGBA(linear->rgba.data(), linear->width, linear->height);
    } else {
        auto decoded = platform::ImageSource::decode(path, platform::SampleDepth::source);
        if (!decoded) return nullptr;
        image =
            decoded->isDeep()
                ? halfImageFromRGBA16(decoded->rgba16.data(), decoded->width, decoded->height)
                : halfImageFromRGBA8(decoded->rgba.data(), decoded->width, decoded->height, true);
    }
    // A file without an orientation counts as 1, which is upright in EXIF.
    int orientation = 1;
    if (auto source = platform::ImageSource::open(path))
        orientation = source->orientation().value_or(1);
    return MGApplyOrientation(std::move(image), orientation);
}

namespace {

// The sRGB decoding curve: a straight line near black, a power above it. An encoded 0.5 becomes
// about 0.214.
float linearFromSRGB(float e) {
    return e <= 0.04045f ? e / 12.92f : std::pow((e + 0.055f) / 1.055f, 2.4f);
}

// Opaque RGBA halves from RGBA samples, each colour looked up in `table`.
template <typename Sample>
HalfImageRef halfImageThroughTable(const Sample* rgba, int width, int height,
                                   const std::uint16_t* table) {
    // The table needs an entry for every value Sample can take, 256 or 65536, as the lookup has no
    // range check. The source alpha is ignored.
    auto image = std::make_shared<HalfImage>(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint16_t one = MGFloatToHalfNonNegative(1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) image->rgba[i * 4 + c] = table[rgba[i * 4 + c]];
        image->rgba[i * 4 + 3] = one;
    }
    return image;
}

}  // namespace

HalfImageRef halfImageFromRGBA16(const std::uint16_t* rgba, int width, int height) {
    if (!rgba || width < 1 || height < 1) return nullptr;
    // Built at the first call and shared by later ones, so the 65536 curve evaluations are paid
    // once; C++ makes this initialisation thread-safe.
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> t(65536);
        for (std::size_t v = 0; v < t.size(); ++v)
            t[v] = MGFloatToHalfNonNegative(linearFromSRGB(static_cast<float>(v) / 65535.0f));
        return t;
    }();
    return halfImageThroughTable(rgba, width, height, table.data());
}

HalfImageRef halfImageFromRGBA8(const std::uint8_t* rgba, int width, int height, bool toLinear) {
    if (!rgba || width < 1 || height < 1) return nullptr;
    // The entries depend on toLinear, so this small table belongs to the call and can't be shared
    // as the 16-bit one is.
    std::array<std::uint16_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        const float e = static_cast<float>(v) / 255.0f;
        const float value = toLinear ? linearFromSRGB(e) : e;
        table[static_cast<std::size_t>(v)] = MGFloatToHalfNonNegative(value);
    }
    return halfImageThroughTable(rgba, width, height, table.data());
}

RawStagedDecoder::RawStagedDecoder(Post decodeQueue, Post mainQueue)
    : decode_(std::move(decodeQueue)), main_(std::move(mainQueue)) {}

// One load's stages: what they read, and the checks every result passes.
struct RawStagedDecoder::Stage : DecodeGenerationGate<Target> {
    // A copy, because the queued steps run after start() has returned and its reference may be
    // gone.
    Load load;

    void cachedRender() const {
        if (!current()) return;
        auto answer = load.cachedRender(load.fileURL);
        if (!answer) return;
        HalfImageRef image = readCachedRender(*answer);
        if (!image) return;
        deliver([image](Target& t) {
            if (!t.hasDisplayImage()) t.showQuickPicture(image, false, true);
        });
    }

    void embeddedPreview() const {
        if (!current()) return;
        HalfImageRef image = MGReadEmbeddedPreview(load.sourcePath);
        // The embedded JPEG gives way to a cached render as well as to a developed raster. The
        // render request goes out even when no preview was found.
        deliver([image](Target& t) {
            if (image && !t.hasDisplayImage() && !t.showsCachedRender())
                t.showQuickPicture(image, true, false);
            t.requestRender();
        });
    }

    // d.image must be set, as its size is read inside the closure. A half-size result never
    // replaces a full raster that the view already has.
    void postRaster(const Decoded& d, bool full) const {
        deliver([d, full](Target& t) {
            if (!full && t.hasFullRaster()) return;
            t.adoptRaster(d.image, d.image->width, d.image->height, full, d.camera);
            t.setStatus(full ? "" : "Developing full-res…");
        });
    }
    void postStatus(std::string status) const {
        deliver([status = std::move(status)](Target& t) { t.setStatus(status); });
    }

    void sensorDecode() const {
        if (!current()) return;
        postStatus("Developing preview…");
        if (load.denoise) {
            Decoded half = bridgeDecode(load.sourcePath, true, true);
            if (half.image) {
                postRaster(half, false);
                // Asked again between the two decodes, so that a load already replaced doesn't
                // start the full-size one.
                if (!current()) return;
                Decoded full = bridgeDecode(load.sourcePath, false, true);
                if (full.image)
                    postRaster(full, true);
                else
                    postStatus("Full-res not available");
                // Once the denoised half decode has worked, there is no fallback: if the full one
                // fails, the half raster stays. Only a failed half falls through to the plain
                // decode below.
                return;
            }
            std::fprintf(stderr,
                         "[MGDaveRodEditView] denoise: la decodifica con riduzione del rumore "
                         "non decodifica %s, si ripiega sul bridge RAW\n",
                         load.sourcePath.c_str());
        }
        // A failed half decode doesn't end this path; the full size is still tried.
        Decoded half = bridgeDecode(load.sourcePath, true, false);
        if (half.image)
            postRaster(half, false);
        else
            postStatus("Developing full-res…");
        if (!current()) return;
        Decoded full = bridgeDecode(load.sourcePath, false, false);
        if (full.image) {
            postRaster(full, true);
            return;
        }
        // The image library is tried only after the bridge has failed at full size.
        Decoded other = imageLibraryDecode(load.sourcePath);
        deliver([other](Target& t) {
            if (other.image) {
                t.adoptRaster(other.image, other.image->width, other.image->height, true,
                              other.camera);
                t.setStatus("");
            } else {
                // The view may still show the half raster or a quick picture from an earlier step,
                // so the message depends on what it has now.
                t.setStatus(t.hasDisplayImage() ? "Full-res not available" : "Unsupported format");
            }
        });
    }
};

void RawStagedDecoder::start(const Load& load) {
    // The generation is read here, once for all steps, so a later bump makes the whole load stale
    // together.
    Stage stage{{generation(), shared_, target_, main_}, load};
    auto shared = std::make_shared<const Stage>(std::move(stage));
    // Queued only when the callback is set, since calling an empty std::function throws.
    if (load.cachedRender) decode_([shared] { shared->cachedRender(); });
    decode_([shared] { shared->embeddedPreview(); });
    decode_([shared] { shared->sensorDecode(); });
}

}  // namespace cameraraw
