/*
 * Names, writes and checks an image's cached level files and the JSON record that vouches for
 * them, all inside one folder per image. The image path gives the folder, and the develop state or
 * a hook's override gives a suffix that ties a record to its levels. A level counts as valid only
 * when its file is present and the record under the same suffix agrees with the source, so
 * look-ups go through `validLevels`, which keeps folder looks and decoded records in memory.
 * Writers put a finished file in place by rename and then save the record through `writeRecord`,
 * and `WriteHold` keeps writers to one folder apart. The memos are shared between threads and
 * guarded by short locks that are not held during disk work.
 */
#include "app/cache/CacheLevelStore.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "app/log/BufferedLogger.hpp"
#include "platform/CacheFolderKeyPath.hpp"
#include "platform/Date.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/FileTypes.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/SHA256.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

constexpr double levelQuality = 0.85;

// The position in `allCacheLevels` is also the bit number in a `FolderLook` and the slot in
// `Names::levels`, so all three must keep the same order. The loop has no bound: the level has to
// be in the array.
std::size_t levelIndex(CacheLevel level) {
    std::size_t i = 0;
    while (allCacheLevels[i] != level) ++i;
    return i;
}

// Records hold dates on the reference-date scale while the source identity gives Unix seconds; the
// two can be compared only after this conversion.
double toReference(double unixSeconds) {
    return platform::Date::fromUnixTime(unixSeconds).secondsSinceReferenceDate;
}

}  // namespace

CacheLevelStore::CacheLevelStore(fs::path directory, Hooks hooks)
    : directory_(std::move(directory)), hooks_(std::move(hooks)) {}

// --- Names ---

std::string CacheLevelStore::folderName(const platform::URL& imageURL) {
    // The digest is the costly part of every look-up; names are kept by path.
    // Never destroyed: the cache's workers may still ask while the process exits.
    static auto& lock = *new std::mutex;
    static auto& names = *new std::unordered_map<std::string, std::string>;
    const std::string path = imageURL.path();
    {
        std::lock_guard guard(lock);
        if (auto it = names.find(path); it != names.end()) return it->second;
    }
    // The digest is made outside the lock so that other look-ups don't wait for it. Two threads
    // may both compute the same name; `emplace` keeps the first, and both are equal.
    std::string name =
        platform::SHA256::hexDigest(std::string_view(platform::cacheFolderKeyPath(path)));
    std::lock_guard guard(lock);
    // The memo is emptied as a whole rather than trimmed. A lost name costs only another digest.
    if (names.size() > memoLimit) names.clear();
    names.emplace(path, name);
    return name;
}

fs::path CacheLevelStore::folder(const platform::URL& imageURL) const {
    return directory_ / folderName(imageURL);
}

// An empty string from the hook is still an override and differs from no answer: it gives
// unsuffixed names, and `validLevels` then checks the record by the override's looser rule.
std::optional<std::string> CacheLevelStore::suffixOverride(const platform::URL& imageURL) const {
    return hooks_.suffixOverride ? hooks_.suffixOverride(imageURL) : std::nullopt;
}

// With fingerprint ab12 a 512-pixel level would be named 512_xab12.heic and its record
// metadata_xab12.json; without develop settings they are 512.heic and metadata.json. Different
// develop states can therefore lie side by side in one folder.
std::string CacheLevelStore::suffix(const std::optional<std::string>& override,
                                    const XMPTransformState& state) const {
    if (override) return *override;
    return state.hasDevelopSettings() ? "_x" + state.cacheFingerprint() : std::string();
}

std::string CacheLevelStore::suffix(const platform::URL& imageURL,
                                    const XMPTransformState& state) const {
    return suffix(suffixOverride(imageURL), state);
}

platform::URL CacheLevelStore::levelURL(const platform::URL& imageURL, CacheLevel level,
                                        const XMPTransformState& state) const {
    const fs::path path =
        folder(imageURL) / (std::to_string(pixelSize(level)) + suffix(imageURL, state) + ".heic");
    return platform::URL::fileURL(path.string());
}

fs::path CacheLevelStore::recordPath(const platform::URL& imageURL,
                                     const XMPTransformState& state) const {
    return folder(imageURL) / ("metadata" + suffix(imageURL, state) + ".json");
}

// Reads back the fingerprint that `suffix` put into the name: 512_xab12.heic loses its extension,
// the last "_x" is found at position 4, and the rest from position 6 is ab12. A name without "_x"
// gives an empty string.
std::string CacheLevelStore::levelFileFingerprint(const platform::URL& fileURL) {
    const std::string name = fileURL.deletingPathExtension().lastPathComponent();
    const auto at = name.rfind("_x");
    return at == std::string::npos ? std::string() : name.substr(at + 2);
}

// An existing marker is left alone, so repeated calls cost one look at the disk. A failed write is
// only logged, because the cache works without the marker.
void markFolderNotIndexed(const fs::path& folder, const std::function<void(std::string)>& log) {
    const fs::path marker = folder / ".metadata_never_index";
    if (platform::FileSystem::exists(marker) ||
        platform::FileSystem::writeAtomically(marker, std::string_view{}))
        return;
    std::string line = "⚠️ CACHE: marcatore Spotlight non scritto in " + folder.string();
    if (log)
        log(std::move(line));
    else
        BufferedLogger::log(std::move(line));
}

// Validity asks for an equal version, so changing one of these numbers makes the records of that
// kind of source invalid, and their levels with them, while the other kind stays usable.
std::int64_t CacheLevelStore::expectedFormatVersion(const platform::URL& imageURL) {
    const std::string extension = platform::FileFacts::lowercasedExtension(imageURL);
    return platform::FileTypes::vectorDocumentExtensions.contains(extension) ? 4004 : 4;
}

// --- Records and validity ---

std::optional<CacheMetadata> CacheLevelStore::readRecord(const platform::URL& imageURL,
                                                         const XMPTransformState& state) const {
    return readRecordAt(recordPath(imageURL, state));
}

// Hands out a copy, so a caller may change it without touching the shared record in the memo. A
// missing, unreadable or undecodable file gives none.
std::optional<CacheMetadata> CacheLevelStore::readRecordAt(const fs::path& path) const {
    auto info = CacheStatScope::statNow(path.native());
    if (!info) return std::nullopt;
    auto record = recordAt(path.native(), stampOf(*info));
    if (!record) return std::nullopt;
    return *record;
}

std::vector<std::pair<std::string, XMPTransformState>> CacheLevelStore::recordSummary(
    const platform::URL& imageURL) const {
    std::vector<std::pair<double, std::pair<std::string, XMPTransformState>>> found;
    if (auto entries = platform::FileSystem::listDirectory(folder(imageURL))) {
        for (const auto& entry : *entries) {
            const std::string& name = entry.name;
            if (name.starts_with(".") || !name.starts_with("metadata") ||
                entry.path.extension() != ".json")
                continue;
            auto record = readRecordAt(entry.path);
            if (!record) continue;
            // Cuts the suffix out of the file name: 8 characters for "metadata" and 5 for ".json".
            // In metadata_xab12.json, 19 characters long, that leaves 6, "_xab12"; metadata.json
            // leaves an empty suffix. The checks above guarantee at least 13 characters, so the
            // length can't wrap below zero.
            found.push_back({record->cacheCreationDate,
                             {name.substr(8, name.size() - 8 - 5), record->xmpTransform}});
        }
    }
    // Newest record first; records of equal date keep the order of the directory listing.
    std::ranges::stable_sort(found, std::greater<>(), [](const auto& e) { return e.first; });
    std::vector<std::pair<std::string, XMPTransformState>> summary;
    for (auto& [created, entry] : found) summary.push_back(std::move(entry));
    return summary;
}

// The stamp must come from a stat made before this call. If the file is rewritten between the stat
// and the read, newer text is kept under the older stamp, and the next stat no longer matches and
// reads again. Failures are not remembered, so a broken record is retried on the next call. The
// shared record is const and may be used by several threads at once.
std::shared_ptr<const CacheMetadata> CacheLevelStore::recordAt(const std::string& path,
                                                               const RecordStamp& stamp) const {
    {
        std::lock_guard guard(recordLock_);
        if (auto it = recordMemo_.find(path); it != recordMemo_.end() && it->second.first == stamp)
            return it->second.second;
    }
    auto text = platform::FileSystem::readUTF8(path);
    if (!text) return nullptr;
    auto decoded = CacheMetadata::decode(*text);
    if (!decoded) return nullptr;
    auto record = std::make_shared<const CacheMetadata>(std::move(*decoded));
    std::lock_guard guard(recordLock_);
    if (recordMemo_.size() > memoLimit) recordMemo_.clear();
    recordMemo_[path] = {stamp, record};
    return record;
}

// Inode and size are part of the stamp so that a replaced file is noticed even when its
// modification time is the same.
CacheLevelStore::RecordStamp CacheLevelStore::stampOf(const CacheFileLook& look) {
    return {look.modificationTime.tv_sec, look.modificationTime.tv_nsec, look.size, look.inode};
}

// The user is counted under `holdsLock_` before waiting for the folder's mutex, so the entry can't
// be erased while someone waits on it. The wait itself happens outside `holdsLock_`; otherwise one
// busy folder would stop holds on all the others. The store must outlive the hold.
CacheLevelStore::WriteHold::WriteHold(CacheLevelStore& store, const platform::URL& imageURL)
    : store_(store), folder_(store.folder(imageURL).native()) {
    {
        std::lock_guard guard(store_.holdsLock_);
        HeldFolder& held = store_.holds_[folder_];
        ++held.users;
        mutex_ = &held.mutex;
    }
    mutex_->lock();
}

CacheLevelStore::WriteHold::~WriteHold() {
    // Unlocking comes first because the erase below destroys the mutex, which must not be locked
    // then. The last user removes the entry, so the map holds only folders in use.
    mutex_->unlock();
    std::lock_guard guard(store_.holdsLock_);
    if (auto it = store_.holds_.find(folder_); it != store_.holds_.end() && --it->second.users == 0)
        store_.holds_.erase(it);
}

bool CacheLevelStore::isValid(const platform::URL& imageURL, CacheLevel level,
                              const XMPTransformState& state) const {
    return validLevels(imageURL, {level}, state).contains(level);
}

std::shared_ptr<const CacheLevelStore::Names> CacheLevelStore::namesOf(
    const platform::URL& imageURL, std::string suffix) const {
    auto names = std::make_shared<Names>();
    const fs::path folder = this->folder(imageURL);
    names->folder = folder.native();
    for (std::size_t i = 0; i < std::size(allCacheLevels); ++i)
        names->levels[i] =
            (folder / (std::to_string(pixelSize(allCacheLevels[i])) + suffix + ".heic")).native();
    names->record = (folder / ("metadata" + suffix + ".json")).native();
    names->formatVersion = expectedFormatVersion(imageURL);
    // Moved last, since the paths above are still built from the suffix.
    names->suffix = std::move(suffix);
    return names;
}

CacheLevelURLs CacheLevelStore::validLevels(const platform::URL& imageURL,
                                            const std::vector<CacheLevel>& levels,
                                            const XMPTransformState& state) const {
    // One look-up finds the image's names (made once per suffix: the
    // fingerprint and the folder hash are the costly parts), the last look at
    // its folder and its last record. Then one stat of the image folder:
    // while it keeps the stamp of a settled earlier look, which level files
    // are there is known from that look; otherwise each level file. Only when
    // one is there the source and the record, which all levels share.
    const std::optional<std::string> override = suffixOverride(imageURL);
    // Worked out on each call, because the hook's answer or the state may have changed since the
    // names were kept.
    std::string suffix = this->suffix(override, state);
    const std::string key = imageURL.path();
    ImageLook known;
    {
        std::lock_guard guard(recordLock_);
        if (auto it = imageLooks_.find(key); it != imageLooks_.end()) known = it->second;
    }
    // One entry is kept per image path, not per suffix. Another suffix means other files, so the
    // old look and record are dropped together with the names.
    if (!known.names || known.names->suffix != suffix) {
        known = ImageLook{namesOf(imageURL, std::move(suffix)), std::nullopt, {}, nullptr};
    }
    const Names& names = *known.names;
    CacheLevelURLs valid;
    // File dates come from the system's wall clock, not the program's clock.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto folderInfo = CacheStatScope::statNow(names.folder);
    if (!folderInfo || folderInfo->type != platform::FileType::directory) return valid;
    const RecordStamp folderStamp = stampOf(*folderInfo);
    const double age = double(now.tv_sec - folderStamp.seconds) +
                       double(now.tv_nsec - folderStamp.nanoseconds) / 1e9;
    // A folder changed a moment ago may change again within the same timestamp tick, and its stamp
    // would not show it. Only a look at a folder that has been quiet long enough is reused or
    // kept.
    const bool settled = age >= settledFolderAge;
    FolderLook look;
    if (settled && known.look && known.look->folder == folderStamp) look = *known.look;
    // Compared further down to tell whether this call learned about a level that the kept look did
    // not cover.
    const FolderLook before = look;
    look.folder = folderStamp;
    std::uint8_t present = 0;
    for (CacheLevel level : levels) {
        const std::size_t index = levelIndex(level);
        const auto bit = std::uint8_t(1u << index);
        // Two bits per level separate "looked for" from "found", so absence is remembered too. If
        // index 0 was seen and index 1 is asked for, `levelsSeen` goes from 1 to 3 after one stat,
        // and later calls with the same folder stamp need none. The byte has room for eight
        // levels.
        if (!(look.levelsSeen & bit)) {
            look.levelsSeen |= bit;
            if (CacheStatScope::statNow(names.levels[index])) look.levelsPresent |= bit;
        }
        present |= look.levelsPresent & bit;
    }
    const bool newLook = settled && look.levelsSeen != before.levelsSeen;
    if (settled) known.look = look;
    // Captures `known` by reference and so stores it as it stands at the moment of the call,
    // including a record loaded after this line.
    auto keep = [&] {
        std::lock_guard guard(recordLock_);
        if (imageLooks_.size() > memoLimit) imageLooks_.clear();
        imageLooks_.insert_or_assign(key, known);
    };
    if (!present) {
        if (newLook) keep();
        return valid;
    }
    // A source whose identity can't be had makes no level valid, even when files and record are
    // there.
    const auto identity = hooks_.sourceIdentity(imageURL);
    if (!identity) return valid;
    // The record is looked at every time: a rewrite in place leaves the
    // folder's stamp as it was.
    const auto info = CacheStatScope::statNow(names.record);
    if (!info) return valid;
    const RecordStamp recordStamp = stampOf(*info);
    const bool newRecord = !known.record || known.recordStamp != recordStamp;
    if (newRecord) {
        known.record = recordAt(names.record, recordStamp);
        known.recordStamp = recordStamp;
    }
    // A record that failed to load does not count as news by itself; if it is stored with a new
    // look, the null makes the next call try again.
    if (newLook || (newRecord && known.record)) keep();
    const CacheMetadata* record = known.record.get();
    if (!record) return valid;
    bool matches = false;
    // Under an override the record's state, source date and byte size are not compared; only the
    // format version decides.
    if (override) {
        matches = record->formatVersion == names.formatVersion;
    } else {
        const double mtime = toReference(identity->modificationDate);
        // A record made from exactly this version stays valid although the file's
        // date lies after the record's (a camera or server clock ahead of ours).
        const bool sameVersion = record->originalModificationDate == mtime &&
                                 record->sourceByteSize == identity->byteSize;
        // A file dated 1000 with a record created at 990 passes only if the record names 1000 as
        // its source date and the size is equal. If the record names 980, the file was changed
        // since and the levels are stale. A record without a byte size fails here in either case.
        matches = (record->cacheCreationDate >= mtime || sameVersion) &&
                  record->formatVersion == names.formatVersion && record->sourceByteSize &&
                  *record->sourceByteSize == identity->byteSize && record->xmpTransform == state;
    }
    if (!matches) return valid;
    for (CacheLevel level : levels) {
        const std::size_t index = levelIndex(level);
        if (present & (1u << index))
            valid.try_emplace(level, platform::URL::fileURL(names.levels[index]));
    }
    return valid;
}

std::expected<void, CacheFailure> CacheLevelStore::writeRecord(
    const platform::URL& imageURL, const XMPTransformState& state,
    std::optional<CacheSourceGeometry> geometry, double createdAt,
    const std::set<CacheLevel>& written, std::optional<std::string> suffix) {
    // Record and level files must carry the same suffix, or `validLevels` won't connect them. A
    // caller that already named its files can pass that suffix instead of having the hook asked
    // again.
    if (!suffix) suffix = this->suffix(imageURL, state);
    const fs::path folder = this->folder(imageURL);
    const fs::path path = folder / ("metadata" + *suffix + ".json");
    const auto identity = hooks_.sourceIdentity(imageURL);
    CacheMetadata record;
    // Without an identity the creation time stands in and no byte size is stored, so such a record
    // can't validate levels unless an override is in force.
    record.originalModificationDate =
        identity ? toReference(identity->modificationDate) : createdAt;
    record.cacheCreationDate = createdAt;
    record.xmpTransform = state;
    record.formatVersion = expectedFormatVersion(imageURL);
    if (identity) record.sourceByteSize = identity->byteSize;
    if (geometry) {
        record.sourceWidth = geometry->width;
        record.sourceHeight = geometry->height;
        record.sourceOrientation = geometry->orientation;
    }
    // Levels of this state made from another version of the source would turn
    // valid under the new record: they go first.
    const auto previous = readRecordAt(path);
    // The levels in `written` belong to the new version and are spared. The purge comes before the
    // save so that an interruption leaves old levels missing rather than vouched for by the new
    // record. If date and size are unchanged, levels made earlier stay and are covered by the new
    // record as well.
    if (!previous || previous->originalModificationDate != record.originalModificationDate ||
        previous->sourceByteSize != record.sourceByteSize) {
        for (CacheLevel level : allCacheLevels)
            if (!written.contains(level))
                (void)platform::FileSystem::removeItem(
                    folder / (std::to_string(pixelSize(level)) + *suffix + ".heic"));
    }
    auto saved = platform::FileSystem::writeAtomically(path, record.encoded());
    if (!saved)
        return std::unexpected(
            CacheFailure{CacheError::failedToWriteCache, saved.error().description()});
    return {};
}

// False means the caller still has to write the 8-bit file, either because this level or image
// doesn't qualify or because the encoder refused. A refusal is only reported, not passed on as a
// failure.
bool CacheLevelStore::writeHEIF10Level(const platform::ImageThumbnail& image,
                                       const fs::path& temporary, CacheLevel level) {
    if ((level != CacheLevel::medium && level != CacheLevel::large) || !image.isDeep())
        return false;
    auto written = platform::ImageDestination::writeHEIF10(image, temporary, levelQuality);
    if (written) return true;
    std::puts(("⚠️ [Cache] 10-bit HEIF refused at " + std::to_string(pixelSize(level)) +
               "px (" + written.error().description() + ") — writing 8-bit")
                  .c_str());
    return false;
}

// The file lies in the target's own folder so that the rename stays within one file system. For
// 512.heic the name is like .512.heic.tmp-1A2B3C4D: the random token keeps two writers apart, and
// the ending keeps it from being taken for a level.
fs::path CacheLevelStore::temporaryLevelPath(const fs::path& path) {
    std::string token = platform::UUID::random().string().substr(0, 8);
    std::ranges::transform(token, token.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return path.parent_path() / ("." + path.filename().string() + ".tmp-" + token);
}

std::expected<void, CacheFailure> CacheLevelStore::writeLevelFile(
    const platform::ImageThumbnail& image, const fs::path& path, CacheLevel level) {
    const fs::path temporary = temporaryLevelPath(path);
    // Starts out as success, so a finished 10-bit file skips the 8-bit encoder and passes the
    // check below.
    std::expected<void, platform::ImageWriteError> written;
    if (!writeHEIF10Level(image, temporary, level))
        written = platform::ImageDestination::writeHEIF(image, temporary, levelQuality);
    if (!written) {
        (void)platform::FileSystem::removeItem(temporary);
        const CacheError error =
            written.error().kind == platform::ImageWriteError::Kind::encoderMissing
                ? CacheError::failedToCreateDestination
                : CacheError::failedToWriteCache;
        return std::unexpected(CacheFailure{error, written.error().description()});
    }
    // The rename replaces an older level in one step; a reader sees the old file or the complete
    // new one, not a half-written one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, because removing the temporary file may overwrite `errno`.
        const int code = errno;
        (void)platform::FileSystem::removeItem(temporary);
        return std::unexpected(
            CacheFailure{CacheError::other, "rename di " + path.filename().string() +
                                                " fallito (errno " + std::to_string(code) + ")"});
    }
    return {};
}

// --- Inspector queries ---

std::vector<CacheLevelStore::EntryInfo> CacheLevelStore::entryInfo(
    const platform::URL& imageURL, const XMPTransformState& state) const {
    std::vector<EntryInfo> levels;
    for (CacheLevel level : allCacheLevels) {
        // Validity and file facts are independent: a stale level is listed as invalid but still
        // with its size and date. Zero bytes and no date mean that no file was found.
        EntryInfo info{level, isValid(imageURL, level, state), 0, std::nullopt};
        if (auto file = platform::FileSystem::stat(levelURL(imageURL, level, state).path())) {
            info.bytes = static_cast<std::int64_t>(file->size);
            info.modified = file->modificationDate;
        }
        levels.push_back(info);
    }
    return levels;
}

// Asks only whether a file exists for some state, not whether it is valid. The plain name is tried
// first to save the directory listing.
bool CacheLevelStore::anyLevelFile(const platform::URL& imageURL, CacheLevel level) const {
    const std::string size = std::to_string(pixelSize(level));
    if (platform::FileSystem::exists(folder(imageURL) / (size + ".heic"))) return true;
    const auto entries = platform::FileSystem::listDirectory(folder(imageURL));
    if (!entries) return false;
    return std::ranges::any_of(*entries, [&](const auto& entry) {
        // The "_x" right after the number keeps a size from matching a longer one that begins with
        // the same digits.
        return entry.name.starts_with(size + "_x") && entry.name.ends_with(".heic");
    });
}

// Counts the direct children of the cache directory without looking into them; a directory that
// can't be listed counts as 0.
std::size_t CacheLevelStore::entryCount() const {
    const auto entries = platform::FileSystem::listDirectory(directory_);
    return entries ? entries->size() : 0;
}

// Adds up all regular files, records included. A file whose size can't be read is skipped, while
// an error in the walk ends it and returns the total so far.
std::int64_t CacheLevelStore::sizeOnDisk() const {
    std::int64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory_, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

}  // namespace quillmarsh
