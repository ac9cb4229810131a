/*
 * Keeps one yes-or-no verdict per photo path in a map backed by a JSON file, and gives it back as
 * long as the photo and its sidecar look unchanged. A caller takes a stamp, passes it to lookup
 * and, when that gives none, analyses the photo and hands the stamp to record. lookup, record and
 * count take the lock and load the file on first use. Changes stay in memory until save writes the
 * whole map back.
 */
#include "app/publishing/SensitiveContentMemo.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

namespace {

namespace fs = platform::FileSystem;
using MemoJson = nlohmann::json;

double nowSince1970() { return platform::Clock::shared().now().unixTime(); }

bool sameDate(double a, double b) {
    return std::fabs(a - b) < SensitiveContentMemo::dateTolerance;
}

// Both absent counts as equal and one absent does not, so a sidecar added or removed since the
// verdict makes it stale. `dates` picks the tolerant comparison and has an effect for
// floating-point types alone.
template <class T>
bool sameOptional(const std::optional<T>& a, const std::optional<T>& b, bool dates) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if constexpr (std::is_floating_point_v<T>) {
        if (dates) return sameDate(*a, *b);
    }
    return *a == *b;
}

// The whole map, or none when any member is not an entry.
std::optional<std::unordered_map<std::string, SensitiveContentMemo::Entry>> decodeMemo(
    const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends at the next check.
    const MemoJson json = MemoJson::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    std::unordered_map<std::string, SensitiveContentMemo::Entry> entries;
    for (const auto& [path, value] : json.items()) {
        if (!value.is_object()) return std::nullopt;
        const auto modified = value.find("modified");
        const auto size = value.find("size");
        const auto sensitive = value.find("sensitive");
        const auto seen = value.find("seen");
        // Sizes must be JSON integers, while dates may be any number. One bad member rejects the
        // whole map, so a half-read memo is not returned.
        if (modified == value.end() || !modified->is_number() || size == value.end() ||
            !size->is_number_integer() || sensitive == value.end() || !sensitive->is_boolean() ||
            seen == value.end() || !seen->is_number())
            return std::nullopt;
        SensitiveContentMemo::Entry entry{modified->get<double>(), size->get<std::int64_t>(),
                                          sensitive->get<bool>(), seen->get<double>(),
                                          std::nullopt, std::nullopt};
        if (const auto it = value.find("sidecarModified"); it != value.end()) {
            if (!it->is_number()) return std::nullopt;
            entry.sidecarModified = it->get<double>();
        }
        if (const auto it = value.find("sidecarSize"); it != value.end()) {
            if (!it->is_number_integer()) return std::nullopt;
            entry.sidecarSize = it->get<std::int64_t>();
        }
        entries.emplace(platform::pathjson::memberName(path, value), entry);
    }
    return entries;
}

}  // namespace

SensitiveContentMemo& SensitiveContentMemo::shared() {
    return platform::SharedInstance<SensitiveContentMemo>::get();
}

SensitiveContentMemo::SensitiveContentMemo()
    : SensitiveContentMemo(platform::Paths::applicationSupport() / "sensitive-content.json") {}

SensitiveContentMemo::SensitiveContentMemo(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<SensitiveContentMemo::Stamp> SensitiveContentMemo::stamp(const platform::URL& url) {
    Stamp stamp;
    stamp.path = url.standardized().path();
    auto info = fs::stat(stamp.path);
    if (!info) return std::nullopt;
    stamp.modified = info->modificationDate.unixTime();
    stamp.size = static_cast<std::int64_t>(info->size);
    // A manager of its own: no sidecar is remembered between stamps.
    XMPSidecarManager sidecars;
    // A sidecar that is missing or can't be read leaves both fields none, which lookup compares as
    // a state of its own.
    if (const auto sidecar = sidecars.sidecarURL(platform::URL::fileURL(stamp.path)))
        if (auto sidecarInfo = fs::stat(sidecar->path())) {
            stamp.sidecarModified = sidecarInfo->modificationDate.unixTime();
            stamp.sidecarSize = static_cast<std::int64_t>(sidecarInfo->size);
        }
    return stamp;
}

// Call with lock_ held, as it fills entries_ without locking. The flag is set before the read, so
// a missing or broken file is tried once and the memo then starts empty.
void SensitiveContentMemo::loadOnce() {
    if (loaded_) return;
    loaded_ = true;
    auto text = fs::readUTF8(file_);
    if (!text) return;
    // An unreadable memo is only a lost speed-up: it is replaced at the next save.
    if (auto decoded = decodeMemo(*text)) entries_ = std::move(*decoded);
}

std::optional<bool> SensitiveContentMemo::lookup(const Stamp& stamp) {
    std::lock_guard guard(lock_);
    loadOnce();
    const auto it = entries_.find(stamp.path);
    if (it == entries_.end()) return std::nullopt;
    Entry& entry = it->second;
    const bool matches = entry.size == stamp.size && sameDate(entry.modified, stamp.modified) &&
                         sameOptional(entry.sidecarSize, stamp.sidecarSize, false) &&
                         sameOptional(entry.sidecarModified, stamp.sidecarModified, true);
    // The stale entry stays in place until a record for the same path overwrites it.
    if (!matches) return std::nullopt;
    entry.seen = nowSince1970();
    // A match alone makes the memo dirty, so that the refreshed time reaches the file and counts
    // in later pruning.
    dirty_ = true;
    return entry.sensitive;
}

void SensitiveContentMemo::record(const Stamp& stamp, bool sensitive) {
    std::lock_guard guard(lock_);
    loadOnce();
    // The values follow Entry's member order, in which `seen` comes before the sidecar pair;
    // reordering Entry means reordering them here.
    entries_[stamp.path] = Entry{stamp.modified,        stamp.size,         sensitive,
                                 nowSince1970(),        stamp.sidecarModified, stamp.sidecarSize};
    dirty_ = true;
}

void SensitiveContentMemo::save() {
    std::lock_guard guard(lock_);
    // The flag is set only after a load, so a save before any lookup or record returns here and
    // can't replace the file with an empty map.
    if (!dirty_) return;
    dirty_ = false;
    if (entries_.size() > pruneAbove) {
        std::vector<std::pair<double, std::string>> bySeen;
        bySeen.reserve(entries_.size());
        for (const auto& [path, entry] : entries_) bySeen.emplace_back(entry.seen, path);
        // Puts the most recently seen entries in the first 30,000 places without sorting them
        // fully. The position is within range because this branch needs more than 60,000 entries;
        // with 60,001, the loop below erases 30,001.
        std::nth_element(bySeen.begin(), bySeen.begin() + keptAfterPrune, bySeen.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto it = bySeen.begin() + keptAfterPrune; it != bySeen.end(); ++it)
            entries_.erase(it->second);
    }
    MemoJson json = MemoJson::object();
    for (const auto& [path, entry] : entries_) {
        MemoJson value = {{"modified", entry.modified},
                          {"size", entry.size},
                          {"sensitive", entry.sensitive},
                          {"seen", entry.seen}};
        // An absent sidecar value is left out, not written as null, which decodeMemo would reject
        // as not a number.
        if (entry.sidecarModified) value["sidecarModified"] = *entry.sidecarModified;
        if (entry.sidecarSize) value["sidecarSize"] = *entry.sidecarSize;
        platform::pathjson::putMember(json, path, std::move(value));
    }
    (void)fs::createDirectories(file_.parent_path());
    // The paths of the user's photos: readable by the user alone.
    (void)fs::writeAtomically(file_, platform::pathjson::dump(json), 0600);
}

// Loads the file if nothing has yet, so the first call may read the disk.
std::size_t SensitiveContentMemo::count() {
    std::lock_guard guard(lock_);
    loadOnce();
    return entries_.size();
}

}  // namespace quillmarsh
