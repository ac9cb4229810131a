// The last explicit-content verdict of each photo file, with the version of
// the file (and of its sidecar) it was given for, so an unchanged photo is not
// analysed again. One JSON file, read at the first lookup or record of the
// process and rewritten by save() when something changed; above 60,000
// entries a save keeps the 30,000 most recently seen. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class SensitiveContentMemo {
public:
    static constexpr std::size_t pruneAbove = 60000;
    static constexpr std::size_t keptAfterPrune = 30000;
    // Dates closer than this are the same version of a file.
    static constexpr double dateTolerance = 1.0;

    // One version of an image and its sidecar; dates in seconds since 1970.
    struct Stamp {
        std::string path;  // standardised; the entry's key
        double modified = 0;
        std::int64_t size = 0;
        std::optional<double> sidecarModified;
        std::optional<std::int64_t> sidecarSize;
    };
    struct Entry {
        double modified = 0;
        std::int64_t size = 0;
        bool sensitive = false;
        double seen = 0;  // last written or matched
        std::optional<double> sidecarModified;
        std::optional<std::int64_t> sidecarSize;
    };

    // Over "sensitive-content.json" of the application-support folder.
    static SensitiveContentMemo& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    SensitiveContentMemo();
    explicit SensitiveContentMemo(std::filesystem::path file);

    // None when the file's attributes cannot be read. Reads the file system only.
    static std::optional<Stamp> stamp(const platform::URL& url);

    // The remembered verdict (sensitive or not) when the stamp matches its
    // entry; a match refreshes the entry's `seen`.
    std::optional<bool> lookup(const Stamp& stamp);
    void record(const Stamp& stamp, bool sensitive);
    // Writes the file when anything changed; a failed write is not retried
    // until the next change.
    void save();

    const std::filesystem::path& file() const { return file_; }
    std::size_t count();

private:
    void loadOnce();

    std::filesystem::path file_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    bool dirty_ = false;
    bool loaded_ = false;
};

}  // namespace quillmarsh
