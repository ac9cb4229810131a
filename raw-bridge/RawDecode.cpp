/*
 * Turns a Bayer mosaic into an upright RGB picture and gathers the capture facts that go with it.
 * Pixels start either in superpixel, at half size, or in the demosaic, which makes one whole
 * buffer or feeds a sink in chunks; both demosaic forms run the same row routine. The rectangle
 * from pictureCrop counts in pixels of the unturned picture, so it has to be applied, as the
 * demosaic's window or through cropped, before oriented turns the buffer. Capture facts take a
 * separate path, from readExifFacts into captureFacts. The functions keep no state between calls,
 * and parallel bands write to separate rows.
 */
#include "raw-bridge/RawDecode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <thread>

#include "platform/ImageSource.hpp"

namespace rawbridge {

namespace {

// Mirrors an index about the first or last sample without repeating that sample: with n = 10, -2
// becomes 2 and 11 becomes 7. Both reflections keep the index odd or even, so from n = 3 up a
// mirrored sample has the same filter colour as the one it replaces. The clamp only matters for
// tiny n, where one reflection can still land outside.
std::int64_t reflect(std::int64_t i, std::int64_t n) {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * n - 2 - i;
    return std::clamp<std::int64_t>(i, 0, n - 1);
}

}  // namespace

// Cell colours are looked up by mosaic position, so the region may start on an odd row or column.
// An odd last row or column is dropped: a 7 x 5 region gives 3 x 2 pixels. The index product is
// computed in 64 bits because row already is.
RgbBuffer superpixel(const Mosaic& mosaic, const PixelRect& region) {
    return superpixelOf(
        mosaic.width, mosaic.height, mosaic.cfa, region, [&](std::int64_t row, std::int64_t col) {
            return mosaic.samples[static_cast<std::size_t>(row * mosaic.width + col)];
        });
}

namespace {

// The window of a demosaic when the region lies on the mosaic and the window
// in the region.
std::optional<PixelRect> demosaicWindow(const Mosaic& mosaic, const PixelRect& region,
                                        const std::optional<PixelRect>& keep) {
    // The region is checked first because the window is then measured against it. An empty region
    // or window is refused too, so callers that get a window have at least one row and one column.
    if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 ||
        region.x + region.width > mosaic.width || region.y + region.height > mosaic.height) {
        return std::nullopt;
    }
    const PixelRect window = keep.value_or(PixelRect{0, 0, region.width, region.height});
    if (window.x < 0 || window.y < 0 || window.width < 1 || window.height < 1 ||
        window.x + window.width > region.width || window.y + window.height > region.height) {
        return std::nullopt;
    }
    return window;
}

// Rows [first, end) of the window, row `first` at out[0].
void demosaicRows(const Mosaic& mosaic, const PixelRect& region, const PixelRect& window,
                  std::int64_t first, std::int64_t end, float* out) {
    // The window only chooses which pixels are made. Mirroring uses the region's size, so a pixel
    // at the window's edge still reads its real neighbours outside the window.
    const std::int64_t w = region.width, h = region.height;
    // Samples mirrored at the region's edges; inside, two samples away from
    // every edge, read straight.
    auto mirrored = [&](std::int64_t y, std::int64_t x) {
        return mosaic.samples[static_cast<std::size_t>((region.y + reflect(y, h)) * mosaic.width +
                                                       region.x + reflect(x, w))];
    };
    auto direct = [&](std::int64_t y, std::int64_t x) {
        return mosaic
            .samples[static_cast<std::size_t>((region.y + y) * mosaic.width + region.x + x)];
    };
    // Takes unmirrored positions, which is fine even outside the mosaic, since only the parity of
    // row and column is used and no sample is read.
    auto colorOf = [&](std::int64_t y, std::int64_t x) {
        return mosaic.colorAt(region.y + y, region.x + x);
    };
    // Estimates the two missing colours from neighbours, corrected by how the centre differs from
    // samples of its own colour two away. At a red site with centre 0.5, greens of 0.4 and far
    // reds of 0.3, green is (2 + 3.2 - 1.2) / 8 = 0.5: the mean 0.4 raised by half the red
    // difference of 0.2. The weights of each formula add up to 1, so a flat area stays flat. The
    // negative weights can push a result below 0 or above the samples around it, and nothing here
    // clips it.
    auto interpolate = [&](const auto& at, std::int64_t y, std::int64_t x, float* px) {
        const int c = colorOf(y, x);
        const float centre = at(y, x);
        const float n4 = at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1);
        const float far4 = at(y - 2, x) + at(y + 2, x) + at(y, x - 2) + at(y, x + 2);
        const float diag =
            at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1);
        px[c] = centre;
        if (c != 1) {
            // Green, and the opposite colour, at a red or blue site.
            px[1] = (4 * centre + 2 * n4 - far4) / 8;
            px[2 - c] = (6 * centre + 2 * diag - 1.5f * far4) / 8;
        } else {
            // At a green site one missing colour lies left and right, the other above and below,
            // so each gets its own estimate. The two far pairs are weighted differently in each,
            // and swap roles between the formulas.
            const float horizontal = at(y, x - 1) + at(y, x + 1);
            const float vertical = at(y - 1, x) + at(y + 1, x);
            const float farH = at(y, x - 2) + at(y, x + 2);
            const float farV = at(y - 2, x) + at(y + 2, x);
            const float alongRow = (5 * centre + 4 * horizontal - diag - farH + 0.5f * farV) / 8;
            const float alongColumn = (5 * centre + 4 * vertical - diag - farV + 0.5f * farH) / 8;
            // Left and right neighbours have the same colour, as the pattern repeats every two
            // columns, so the left one can stand in at the last column. The column's colour is
            // then the other of red (0) and blue (2).
            const int rowColor = colorOf(y, x + 1 < w ? x + 1 : x - 1);
            px[rowColor] = alongRow;
            px[2 - rowColor] = alongColumn;
        }
    };
    float* px = out;
    for (std::int64_t row = first; row < end; ++row) {
        const std::int64_t y = window.y + row;
        // The kernel reaches two samples each way, so only rows 2 to h - 3 can skip mirroring;
        // columns get the same test for each pixel.
        const bool rowInside = y >= 2 && y + 2 < h;
        for (std::int64_t x = window.x; x < window.x + window.width; ++x, px += 3) {
            if (rowInside && x >= 2 && x + 2 < w)
                interpolate(direct, y, x, px);
            else
                interpolate(mirrored, y, x, px);
        }
    }
}

}  // namespace

// Each band writes straight into its own rows of the result, so no lock is needed. A region or
// window that does not fit gives an empty buffer, and finish is then not called.
RgbBuffer demosaic(const Mosaic& mosaic, const PixelRect& region,
                   const std::optional<PixelRect>& keep, const BandFinish& finish) {
    RgbBuffer out;
    const auto window = demosaicWindow(mosaic, region, keep);
    if (!window) return out;
    const std::size_t row = static_cast<std::size_t>(window->width) * 3;
    out.width = static_cast<std::int32_t>(window->width);
    out.height = static_cast<std::int32_t>(window->height);
    out.pixels.resize(static_cast<std::size_t>(window->height) * row);
    parallelRows(window->height, [&](std::int64_t first, std::int64_t end) {
        float* rows = &out.pixels[static_cast<std::size_t>(first) * row];
        demosaicRows(mosaic, region, *window, first, end, rows);
        // Runs on the band's thread, at the same time as other bands, so it must not touch
        // unguarded shared state. The count is in pixels, a third of the number of floats.
        if (finish) finish(rows, static_cast<std::size_t>((end - first) * window->width));
    });
    return out;
}

// A false result comes before the mosaic is touched, so the caller still has its samples. After a
// true result they are gone.
bool demosaicInChunks(Mosaic&& mosaic, const PixelRect& region,
                      const std::optional<PixelRect>& keep, std::int64_t chunkRows,
                      const ChunkSink& sink) {
    const auto window = demosaicWindow(mosaic, region, keep);
    if (!window || chunkRows < 1) return false;
    const std::size_t row = static_cast<std::size_t>(window->width) * 3;
    const std::size_t sensorRow = static_cast<std::size_t>(mosaic.width);
    // Window row r reads sensor rows up to two away (mirrored ones inside
    // the region), so a band's rows from three past its first to three
    // before its next chunk are read by no band any more.
    auto sensorRowOf = [&](std::int64_t r) { return region.y + window->y + r; };
    parallelRows(window->height, [&](std::int64_t first, std::int64_t end) {
        // One buffer per band, refilled for each chunk: the sink has to use or copy the rows
        // before it returns. The last chunk of a band may be shorter than chunkRows.
        UninitializedVector<float> chunk(static_cast<std::size_t>(chunkRows) * row);
        // The band above reads up to one row past this band's first, so the rows around the
        // boundary are never released here; they stay until the samples are freed at the end.
        std::int64_t released = sensorRowOf(first) + 3;
        for (std::int64_t top = first; top < end; top += chunkRows) {
            const std::int64_t bottom = std::min(end, top + chunkRows);
            demosaicRows(mosaic, region, *window, top, bottom, chunk.data());
            sink(top, bottom - top, chunk.data());
            // The next chunk, or the next band, reads from two rows before bottom. With 64-row
            // chunks from sensor row 0, the first pass releases rows 3 to 60, while the second
            // chunk starts reading at row 62. Very short chunks may leave nothing new to release,
            // hence the comparison.
            if (const std::int64_t unread = sensorRowOf(bottom) - 3; unread > released) {
                releasePages(mosaic.samples, static_cast<std::size_t>(released) * sensorRow,
                             static_cast<std::size_t>(unread) * sensorRow);
                released = unread;
            }
        }
    });
    // Swapping with an empty temporary frees the storage at once, including the rows kept at band
    // boundaries. It must wait for parallelRows to return, when no worker reads samples any more.
    UninitializedVector<float>().swap(mosaic.samples);
    return true;
}

// With both rectangles given, the crop is shifted by the active area's origin: a crop at (20, 12)
// of 6000 x 4000 in an area at (8, 4) becomes (12, 8), and (6, 4) of 3000 x 2000 when halved. A
// default crop alone is used as it stands; an active area alone means all of it, from (0, 0).
std::optional<PixelRect> pictureCrop(const std::optional<PixelRect>& defaultCrop,
                                     const std::optional<PixelRect>& activeArea, std::int64_t width,
                                     std::int64_t height, bool halve) {
    std::optional<PixelRect> crop;
    if (defaultCrop && activeArea) {
        const auto& c = *defaultCrop;
        const auto& a = *activeArea;
        // A crop that starts before the active area or is larger than it gives no crop at all,
        // with no fallback to the active area. One that only runs past the far edge gets through
        // here and is caught by the final check against the picture.
        if (c.x >= a.x && c.y >= a.y && c.width <= a.width && c.height <= a.height) {
            crop = PixelRect{c.x - a.x, c.y - a.y, c.width, c.height};
        }
    } else if (defaultCrop) {
        crop = defaultCrop;
    } else if (activeArea) {
        crop = PixelRect{0, 0, activeArea->width, activeArea->height};
    }
    if (!crop) return std::nullopt;
    // Halving drops the fraction, so an odd 4001 becomes 2000.
    auto half = [halve](std::int64_t v) {
        return halve ? static_cast<std::int64_t>(static_cast<float>(v) / 2.0f) : v;
    };
    PixelRect halved{half(crop->x), half(crop->y), half(crop->width), half(crop->height)};
    // Sizes are tested after halving, so a crop one sensor pixel wide, which halves to 0, is
    // refused as well.
    if (halved.x < 0 || halved.y < 0 || halved.x + halved.width > width ||
        halved.y + halved.height > height || halved.width <= 0 || halved.height <= 0) {
        return std::nullopt;
    }
    return halved;
}

RgbBuffer cropped(RgbBuffer in, const PixelRect& rect) {
    // Row y moves to an offset no later than its own: a forward copy within
    // the buffer never overwrites a row before it is read.
    const std::size_t row = static_cast<std::size_t>(rect.width) * 3;
    for (std::int64_t y = 0; y < rect.height; ++y) {
        const float* from =
            &in.pixels[static_cast<std::size_t>(((rect.y + y) * in.width + rect.x) * 3)];
        float* to = &in.pixels[static_cast<std::size_t>(y) * row];
        // std::copy accepts overlapping ranges as long as the target does not start inside the
        // source, which holds because rows only move towards the front. The test skips rows
        // already in place, as in a crop that keeps the full width from the top.
        if (from != to) std::copy(from, from + row, to);
    }
    // The width may change only after the loop, which uses the old one to find the source rows.
    in.width = static_cast<std::int32_t>(rect.width);
    in.height = static_cast<std::int32_t>(rect.height);
    in.pixels.resize(static_cast<std::size_t>(rect.height) * row);
    return in;
}

// An odd last row or column is left out: 5 x 3 becomes 2 x 1.
RgbBuffer bin2x2(const RgbBuffer& in) {
    if (in.width < 2 || in.height < 2) return in;
    RgbBuffer out;
    out.width = in.width / 2;
    out.height = in.height / 2;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    const std::size_t inRow = static_cast<std::size_t>(in.width) * 3;
    for (std::int32_t y = 0; y < out.height; ++y) {
        for (std::int32_t x = 0; x < out.width; ++x) {
            // Here a is the cell's upper left pixel and b the one below it; adding 3 steps to the
            // pixel on the right.
            const float* a = &in.pixels[(2 * y) * inRow + 2 * x * 3];
            const float* b = a + inRow;
            float* o = &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3];
            for (int c = 0; c < 3; ++c) o[c] = (a[c] + a[3 + c] + b[c] + b[3 + c]) * 0.25f;
        }
    }
    return out;
}

// W and H are the size before turning; for 5 to 8 the upright picture is H wide and W high, so x
// runs to H - 1. For orientation 6 with a 4 x 3 source, upright (0, 0) comes from (0, 2), the
// lower left corner, and (2, 0) from (0, 0).
SourcePixel orientedSourcePixel(std::uint32_t orientation, std::int64_t x, std::int64_t y,
                                std::int64_t W, std::int64_t H) {
    switch (orientation) {
        case 2:
            return {W - 1 - x, y};
        case 3:
            return {W - 1 - x, H - 1 - y};
        case 4:
            return {x, H - 1 - y};
        case 5:
            return {y, x};
        case 6:
            return {y, H - 1 - x};
        case 7:
            return {W - 1 - y, H - 1 - x};
        case 8:
            return {W - 1 - y, x};
        default:
            return {x, y};
    }
}

// Works backwards, from each upright pixel to its source, so every output pixel is written exactly
// once. It needs a second buffer, because a target row may draw on any source row; both pictures
// are in memory until it returns.
RgbBuffer oriented(RgbBuffer in, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return in;
    const std::int64_t W = in.width, H = in.height;
    const bool swap = orientation >= 5;
    RgbBuffer out;
    out.width = static_cast<std::int32_t>(swap ? H : W);
    out.height = static_cast<std::int32_t>(swap ? W : H);
    out.pixels.resize(in.pixels.size());
    parallelRows(out.height, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t y = first; y < end; ++y) {
            for (std::int64_t x = 0; x < out.width; ++x) {
                const auto [sx, sy] = orientedSourcePixel(orientation, x, y, W, H);
                const float* s = &in.pixels[static_cast<std::size_t>((sy * W + sx) * 3)];
                float* d = &out.pixels[static_cast<std::size_t>((y * out.width + x) * 3)];
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    });
    return out;
}

void copyCString64(std::string_view text, char (&field)[64]) {
    // When text is cut, text[n] is the first byte left out. While that is a UTF-8 continuation
    // byte the cut lies inside a character, so it moves back to the character's start: 62 ASCII
    // bytes and a two-byte character keep 62 bytes, not 63. Text of up to 63 bytes skips the loop.
    std::size_t n = std::min<std::size_t>(text.size(), 63);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Starts from zeros, so an unknown ISO, exposure time, f-number or focal length reads as 0 and an
// unknown make or model as an empty string. Orientation and white balance default to 1 instead,
// meaning no change.
RawCaptureInfo captureFacts(const std::optional<ExifFacts>& exif, std::array<float, 3> asShot) {
    RawCaptureInfo info{};
    info.orientation = 1;
    info.wb_r = info.wb_g = info.wb_b = 1.0f;
    // A zero denominator counts as a missing value, which keeps infinities and NaN out of the
    // facts.
    auto ratio = [](const std::optional<Rational>& r) -> std::optional<double> {
        if (!r || r->denominator == 0) return std::nullopt;
        return r->numerator / r->denominator;
    };
    if (exif) {
        copyCString64(exif->make, info.make);
        copyCString64(exif->model, info.model);
        // Codes above 8 are passed on as they are; oriented leaves the picture unturned for them.
        info.orientation = exif->orientation && *exif->orientation != 0 ? *exif->orientation : 1;
        if (exif->isoSpeedRatings)
            info.iso = static_cast<float>(*exif->isoSpeedRatings);
        else if (exif->isoSpeed)
            info.iso = static_cast<float>(*exif->isoSpeed);
        else if (exif->recommendedExposureIndex)
            info.iso = static_cast<float>(*exif->recommendedExposureIndex);
        info.exposure_time = static_cast<float>(ratio(exif->exposureTime).value_or(0));
        auto f = ratio(exif->fNumber);
        // The aperture value is used only when the f-number is missing or 0. It is logarithmic, f
        // = 2^(Av / 2), so 4 gives f/4 and 5 about f/5.7.
        if (f && *f != 0) {
            info.f_number = static_cast<float>(*f);
        } else if (auto av = ratio(exif->apertureValue); av && *av > 0) {
            info.f_number = static_cast<float>(std::pow(2.0, *av / 2.0));
        }
        info.focal_length = static_cast<float>(ratio(exif->focalLength).value_or(0));
    }
    // All three multipliers are taken or none, since mixing a real one with a default would tint
    // the picture. They are copied as given: scaling to green = 1 is up to the caller.
    bool usable = std::all_of(asShot.begin(), asShot.end(),
                              [](float v) { return std::isfinite(v) && v > 0; });
    if (usable) {
        info.wb_r = asShot[0];
        info.wb_g = asShot[1];
        info.wb_b = asShot[2];
    }
    return info;
}

// The library reads from the caller's bytes, so they must stay valid during the call; the returned
// facts own their strings and do not depend on them afterwards.
std::optional<ExifFacts> readExifFacts(std::span<const std::uint8_t> bytes) {
    try {
        platform::ImageSource::prepareMetadataLibrary();
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        ExifFacts facts;
        // A tag present without values counts as absent, because the readers below ask for element
        // 0. The pointer refers into the image's metadata and is valid only while image lives.
        auto find = [&](const char* key) -> const Exiv2::Exifdatum* {
            auto it = data.findKey(Exiv2::ExifKey(key));
            if (it == data.end() || it->count() == 0) return nullptr;
            return &*it;
        };
        auto number = [&](const char* key) -> std::optional<double> {
            const auto* d = find(key);
            if (!d) return std::nullopt;
            return static_cast<double>(d->toFloat(0));
        };
        auto rational = [&](const char* key) -> std::optional<Rational> {
            const auto* d = find(key);
            if (!d) return std::nullopt;
            auto r = d->toRational(0);
            return Rational{static_cast<double>(r.first), static_cast<double>(r.second)};
        };
        if (const auto* d = find("Exif.Image.Orientation"))
            facts.orientation = static_cast<std::uint32_t>(d->toLong(0));
        facts.isoSpeedRatings = number("Exif.Photo.ISOSpeedRatings");
        facts.isoSpeed = number("Exif.Photo.ISOSpeed");
        facts.recommendedExposureIndex = number("Exif.Photo.RecommendedExposureIndex");
        facts.exposureTime = rational("Exif.Photo.ExposureTime");
        facts.fNumber = rational("Exif.Photo.FNumber");
        facts.apertureValue = rational("Exif.Photo.ApertureValue");
        facts.focalLength = rational("Exif.Photo.FocalLength");
        // Goes through every entry by tag number instead of by key, so the crop is found whichever
        // directory holds it. The first entry with at least two values wins; later ones are
        // ignored.
        for (const auto& d : data) {
            if (d.count() < 2 || (d.tag() != 0xc61f && d.tag() != 0xc620)) continue;
            auto& target = d.tag() == 0xc61f ? facts.defaultCropOrigin : facts.defaultCropSize;
            if (!target) target = std::array<double, 2>{d.toFloat(0), d.toFloat(1)};
        }
        if (const auto* d = find("Exif.Image.Make")) facts.make = d->toString();
        if (const auto* d = find("Exif.Image.Model")) facts.model = d->toString();
        // Padding is removed only at the end, so "ABC" followed by a space and a NUL becomes
        // "ABC", while inner spaces stay.
        while (!facts.make.empty() && (facts.make.back() == '\0' || facts.make.back() == ' '))
            facts.make.pop_back();
        while (!facts.model.empty() && (facts.model.back() == '\0' || facts.model.back() == ' '))
            facts.model.pop_back();
        return facts;
    } catch (...) {
        // Any exception drops the facts gathered so far as well: the caller gets a full reading or
        // none.
        return std::nullopt;
    }
}

}  // namespace rawbridge
