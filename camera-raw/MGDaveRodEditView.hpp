// The class-wide state of the RAW editor view that exists before the view:
// the resolver of an already rendered image of a file, shown while the file
// itself decodes. Installed at launch; read from any thread.
#pragma once

#include <functional>
#include <optional>

#include "platform/URL.hpp"

namespace cameraraw {

class MGDaveRodEditView {
public:
    // File URL -> URL of an already rendered image of that file, or none.
    using CachedRenderResolver =
        std::function<std::optional<platform::URL>(const platform::URL& fileURL)>;

    MGDaveRodEditView() = delete;

    // Installs or replaces the process-wide resolver; an empty one removes it.
    static void setCachedRenderResolver(CachedRenderResolver resolver);
    // A copy of the installed resolver; empty when none is installed.
    static CachedRenderResolver cachedRenderResolver();
};

}  // namespace cameraraw
