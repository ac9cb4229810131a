// The cache's published log and status, and the read-only queries of the
// inspector and the status displays.
#include <fmt/format.h>

#include <filesystem>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

void MultiResolutionCache::appendLogEntry(CacheLogEntry entry) {
    {
        std::lock_guard guard(logLock_);
        if (const auto* started = std::get_if<LogGenerating>(&entry)) {
            currentJob_ = fmt::format("{} → {}px", started->name, pixelSize(started->level));
        } else if (std::holds_alternative<LogCompleted>(entry)) {
            ++sessionCompleted_;
            currentJob_.reset();
        } else if (std::holds_alternative<LogFailed>(entry)) {
            ++sessionFailed_;
            currentJob_.reset();
        }
        pendingLogEntries_.push_back(std::move(entry));
    }
    scheduleLogFlush();
}

void MultiResolutionCache::scheduleLogFlush() {
    {
        std::lock_guard guard(logLock_);
        if (logFlushScheduled_) return;
        logFlushScheduled_ = true;
    }
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main().asyncAfter(logFlushDelay, [this, alive] {
        if (!alive.expired()) flushLog();
    });
}

void MultiResolutionCache::flushLog() {
    std::vector<CacheLogEntry> entries;
    CacheStatus next;
    {
        std::lock_guard guard(logLock_);
        entries.swap(pendingLogEntries_);
        logFlushScheduled_ = false;
        next.current = currentJob_;
        next.completed = sessionCompleted_;
        next.failed = sessionFailed_;
    }
    next.queued = work_.queuedTotal();
    const bool idle = !next.current && next.queued == 0;
    if (idle) {
        std::lock_guard guard(logLock_);
        sessionCompleted_ = sessionFailed_ = 0;
    }
    if (status.get() != next) status.set(next);
    if (!entries.empty()) {
        auto history = cacheLog.get();
        history.insert(history.end(), std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(entries.end()));
        if (history.size() > cacheLogLimit)
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(
                                                                 history.size() - cacheLogLimit));
        cacheLog.set(std::move(history));
    }
    if (!idle) scheduleLogFlush();
}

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
