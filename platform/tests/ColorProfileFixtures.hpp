// Test fixtures: small ICC profiles made with LittleCMS, and writing bytes to a file.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// The profile's ICC bytes; the profile is closed.
inline std::vector<std::uint8_t> profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB (sRGB primaries) or grey profile; `description` none leaves the tag out.
inline std::vector<std::uint8_t> makeProfile(bool rgb,
                                             const std::optional<std::wstring>& description) {
    cmsHPROFILE profile = nullptr;
    if (rgb) {
        profile = cmsCreate_sRGBProfile();
    } else {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    }
    cmsMLU* mlu = nullptr;
    if (description) {
        mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetWide(mlu, "en", "US", description->c_str());
    }
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    if (mlu) cmsMLUfree(mlu);
    return profileBytes(profile);
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace platform::testing
