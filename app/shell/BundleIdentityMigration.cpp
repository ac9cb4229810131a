/*
 * Fills gaps in the current defaults from a FormerPreferences source, then stores a flag that
 * makes later runs return early. The run without arguments passes a source that yields nothing, so
 * it copies no value and still sets the flag.
 */
#include "app/shell/BundleIdentityMigration.hpp"

#include <fmt/format.h>

#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

void BundleIdentityMigration::run() {
    NoFormerPreferences none;
    run(kBundleIdentifier, platform::UserDefaults::standard(), none);
}

void BundleIdentityMigration::run(const std::string& bundleIdentifier,
                                  platform::UserDefaults& defaults, FormerPreferences& source) {
    if (bundleIdentifier != kBundleIdentifier) return;
    const std::string flagKey = ShellDefaults::bundleIdentityMigrated.key();
    if (defaults.value(ShellDefaults::bundleIdentityMigrated)) return;

    long total = 0;
    std::vector<std::string> summary;
    for (const char* former : formerIdentifiers) {
        auto keys = source.keys(former);
        if (!keys || keys->empty()) continue;
        long copied = 0;
        for (const auto& key : *keys) {
            if (key == flagKey) continue;
            // Checked against the live defaults, so a key copied from the first identifier is
            // already present when the second is reached: the earlier entry in formerIdentifiers
            // wins.
            if (defaults.object(key)) continue;
            if (auto value = source.value(key, former)) {
                defaults.set(key, std::move(*value));
                ++copied;
            }
        }
        if (copied > 0) {
            total += copied;
            summary.push_back(fmt::format("{} ({})", former, copied));
        }
    }

    // Set even when nothing was copied. It comes after the loop, so a run cut short starts again
    // and skips the keys it had already copied.
    defaults.set(flagKey, true);
    defaults.synchronize();

    if (total == 0) {
        logLine(
            "⚙️ Bundle id: nessuna preferenza da migrare (installazione nuova o gia' migrata)");
    } else {
        logLine(fmt::format("⚙️ Bundle id: migrate {} preferenze da {} → {}", total,
                            fmt::join(summary, ", "), kBundleIdentifier));
    }
}

}  // namespace quillmarsh
