// The level store: where an image's levels and records live under the cache
// root and whether they are valid. It owns the root, the names (the image
// folder's digest, the develop state's suffix, the level and record paths),
// the parsed records memo and the writing of level files and records. Its
// lock `recordLock_` guards the records memo; files are never read or
// written under it. `holdsLock_` guards the table of write holds, one per
// image folder, which writers of levels and records take (see WriteHold).
// The suffix override and the source identity come from the owner's hooks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/cache/CacheMetadata.hpp"
#include "app/cache/CacheStatScope.hpp"
#include "app/cache/CacheTypes.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheLevelStore {
public:
    // Entries of each memo (records, folder names, image looks): a folder of
    // this many images stays remembered while it is walked.
    static constexpr std::size_t memoLimit = 16384;
    // How long ago an image folder's date must lie for a look at it to be
    // reused (seconds; covers coarse file-system clocks).
    static constexpr double settledFolderAge = 2.0;

    struct Hooks {
        // A suffix that names the image's files instead of its state; none: the state's.
        std::function<std::optional<std::string>(const platform::URL& imageURL)> suffixOverride;
        std::function<std::optional<CacheSourceIdentity>(const platform::URL& imageURL)>
            sourceIdentity;
    };

    CacheLevelStore(std::filesystem::path directory, Hooks hooks);
    CacheLevelStore(const CacheLevelStore&) = delete;
    CacheLevelStore& operator=(const CacheLevelStore&) = delete;

    // --- Names ---
    const std::filesystem::path& directory() const { return directory_; }
    // SHA-256 of the key path of the URL's path, 64 hex digits.
    static std::string folderName(const platform::URL& imageURL);
    std::filesystem::path folder(const platform::URL& imageURL) const;
    std::string suffix(const platform::URL& imageURL, const XMPTransformState& state) const;
    platform::URL levelURL(const platform::URL& imageURL, CacheLevel level,
                           const XMPTransformState& state) const;
    std::filesystem::path recordPath(const platform::URL& imageURL,
                                     const XMPTransformState& state) const;
    // The file name's text after the last "_x", without the extension.
    static std::string levelFileFingerprint(const platform::URL& fileURL);
    // 4004 for vector documents, else 4.
    static std::int64_t expectedFormatVersion(const platform::URL& imageURL);

    // --- Writing ---
    // One writer at a time of an image's level files and records, for as
    // long as it lives on the thread that made it. A generation writes its
    // files and then their record under one hold: a record written by
    // another generation between the two would find those files unrecorded,
    // take them for levels of another version of the source and remove them.
    class WriteHold {
    public:
        WriteHold(CacheLevelStore& store, const platform::URL& imageURL);
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        CacheLevelStore& store_;
        std::string folder_;
        std::mutex* mutex_ = nullptr;
    };

    // --- Records and validity ---
    // The level file is there and its record matches this version of the
    // source, the state and the format.
    bool isValid(const platform::URL& imageURL, CacheLevel level,
                 const XMPTransformState& state) const;
    // The valid ones among `levels`, with their files: each decided as by
    // isValid, the names, the source and the record looked up once for all.
    CacheLevelURLs validLevels(const platform::URL& imageURL, const std::vector<CacheLevel>& levels,
                               const XMPTransformState& state) const;
    std::optional<CacheMetadata> readRecord(const platform::URL& imageURL,
                                            const XMPTransformState& state) const;
    // Parsed once while the file's stamp is unchanged.
    std::optional<CacheMetadata> readRecordAt(const std::filesystem::path& path) const;
    // The image's readable records ("metadata<suffix>.json", the pages' too)
    // as (suffix, state), the most recently made first.
    std::vector<std::pair<std::string, XMPTransformState>> recordSummary(
        const platform::URL& imageURL) const;
    // The record of `state` for this version of the source; levels of the
    // state not in `written` made from another version go first.
    std::expected<void, CacheFailure> writeRecord(const platform::URL& imageURL,
                                                  const XMPTransformState& state,
                                                  std::optional<CacheSourceGeometry> geometry,
                                                  double createdAt,
                                                  const std::set<CacheLevel>& written,
                                                  std::optional<std::string> suffix = {});
    // Through a hidden temporary file renamed into place. A deep image of the
    // medium or large level is written at 10 bits when the encoder takes it,
    // every other image (and a refused one) at 8.
    static std::expected<void, CacheFailure> writeLevelFile(const platform::ImageThumbnail& image,
                                                            const std::filesystem::path& path,
                                                            CacheLevel level);
    // A new hidden name beside `path` for its write: "." + its name + ".tmp-"
    // + 8 upper-case hexadecimal digits.
    static std::filesystem::path temporaryLevelPath(const std::filesystem::path& path);
    // The 10-bit attempt at `temporary`: false when the level or the image
    // does not take one, or when it failed (said on standard output).
    static bool writeHEIF10Level(const platform::ImageThumbnail& image,
                                 const std::filesystem::path& temporary, CacheLevel level);

    // --- Inspector queries ---
    struct EntryInfo {
        CacheLevel resolution = CacheLevel::tiny;
        bool exists = false;  // valid for the state asked
        std::int64_t bytes = 0;
        std::optional<platform::Date> modified;
    };
    // Every level's file under `state`, largest last.
    std::vector<EntryInfo> entryInfo(const platform::URL& imageURL,
                                     const XMPTransformState& state) const;
    // A file of the level under its plain name or any developed ("_x") name.
    bool anyLevelFile(const platform::URL& imageURL, CacheLevel level) const;
    // The entries directly under the root.
    std::size_t entryCount() const;
    // The bytes of every file under the root.
    std::int64_t sizeOnDisk() const;

private:
    std::string suffix(const std::optional<std::string>& override,
                       const XMPTransformState& state) const;
    std::optional<std::string> suffixOverride(const platform::URL& imageURL) const;

    struct RecordStamp {
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const RecordStamp&) const = default;
    };
    static RecordStamp stampOf(const CacheFileLook& look);
    // Which level files one look at an image folder found for one suffix
    // (the suffix of the names it is kept with). It
    // is reused while the folder keeps its stamp (every entry created, removed
    // or renamed in it moves the folder's date), and only for a folder whose
    // date lay `settledFolderAge` before the look, so that two changes within
    // one tick of the file system's clock are never taken for one. A record
    // rewritten in place leaves the folder's stamp: it is not part of a look.
    struct FolderLook {
        RecordStamp folder;
        std::uint8_t levelsSeen = 0;     // bits by level index
        std::uint8_t levelsPresent = 0;  // bits by level index
    };
    // The record as parsed under `stamp`, shared with the memo.
    std::shared_ptr<const CacheMetadata> recordAt(const std::string& path,
                                                  const RecordStamp& stamp) const;
    // An image's file paths for one suffix, made once: the image folder, its
    // level files by level index and its record.
    struct Names {
        std::string suffix;
        std::string folder;
        std::array<std::string, std::size(allCacheLevels)> levels;
        std::string record;
        std::int64_t formatVersion = 0;
    };
    // What validLevels keeps of one image: its names, the last look at its
    // folder and the record it last parsed, found by one look-up.
    struct ImageLook {
        std::shared_ptr<const Names> names;
        std::optional<FolderLook> look;
        RecordStamp recordStamp;
        std::shared_ptr<const CacheMetadata> record;
    };
    std::shared_ptr<const Names> namesOf(const platform::URL& imageURL, std::string suffix) const;

    struct HeldFolder {
        std::mutex mutex;
        int users = 0;
    };

    const std::filesystem::path directory_;
    const Hooks hooks_;
    std::mutex holdsLock_;
    std::map<std::string, HeldFolder> holds_;  // holdsLock_: by image folder
    mutable std::mutex recordLock_;
    mutable std::unordered_map<std::string,
                               std::pair<RecordStamp, std::shared_ptr<const CacheMetadata>>>
        recordMemo_;                                                 // recordLock_: by path
    mutable std::unordered_map<std::string, ImageLook> imageLooks_;  // recordLock_: by image path
};

// Writes the empty marker ".metadata_never_index" into `folder` when it holds
// none, which keeps desktop search indexers out of it; a failed write is
// logged (through `log`, else the session log) and otherwise ignored. The
// cache marks its root with it, the sidebar its folder previews' folder.
void markFolderNotIndexed(const std::filesystem::path& folder,
                          const std::function<void(std::string)>& log = {});

}  // namespace quillmarsh
