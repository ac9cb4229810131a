// The C entry points of the decode: LibRaw unpacks the file; Bayer sensors
// then take our own float path (levels unclipped, superpixel or full
// demosaic, crops, colour stage), everything else LibRaw's 16-bit pipeline
// with headroom above white kept.
#include "raw-bridge/RawBridge.h"

#include <libraw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "raw-bridge/CameraColorStage.hpp"
#include "raw-bridge/DecoderFacts.hpp"
#include "raw-bridge/MappedFile.hpp"
#include "raw-bridge/RawDecode.hpp"

namespace rawbridge {

namespace {

constexpr unsigned maxRawMemoryMB = 2048;

void ignoreDataError(void*, const char*, const int) {}

// Whether the bytes name the maker whose model LibRaw 0.20 rewrites in
// fixed buffers (it takes a maker whose name holds "Hasselblad" in any case).
bool namesHasselblad(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view name = "hasselblad";
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    const std::boyer_moore_horspool_searcher searcher(
        name.begin(), name.end(), [&](char c) { return std::hash<int>{}(lower(c)); },
        [&](char a, char b) { return lower(a) == lower(b); });
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const auto* end = begin + bytes.size();
    return std::search(begin, end, searcher) != end;
}

// LibRaw 0.20 writes past its 64-byte model names while it names some
// Hasselblad files (a strcat into model or normalized_model), and the
// fortified library then aborts the whole program. Such a file is first
// identified in a child process, with the default action for the crash
// signals, so that neither the program's crash report nor a fuzzer's takes
// the child's end for its own; a file the child does not survive (or that
// cannot be checked) is not opened here.
bool survivesIdentification(std::span<const std::uint8_t> bytes) {
    if (!namesHasselblad(bytes)) return true;
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGFPE, SIGTRAP})
            std::signal(signalNumber, SIG_DFL);
        LibRaw raw(LIBRAW_OPTIONS_NONE);
        raw.set_dataerror_handler(ignoreDataError, nullptr);
        (void)raw.open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// open_buffer, unless identifying the file would end the program.
bool openBuffer(LibRaw& raw, std::span<const std::uint8_t> bytes) {
    if (!survivesIdentification(bytes)) return false;
    return raw.open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size()) == LIBRAW_SUCCESS;
}
// LibRaw's pipeline maps white to half its range so that values up to twice
// white survive; this brings its 16-bit output back to 1.0 = white.
constexpr float libRawPipelineScale = 2.0f / 65535.0f;

struct Unpacked {
    std::unique_ptr<LibRaw> raw;
    ColorInputs color;
    std::array<float, 3> asShot{};
    float white = 65535;
    std::optional<PixelRect> activeArea;
    std::optional<PixelRect> defaultCrop;  // sensor pixels
};

bool hasTwoByTwoPattern(LibRaw& raw) {
    const auto filters = raw.imgdata.idata.filters;
    if (filters < 1000) return false;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 2; ++col)
            if (raw.FC(row, col) != raw.FC(row % 2, col)) return false;
    return true;
}

// The colour of a visible-area position as 0 red, 1 green, 2 blue.
int visibleColor(LibRaw& raw, int row, int col) {
    int c = raw.FC(row, col);
    return c == 3 ? 1 : c;
}

// LibRaw 0.20 does not report the DNG default crop; the metadata reader does,
// relative to the active area.
std::optional<PixelRect> dngDefaultCrop(const Unpacked& u, const std::optional<ExifFacts>& exif) {
    if (!u.raw->imgdata.idata.dng_version || !exif || !exif->defaultCropSize) return std::nullopt;
    auto origin = exif->defaultCropOrigin.value_or(std::array<double, 2>{0, 0});
    const auto& size = *exif->defaultCropSize;
    if (!(size[0] >= 1 && size[1] >= 1 && origin[0] >= 0 && origin[1] >= 0 && size[0] < 1e6 &&
          size[1] < 1e6 && origin[0] < 1e6 && origin[1] < 1e6)) {
        return std::nullopt;
    }
    const auto& s = u.raw->imgdata.sizes;
    return PixelRect{s.left_margin + static_cast<std::int64_t>(origin[0]),
                     s.top_margin + static_cast<std::int64_t>(origin[1]),
                     static_cast<std::int64_t>(size[0]), static_cast<std::int64_t>(size[1])};
}

// The visible area the camera's maker declares in other files (Canon's
// sensor information and the like), which the camera's own pictures and the
// file's Exif dimensions have; none when the file gives none inside the
// decoder's visible area.
std::optional<PixelRect> makerDefaultCrop(const Unpacked& u) {
    const auto& s = u.raw->imgdata.sizes;
    const auto& c = s.raw_inset_crop;
    if (u.raw->imgdata.idata.dng_version || c.cwidth == 0 || c.cheight == 0) return std::nullopt;
    if (c.cleft < s.left_margin || c.ctop < s.top_margin ||
        c.cleft + c.cwidth > s.left_margin + s.width || c.ctop + c.cheight > s.top_margin + s.height)
        return std::nullopt;
    return PixelRect{c.cleft, c.ctop, c.cwidth, c.cheight};
}

std::optional<Unpacked> unpack(std::span<const std::uint8_t> bytes) {
    Unpacked u;
    u.raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    auto& d = u.raw->imgdata;
    d.params.max_raw_memory_mb = maxRawMemoryMB;
    u.raw->set_dataerror_handler(ignoreDataError, nullptr);
    if (!openBuffer(*u.raw, bytes)) return std::nullopt;
    if (u.raw->unpack() != LIBRAW_SUCCESS) return std::nullopt;

    u.white = d.color.maximum > 0 ? static_cast<float>(d.color.maximum) : 65535.0f;
    const float green = d.color.cam_mul[1];
    u.asShot = {d.color.cam_mul[0], green, d.color.cam_mul[2]};
    if (!(green > 0) || !(u.asShot[0] > 0) || !(u.asShot[2] > 0)) {
        u.asShot = {NAN, NAN, NAN};
    } else {
        for (float& g : u.asShot) g /= green;
    }
    u.color.asShot = u.asShot;

    const int colors = d.idata.colors;
    if (d.idata.dng_version) {
        // LibRaw 0.20 leaves parsedfields unset: an entry counts when it
        // names a light source and holds a non-zero matrix.
        for (const auto& entry : d.color.dng_color) {
            if (entry.illuminant == 0 || entry.illuminant == 0xFFFF) continue;
            std::vector<float> values;
            bool any = false;
            for (int r = 0; r < colors && r < 4; ++r) {
                for (int c = 0; c < 3; ++c) {
                    values.push_back(entry.colormatrix[r][c]);
                    any = any || entry.colormatrix[r][c] != 0.0f;
                }
            }
            if (any) u.color.matrices[entry.illuminant] = values;
        }
    } else {
        std::vector<float> values;
        bool any = false;
        for (int r = 0; r < colors && r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                values.push_back(d.color.cam_xyz[r][c]);
                any = any || d.color.cam_xyz[r][c] != 0.0f;
            }
        }
        if (any) u.color.matrices[21] = values;
    }
    u.color.colorPlanes = colors;
    u.color.components = d.rawdata.raw_image ? 1 : (d.rawdata.color3_image ? 3 : 4);
    if (d.idata.filters >= 1000 && hasTwoByTwoPattern(*u.raw)) {
        std::string name;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col) name += d.idata.cdesc[u.raw->FC(row, col)];
        u.color.patternName = name;
    } else if (d.idata.filters) {
        u.color.patternName = std::string("X");  // 6x6 and other patterns
    }

    const auto& s = d.sizes;
    u.activeArea = PixelRect{s.left_margin, s.top_margin, s.width, s.height};
    return u;
}

// The whole sensor as floats scaled to levels, unclipped.
// The sensor's samples as levels, (raw - black at the sample) / (white -
// black[0]), unclipped, read straight from the unpacked image.
class SensorLevels {
public:
    explicit SensorLevels(Unpacked& u)
        : raw_(*u.raw), sizes_(u.raw->imgdata.sizes), cblack_(u.raw->imgdata.color.cblack) {
        for (int c = 0; c < 4; ++c)
            black_[c] = static_cast<float>(u.raw->imgdata.color.black + cblack_[c]);
        patternRows_ = cblack_[4];
        patternCols_ = cblack_[5];
        pattern_ = patternRows_ > 0 && patternCols_ > 0 &&
                   patternRows_ * patternCols_ <= LIBRAW_CBLACK_SIZE - 6;
        range_ = std::max(u.white - black_[0], 1.0f);
        pitch_ = sizes_.raw_pitch / 2;
    }
    std::int32_t width() const { return sizes_.raw_width; }
    std::int32_t height() const { return sizes_.raw_height; }
    // The colours of a 2x2 cell in sensor coordinates.
    std::array<std::uint8_t, 4> cfa() const {
        std::array<std::uint8_t, 4> out{};
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                out[row * 2 + col] = static_cast<std::uint8_t>(
                    visibleColor(raw_, (row - sizes_.top_margin) & 1 ? 1 : 0,
                                 (col - sizes_.left_margin) & 1 ? 1 : 0));
        return out;
    }
    float operator()(std::int64_t row, std::int64_t col) const {
        const int vr = static_cast<int>(row) - sizes_.top_margin;
        const int vc = static_cast<int>(col) - sizes_.left_margin;
        float b = black_[raw_.FC(vr, vc)];
        if (pattern_) {
            const int pr = ((vr % int(patternRows_)) + int(patternRows_)) % int(patternRows_);
            const int pc = ((vc % int(patternCols_)) + int(patternCols_)) % int(patternCols_);
            b += static_cast<float>(cblack_[6 + pr * patternCols_ + pc]);
        }
        const ushort v =
            raw_.imgdata.rawdata
                .raw_image[static_cast<std::size_t>(row) * pitch_ + static_cast<std::size_t>(col)];
        return (static_cast<float>(v) - b) / range_;
    }

private:
    LibRaw& raw_;
    const libraw_image_sizes_t& sizes_;
    const unsigned* cblack_;
    float black_[4] = {};
    unsigned patternRows_ = 0, patternCols_ = 0;
    bool pattern_ = false;
    float range_ = 1;
    std::size_t pitch_ = 0;
};

// The whole sensor as floats scaled to levels, unclipped.
Mosaic scaledMosaic(Unpacked& u) {
    const SensorLevels levels(u);
    Mosaic m;
    m.width = levels.width();
    m.height = levels.height();
    m.samples.resize(static_cast<std::size_t>(m.width) * m.height);
    parallelRows(m.height, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t row = first; row < end; ++row) {
            float* out = &m.samples[static_cast<std::size_t>(row) * m.width];
            for (std::int64_t col = 0; col < m.width; ++col) out[col] = levels(row, col);
        }
    });
    m.cfa = levels.cfa();
    return m;
}

bool takesFloatPath(Unpacked& u) {
    auto& d = u.raw->imgdata;
    return d.rawdata.raw_image && d.idata.colors == 3 && !u.raw->is_fuji_rotated() &&
           hasTwoByTwoPattern(*u.raw) && u.color.patternName && *u.color.patternName != "X";
}

// The colour stage of the float path: the camera's transform, else the
// as-shot balance (or none) and sRGB primaries.
CameraColorTransform floatPathTransform(const Unpacked& u,
                                        const std::optional<CameraColorTransform>& transform) {
    if (transform) return *transform;
    CameraColorTransform plain{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}};
    if (std::isfinite(u.asShot[0])) plain.gains = u.asShot;
    return plain;
}

void developFloatPixels(const CameraColorTransform& transform, float* pixels, std::size_t count) {
    developPixels(pixels, pixels, count, transform, 1.0f);
}

std::optional<RgbBuffer> developFloat(Unpacked& u, bool half,
                                      const std::optional<CameraColorTransform>& transform) {
    const PixelRect area = *u.activeArea;
    const CameraColorTransform own = floatPathTransform(u, transform);
    auto develop = [&own](float* pixels, std::size_t count) {
        developFloatPixels(own, pixels, count);
    };
    RgbBuffer picture;
    if (half) {
        // Each sample is read once: straight from the unpacked image.
        const SensorLevels levels(u);
        picture = superpixelOf(levels.width(), levels.height(), levels.cfa(), area, levels);
        if (picture.width < 1 || picture.height < 1) return std::nullopt;
        if (auto crop =
                pictureCrop(u.defaultCrop, u.activeArea, picture.width, picture.height, true)) {
            picture = cropped(std::move(picture), *crop);
        }
        parallelRows(picture.height, [&](std::int64_t first, std::int64_t end) {
            develop(&picture.pixels[static_cast<std::size_t>(first) * picture.width * 3],
                    static_cast<std::size_t>((end - first) * picture.width));
        });
    } else {
        // The default crop is made by the demosaic, and each band is taken
        // through the colour stage while its rows are fresh.
        picture = demosaic(scaledMosaic(u), area,
                           pictureCrop(u.defaultCrop, u.activeArea, area.width, area.height, false),
                           develop);
    }
    if (picture.width < 1 || picture.height < 1) return std::nullopt;
    return picture;
}

// The decoder's wavelet noise threshold of a denoised decode (the low end of
// its useful range: noise goes, texture stays).
constexpr float denoiseThreshold = 100.0f;

std::optional<RgbBuffer> developWithLibRaw(Unpacked& u,
                                           const std::optional<CameraColorTransform>& transform,
                                           bool denoise) {
    auto& p = u.raw->imgdata.params;
    if (denoise) p.threshold = denoiseThreshold;
    p.gamm[0] = p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.user_flip = 0;
    p.adjust_maximum_thr = 0;
    p.output_bps = 16;
    p.user_qual = 3;
    const float black =
        static_cast<float>(u.raw->imgdata.color.black + u.raw->imgdata.color.cblack[0]);
    // The pipeline subtracts black before it reads the saturation, so twice
    // white is counted from black.
    p.user_sat = static_cast<int>(2.0f * (u.white - black));
    if (transform) {
        for (float& m : p.user_mul) m = 1.0f;
        p.use_camera_wb = 0;
        p.output_color = 0;
    } else {
        p.use_camera_wb = 1;
        p.output_color = 1;
    }
    if (u.raw->dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
    int error = 0;
    libraw_processed_image_t* image = u.raw->dcraw_make_mem_image(&error);
    if (!image) return std::nullopt;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
        image, [](libraw_processed_image_t* i) { LibRaw::dcraw_clear_mem(i); });
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
        (image->colors != 3 && image->colors != 1)) {
        return std::nullopt;
    }
    DevelopedImage developed{image->width, image->height, image->colors, {}};
    const std::size_t count =
        static_cast<std::size_t>(image->width) * image->height * image->colors;
    developed.pixels.resize(count);
    const auto* samples = reinterpret_cast<const ushort*>(image->data);
    for (std::size_t i = 0; i < count; ++i) developed.pixels[i] = samples[i];
    owned.reset();
    u.raw->recycle();
    const bool colour = developed.channels == 3;
    if (!convertDevelopedImageInPlace(developed, libRawPipelineScale, transform))
        return std::nullopt;
    const PixelRect whole{0, 0, developed.width, developed.height};
    PixelRect rect = whole;
    if (colour) {
        rect = pictureCrop(u.defaultCrop, u.activeArea, developed.width, developed.height, false)
                   .value_or(whole);
    }
    // The picture's own buffer, cut to the crop while it is copied.
    RgbBuffer out{
        static_cast<std::int32_t>(rect.width), static_cast<std::int32_t>(rect.height), {}};
    const std::size_t row = static_cast<std::size_t>(rect.width) * 3;
    out.pixels.resize(static_cast<std::size_t>(rect.height) * row);
    parallelRows(rect.height, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            const float* from = &developed.pixels[static_cast<std::size_t>(
                ((rect.y + y) * developed.width + rect.x) * 3)];
            std::copy(from, from + row, &out.pixels[static_cast<std::size_t>(y) * row]);
        }
    });
    return out;
}

struct Picture {
    RgbBuffer buffer;
    RawCaptureInfo capture{};
};

// Rows of a demosaic chunk at a time for a sink: a few megabytes for all the
// workers together.
constexpr std::int64_t sinkChunkRows = 8;

// The upright full-size picture of a Bayer sensor, demosaiced, cropped and
// colour-converted chunk by chunk into the sink; no picture of the whole is
// made. `sourceRead` runs once the samples are copied out of the unpacked
// file, so that the file and LibRaw's buffers can go before the picture is
// made.
std::optional<PixelRect> streamFloat(Unpacked& u,
                                     const std::optional<CameraColorTransform>& transform,
                                     const RawRowsSink& sink,
                                     const std::function<void()>& sourceRead) {
    const PixelRect area = *u.activeArea;
    const CameraColorTransform own = floatPathTransform(u, transform);
    const auto crop = pictureCrop(u.defaultCrop, u.activeArea, area.width, area.height, false);
    const PixelRect window = crop.value_or(PixelRect{0, 0, area.width, area.height});
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    if (window.width < 1 || window.height < 1 || window.width > largest ||
        window.height > largest) {
        return std::nullopt;
    }
    Mosaic mosaic = scaledMosaic(u);
    sourceRead();
    if (!sink.begin(sink.context, static_cast<std::int32_t>(window.width),
                    static_cast<std::int32_t>(window.height))) {
        return std::nullopt;
    }
    const bool made = demosaicInChunks(
        std::move(mosaic), area, crop, sinkChunkRows,
        [&](std::int64_t first, std::int64_t rows, float* pixels) {
            developFloatPixels(own, pixels, static_cast<std::size_t>(rows * window.width));
            sink.rows(sink.context, static_cast<std::int32_t>(first),
                      static_cast<std::int32_t>(rows), pixels);
        });
    if (!made) return std::nullopt;
    return window;
}

// A whole picture handed to a sink in bands.
bool handOver(const RgbBuffer& picture, const RawRowsSink& sink) {
    if (!sink.begin(sink.context, picture.width, picture.height)) return false;
    parallelRows(picture.height, [&](std::int64_t first, std::int64_t end) {
        sink.rows(sink.context, static_cast<std::int32_t>(first),
                  static_cast<std::int32_t>(end - first),
                  &picture.pixels[static_cast<std::size_t>(first) * picture.width * 3]);
    });
    return true;
}

// A file read and unpacked, with the metadata the decode takes from it.
struct OpenedRaw {
    std::string path;
    std::optional<MappedFile> file;
    Unpacked unpacked;
    std::optional<ExifFacts> exif;
};

// Inside raw_reuse_begin/raw_reuse_end: the file the thread's last half-size
// decode on the float path unpacked, which that decode leaves as it found it.
struct ReuseScope {
    int depth = 0;
    std::optional<OpenedRaw> kept;
};
thread_local ReuseScope reuse;

// The file at path, the kept one when it is that file unchanged.
std::optional<OpenedRaw> openRaw(const std::string& path) {
    if (std::optional<OpenedRaw> kept = std::exchange(reuse.kept, std::nullopt)) {
        if (kept->path == path && kept->file && MappedFile::stampOf(path) == kept->file->stamp())
            return kept;
    }
    auto file = MappedFile::open(path);
    if (!file) return std::nullopt;
    auto unpacked = unpack(file->bytes());
    if (!unpacked) return std::nullopt;
    auto exif = readExifFacts(file->bytes());
    unpacked->defaultCrop = dngDefaultCrop(*unpacked, exif);
    if (!unpacked->defaultCrop) unpacked->defaultCrop = makerDefaultCrop(*unpacked);
    return OpenedRaw{path, std::move(file), std::move(*unpacked), std::move(exif)};
}

// The picture of a file, kept or, with a sink, handed over (the result then
// has the size and no pixels).
std::optional<Picture> decodeAndDevelop(const std::string& path, bool half, bool denoise,
                                        const RawRowsSink* sink) {
    std::optional<OpenedRaw> opened = openRaw(path);
    if (!opened) return std::nullopt;
    Unpacked& unpacked = opened->unpacked;
    const std::optional<ExifFacts>& exif = opened->exif;
    auto transform = cameraColorTransform(unpacked.color);

    Picture result;
    result.capture = rawCaptureFacts(exif, unpacked.raw->imgdata, unpacked.asShot);
    const std::uint32_t orientation = result.capture.orientation;
    const bool floatPath = !denoise && takesFloatPath(unpacked);

    if (sink && floatPath && !half && (orientation < 2 || orientation > 8)) {
        // Only the float mosaic is read from here on.
        const auto window = streamFloat(unpacked, transform, *sink, [&] {
            unpacked.raw->recycle();
            opened->file.reset();
        });
        if (!window) return std::nullopt;
        result.buffer.width = static_cast<std::int32_t>(window->width);
        result.buffer.height = static_cast<std::int32_t>(window->height);
        return result;
    }

    std::optional<RgbBuffer> picture;
    bool binned = false;
    if (floatPath) {
        picture = developFloat(unpacked, half, transform);
    } else {
        picture = developWithLibRaw(unpacked, transform, denoise);
        binned = half;
    }
    if (!picture || picture->width < 1 || picture->height < 1) return std::nullopt;
    if (binned) *picture = bin2x2(*picture);
    result.buffer = oriented(std::move(*picture), orientation);
    if (sink) {
        if (!handOver(result.buffer, *sink)) return std::nullopt;
        result.buffer.pixels = {};
    }
    // The half-size float develop only read the unpacked file.
    if (floatPath && half && reuse.depth > 0) reuse.kept = std::move(opened);
    return result;
}

}  // namespace

RawCaptureInfo rawCaptureFacts(const std::optional<ExifFacts>& exif, const libraw_data_t& data,
                               std::array<float, 3> asShot) {
    RawCaptureInfo info = captureFacts(exif, asShot);
    if (exif && info.make[0] == '\0') {
        copyCString64(
            std::string_view(data.idata.make, strnlen(data.idata.make, sizeof data.idata.make)),
            info.make);
        copyCString64(
            std::string_view(data.idata.model, strnlen(data.idata.model, sizeof data.idata.model)),
            info.model);
    }
    return info;
}

}  // namespace rawbridge

namespace rawbridge {
namespace {

// A decoded picture handed out as its C record, which comes first so that
// raw_image_free finds the whole from it; the pixels stay in the buffer the
// decode made.
struct OwnedImage {
    RawRgbImage image{};
    UninitializedVector<float> pixels;
};
static_assert(std::is_standard_layout_v<OwnedImage>);

// The picture of a file as the C record; null on any failure.
RawRgbImage* decodedImage(const char* path, bool half, bool denoise,
                          const RawRowsSink* sink = nullptr) {
    try {
        auto checked = checkedPath(path);
        if (!checked) return nullptr;
        auto picture = decodeAndDevelop(*checked, half, denoise, sink);
        if (!picture) return nullptr;
        auto owned = std::make_unique<OwnedImage>();
        owned->pixels = std::move(picture->buffer.pixels);
        RawRgbImage& image = owned->image;
        image.pixels = sink ? nullptr : owned->pixels.data();
        image.width = picture->buffer.width;
        image.height = picture->buffer.height;
        image.channels = 3;
        image.capture = picture->capture;
        return &owned.release()->image;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace
}  // namespace rawbridge

extern "C" RawRgbImage* raw_decode_rgb(const char* path, int32_t half) {
    return rawbridge::decodedImage(path, half != 0, false);
}

extern "C" RawRgbImage* raw_decode_rgb_denoised(const char* path, int32_t half) {
    return rawbridge::decodedImage(path, half != 0, true);
}

extern "C" RawRgbImage* raw_decode_rgb_rows(const char* path, int32_t half, int32_t denoised,
                                            const RawRowsSink* sink) {
    if (!sink || !sink->begin || !sink->rows) return nullptr;
    return rawbridge::decodedImage(path, half != 0, denoised != 0, sink);
}

extern "C" void raw_reuse_begin(void) {
    ++rawbridge::reuse.depth;
}

extern "C" void raw_reuse_end(void) {
    if (rawbridge::reuse.depth > 0 && --rawbridge::reuse.depth == 0) rawbridge::reuse.kept.reset();
}

extern "C" void raw_image_free(RawRgbImage* image) {
    delete reinterpret_cast<rawbridge::OwnedImage*>(image);
}

extern "C" int raw_probe_size(const char* path, int32_t* width, int32_t* height) {
    try {
        auto checked = rawbridge::checkedPath(path);
        if (!checked) return 0;
        auto file = rawbridge::MappedFile::open(*checked);
        if (!file) return 0;
        auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        raw->set_dataerror_handler(rawbridge::ignoreDataError, nullptr);
        if (!rawbridge::openBuffer(*raw, file->bytes())) return 0;
        const auto& s = raw->imgdata.sizes;
        const bool turned = s.flip == 5 || s.flip == 6;
        if (width) *width = turned ? s.height : s.width;
        if (height) *height = turned ? s.width : s.height;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int raw_probe(const char* path) {
    return raw_probe_size(path, nullptr, nullptr);
}
