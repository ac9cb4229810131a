// Dormant roots: folder paths that left the favourites, whose pending photos
// wait until they are favourites again. Stored sorted, unique and normal under
// "BTLibrarySyncDormantRoots" as a JSON array; one process-wide copy read on
// first use, guarded by one lock. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmarsh {

// The roots, and the favourite folders, at one moment.
struct DormantSnapshot {
    std::vector<std::string> roots;
    std::vector<std::string> favorites;
    bool empty() const { return roots.empty(); }
    // Inside a root and inside no favourite; never with no roots.
    bool isDormant(const std::string& path) const;
    bool operator==(const DormantSnapshot&) const = default;
};

class DormantRoots {
public:
    static constexpr std::string_view key = "BTLibrarySyncDormantRoots";
    static constexpr std::string_view seededKey = "BTLibrarySyncDormantRootsSeeded";

    static std::vector<std::string> roots();
    static void set(const std::vector<std::string>& roots);
    // The roots, and the favourite folders only when there is a root.
    static DormantSnapshot snapshot();
    // False when the path lies in a favourite or in an existing root.
    static bool add(const std::string& path);
    // Drops the roots inside the path; the ones dropped.
    static std::vector<std::string> remove(const std::string& path);
    // Once per installation: the top folders of `paths` outside every
    // favourite become roots; nil when it already ran.
    static std::optional<std::vector<std::string>> seed(const std::vector<std::string>& paths);
    // Forgets the in-memory copy so the next read goes to the defaults.
    static void forgetForTesting();
};

}  // namespace quillmarsh
