/*
 * Decodes a RAW file for a long edge, scales it down, develops it with neutral values and passes
 * the pixels to an installed writer. SDR develops the whole image at once and converts it to
 * bytes; HDR develops band by band and turns each pixel into PQ codes. The writer sits in a
 * process-wide slot under a mutex and has to be set before an export, which otherwise fails with
 * code 4. Errors travel back as values with a code and a message.
 */
#include "camera-raw/MGProxyExporter.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <span>

#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/DevelopPlan.hpp"
#include "camera-raw/DevelopedPixels.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/HalfRaster.hpp"
#include "platform/FileSystem.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace {

struct WriterState {
    std::mutex mutex;
    MGProxyExporter::HEICWriter writer;
};
WriterState& writerState() {
    return platform::SharedInstance<WriterState>::get();
}

// Bounds the HDR working buffer whatever the picture's height: at a width of 4000 it takes 4000 ×
// 512 × 4 × 2 = 16,384,000 bytes.
constexpr int hdrBandRows = 512;

MGProxyExportError failure(int code, std::string message) {
    return {code, std::move(message)};
}

MGAdjustValues neutralValues() {
    MGAdjustValues v;
    v.adjust = kMGAdjustDefaults;
    v.preserveColors = true;
    return v;
}

}  // namespace

void MGProxyExporter::setHEICWriter(HEICWriter writer) {
    std::lock_guard lock(writerState().mutex);
    writerState().writer = std::move(writer);
}

bool MGProxyExporter::hasHEICWriter() {
    std::lock_guard lock(writerState().mutex);
    return static_cast<bool>(writerState().writer);
}

std::optional<std::string> MGProxyExporter::writeHEICFile(const std::string& path,
                                                          const MGProxyPixels& pixels) {
    namespace fs = std::filesystem;
    // Negative sizes count as 0 before the cast; cast directly, they would wrap to huge values.
    const std::size_t count = static_cast<std::size_t>(std::max(pixels.width, 0)) *
                              static_cast<std::size_t>(std::max(pixels.height, 0));
    // Checks the buffer that hdrPQ selects, since the code below reads four components for each
    // pixel without further tests.
    if (count == 0 || (pixels.hdrPQ ? pixels.rgba16.size() : pixels.rgba8.size()) != count * 4)
        return "the pixels do not match their size";
    const fs::path target(path);
    // Placed in the target's own directory so that the rename stays within one file system. For
    // "a/b.heic" the template is "a/.b.heic.tmp-XXXXXX", and mkstemp writes the final name into
    // this string.
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::string("cannot create a file beside ") + path;
    // The file replacing it is the user's picture, made as any new file.
    ::fchmod(fd, platform::FileSystem::umasked(0666));
    ::close(fd);
    std::expected<void, std::string> written;
    if (pixels.hdrPQ) {
        written = platform::writeHEIFFilePQ10(temporary, pixels.rgba16, pixels.width, pixels.height,
                                              90, platform::ImageDestination::heifEncoderPreset);
    } else {
        std::vector<std::uint8_t> rgb(count * 3);
        for (std::size_t i = 0; i < count; ++i) std::copy_n(&pixels.rgba8[i * 4], 3, &rgb[i * 3]);
        written = platform::writeHEIFFile(temporary, platform::HEIFCodec::hevc, rgb, pixels.width,
                                          pixels.height, 3, 85, std::nullopt,
                                          platform::ImageDestination::heifEncoderPreset);
    }
    std::error_code error;
    // The target is touched only once encoding has succeeded, so a failed write leaves an earlier
    // file in place.
    if (written) fs::rename(temporary, target, error);
    if (!written || error) {
        // The removal overwrites error, so the message is chosen by written alone: if that holds,
        // the rename was what failed.
        fs::remove(temporary, error);
        return written ? std::string("cannot replace ") + path : written.error();
    }
    return std::nullopt;
}

std::array<std::uint16_t, 3> MGProxyExporter::pqCodes(float r, float g, float b) {
    // Values up to the knee pass unchanged; above it they approach knee + range without exceeding
    // it. The slope at the knee is 1, so there is no visible kink. At 203 nits a unit, the knee
    // lies at 850 nits and the ceiling at 1000.
    constexpr float knee = 4.1871924f, range = 0.7389159f;
    auto shoulder = [](float c) {
        c = std::max(c, 0.0f);
        return c > knee ? knee + range * (1.0f - std::exp(-(c - knee) / range)) : c;
    };
    const float R = shoulder(r), G = shoulder(g), B = shoulder(b);
    // Each row sums to 1, so neutral greys stay neutral. Negative results are cut to 0 before the
    // curve.
    const float rec2020[3] = {std::max(0.6274039f * R + 0.3292830f * G + 0.0433131f * B, 0.0f),
                              std::max(0.0690973f * R + 0.9195404f * G + 0.0113623f * B, 0.0f),
                              std::max(0.0163914f * R + 0.0880133f * G + 0.8955953f * B, 0.0f)};
    std::array<std::uint16_t, 3> codes{};
    // The curve in double: its exponent of 78.8 turns single-precision
    // rounding into a whole code.
    for (int c = 0; c < 3; ++c) {
        // PQ counts in fractions of 10,000 nits: a value of 1.0 becomes 0.0203, which the curve
        // takes to about 0.58 of the code range.
        const double y = rec2020[c] * 203.0 / 10000.0;
        double N = 0;
        // A NaN fails this comparison as well and ends as code 0.
        if (y > 0) {
            constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625,
                             c3 = 18.6875;
            const double p = std::pow(std::min(y, 1.0), m1);
            N = std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
        }
        codes[c] = static_cast<std::uint16_t>(std::lround(std::clamp(N, 0.0, 1.0) * 65535.0));
    }
    return codes;
}

std::expected<MGProxyPixels, MGProxyExportError> MGProxyExporter::neutralProxyPixels(
    const std::string& rawPath, std::int64_t longEdge, bool hdrPQ) {
    if (rawPath.empty() || !platform::Text::isValidUTF8(rawPath) || longEdge < 1)
        return std::unexpected(failure(1, "Argomenti non validi"));
    bool isHalf = true;
    // Limited to 1 << 30 before narrowing; a request of 1 << 32 would otherwise turn into 0.
    HalfImageRef image = MGDecodeHalfImageForLongEdge(
        rawPath, static_cast<std::int32_t>(std::min<std::int64_t>(longEdge, 1 << 30)), &isHalf);
    if (!image) return std::unexpected(failure(2, "LibRaw non decodifica il file"));
    image = MGDownscaledRaster(image, static_cast<int>(std::min<std::int64_t>(longEdge, 1 << 30)));
    if (!image) return std::unexpected(failure(3, "Ridimensionamento fallito"));
    const MGAdjustValues values = neutralValues();
    MGProxyPixels out;
    out.hdrPQ = hdrPQ;
    // The buffers below grow with the picture, so running out of memory is reported as code 3
    // instead of leaving as an exception.
    try {
        if (!hdrPQ) {
            DevelopedPixels pixels;
            if (!MGDevelopToFloatPixels(image, values, true, pixels) || pixels.width < 1 ||
                pixels.height < 1) {
                return std::unexpected(failure(3, "Develop (SDR) fallito"));
            }
            out.width = pixels.width;
            out.height = pixels.height;
            const std::size_t count = static_cast<std::size_t>(pixels.width) * pixels.height;
            out.rgba8.resize(count * 4);
            MGHalfPixelsToRGBA8(pixels.rgba.data(), count, out.rgba8.data(), pixels.width);
            return out;
        }
        const int w = image->width, h = image->height;
        if (w < 1 || h < 1) return std::unexpected(failure(3, "Immagine vuota"));
        // A pixel takes four 16-bit components, 8 bytes, so 2^61 pixels would need 2^64 bytes and
        // overflow a 64-bit size.
        if (static_cast<std::int64_t>(w) * h >= (std::int64_t(1) << 61)) {
            return std::unexpected(failure(3, "Immagine troppo grande"));
        }
        out.width = w;
        out.height = h;
        out.rgba16.assign(static_cast<std::size_t>(w) * h * 4, 0);
        std::vector<std::uint16_t> band(static_cast<std::size_t>(w) * hdrBandRows * 4);
        // May be null; the plan is told whether there is a mask, and the developer gets the same
        // pointer, so the two agree.
        const HalfImageRef mask = MGBuildHighlightMask(image);
        Plan plan = resolvePlan(values, true, true, mask != nullptr, 1.0f,
                                PrintSettings::fromUserDefaults());
        bindSource(plan, w, h);
        DevelopStrips developer(plan, *image, mask.get());
        const float* table = halfToFloatTable();
        for (int y0 = 0; y0 < h; y0 += hdrBandRows) {
            // The last band may be short: a height of 1300 gives 512, 512 and 276 rows.
            const int rows = std::clamp(h - y0, 1, hdrBandRows);
            developer.develop(y0, y0 + rows, band);
            for (int r = 0; r < rows; ++r) {
                for (int x = 0; x < w; ++x) {
                    // Rows count from 0 within the band but from y0 in the output. The components
                    // are half-float bit patterns, used directly as indices into the conversion
                    // table.
                    const std::uint16_t* in = &band[(static_cast<std::size_t>(r) * w + x) * 4];
                    const auto codes = pqCodes(table[in[0]], table[in[1]], table[in[2]]);
                    std::uint16_t* o = &out.rgba16[(static_cast<std::size_t>(y0 + r) * w + x) * 4];
                    o[0] = codes[0];
                    o[1] = codes[1];
                    o[2] = codes[2];
                    o[3] = 65535;
                }
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        // Has to come before the handler for std::exception, its base class, which would otherwise
        // catch it.
        return std::unexpected(failure(3, "Memoria esaurita"));
    } catch (const std::exception&) {
        return std::unexpected(failure(3, "Export del proxy fallito"));
    }
}

std::expected<void, MGProxyExportError> MGProxyExporter::exportNeutralProxy(
    const std::string& rawPath, const std::string& toPath, std::int64_t longEdge, bool hdrPQ,
    std::int64_t* writtenLongEdge) {
    // Cleared first, so that each failing return leaves 0 behind.
    if (writtenLongEdge) *writtenLongEdge = 0;
    if (rawPath.empty() || !platform::Text::isValidUTF8(rawPath) || toPath.empty() || longEdge < 1)
        return std::unexpected(failure(1, "Argomenti non validi"));
    // Used only once the arguments are accepted. It also deletes a file that was there before,
    // even one writeHEICFile had left intact; a failing removal does not replace the export's own
    // error.
    auto fail = [&](MGProxyExportError error) -> std::expected<void, MGProxyExportError> {
        std::error_code ignored;
        std::filesystem::remove(toPath, ignored);
        return std::unexpected(std::move(error));
    };
    auto pixels = neutralProxyPixels(rawPath, longEdge, hdrPQ);
    if (!pixels) return fail(pixels.error());
    HEICWriter writer;
    {
        // Only the copy is made under the lock, so a long encode does not hold up setHEICWriter or
        // hasHEICWriter.
        std::lock_guard lock(writerState().mutex);
        writer = writerState().writer;
    }
    const char* writeFailure =
        hdrPQ ? "Scrittura HEIC 10-bit PQ fallita" : "Scrittura HEIC (SDR) fallita";
    // Reached only after decoding and developing; hasHEICWriter answers beforehand.
    if (!writer) return fail(failure(4, writeFailure));
    // A returned text means failure. The caller gets the fixed message instead, and the text
    // itself is printed for HDR only.
    if (auto error = writer(toPath, *pixels)) {
        if (hdrPQ)
            std::fprintf(stderr, "[MGWriteHEIC10PQ] writeHEIF10 failed: %s\n", error->c_str());
        return fail(failure(4, writeFailure));
    }
    // Taken from the pixels made, not from the requested edge.
    if (writtenLongEdge) *writtenLongEdge = std::max(pixels->width, pixels->height);
    return {};
}

}  // namespace cameraraw
