// Library sync's settings in the user defaults: the sync switch with its
// fallback on the account, the excluded folders with the rule that tests a
// folder against them, and the favourite folders' paths. No state of its own
// but the process-wide account flag and the mirrored-trees hook; every call
// reads the standard defaults afresh and may come from any thread.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class MirroredFolders;

class LibrarySyncSettings {
public:
    // The stored "BTLibrarySyncEnabled" when it is a Boolean; otherwise on
    // unless the account is known to be unavailable.
    static bool isSyncEnabled();
    static bool isPaused();

    // Whether the account was available at its last reading; none before the
    // first. Set by the manager each time it reads the account status.
    static std::optional<bool> accountAvailable();
    static void setAccountAvailable(std::optional<bool> available);

    // A list of paths stored under `key` as a data value holding a compact
    // JSON array of texts; reading gives none when it is absent or malformed.
    static std::vector<std::string> storedPathList(const std::string& key);
    static void storePathList(const std::string& key, const std::vector<std::string>& paths);

    // The decoded exclusion list; empty when absent, not a data value, or not
    // a JSON array of texts (escaped slashes or not).
    static std::vector<std::string> excludedFolders();
    // Whether the folder lies in a mirrored tree, or equals or lies below an
    // excluded folder. Paths compare in their canonical composition.
    static bool isExcluded(const platform::URL& folder);
    // Stores the paths standardized, without duplicates, sorted (both by the
    // canonical composition, each path kept as first given), as a compact
    // JSON array with "\/" escapes. A path that is not UTF-8 cannot be encoded:
    // then nothing is stored, the previous list stays and the error holds the
    // path with its stray bytes written as "\xNN".
    static std::expected<void, std::string> setExcludedFolders(const std::vector<std::string>& paths);
    // The list with the folder's standardized path added; the list without
    // the exact entry of the path (an enclosing entry stays). Neither stores.
    static std::vector<std::string> addingExclusion(const platform::URL& folder);
    static std::vector<std::string> removingExclusion(std::string_view path);

    // The favourite folders' standardized paths in stored order, without a
    // trailing "/" ("/" stays); empty when the list is absent or malformed.
    static std::vector<std::string> mappedFolderPaths();

    // The path of the file URL made from `text`, standardized.
    static std::string standardizedPath(std::string_view text);
    // Standardized, without a trailing "/" ("/" stays).
    static std::string normalPath(std::string_view path);
    // Equal to `folder` or below it; every absolute path is inside "/".
    static bool isInside(std::string_view path, std::string_view folder);

    // Installed by the shell at launch (the shared-folder service); nothing
    // counts as mirrored without one. The object must outlive the process.
    static void setMirroredFolders(const MirroredFolders* mirrored);
    static bool hasMirroredFolders();

    // Calls `changed` on `queue` whenever the sync switch or the pause changes.
    static std::vector<platform::Subscription> observeSwitches(std::function<void()> changed,
                                                               platform::DispatchQueue queue);
};

}  // namespace quillmarsh
