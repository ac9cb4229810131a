// The read-only queries of the inspector and the status displays.
#include <filesystem>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

// The transform state is read once, so each level is judged and located by the same state even if
// the XMP changes meanwhile. Validity and the stat are separate answers: a level can have a file
// and still be invalid. With no file, bytes stay 0 and the modification date stays empty.
std::vector<MultiResolutionCache::CacheEntryInfo> MultiResolutionCache::cacheEntryInfo(
    const platform::URL& imageURL) const {
    const XMPTransformState state = xmpTransform(imageURL);
    std::vector<CacheEntryInfo> levels;
    for (Resolution level : allCacheLevels) {
        CacheEntryInfo info{level, isCacheValid(imageURL, level, state), 0, std::nullopt};
        if (auto file = platform::FileSystem::stat(levelURL(imageURL, level, state).path())) {
            info.bytes = static_cast<std::int64_t>(file->size);
            info.modified = file->modificationDate;
        }
        levels.push_back(info);
    }
    return levels;
}

bool MultiResolutionCache::levelFileExists(const platform::URL& imageURL, Resolution level) const {
    const auto entries =
        platform::FileSystem::listDirectory(levels_.directory() / cacheDirectoryName(imageURL));
    if (!entries) return false;
    const std::string size = std::to_string(pixelSize(level));
    for (const auto& entry : *entries) {
        if (!entry.name.starts_with(size) || !entry.name.ends_with(".heic")) continue;
        // The character after the digits tells sizes apart: for 512, "512.heic" and "512_a.heic"
        // count and "5120.heic" does not. The index is in range, since the name also holds the
        // ".heic" that the digits cannot overlap.
        const char next = entry.name[size.size()];
        if (next == '.' || next == '_') return true;
    }
    return false;
}

std::size_t MultiResolutionCache::cacheEntryCount() const {
    const auto entries = platform::FileSystem::listDirectory(levels_.directory());
    return entries ? entries->size() : 0;
}

std::int64_t MultiResolutionCache::cacheSizeOnDisk() const {
    std::int64_t total = 0;
    std::error_code error;
    // A traversal error ends the walk with the sum reached so far, and a missing directory gives
    // 0. A file whose size cannot be read, such as one deleted during the walk, is left out
    // without ending it.
    for (fs::recursive_directory_iterator it(levels_.directory(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

std::pair<std::optional<std::string>, std::vector<std::string>>
MultiResolutionCache::queueDetailItems() const {
    return work_.queueDetailItems();
}

MultiResolutionCache::ProgressSnapshot MultiResolutionCache::progressSnapshot(
    std::size_t limit) const {
    return work_.progressSnapshot(limit);
}

}  // namespace quillmarsh
