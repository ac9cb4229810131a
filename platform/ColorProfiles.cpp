/*
 * Finds ICC profile files below a list of folders and reads their colour space and English
 * description through LittleCMS. Each folder is walked, filtered by extension and sorted before a
 * profile is opened, and a handle closes each profile when it leaves scope. Trouble with a folder
 * or file shortens the result instead of raising an error.
 */
#include "platform/ColorProfiles.hpp"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace platform {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

std::optional<std::string> descriptionOf(cmsHPROFILE profile) {
    // The first call, without a buffer, returns the size in bytes, not characters. With a 4-byte
    // wchar_t, 40 bytes give 11 elements, the extra one keeping the text terminated.
    const cmsUInt32Number bytes =
        cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (bytes < sizeof(wchar_t)) return std::nullopt;
    std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
    cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", wide.data(), bytes);
    std::string text;
    for (wchar_t c : wide) {
        if (c == L'\0') break;
        const auto code = static_cast<char32_t>(c);
        // Surrogates and out-of-range values would not be UTF-8.
        platform::Text::appendUTF8(text,
                   (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? U'\uFFFD' : code);
    }
    if (text.empty()) return std::nullopt;
    return text;
}

bool isProfileFile(const std::filesystem::path& path) {
    const std::string extension = Text::lowercased(path.extension().string());
    return extension == ".icc" || extension == ".icm";
}

}  // namespace

std::vector<std::filesystem::path> ColorProfiles::installedProfileFolders() {
    return {"/usr/share/color/icc", Paths::dataHome() / "color" / "icc"};
}

std::vector<InstalledColorProfile> ColorProfiles::installedProfiles() {
    return installedProfiles(installedProfileFolders());
}

std::vector<InstalledColorProfile> ColorProfiles::installedProfiles(
    const std::vector<std::filesystem::path>& folders) {
    std::vector<InstalledColorProfile> profiles;
    for (const auto& folder : folders) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        // An error in ec ends the walk of this folder but keeps the files found so far. The type
        // check has its own error code so that one unreadable entry does not stop the loop.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError) && isProfileFile(it->path()))
                files.push_back(it->path());
        }
        // Directory order is unspecified; sorting per folder makes the result repeatable while the
        // folders keep their given order.
        std::ranges::sort(files);
        for (const auto& file : files) {
            Profile profile(cmsOpenProfileFromFile(file.c_str(), "r"));
            if (!profile) continue;
            profiles.push_back({static_cast<std::uint32_t>(cmsGetColorSpace(profile.get())),
                                descriptionOf(profile.get()), file});
        }
    }
    return profiles;
}

std::optional<std::string> ColorProfiles::description(std::span<const std::uint8_t> bytes) {
    // LittleCMS takes a 32-bit length, so a longer span would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    Profile profile(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) return std::nullopt;
    return descriptionOf(profile.get());
}

}  // namespace platform
