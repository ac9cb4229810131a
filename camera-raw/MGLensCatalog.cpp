#include "camera-raw/MGLensCatalog.hpp"

#include <mutex>
#include <utility>

#include "platform/SharedInstance.hpp"

namespace cameraraw {

namespace {

struct LookupState {
    std::mutex mutex;
    MGLensCatalog::DefaultProfileLookup lookup;
};

LookupState& state() {
    return platform::SharedInstance<LookupState>::get();
}

}  // namespace

std::optional<std::string> MGLensCatalog::defaultProfileNameForFileAtPath(std::string_view path) {
    if (path.empty()) return std::nullopt;
    DefaultProfileLookup lookup;
    {
        std::lock_guard lock(state().mutex);
        lookup = state().lookup;
    }
    if (!lookup) return std::nullopt;
    return lookup(path);
}

void MGLensCatalog::setDefaultProfileLookupForTesting(DefaultProfileLookup lookup) {
    std::lock_guard lock(state().mutex);
    state().lookup = std::move(lookup);
}

void MGLensCatalog::resetForTesting() {
    setDefaultProfileLookupForTesting({});
}

}  // namespace cameraraw
