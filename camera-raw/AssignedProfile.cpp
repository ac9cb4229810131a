#include "camera-raw/AssignedProfile.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "camera-raw/CubeLUT.hpp"
#include "camera-raw/DevelopKernel.hpp"
#include "camera-raw/HalfFloat.hpp"

namespace cameraraw {

namespace {

constexpr std::size_t blockPixels = 4096;

std::shared_ptr<void> adopt(cmsHPROFILE profile) {
    if (!profile) return nullptr;
    return std::shared_ptr<void>(profile,
                                 [](void* p) { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); });
}

using Transform = std::unique_ptr<void, void (*)(void*)>;
Transform makeTransform(cmsHPROFILE from, cmsUInt32Number inFormat, cmsHPROFILE to,
                        cmsUInt32Number outFormat, cmsUInt32Number intent, cmsUInt32Number flags) {
    return Transform(
        cmsCreateTransform(from, inFormat, to, outFormat, intent, flags | cmsFLAGS_NOCACHE),
        [](void* t) {
            if (t) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t));
        });
}

// The sRGB primaries and white with a linear tone curve.
cmsHPROFILE createLinearSRGB() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};  // D65
    const cmsCIExyYTRIPLE primaries{
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return profile;
}

// Offsets of the A2B0 and A2B1 tags in the file's tag table (0: absent).
std::array<std::uint32_t, 2> lutTagOffsets(const std::vector<std::uint8_t>& b) {
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
               std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    std::array<std::uint32_t, 2> offsets{0, 0};
    const std::uint32_t n = be32(128);
    if (n < 1 || n > 1024 || b.size() < 132 + 12ull * n) return offsets;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = 132 + 12ull * i;
        const std::uint32_t signature = be32(at);
        if (signature == 0x41324230) offsets[0] = be32(at + 4);  // 'A2B0'
        if (signature == 0x41324231) offsets[1] = be32(at + 4);  // 'A2B1'
    }
    return offsets;
}

float encodeSRGB(float v) {
    return srgbEncodeOpen<ReferenceMath>(v > 0.0f ? std::min(v, 1.0f) : 0.0f);
}

}  // namespace

MGAssignedProfile MGPrepareAssignedProfile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!MGReadFileBytes(path, bytes)) return {};
    return MGPrepareAssignedProfileBytes(std::move(bytes));
}

MGAssignedProfile MGPrepareAssignedProfileBytes(std::vector<std::uint8_t> bytes) {
    MGAssignedProfile state;
    state.bytes = std::move(bytes);
    if (state.bytes.size() < 132) return state;
    state.profile = adopt(cmsOpenProfileFromMem(state.bytes.data(),
                                                static_cast<cmsUInt32Number>(state.bytes.size())));
    if (!state.profile) return state;
    auto* profile = static_cast<cmsHPROFILE>(state.profile.get());
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return state;
    state.usable = true;
    state.lutBased = !cmsIsMatrixShaper(profile);
    if (state.lutBased) {
        const auto offsets = lutTagOffsets(state.bytes);
        state.colorimetric = offsets[1] != 0 && offsets[1] != offsets[0];
    }
    if (state.colorimetric) {
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        if (auto t = makeTransform(profile, TYPE_RGB_FLT, xyz, TYPE_XYZ_FLT,
                                   INTENT_RELATIVE_COLORIMETRIC, 0)) {
            const float black[3] = {0, 0, 0};
            cmsDoTransform(t.get(), black, state.blackPoint.data(), 1);
        }
        cmsCloseProfile(xyz);
    }
    return state;
}

bool MGApplyAssignedProfile(const MGAssignedProfile& state, std::uint16_t* pixels,
                            std::size_t count) {
    if (!state.usable || !pixels || count == 0) return true;
    auto* profile = static_cast<cmsHPROFILE>(state.profile.get());
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!state.lutBased) {
        auto t = makeTransform(profile, TYPE_RGBA_HALF_FLT, srgb, TYPE_RGBA_HALF_FLT,
                               INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        cmsCloseProfile(srgb);
        if (!t) return false;
        cmsDoTransform(t.get(), pixels, pixels, static_cast<cmsUInt32Number>(count));
        for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 0x3C00;
        return true;
    }
    // Lookup tables: the colorimetric table when the profile has a distinct
    // one, through XYZ D50 with its black scaled out (each component of the
    // black outside [0, white) counts as 0), else the perceptual table; into
    // linear sRGB, clamped, then encoded. LittleCMS decodes the connection
    // space exactly, so white needs no gain.
    cmsHPROFILE linear = createLinearSRGB();
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    const auto none = [] { return Transform(nullptr, [](void*) {}); };
    auto toXYZ = state.colorimetric ? makeTransform(profile, TYPE_RGBA_HALF_FLT, xyz, TYPE_XYZ_FLT,
                                                    INTENT_RELATIVE_COLORIMETRIC, 0)
                                    : none();
    auto fromXYZ = state.colorimetric ? makeTransform(xyz, TYPE_XYZ_FLT, linear, TYPE_RGB_FLT,
                                                      INTENT_RELATIVE_COLORIMETRIC, 0)
                                      : none();
    // A colorimetric table that cannot be used leaves the perceptual one.
    const bool colorimetric = state.colorimetric && toXYZ && fromXYZ;
    auto direct = colorimetric ? none()
                               : makeTransform(profile, TYPE_RGBA_HALF_FLT, linear, TYPE_RGB_FLT,
                                               INTENT_PERCEPTUAL, 0);
    if (colorimetric || direct) {
        constexpr std::array<float, 3> white{0.9642f, 1.0f, 0.8249f};
        std::array<float, 3> black = state.blackPoint;
        for (int c = 0; c < 3; ++c)
            if (!(black[c] >= 0.0f && black[c] < white[c])) black[c] = 0.0f;
        std::vector<float> scratch(blockPixels * 3), rgb(blockPixels * 3);
        for (std::size_t start = 0; start < count; start += blockPixels) {
            const std::size_t n = std::min(blockPixels, count - start);
            std::uint16_t* block = pixels + start * 4;
            if (colorimetric) {
                cmsDoTransform(toXYZ.get(), block, scratch.data(), static_cast<cmsUInt32Number>(n));
                for (std::size_t i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c) {
                        float& v = scratch[i * 3 + c];
                        v = white[c] / (white[c] - black[c]) * (v - black[c]);
                    }
                cmsDoTransform(fromXYZ.get(), scratch.data(), rgb.data(),
                               static_cast<cmsUInt32Number>(n));
            } else {
                cmsDoTransform(direct.get(), block, rgb.data(), static_cast<cmsUInt32Number>(n));
            }
            for (std::size_t i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c)
                    block[i * 4 + c] = floatToHalf(encodeSRGB(rgb[i * 3 + c]));
                block[i * 4 + 3] = 0x3C00;
            }
        }
    }
    cmsCloseProfile(xyz);
    cmsCloseProfile(linear);
    cmsCloseProfile(srgb);
    return colorimetric || direct;
}

const std::vector<std::uint8_t>& MGSRGBProfileBytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out;
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(srgb, out.data(), &size)) out.clear();
        }
        if (srgb) cmsCloseProfile(srgb);
        return out;
    }();
    return bytes;
}

}  // namespace cameraraw
