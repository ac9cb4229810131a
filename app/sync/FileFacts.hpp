// The facts the library scanner and the sync lanes compare to tell whether a
// file changed without reading files that did not: size and modification
// date, the content fingerprint, the digests of an image's sidecar and mask
// (kept per path while the file's date stays put), and the rules that write
// a changed sidecar or mask digest into an asset row. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct FileSizeAndDate {
    std::int64_t byteSize = 0;
    platform::Date modifiedAt;
    bool operator==(const FileSizeAndDate&) const = default;
};

// Nothing for a folder, a vanished or unreadable entry.
std::optional<FileSizeAndDate> fileSizeAndModificationDate(const std::filesystem::path& file);
// The same for a path given as text, without making a path object of it.
std::optional<FileSizeAndDate> fileSizeAndModificationDate(const char* file);
// The same for a name (or relative path) below an open folder descriptor.
std::optional<FileSizeAndDate> fileSizeAndModificationDate(int folder, const char* name);
// `byteSize` (from the file's attributes) and the digest of at most the
// first 131,072 bytes; nothing when the file cannot be opened or read.
std::optional<std::string> contentFingerprint(const std::filesystem::path& file,
                                              std::int64_t byteSize);

struct SidecarState {
    std::string digest;
    std::optional<platform::Date> xmpModifiedAt;
    std::optional<platform::UUID> assetID;
    bool operator==(const SidecarState&) const = default;
};

struct MaskState {
    std::string digest;
    platform::Date modifiedAt;
    bool operator==(const MaskState&) const = default;
};

// States per file path, valid while the file's modification date lies less
// than 1 ms from the stored one. Emptied whole, never trimmed: a store into a
// full cache empties it first. The lock is held for one lookup or one store.
template <class State>
class ModificationDateCache {
public:
    static constexpr std::size_t capacity = 20'000;
    static constexpr double tolerance = 0.001;

    std::optional<State> lookup(const std::string& path, const platform::Date& modified) const {
        std::scoped_lock lock(mutex_);
        const auto found = entries_.find(path);
        if (found == entries_.end()) return std::nullopt;
        const double apart = modified.secondsSince(found->second.modified);
        if (apart >= tolerance || apart <= -tolerance) return std::nullopt;
        return found->second.state;
    }

    void store(const std::string& path, const platform::Date& modified, State state) {
        std::scoped_lock lock(mutex_);
        if (entries_.size() >= capacity) entries_.clear();
        entries_.insert_or_assign(path, Entry{modified, std::move(state)});
    }

    std::size_t count() const {
        std::scoped_lock lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        platform::Date modified;
        State state;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// The sidecar and mask digests of one process's scans.
class ScanDigests {
public:
    // Masks larger than this are unreadable, as sidecars are.
    static constexpr std::uint64_t maximumMaskSize = 64ull << 20;

    // Nothing when the sidecar is gone, too large or unreadable.
    std::optional<SidecarState> sidecarState(const std::filesystem::path& sidecar);
    // The same, with the sidecar's size and date already known.
    std::optional<SidecarState> sidecarState(const std::string& sidecar,
                                             const FileSizeAndDate& facts);
    // The mask "<name without its last extension>.mask.png" beside the image;
    // nothing when there is none or it cannot be read.
    std::optional<MaskState> maskState(const std::filesystem::path& image);

    static std::filesystem::path maskPath(const std::filesystem::path& image);

    const ModificationDateCache<SidecarState>& sidecarCache() const { return sidecars_; }
    const ModificationDateCache<MaskState>& maskCache() const { return masks_; }

private:
    ModificationDateCache<SidecarState> sidecars_;
    ModificationDateCache<MaskState> masks_;
};

// Write a changed digest into the row; no state reads as an empty digest.
// A new sidecar digest marks record, thumbnails and sidecar pending and
// forgets the uploaded tiers; a new mask digest marks record and mask.
bool applySidecarState(const std::optional<SidecarState>& state,
                       librarykit::BTSyncStoreLite::AssetRow& row);
bool applyMaskState(const std::optional<MaskState>& state,
                    librarykit::BTSyncStoreLite::AssetRow& row);

}  // namespace quillmarsh
