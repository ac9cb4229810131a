// Automatic rotation from the orientation detected in freshly rendered
// thumbnails. One shared instance, kept for the process; the image cache hands
// it rendered levels from its own threads, so every operation is thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "app/cache/BitmapImage.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class AutoRotateOnThumbnail {
public:
    AutoRotateOnThumbnail() = default;
    virtual ~AutoRotateOnThumbnail() = default;
    AutoRotateOnThumbnail(const AutoRotateOnThumbnail&) = delete;
    AutoRotateOnThumbnail& operator=(const AutoRotateOnThumbnail&) = delete;

    static AutoRotateOnThumbnail& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::shared_ptr<AutoRotateOnThumbnail> sharedPointer();

    // Begins the background work; later calls do nothing.
    virtual void start();
    // A small or medium level of the photo was just rendered. Until detection
    // exists, nothing is queued.
    virtual void thumbnailRendered(const platform::URL& imageURL, const BitmapImage& image);

    bool isStarted() const;

private:
    mutable std::mutex lock_;
    bool started_ = false;  // lock_
};

}  // namespace quillmarsh
