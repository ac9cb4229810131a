/*
 * Holds two callbacks in one shared, mutex-guarded instance. The getters copy a hook out under the
 * lock, and the two forwarding functions call that copy after the lock is released. A hook can
 * therefore call back into this class without deadlocking, but one that was just replaced may
 * still be running in another thread.
 */
#include "app/xmp/XMPSidecarRedirect.hpp"

#include <mutex>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

// Installed once at launch; the lock keeps tests that swap hooks race-free.
struct Hooks {
    std::mutex mutex;
    XMPSidecarRedirect::Resolve resolve;
    XMPSidecarRedirect::DidWriteSidecar didWriteSidecar;
};

Hooks& hooks() {
    return platform::SharedInstance<Hooks>::get();
}

}  // namespace

XMPSidecarRedirect::Resolve XMPSidecarRedirect::resolve() {
    std::lock_guard lock(hooks().mutex);
    return hooks().resolve;
}

void XMPSidecarRedirect::setResolve(Resolve hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().resolve = std::move(hook);
}

bool XMPSidecarRedirect::hasResolve() {
    std::lock_guard lock(hooks().mutex);
    return static_cast<bool>(hooks().resolve);
}

XMPSidecarRedirect::DidWriteSidecar XMPSidecarRedirect::didWriteSidecar() {
    std::lock_guard lock(hooks().mutex);
    return hooks().didWriteSidecar;
}

void XMPSidecarRedirect::setDidWriteSidecar(DidWriteSidecar hook) {
    std::lock_guard lock(hooks().mutex);
    hooks().didWriteSidecar = std::move(hook);
}

bool XMPSidecarRedirect::hasDidWriteSidecar() {
    std::lock_guard lock(hooks().mutex);
    return static_cast<bool>(hooks().didWriteSidecar);
}

std::optional<platform::URL> XMPSidecarRedirect::resolvedSidecarURL(const platform::URL& imageURL) {
    // Fetched once and then tested, since hasResolve() followed by resolve() would lock twice and
    // could see the hook cleared in between.
    auto hook = resolve();
    return hook ? hook(imageURL) : std::nullopt;
}

void XMPSidecarRedirect::notifyDidWriteSidecar(const platform::URL& imageURL) {
    if (auto hook = didWriteSidecar()) hook(imageURL);
}

}  // namespace quillmarsh
