/*
 * Turns an image file into RGBA thumbnails along two separate paths. The general path checks that
 * the file opens, holds an image and can be shrunk; each failed step prints its own line and gives
 * no picture. Batches decode the file once and draw the smaller sizes from the larger. The RAW
 * path goes through the develop renderer and leaves the initialised mark alone. That mark is the
 * shared state here and only decides whether the start and stop lines are printed.
 */
#include "app/viewers/ImageIODecoder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/FileFacts.hpp"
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
    // The lock is held across the print, so the start and stop lines come out in the order in
    // which the mark changed.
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

std::optional<platform::ImageThumbnail> ImageIODecoder::decodeThumbnail(
    const std::filesystem::path& path, int maxPixelSize) {
    markInitialized();
    const std::string name = path.filename().string();
    // Opened only to tell an unreadable file from one that holds no image; the decoder is given
    // the path afterwards. O_NONBLOCK keeps the open from waiting on a named pipe that has no
    // writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        printLine(("❌ ImageIODecoder: Failed to memory-map file: " + name + "\n").c_str());
        return std::nullopt;
    }
    ::close(fd);
    if (!platform::ImageSource::pixelSize(path)) {
        printLine(("❌ ImageIODecoder: Failed to create image source: " + name + "\n").c_str());
        return std::nullopt;
    }
    // A size below 1 never reaches the decoder and ends in the same failure line as a failed
    // decode.
    auto thumbnail = maxPixelSize >= 1 ? platform::ImageSource::thumbnail(path, maxPixelSize)
                                       : std::unexpected(platform::ImageSourceError{});
    if (!thumbnail) {
        printLine(("❌ ImageIODecoder: Failed to generate thumbnail: " + name + "\n").c_str());
        return std::nullopt;
    }
    return std::move(*thumbnail);
}

bool ImageIODecoder::canDecode(const std::filesystem::path& path) {
    markInitialized();
    return platform::ImageSource::pixelSize(path).has_value();
}

std::map<int, platform::ImageThumbnail> ImageIODecoder::decodeThumbnails(
    const std::filesystem::path& path, std::vector<int> sizes) {
    markInitialized();
    std::map<int, platform::ImageThumbnail> result;
    if (sizes.empty()) return result;
    // Largest first, because each picture is the source of the next: for 256, 1024 and 512 the
    // file is decoded at 1024, the 512 is drawn from that and the 256 from the 512.
    std::ranges::sort(sizes, std::greater<>());
    auto current = decodeThumbnail(path, sizes.front());
    if (!current) return result;
    result[sizes.front()] = *current;
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        // A size that fails is left out of the map, and the next one is drawn from the last
        // picture that worked.
        if (auto smaller = downscale(*current, sizes[i])) {
            current = std::move(smaller);
            result[sizes[i]] = *current;
        }
    }
    return result;
}

std::optional<platform::ImageThumbnail> ImageIODecoder::downscale(
    const platform::ImageThumbnail& image, int maxPixelSize) {
    const int longer = std::max(image.width, image.height);
    if (longer <= 0 || maxPixelSize <= 0) return std::nullopt;
    // Both sides share one factor: 4000 x 3000 at 1000 gives 0.25 and so 1000 x 750, while 4000 x
    // 3 would be 0.75 pixels high, which truncates to 0 and gives none.
    const double factor = static_cast<double>(maxPixelSize) / longer;
    const double width = std::trunc(factor * image.width);
    const double height = std::trunc(factor * image.height);
    // Truncation can reach zero; a non-finite factor never gets here.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1)
        return std::nullopt;
    auto scaled =
        platform::ImageSource::scaled(image, static_cast<int>(width), static_cast<int>(height));
    if (!scaled) return std::nullopt;
    return std::move(*scaled);
}

bool ImageIODecoder::isRawFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (extension.empty()) return false;
    extension = platform::FileFacts::lowercased(extension.substr(1));
    return platform::FileFacts::cameraRawExtensions.contains(extension) ||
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
    // Long sides up to 1023 take the thumbnail call; from 1024 on developLevels is asked for this
    // single size, so its first entry is the answer.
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
            // Adding 32767, half the divisor, rounds to the nearest step instead of down: 128
            // becomes 0, 129 becomes 1 and 65535 becomes 255. The largest sum, 16,744,192, fits in
            // 32 bits.
            thumbnail.rgba[i] =
                static_cast<std::uint8_t>((developed->rgba16[i] * 255u + 32767u) / 65535u);
        }
    }
    for (std::size_t i = 3; i < thumbnail.rgba.size(); i += 4) thumbnail.rgba[i] = 255;
    return thumbnail;
}

}  // namespace quillmarsh
