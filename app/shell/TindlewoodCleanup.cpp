/*
 * Clears, once per defaults store, the keys and files that were left behind. The flag in the
 * defaults is the gate: the overload with arguments tests and sets it, then runs removeNow in
 * place or on a queue. removeNow takes the keys first, then one subfolder, then the parent folder,
 * which may go only once nothing visible is left in it, and ends with a single log line.
 */
#include "app/shell/TindlewoodCleanup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/shell/ShellDefaults.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kPrefixes = {"tindlewood.", "com.wenlo.tindlewood.",
                                                       "c.t.a."};

void removeNow(platform::UserDefaults& defaults, const fs::path& folder) {
    std::vector<std::string> removed;

    long keys = 0;
    for (const auto& key : defaults.keys()) {
        if (std::any_of(kPrefixes.begin(), kPrefixes.end(),
                        [&](std::string_view p) { return key.starts_with(p); })) {
            defaults.removeObject(key);
            ++keys;
        }
    }
    if (keys > 0) removed.push_back(fmt::format("{} defaults", keys));

    // Slashes become underscores so that the identifier is one path component: "a/b" would name
    // the folder "a_b", not b inside a.
    std::string ownName = kBundleIdentifier;
    std::replace(ownName.begin(), ownName.end(), '/', '_');
    std::error_code ec;
    if (fs::exists(folder / ownName, ec)) {
        fs::remove_all(folder / ownName, ec);
        if (!ec) removed.push_back("Application Support/Tindlewood/" + ownName);
    }

    // An empty listing also counts as only hidden, so an emptied folder goes too; one visible
    // entry keeps the whole folder.
    if (auto listing = platform::FileSystem::listDirectory(folder)) {
        bool onlyHidden = std::all_of(listing->begin(), listing->end(),
                                      [](const auto& e) { return e.name.starts_with("."); });
        if (onlyHidden) fs::remove_all(folder, ec);
    }

    BufferedLogger::log("[Tindlewood] rimossa — pulizia una tantum: " +
                        (removed.empty() ? std::string("niente da togliere")
                                         : fmt::format("{}", fmt::join(removed, ", "))));
}

}  // namespace

void removeTindlewoodLeftovers() {
    removeTindlewoodLeftovers(platform::UserDefaults::standard(),
                              platform::Paths::dataHome() / "Tindlewood", true);
}

void removeTindlewoodLeftovers(platform::UserDefaults& defaults, const fs::path& tindlewoodFolder,
                               bool async) {
    if (defaults.value(ShellDefaults::tindlewoodRemoved)) return;
    // Set before the work starts, so a second call returns even while the first removal is still
    // queued.
    defaults.set(ShellDefaults::tindlewoodRemoved.key(), true);
    if (!async) {
        removeNow(defaults, tindlewoodFolder);
        return;
    }
    // The folder is copied into the task but the defaults are held by reference, so they must
    // outlive it.
    platform::DispatchQueue::global(platform::QoS::utility).async([&defaults, tindlewoodFolder] {
        removeNow(defaults, tindlewoodFolder);
    });
}

}  // namespace quillmarsh
