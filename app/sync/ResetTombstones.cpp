/*
 * Remembers sidecar resets in a map that is read from the defaults on first use, changed in memory
 * and written back whole. The public methods take lock_ before anything else and hold it to the
 * end; the private helpers rely on that and do not lock, as the mutex is not recursive. Expired
 * entries leave either in bulk when a new reset is recorded or singly when looked up.
 */
#include "app/sync/ResetTombstones.hpp"

#include <memory>
#include <variant>

#include "platform/Clock.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

ResetTombstones::ResetTombstones(platform::UserDefaults* defaults) : defaults_(defaults) {}

ResetTombstones& ResetTombstones::shared() {
    return platform::SharedInstance<ResetTombstones>::get();
}

// Standardizing makes different spellings of one path share an entry: "/a/../b.jpg" and "/b.jpg"
// give the same key.
std::string ResetTombstones::keyFor(const platform::URL& imageURL) {
    return imageURL.standardized().path();
}

platform::UserDefaults& ResetTombstones::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

// Reads the defaults once; afterwards the map in memory is the authority, and a change made to the
// stored value elsewhere is not seen.
std::map<std::string, platform::Date>& ResetTombstones::loaded() {
    if (map_) return *map_;
    map_.emplace();
    // A stored value of another shape starts an empty map; the next write replaces it.
    const auto stored = defaults().dictionaryForKey(std::string(defaultsKey));
    if (!stored) return *map_;
    for (const auto& [path, value] : *stored) {
        const auto* date = std::get_if<platform::Date>(&value.storage);
        if (!date) {
            // One value that is not a date discards the entries already read too, so the map is
            // never half of a malformed dictionary.
            map_->clear();
            break;
        }
        map_->emplace(path, *date);
    }
    return *map_;
}

void ResetTombstones::prune(platform::Date now) {
    const auto oldest = now.addingSeconds(-lifetimeSeconds);
    // An entry aged exactly 30 days goes, which agrees with the strict `<` in tombstone().
    std::erase_if(*map_, [&](const auto& entry) { return !(entry.second > oldest); });
}

void ResetTombstones::store() {
    platform::ValueMap stored;
    for (const auto& [path, date] : *map_) stored.emplace(path, platform::Value(date));
    defaults().set(std::string(defaultsKey), platform::Value(std::move(stored)));
}

void ResetTombstones::record(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    const auto now = platform::Clock::shared().now();
    // loaded() has to come first: prune() and store() dereference map_ without checking that it
    // exists.
    loaded()[keyFor(imageURL)] = now;
    prune(now);
    store();
}

std::optional<platform::Date> ResetTombstones::tombstone(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    auto& map = loaded();
    const auto found = map.find(keyFor(imageURL));
    if (found == map.end()) return std::nullopt;
    if (platform::Clock::shared().now().secondsSince(found->second) < lifetimeSeconds)
        return found->second;
    // Only the entry asked for is removed; other expired ones wait for their own lookup or the
    // next record().
    map.erase(found);
    store();
    return std::nullopt;
}

void ResetTombstones::clear(const platform::URL& imageURL) {
    std::lock_guard guard(lock_);
    if (loaded().erase(keyFor(imageURL)) > 0) store();
}

}  // namespace quillmarsh
