// The staged decode of the file in the RAW editor: a cached neutral render,
// the embedded JPEG, then the sensor data at half and at full size, one stage
// after the other on the view's serial decode queue. Every result reaches the
// view on the main queue and is dropped there when the decode generation has
// moved on (another file, or a restart for a new base). The decoder holds the
// view only weakly. Start and bump on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera-raw/HalfImage.hpp"
#include "platform/URL.hpp"
#include "raw-editor/DecodeGeneration.hpp"

namespace cameraraw {

// Pictures made on the decode queue.
HalfImageRef halfImageFromRGBA8(const std::uint8_t* rgba, int width, int height, bool toLinear);
// 16-bit sRGB-encoded pixels in linear light, every level kept.
HalfImageRef halfImageFromRGBA16(const std::uint16_t* rgba, int width, int height);
// The file's longest embedded JPEG as stored (not turned upright), in linear
// light; none when it has none.
HalfImageRef MGReadEmbeddedPreview(const std::string& path);
// A file the image library reads, decoded whole and turned upright by its
// EXIF orientation, in linear light at the file's own depth (a 16-bit file
// keeps its levels); none above 150,000,000 pixels. Its make
// and model joined by a space go to makeModel when given.
HalfImageRef MGImageLibraryFullDecode(const std::string& path, std::string* makeModel);

class RawStagedDecoder {
public:
    using Post = std::function<void(std::function<void()>)>;
    // File URL -> URL of an already rendered picture of that file, or none.
    using CachedRender = std::function<std::optional<platform::URL>(const platform::URL& fileURL)>;

    // The view's side, called on the main queue with results of the current
    // generation only.
    class Target {
    public:
        virtual ~Target() = default;
        virtual bool hasDisplayImage() const = 0;
        virtual bool hasFullRaster() const = 0;
        virtual bool showsCachedRender() const = 0;
        // A cached render (sRGB-encoded) or the embedded preview (linear).
        virtual void showQuickPicture(HalfImageRef image, bool linear, bool cachedRender) = 0;
        virtual void adoptRaster(HalfImageRef image, int width, int height, bool full,
                                 const std::string& camera) = 0;
        virtual void setStatus(const std::string& status) = 0;
        virtual void requestRender() = 0;
    };

    // What one load reads.
    struct Load {
        std::string sourcePath;     // the preview source or the file itself
        platform::URL fileURL;      // the edited file (for the cached render)
        CachedRender cachedRender;  // shown first; unset: none is asked for
        bool denoise = false;
    };

    RawStagedDecoder(Post decodeQueue, Post mainQueue);

    void setTarget(std::weak_ptr<Target> target) { target_ = std::move(target); }
    std::uint64_t generation() const { return shared_->value.load(std::memory_order_acquire); }
    // A new load: results of earlier ones are dropped from now on.
    std::uint64_t bumpGeneration() {
        return shared_->value.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    // Queues the stages of the current generation.
    void start(const Load& load);

private:
    struct Stage;

    Post decode_, main_;
    std::weak_ptr<Target> target_;
    std::shared_ptr<DecodeGenerationCounter> shared_ = std::make_shared<DecodeGenerationCounter>();
};

}  // namespace cameraraw
