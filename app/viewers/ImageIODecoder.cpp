#include "app/viewers/ImageIODecoder.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/FileTypes.hpp"

namespace quillmarsh {

namespace {

std::mutex initializationLock;
bool initialized = false;  // initializationLock

void printLine(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace

bool ImageIODecoder::markInitialized() {
    std::lock_guard guard(initializationLock);
    if (initialized) return false;
    initialized = true;
    printLine("✅ ImageIODecoder: Initialized (libvips)\n");
    return true;
}

bool ImageIODecoder::shutdown() {
    std::lock_guard guard(initializationLock);
    if (!initialized) return false;
    initialized = false;
    printLine("🔌 ImageIODecoder: Shutdown\n");
    return true;
}

bool ImageIODecoder::isInitialized() {
    std::lock_guard guard(initializationLock);
    return initialized;
}

bool ImageIODecoder::isRawFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return platform::FileTypes::cameraRawExtensions.contains(extension) ||
           platform::FileTypes::x3fRawExtensions.contains(extension);
}

std::optional<platform::ImageThumbnail> ImageIODecoder::decodeRawThumbnail(
    const std::filesystem::path& path, int maxPixelSize) {
    if (maxPixelSize < 1 || !isRawFile(path)) return std::nullopt;
    // Below 1024 pixels the renderer gives 8-bit pixels straight away.
    const std::int64_t edge = std::min(maxPixelSize, 1023);
    auto request = cameraraw::MGDevelopRequest::fromInputs(path.string(),
                                                           cameraraw::RawDevelopInputs{}, 1, edge);
    std::optional<cameraraw::MGDevelopedImage> developed;
    if (maxPixelSize <= 1023) {
        developed = cameraraw::MGRawDevelopRenderer::newDevelopedThumbnail(request);
    } else {
        const std::int64_t sizes[] = {maxPixelSize};
        auto levels = cameraraw::MGRawDevelopRenderer::developLevels(
            path.string(), sizes, cameraraw::RawDevelopInputs{}, 1);
        developed = std::move(levels.front());
    }
    if (!developed) return std::nullopt;
    platform::ImageThumbnail thumbnail;
    thumbnail.width = developed->width;
    thumbnail.height = developed->height;
    if (developed->bitsPerComponent == 8) {
        thumbnail.rgba = std::move(developed->rgba8);
    } else {
        thumbnail.rgba.resize(developed->rgba16.size());
        for (std::size_t i = 0; i < developed->rgba16.size(); ++i) {
            thumbnail.rgba[i] =
                static_cast<std::uint8_t>((developed->rgba16[i] * 255u + 32767u) / 65535u);
        }
    }
    for (std::size_t i = 3; i < thumbnail.rgba.size(); i += 4) thumbnail.rgba[i] = 255;
    return thumbnail;
}

}  // namespace quillmarsh
