/*
 * Judges whether a desktop entry declares a given URL scheme and has its program, and keeps the
 * verdicts in a cache shared under one mutex. The cache key holds the resolved path, the
 * lower-case scheme and the files' date, so a changed date leads to a new inspection. Dates are
 * read on every request, even when the verdict is cached.
 */
#include "app/siblings/SuiteAppBundleCheck.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "app/siblings/SiblingsLog.hpp"
#include "platform/Applications.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {
namespace {

struct CheckKey {
    std::string path;
    std::optional<platform::Date> modified;
    std::string scheme;

    // Orders by path and scheme, then by date in seconds; a missing date sorts before any present
    // one.
    bool operator<(const CheckKey& other) const {
        const auto seconds = [](const std::optional<platform::Date>& d) {
            return d ? std::optional(d->secondsSinceReferenceDate) : std::nullopt;
        };
        return std::tie(path, scheme) < std::tie(other.path, other.scheme) ||
               (std::tie(path, scheme) == std::tie(other.path, other.scheme) &&
                seconds(modified) < seconds(other.modified));
    }
};

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

std::map<CheckKey, SuiteAppBundleCheck::Verdict>& cache() {
    static std::map<CheckKey, SuiteAppBundleCheck::Verdict> verdicts;
    return verdicts;
}

std::optional<platform::Date> modificationDate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return platform::Date::fromUnixTime(double(info.st_mtim.tv_sec) +
                                        double(info.st_mtim.tv_nsec) / 1e9);
}

// The identifier of a copy: its entry's file name without ".desktop".
std::string identifierOf(const platform::URL& copy) {
    std::string name = copy.standardized().lastPathComponent();
    if (name.ends_with(".desktop")) name.resize(name.size() - 8);
    return name;
}

}  // namespace

// Without a readable entry date there is no result, whatever the program's date. A program date
// that is missing or older is ignored, so replacing only the program with a newer file still moves
// the result.
std::optional<platform::Date> SuiteAppBundleCheck::filesDate(const platform::URL& copy) {
    const std::string path = copy.resolvingSymlinksInPath().path();
    auto date = modificationDate(path);
    if (!date) return std::nullopt;
    if (const auto entry = platform::Applications::readEntry(path); entry && entry->program)
        if (const auto program = modificationDate(entry->program->string());
            program && program->secondsSinceReferenceDate > date->secondsSinceReferenceDate)
            date = program;
    return date;
}

// Expects the scheme in lower case, since only the declared schemes are lowered here. An
// unreadable entry gives a verdict without identifier; the other rejections keep it.
SuiteAppBundleCheck::Verdict SuiteAppBundleCheck::inspect(const platform::URL& entryURL,
                                                          const std::string& scheme) {
    const auto entry = platform::Applications::readEntry(entryURL.path());
    if (!entry) return {std::nullopt, "desktop entry illeggibile"};
    Verdict verdict{identifierOf(entryURL), std::nullopt};
    bool declares = false;
    std::string declared;
    for (const std::string& each : entry->schemes) {
        if (platform::Text::lowercased(each) == scheme) declares = true;
        declared += (declared.empty() ? "" : ", ") + each;
    }
    // A missing scheme is reported ahead of a missing program, so an entry with both faults names
    // only the scheme.
    if (!declares) {
        verdict.rejection = "non dichiara lo schema " + scheme + ":// in MimeType (dichiara: " +
                            (declared.empty() ? std::string("nessuno") : declared) +
                            ") — build di prima della sync, non sa aprire il link";
    } else if (!entry->program) {
        verdict.rejection = "programma " + entry->programName + " mancante";
    }
    return verdict;
}

SuiteAppBundleCheck::Verdict SuiteAppBundleCheck::verdict(const platform::URL& copy,
                                                          std::string_view scheme) {
    const platform::URL real = copy.resolvingSymlinksInPath();
    CheckKey key{real.path(), filesDate(real), platform::Text::lowercased(std::string(scheme))};
    const std::string identifier = identifierOf(copy);
    // The cache is keyed by the real file, but the identifier follows the name the caller used. If
    // a.desktop links to b.desktop, both share one verdict, yet asking for a.desktop returns "a".
    // A verdict without identifier stays without one.
    const auto withIdentifier = [&](Verdict v) {
        if (v.bundleID) v.bundleID = identifier;
        return v;
    };
    {
        std::lock_guard guard(cacheLock());
        if (auto it = cache().find(key); it != cache().end()) return withIdentifier(it->second);
    }
    // Runs without the lock, so file reads do not hold up other threads; two threads may therefore
    // inspect the same copy at once.
    Verdict fresh = inspect(real, key.scheme);
    {
        std::lock_guard guard(cacheLock());
        auto& verdicts = cache();
        // Drops verdicts for earlier dates, leaving one per path and scheme. It also clears an
        // equal key another thread may have stored meanwhile, which emplace would not overwrite.
        std::erase_if(verdicts, [&](const auto& entry) {
            return entry.first.path == key.path && entry.first.scheme == key.scheme;
        });
        verdicts.emplace(key, fresh);
    }
    // Reached only after a new inspection, so a cached rejection is not logged again.
    if (fresh.rejection)
        SiblingsLog::write("☁️ SuiteCatalog: scarto " + key.path + " — " + *fresh.rejection);
    return withIdentifier(std::move(fresh));
}

std::size_t SuiteAppBundleCheck::cachedVerdictsForTesting(const platform::URL& copy,
                                                          std::string_view scheme) {
    const std::string path = copy.resolvingSymlinksInPath().path();
    const std::string lower = platform::Text::lowercased(std::string(scheme));
    std::lock_guard guard(cacheLock());
    return std::ranges::count_if(cache(), [&](const auto& entry) {
        return entry.first.path == path && entry.first.scheme == lower;
    });
}

}  // namespace quillmarsh
