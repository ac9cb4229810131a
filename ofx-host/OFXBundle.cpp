/*
 * Derives the one accepted binary path from the bundle's folder name, then checks the folders from
 * the bundle inward and the binary last, stopping at the first refusal. The checks use stat, so a
 * symbolic link is judged by its target.
 */
#include "ofx-host/OFXBundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace ofxhost {

std::optional<std::string> OFXUntrustedReason(const std::filesystem::path& path,
                                              bool mustBeRegularFile) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "cannot be read";
    if (mustBeRegularFile && !S_ISREG(info.st_mode)) return "not a regular file";
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return "owned by another user";
    if (info.st_mode & S_IWOTH) return "writable by others";
    return std::nullopt;
}

OFXBundleBinary OFXBinaryOfBundle(const std::filesystem::path& bundle) {
    std::string stem = bundle.filename().string();
    // The name must have at least the seven characters of ".bundle", or the subtraction wraps and
    // erase throws. "Blur.ofx.bundle" becomes "Blur.ofx" here and "Blur" on the next line.
    stem.erase(stem.size() - std::string_view(".bundle").size());
    if (stem.ends_with(".ofx")) stem.erase(stem.size() - 4);
    const std::filesystem::path folder = bundle / "Contents" / "Linux-x86-64";
    const std::filesystem::path binary = folder / (stem + ".ofx");
    std::error_code error;
    if (stem.empty() || !std::filesystem::exists(binary, error)) return {};
    for (const std::filesystem::path& step : {bundle, bundle / "Contents", folder}) {
        if (auto reason = OFXUntrustedReason(step, false))
            return {binary, step.filename().string() + " " + *reason};
    }
    if (auto reason = OFXUntrustedReason(binary, true))
        return {binary, binary.filename().string() + " " + *reason};
    return {binary, std::nullopt};
}

}  // namespace ofxhost
