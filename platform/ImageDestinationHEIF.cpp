#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"

namespace platform {

namespace {

bool isOpaque(const ImageThumbnail& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return true;
}

// Encoder threads of the writes in flight in the process.
std::atomic<int> encoderThreadsInFlight{0};

class EncoderThreads {
public:
    explicit EncoderThreads(std::int64_t pixels) {
        static const int cores = static_cast<int>(std::thread::hardware_concurrency());
        int inFlight = encoderThreadsInFlight.load();
        do count_ = ImageDestination::heifEncoderThreads(pixels, cores, inFlight);
        while (!encoderThreadsInFlight.compare_exchange_weak(inFlight, inFlight + count_));
    }
    ~EncoderThreads() { encoderThreadsInFlight -= count_; }
    EncoderThreads(const EncoderThreads&) = delete;
    EncoderThreads& operator=(const EncoderThreads&) = delete;
    int count() const { return count_; }

private:
    int count_ = 1;
};

}  // namespace

int ImageDestination::heifEncoderThreads(std::int64_t pixels, int cores, int inFlight) {
    // The encoder's wavefront over the block rows pays off from 0.3 megapixels a
    // thread; past eight threads it gains little.
    const auto wanted = static_cast<int>(std::clamp<std::int64_t>(pixels / 300'000, 1, 8));
    return std::clamp(cores - inFlight, 1, wanted);
}

std::expected<void, ImageWriteError> ImageDestination::writeHEIF(const ImageThumbnail& image,
                                                                 const std::filesystem::path& path,
                                                                 double quality) {
    auto failure = [&](ImageWriteError::Kind kind, std::string detail) {
        return std::unexpected(ImageWriteError{kind, path, std::move(detail), std::nullopt});
    };
    if (image.width < 1 || image.height < 1 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return failure(ImageWriteError::Kind::encodeFailed, "malformed pixel buffer");
    if (!canWriteHEIF(HEIFCodec::hevc))
        return failure(ImageWriteError::Kind::encoderMissing, "no HEVC encoder");
    if (!std::isfinite(quality)) quality = 0.85;
    const int percent = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));

    // Opaque pixels are stored without an alpha plane.
    std::vector<std::uint8_t> rgb;
    if (isOpaque(image)) {
        rgb.reserve(image.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            rgb.insert(rgb.end(), image.rgba.begin() + std::ptrdiff_t(i),
                       image.rgba.begin() + std::ptrdiff_t(i + 3));
    }
    const bool opaque = !rgb.empty();
    const EncoderThreads threads(std::int64_t(image.width) * image.height);
    auto written = writeHEIFFile(
        path, HEIFCodec::hevc,
        opaque ? std::span<const std::uint8_t>(rgb) : std::span<const std::uint8_t>(image.rgba),
        image.width, image.height, opaque ? 3 : 4, percent, std::nullopt, heifEncoderPreset,
        threads.count());
    if (!written) return failure(ImageWriteError::Kind::encodeFailed, written.error());
    return {};
}

}  // namespace platform
