/*
 * Declares a yes-or-no probe for each cache port that the launch installs, so that the composition
 * check can ask whether the port is filled without being handed what fills it.
 */
#include "app/cache/CachePortDeclarations.hpp"

#include "app/cache/CachePageStore.hpp"
#include "app/cache/MultiResolutionCache.hpp"

namespace quillmarsh {

void declareCachePorts(platform::PortRegistry& registry) {
    // The shared cache is reached inside the lambda, so building a probe does not touch it; only
    // running one does. Each probe that uses `cache` keeps its own copy, because this local is
    // gone once the function returns.
    const auto cache = [] -> MultiResolutionCache& { return MultiResolutionCache::shared(); };
    registry.declare("MultiResolutionCache.republishHook",
                     [cache] { return static_cast<bool>(cache().republishHook()); });
    registry.declare("MultiResolutionCache.sourceIdentityProvider",
                     [cache] { return static_cast<bool>(cache().sourceIdentityProvider()); });
    registry.declare("MultiResolutionCache.xmpTransformProvider",
                     [cache] { return static_cast<bool>(cache().xmpTransformProvider()); });
    registry.declare("MultiResolutionCache.cacheSuffixOverrideProvider",
                     [cache] { return static_cast<bool>(cache().cacheSuffixOverrideProvider()); });
    registry.declare("MultiResolutionCache.developedSourceProvider",
                     [cache] { return static_cast<bool>(cache().developedSourceProvider()); });
    registry.declare("MultiResolutionCache.renderObserver",
                     [cache] { return static_cast<bool>(cache().renderObserver()); });
    registry.declare("MultiResolutionCache.editorRegistry", [cache] { return cache().hasEditorRegistry(); });
    registry.declare("CachePageStore.renderer", &CachePageStore::hasRenderer);
}

}  // namespace quillmarsh
