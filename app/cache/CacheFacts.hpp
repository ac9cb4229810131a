// What the cache's parts ask of the cache about an image: its source's
// identity and geometry, its current transform, the check of a level just
// written, and the log. Callable from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct CacheFacts {
    std::function<std::optional<CacheSourceIdentity>(const platform::URL&)> sourceIdentity;
    std::function<std::optional<CacheSourceGeometry>(const platform::URL&)> sourceGeometry;
    std::function<XMPTransformState(const platform::URL&)> xmpTransform;
    // Logs a level just written that the image's current state does not find valid.
    std::function<void(const platform::URL&, CacheLevel, const XMPTransformState&)> verifyWritten;
    std::function<void(std::string)> log;
};

}  // namespace quillmarsh
