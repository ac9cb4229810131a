// Warms textures of the cached small levels of the listed folder's images.
// One shared instance (replaceable in tests); any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class TexturePreloader {
public:
    TexturePreloader() = default;
    virtual ~TexturePreloader() = default;
    TexturePreloader(const TexturePreloader&) = delete;
    TexturePreloader& operator=(const TexturePreloader&) = delete;

    static TexturePreloader& shared();
    static std::shared_ptr<TexturePreloader> sharedPointer();

    virtual void preload(const std::vector<ImageFile>& images, const platform::URL& folder);
    // Cancels the preloading, raises the generation, clears the running flag.
    virtual void stopPreloading();

    std::int64_t generation() const;
    bool isRunning() const;

private:
    mutable std::mutex lock_;
    std::int64_t generation_ = 0;  // lock_
    bool running_ = false;         // lock_
};

}  // namespace quillmarsh
