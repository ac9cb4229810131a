/*
 * Finds a file's lens coefficients and resamples its picture with them. applyLensCorrection turns
 * the request into options, MGLensCorrectionForFile picks a profile from the Exif facts, and
 * MGLensCorrectionForProfile blends the database entries around the focal length into one
 * MGLensCorrection. MGLensCorrectF16 then walks the output pixels and reads each from its computed
 * place in the source. The has-flags and the amounts in the correction decide which of the three
 * effects run, and a correction with nothing to do returns the input picture itself.
 */
#include "camera-raw/LensCorrection.hpp"

#include <algorithm>
#include <cmath>

#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/ParallelBands.hpp"

namespace cameraraw {

namespace {

// The cast to unsigned keeps UTF-8 bytes above 0x7F from counting as blanks where char is signed.
std::string trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return std::string(s);
}
// Only ASCII letters change, so UTF-8 names keep their bytes and the result does not depend on the
// locale.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Neighbouring entries of a list sorted by focal around F, and the blend.
template <class Entry>
std::tuple<const Entry*, const Entry*, float> enclosing(const std::vector<Entry>& sorted, float F) {
    // The list must not be empty. A focal length outside the listed range takes the end entry as
    // it is; nothing is extrapolated.
    if (F <= sorted.front().focal) return {&sorted.front(), &sorted.front(), 0.0f};
    if (F >= sorted.back().focal) return {&sorted.back(), &sorted.back(), 0.0f};
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        const auto& lo = sorted[i];
        const auto& hi = sorted[i + 1];
        if (lo.focal <= F && F <= hi.focal) {
            const float span = hi.focal - lo.focal;
            // For entries at 24 and 70 and F = 35 the blend is 11 / 46, about 0.24. Two entries of
            // the same focal give 0, the first one, instead of a division by zero.
            return {&lo, &hi, span > 0.00001f ? (F - lo.focal) / span : 0.0f};
        }
    }
    return {nullptr, nullptr, 0.0f};
}

// Works on a copy, so the database's record keeps its order; entries of equal focal stay in file
// order.
template <class Entry>
std::vector<Entry> byFocal(std::vector<Entry> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.focal < b.focal; });
    return list;
}

float lerp(float a, float b, float t) {
    return a + t * (b - a);
}

// The factor by which a corrected radius u is multiplied to get the radius to read in the source.
// Models 0 and 2 give exactly 1 at u = 1, while model 1 tends to 1 at the centre. With model 0, k1
// = -0.02 and u = 0.5 it is 1 + 0.02 - 0.005 = 1.015.
float distortionFactor(int model, float k1, float k2, float k3, float u) {
    if (u <= 0.000001f) return 1.0f;
    const float u2 = u * u;
    if (model == 0) return 1 - k1 + k1 * u2;
    if (model == 1) return 1 + k1 * u2 + k2 * u2 * u2;
    return k1 * u2 * u + k2 * u2 + k3 * u + (1 - k1 - k2 - k3);
}

}  // namespace

MGLensCorrection MGLensCorrectionForProfile(const std::string& profile, float focalLength,
                                            float fNumber, float cameraCropFactor,
                                            float distortionAmount, float vignettingAmount,
                                            float tcaAmount) {
    MGLensCorrection c;
    // NaN and negative amounts become 0. There is no upper limit, so an amount of 1.5 corrects
    // beyond the measured value.
    auto strength = [](float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); };
    c.distScale = strength(distortionAmount);
    c.vigScale = strength(vignettingAmount);
    c.tcaScale = strength(tcaAmount);
    if (profile.empty()) return c;
    // The body runs under the database's mutex, so it may use only helpers that do not lock it, as
    // the name functions here do. Results are copied into c because the records may be used only
    // inside the call.
    MGLensDatabaseWithLists([&](const auto&, const auto& lenses) {
        const std::string search = lowered(trimmed(profile));
        const MGLensRecord* lens = nullptr;
        for (const auto& l : lenses) {
            // An exact match on the full name comes first. English names of the "fixed lens" kind
            // are left out, since they describe a type that several lenses can share.
            if (lowered(MGLensFullName(l.maker, l.model)) == search ||
                (!l.modelEn.empty() && !MGLensIsFixedLens(l.modelEn) &&
                 lowered(MGLensFullName(l.maker, l.modelEn)) == search)) {
                lens = &l;
                break;
            }
        }
        // Without an exact match the most similar name wins, the earlier one on a tie. The maker
        // is not part of the candidate's text, so it costs a little: "Maker 50mm f/1.4" against
        // "50mm f/1.4" scores 6 / 7, about 0.86, and passes the limit.
        if (!lens) {
            float best = 0;
            for (const auto& l : lenses) {
                float score = MGLensNameSimilarity(l.model, profile);
                if (!l.modelEn.empty() && !MGLensIsFixedLens(l.modelEn))
                    score = std::max(score, MGLensNameSimilarity(l.modelEn, profile));
                if (score > best) {
                    best = score;
                    lens = &l;
                }
            }
            if (best < 0.72f) lens = nullptr;
        }
        if (!lens) return;
        // The coefficients belong to radii of the sensor the lens was measured on. A profile of
        // crop 1.0 used on a camera of crop 1.5 gives 0.667, so the picture's corner is looked up
        // at 0.667 of the measured half diagonal. A crop factor that is unknown (0) leaves the
        // scale at 1.
        if (cameraCropFactor > 0.05f && lens->cropFactor > 0.05f)
            c.radiusScale = lens->cropFactor / cameraCropFactor;
        if (!lens->distortion.empty()) {
            const auto list = byFocal(lens->distortion);
            // Without a focal length in the file the shortest listed one is used.
            const float F = focalLength > 0 ? focalLength : list.front().focal;
            auto [lo, hi, t] = enclosing(list, F);
            if (lo) {
                c.hasDistortion = true;
                c.distModel = lo->model;
                // Coefficients of two different models do not stand for the same terms, so they
                // cannot be blended; the lower entry is then taken whole.
                if (lo->model == hi->model) {
                    c.k1 = lerp(lo->k1, hi->k1, t);
                    c.k2 = lerp(lo->k2, hi->k2, t);
                    c.k3 = lerp(lo->k3, hi->k3, t);
                } else {
                    c.k1 = lo->k1;
                    c.k2 = lo->k2;
                    c.k3 = lo->k3;
                }
            }
        }
        if (!lens->tca.empty()) {
            const auto list = byFocal(lens->tca);
            const float F = focalLength > 0 ? focalLength : list.front().focal;
            auto [lo, hi, t] = enclosing(list, F);
            if (lo) {
                c.hasTCA = true;
                c.tcaRv = lerp(lo->vr, hi->vr, t);
                c.tcaRc = lerp(lo->cr, hi->cr, t);
                c.tcaRb = lerp(lo->br, hi->br, t);
                c.tcaBv = lerp(lo->vb, hi->vb, t);
                c.tcaBc = lerp(lo->cb, hi->cb, t);
                c.tcaBb = lerp(lo->bb, hi->bb, t);
                // Neutral coefficients switch the effect off here, because
                // MGLensCorrectionIsIdentity looks only at the flag and the amount.
                if (std::fabs(c.tcaRv - 1) < 0.000001f && std::fabs(c.tcaBv - 1) < 0.000001f &&
                    c.tcaRc == 0 && c.tcaRb == 0 && c.tcaBc == 0 && c.tcaBb == 0) {
                    c.hasTCA = false;
                }
            }
        }
        if (!lens->vignetting.empty()) {
            const float A = fNumber > 0 ? fNumber : 5.6f;
            // The distinct focal lengths of the entries, with those closer than 0.01 merged, since
            // one focal can be listed for many apertures and distances.
            std::vector<float> focals;
            for (const auto& e : lens->vignetting)
                if (std::none_of(focals.begin(), focals.end(),
                                 [&](float f) { return std::fabs(f - e.focal) < 0.01f; }))
                    focals.push_back(e.focal);
            std::sort(focals.begin(), focals.end());
            // Apertures are not blended: the nearest one is taken, and on a tie the distance
            // nearest to 1000. For f/5.6 with entries at 4 and 8 the gaps are 1.6 and 2.4, so 4 is
            // chosen.
            auto entryFor = [&](float f) {
                const MGLensVignettingEntry* candidate = nullptr;
                for (const auto& e : lens->vignetting) {
                    if (std::fabs(e.focal - f) > 0.01f) continue;
                    if (!candidate) {
                        candidate = &e;
                        continue;
                    }
                    const float da = std::fabs(e.aperture - A),
                                db = std::fabs(candidate->aperture - A);
                    if (da < db - 0.0001f ||
                        (!(db < da - 0.0001f) &&
                         std::fabs(e.distance - 1000) < std::fabs(candidate->distance - 1000)))
                        candidate = &e;
                }
                return candidate;
            };
            const float F = focalLength > 0 ? focalLength : focals.front();
            const MGLensVignettingEntry *lo = nullptr, *hi = nullptr;
            float t = 0;
            // The same rule as in enclosing: the end entry outside the range, a blend by focal
            // length inside it.
            if (F <= focals.front()) {
                lo = hi = entryFor(focals.front());
            } else if (F >= focals.back()) {
                lo = hi = entryFor(focals.back());
            } else {
                for (std::size_t i = 0; i + 1 < focals.size(); ++i) {
                    if (focals[i] <= F && F <= focals[i + 1]) {
                        lo = entryFor(focals[i]);
                        hi = entryFor(focals[i + 1]);
                        t = focals[i + 1] - focals[i] > 0.0001f
                                ? (F - focals[i]) / (focals[i + 1] - focals[i])
                                : 0;
                        break;
                    }
                }
            }
            if (lo && hi) {
                c.hasVignetting = true;
                c.v1 = lerp(lo->k1, hi->k1, t);
                c.v2 = lerp(lo->k2, hi->k2, t);
                c.v3 = lerp(lo->k3, hi->k3, t);
            }
        }
    });
    return c;
}

std::string MGLensDisplayLine(const MGLensExif& facts, const std::string& profile) {
    std::string camera = trimmed(facts.model);
    if (camera.empty()) camera = trimmed(facts.make);
    std::string lens = trimmed(profile);
    if (lens.empty()) lens = trimmed(facts.lensModel);
    // The escaped bytes are a middle dot in UTF-8, written only when both sides have text.
    if (!camera.empty() && !lens.empty()) return camera + " \xC2\xB7 " + lens;
    return camera.empty() ? lens : camera;
}

MGLensCorrection MGLensCorrectionForFile(const std::string& path, const MGLensOptions& options,
                                         std::string* profileUsed, std::string* displayLine) {
    // Both outputs are cleared first, so that the early returns leave no text of an earlier call
    // in them.
    if (profileUsed) profileUsed->clear();
    if (displayLine) displayLine->clear();
    if (!options.enabled || !MGLensDatabase()) return {};
    const MGLensExif facts = MGLensExifForPath(path);
    // A profile the user named wins; the automatic choice is made only for an empty name.
    std::string profile = options.profileName;
    if (profile.empty() && options.autoProfile) profile = MGLensAutoProfileName(facts);
    if (profileUsed) *profileUsed = profile;
    if (displayLine) *displayLine = MGLensDisplayLine(facts, profile);
    // A default correction has no effect flagged, so MGLensCorrectF16 hands the picture back
    // unchanged.
    if (profile.empty()) return {};
    return MGLensCorrectionForProfile(profile, facts.focalLength, facts.fNumber,
                                      MGLensCameraCropFactor(facts), options.distortionAmount,
                                      options.vignettingAmount, options.tcaAmount);
}

bool MGLensCorrectionIsIdentity(const MGLensCorrection& c) {
    const bool distortion =
        c.hasDistortion && c.distScale > 0.0005f && (c.k1 != 0 || c.k2 != 0 || c.k3 != 0);
    const bool tca = c.hasTCA && c.tcaScale > 0.0005f;
    const bool vignetting =
        c.hasVignetting && c.vigScale > 0.0005f && (c.v1 != 0 || c.v2 != 0 || c.v3 != 0);
    return !distortion && !tca && !vignetting;
}

float MGLensFillFactor(const MGLensCorrection& c, int w, int h) {
    const float hw = w / 2.0f, hh = h / 2.0f;
    const float halfDiagonal = std::sqrt(hw * hw + hh * hh);
    if (!(c.hasDistortion && c.distScale > 0.0005f && halfDiagonal > 0)) return 1.0f;
    const float R = c.radiusScale > 0.01f ? c.radiusScale : 1.0f;
    // The corners and edge midpoints stand for the whole border. For each one, e tells how far its
    // source position lies from the centre, relative to the frame's half size; above 1 it is
    // outside. The largest e becomes the zoom.
    const float points[8][2] = {{0, 0},  {float(w), 0},  {0, float(h)}, {float(w), float(h)},
                                {hw, 0}, {hw, float(h)}, {0, hh},       {float(w), hh}};
    float F = 1;
    for (const auto& p : points) {
        const float jx = p[0] - hw, jy = p[1] - hh;
        const float length = std::sqrt(jx * jx + jy * jy);
        if (length < 0.0001f) continue;
        const float u = R * length / halfDiagonal;
        const float s =
            u <= 0.000001f
                ? 1.0f
                : 1 + (distortionFactor(c.distModel, c.k1, c.k2, c.k3, u) - 1) * c.distScale;
        const float e = std::max(std::fabs(jx * s) / std::max(hw, 1.0f),
                                 std::fabs(jy * s) / std::max(hh, 1.0f));
        F = std::max(F, e);
    }
    // A small margin is added: a largest e of 1.03 gives about 1.032. Without overshoot there is
    // no zoom.
    return F > 1 ? F * 1.002f : 1.0f;
}

HalfImageRef MGLensCorrectF16(const HalfImageRef& image, const MGLensCorrection& c) {
    if (!image) return nullptr;
    const int w = image->width, h = image->height;
    if (MGLensCorrectionIsIdentity(c) || w <= 1 || h <= 1) return image;
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float invHalf = 1.0f / std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
    const float rScale = c.radiusScale > 0.01f ? c.radiusScale : 1.0f;
    const float fill = MGLensFillFactor(c, w, h);
    const float distAmt = c.hasDistortion ? c.distScale : 0.0f;
    const float tcaAmt = c.hasTCA ? c.tcaScale : 0.0f;
    const float vigAmt = c.hasVignetting ? c.vigScale : 0.0f;
    const float* table = halfToFloatTable();
    // Bilinear, the edges clamped, at a position in pixel-centre coordinates.
    auto sample = [&](float px, float py, int channel) {
        // Pixel 3 has its centre at 3.5, so 3.5 becomes 3.0 with a fraction of 0 and returns that
        // pixel exactly. At 0.2 both neighbours clamp to column 0, which repeats the edge.
        const float tx = px - 0.5f, ty = py - 0.5f;
        const float x0f = std::floor(tx), y0f = std::floor(ty);
        const float fx = tx - x0f, fy = ty - y0f;
        const int x0 = std::clamp(static_cast<int>(x0f), 0, w - 1),
                  x1 = std::clamp(static_cast<int>(x0f) + 1, 0, w - 1);
        const int y0 = std::clamp(static_cast<int>(y0f), 0, h - 1),
                  y1 = std::clamp(static_cast<int>(y0f) + 1, 0, h - 1);
        const float a = table[image->pixel(x0, y0)[channel]],
                    b = table[image->pixel(x1, y0)[channel]];
        const float d = table[image->pixel(x0, y1)[channel]],
                    e = table[image->pixel(x1, y1)[channel]];
        return lerp(lerp(a, b, fx), lerp(d, e, fx), fy);
    };
    auto out = std::make_shared<HalfImage>(w, h);
    // The band count is rounded up: 100 rows make 4 bands, the last with rows 96 to 99. Each band
    // writes only its own rows and only reads the source, so no lock is needed.
    platform::parallelBands((h + 31) / 32, 0, [&](int band) {
        for (int y = band * 32; y < std::min(h, band * 32 + 32); ++y) {
            for (int x = 0; x < w; ++x) {
                // Dividing by the fill factor pulls the read positions inwards, which enlarges the
                // picture over borders that would read outside the source.
                const float dx = (x + 0.5f - cx) / fill, dy = (y + 0.5f - cy) / fill;
                const float un = std::sqrt(dx * dx + dy * dy) * invHalf * rScale;
                const float s =
                    distAmt > 0
                        ? 1 + (distortionFactor(c.distModel, c.k1, c.k2, c.k3, un) - 1) * distAmt
                        : 1.0f;
                float rgb[3];
                if (tcaAmt > 0) {
                    // Red and blue get their own radius factor on top of the distortion, with
                    // green as the reference. The amount moves the factor towards 1: 1.0004 at
                    // half strength becomes 1.0002.
                    float fr = c.tcaRb * un * un + c.tcaRc * un + c.tcaRv;
                    float fb = c.tcaBb * un * un + c.tcaBc * un + c.tcaBv;
                    fr = 1 + (fr - 1) * tcaAmt;
                    fb = 1 + (fb - 1) * tcaAmt;
                    rgb[0] = sample(cx + dx * s * fr, cy + dy * s * fr, 0);
                    rgb[1] = sample(cx + dx * s, cy + dy * s, 1);
                    rgb[2] = sample(cx + dx * s * fb, cy + dy * s * fb, 2);
                } else {
                    for (int ch = 0; ch < 3; ++ch) rgb[ch] = sample(cx + dx * s, cy + dy * s, ch);
                }
                if (vigAmt > 0) {
                    // The falloff depends on the place in the source, hence the radius after
                    // distortion. For v = 0.8 the full gain is 1.25, and 1.125 at half strength.
                    // Values of v near or below zero are left out, as their inverse would be huge
                    // or negative.
                    const float r = un * s, r2 = r * r;
                    const float v = 1 + c.v1 * r2 + c.v2 * r2 * r2 + c.v3 * r2 * r2 * r2;
                    if (v > 0.001f)
                        for (float& ch : rgb) ch *= 1 + (1 / v - 1) * vigAmt;
                }
                std::uint16_t* d = out->pixel(x, y);
                for (int ch = 0; ch < 3; ++ch) d[ch] = floatToHalf(std::max(rgb[ch], 0.0f));
                // 1.0 as a half: the result is opaque whatever alpha the source had.
                d[3] = 0x3C00;
            }
        }
    });
    return out;
}

HalfImageRef applyLensCorrection(const HalfImageRef& picture, const MGDevelopRequest& request,
                                 const MGAdjustValues& values) {
    if (!request.lensProfileEnable || !picture) return picture;
    MGLensOptions options;
    options.enabled = true;
    options.profileName = request.lensProfileName.value_or("");
    options.autoProfile = request.lensProfileAuto;
    // The sliders are percentages, so 100 gives the measured correction, an amount of 1.
    options.distortionAmount = values.adjust[sliderLensDistortion] / 100.0f;
    options.vignettingAmount = values.adjust[sliderLensVignetting] / 100.0f;
    options.tcaAmount = values.adjust[sliderLensChromatic] / 100.0f;
    return MGLensCorrectF16(picture, MGLensCorrectionForFile(request.path, options));
}

}  // namespace cameraraw
