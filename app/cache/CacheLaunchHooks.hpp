// The hooks installed once at launch and read from any thread: the source
// identity, sidecar transform and file-suffix providers, the developed
// source, the render observer, the republish hook and the RAW editors' registry. It owns them
// under its one lock, `lock_`; a hook is copied out and never called under it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheLaunchHooks {
public:
    using SourceIdentityProvider =
        std::function<std::optional<CacheSourceIdentity>(const platform::URL& sourceURL)>;
    using XMPTransformProvider =
        std::function<std::optional<XMPTransformState>(const platform::URL& sourceURL)>;
    using CacheSuffixOverrideProvider =
        std::function<std::optional<std::string>(const platform::URL& sourceURL)>;
    // A ready picture of the image whose long edge reaches the level's pixel
    // size; `isNeutralBase` when its develop settings are still to be applied.
    struct DevelopedSource {
        BitmapImage image;
        bool isNeutralBase = false;
    };
    using DevelopedSourceProvider = std::function<std::optional<DevelopedSource>(
        const platform::URL& sourceURL, int pixelSize)>;
    using RenderObserver = std::function<void(
        const platform::URL& sourceURL, const BitmapImage& image, const XMPTransformState& state)>;
    // Republishes an image where it is published.
    using RepublishHook = std::function<void(const platform::URL& imageURL)>;

    // The RAW editors' registry of open files; absent entries mean no editor is open.
    struct EditorRegistry {
        std::function<bool(const std::string& standardizedPath)> isOpen;
        // Another open file uses the image's sidecar.
        std::function<bool(const platform::URL& imageURL)> sharesSidecarWithOpenFile;
        // Remembers a refresh to redeem when the editor closes.
        std::function<void(const std::string& standardizedPath, const platform::URL& imageURL)>
            deferRefresh;
        std::function<void(const std::string& standardizedPath)> forgetDeferredRefresh;
    };

    void setSourceIdentityProvider(SourceIdentityProvider provider);
    SourceIdentityProvider sourceIdentityProvider() const;
    void setXMPTransformProvider(XMPTransformProvider provider);
    XMPTransformProvider xmpTransformProvider() const;
    void setCacheSuffixOverrideProvider(CacheSuffixOverrideProvider provider);
    CacheSuffixOverrideProvider cacheSuffixOverrideProvider() const;
    void setDevelopedSourceProvider(DevelopedSourceProvider provider);
    DevelopedSourceProvider developedSourceProvider() const;
    void setRenderObserver(RenderObserver observer);
    RenderObserver renderObserver() const;
    void setRepublishHook(RepublishHook hook);
    RepublishHook republishHook() const;
    void setEditorRegistry(EditorRegistry registry);
    EditorRegistry editorRegistry() const;

private:
    template <class Hook>
    void store(Hook& field, Hook hook) {
        std::lock_guard guard(lock_);
        field = std::move(hook);
    }
    template <class Hook>
    Hook load(const Hook& field) const {
        std::lock_guard guard(lock_);
        return field;
    }

    mutable std::mutex lock_;
    SourceIdentityProvider sourceIdentityProvider_;            // lock_
    XMPTransformProvider xmpTransformProvider_;                // lock_
    CacheSuffixOverrideProvider cacheSuffixOverrideProvider_;  // lock_
    DevelopedSourceProvider developedSourceProvider_;          // lock_
    RenderObserver renderObserver_;                            // lock_
    RepublishHook republishHook_;                              // lock_
    EditorRegistry editorRegistry_;                            // lock_
};

}  // namespace quillmarsh
