/*
 * Turns the lens database's free functions into lists, a count and an optional profile name. The
 * lists and the count are empty or zero without a database. A lookup kept in a process-wide slot
 * under a mutex, when set, takes over the profile question alone.
 */
#include "camera-raw/MGLensCatalog.hpp"

#include <mutex>
#include <utility>

#include "camera-raw/LensDatabase.hpp"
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
        // Copied under the lock and called after it, so a lookup may itself replace the slot
        // without deadlocking.
        std::lock_guard lock(state().mutex);
        lookup = state().lookup;
    }
    // An installed lookup has the last word: its "none" does not lead on to the database.
    if (lookup) return lookup(path);
    std::string name = MGDefaultLensProfileName(std::string(path));
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> MGLensCatalog::makers() {
    if (!MGLensDatabase()) return {};
    return MGLensDatabaseMakers();
}

std::vector<MGLensCatalog::Lens> MGLensCatalog::lensesForMaker(std::string_view maker) {
    if (maker.empty() || !MGLensDatabase()) return {};
    std::vector<Lens> lenses;
    for (const auto& entry : MGLensDatabaseLensesForMaker(std::string(maker)))
        lenses.push_back({MGLensFullName(entry.maker, entry.model), entry.display});
    return lenses;
}

std::size_t MGLensCatalog::lensCount() {
    return MGLensDatabase() ? MGLensDatabaseLensCount() : 0;
}

void MGLensCatalog::setDefaultProfileLookupForTesting(DefaultProfileLookup lookup) {
    std::lock_guard lock(state().mutex);
    state().lookup = std::move(lookup);
}

void MGLensCatalog::resetForTesting() {
    setDefaultProfileLookupForTesting({});
}

}  // namespace cameraraw
