/*
 * Sets and reads the launch hooks through the header's store and load, which hold the lock just
 * for the move in or the copy out. A caller gets its own copy and runs it with the lock free, so a
 * hook may itself use this object. A hook that was never set comes back empty and has to be tested
 * before it is called.
 */
#include "app/cache/CacheLaunchHooks.hpp"

namespace quillmarsh {

void CacheLaunchHooks::setSourceIdentityProvider(SourceIdentityProvider provider) {
    store(sourceIdentityProvider_, std::move(provider));
}

CacheLaunchHooks::SourceIdentityProvider CacheLaunchHooks::sourceIdentityProvider() const {
    return load(sourceIdentityProvider_);
}

void CacheLaunchHooks::setXMPTransformProvider(XMPTransformProvider provider) {
    store(xmpTransformProvider_, std::move(provider));
}

CacheLaunchHooks::XMPTransformProvider CacheLaunchHooks::xmpTransformProvider() const {
    return load(xmpTransformProvider_);
}

void CacheLaunchHooks::setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider) {
    store(cacheSuffixOverrideProvider_, std::move(provider));
}

CacheLaunchHooks::CacheSuffixOverrideProvider CacheLaunchHooks::cacheSuffixOverrideProvider()
    const {
    // Callers also use the bare presence of this hook as a sign, without calling it.
    return load(cacheSuffixOverrideProvider_);
}

void CacheLaunchHooks::setDevelopedSourceProvider(DevelopedSourceProvider provider) {
    store(developedSourceProvider_, std::move(provider));
}

CacheLaunchHooks::DevelopedSourceProvider CacheLaunchHooks::developedSourceProvider() const {
    return load(developedSourceProvider_);
}

void CacheLaunchHooks::setRenderObserver(RenderObserver observer) {
    store(renderObserver_, std::move(observer));
}

CacheLaunchHooks::RenderObserver CacheLaunchHooks::renderObserver() const {
    return load(renderObserver_);
}

void CacheLaunchHooks::setRepublishHook(RepublishHook hook) {
    store(republishHook_, std::move(hook));
}

CacheLaunchHooks::RepublishHook CacheLaunchHooks::republishHook() const {
    return load(republishHook_);
}

void CacheLaunchHooks::setEditorRegistry(EditorRegistry registry) {
    // Replaced as one value under the lock, so a reader gets functions from a single registry and
    // not a mix of two.
    store(editorRegistry_, std::move(registry));
}

CacheLaunchHooks::EditorRegistry CacheLaunchHooks::editorRegistry() const {
    return load(editorRegistry_);
}

}  // namespace quillmarsh
