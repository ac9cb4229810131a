/*
 * Keeps one resolver for the whole process behind a mutex. The getter returns a copy, so a caller
 * runs it with the lock released, and a later replacement leaves that copy as it was.
 */
#include "camera-raw/MGDaveRodEditView.hpp"

#include <mutex>

#include "platform/SharedInstance.hpp"

namespace cameraraw {

namespace {

struct ResolverSlot {
    std::mutex mutex;
    MGDaveRodEditView::CachedRenderResolver resolver;
};

ResolverSlot& slot() {
    return platform::SharedInstance<ResolverSlot>::get();
}

}  // namespace

void MGDaveRodEditView::setCachedRenderResolver(CachedRenderResolver resolver) {
    std::lock_guard lock(slot().mutex);
    slot().resolver = std::move(resolver);
}

MGDaveRodEditView::CachedRenderResolver MGDaveRodEditView::cachedRenderResolver() {
    std::lock_guard lock(slot().mutex);
    return slot().resolver;
}

}  // namespace cameraraw
