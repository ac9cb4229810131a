/*
 * Records which folder the grid showed when a command was given, and later compares that record
 * with the live browser state. The state comes from one process-wide callback behind a mutex;
 * while none is installed, a new scope records no folder. The check compares folders first, then,
 * for a plain listing, the parent of each file, and stops at the first mismatch.
 */
#include "app/filecommands/FolderCommandScope.hpp"

#include <fmt/format.h>

#include <mutex>

#include "app/log/BufferedLogger.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

namespace {

std::mutex& providerMutex() {
    // Allocated once and never freed, so code running during static destruction still finds a live
    // mutex.
    static auto* mutex = new std::mutex;
    return *mutex;
}

FolderCommandScope::BrowserStateProvider& provider() {
    static auto* stored = new FolderCommandScope::BrowserStateProvider;
    return *stored;
}

FolderCommandScope::BrowserState browserState() {
    FolderCommandScope::BrowserStateProvider current;
    {
        // Only the copy is made under the lock; the callback runs after its release, so a callback
        // that uses the provider functions cannot deadlock.
        std::lock_guard lock(providerMutex());
        current = provider();
    }
    return current ? current() : FolderCommandScope::BrowserState{};
}

std::string standardizedPath(const platform::URL& url) {
    return url.standardized().path();
}

std::string nameOrNone(const std::optional<platform::URL>& url) {
    return url ? url->lastPathComponent() : "nessuna";
}

}  // namespace

void FolderCommandScope::setBrowserStateProvider(BrowserStateProvider next) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(next);
}

bool FolderCommandScope::hasBrowserStateProvider() {
    std::lock_guard lock(providerMutex());
    return static_cast<bool>(provider());
}

FolderCommandScope::FolderCommandScope(std::string action, std::vector<platform::URL> urls)
    : action_(std::move(action)), urls_(std::move(urls)) {
    const BrowserState state = browserState();
    folder_ = state.currentDirectory;
    const bool realFolder = folder_ && platform::FileSystem::isDirectory(folder_->path());
    itemsAreFlattened_ = state.includeSubfolders || state.hasCatalogTypeSelection ||
                         state.showsSearchResults || !realFolder;
}

bool FolderCommandScope::stillApplies() const {
    const std::optional<platform::URL> current = browserState().currentDirectory;
    // Two absent folders count as equal. The has_value() comparison comes first, so *current is
    // read only when both exist.
    const bool same = folder_.has_value() == current.has_value() &&
                      (!folder_ || standardizedPath(*folder_) == standardizedPath(*current));
    if (!same) {
        logIgnored("la cartella e' cambiata da “" + nameOrNone(folder_) + "” a “" +
                   nameOrNone(current) + "”");
        return false;
    }
    // A flattened listing may hold files from several folders, so the parent test below would
    // reject valid items.
    if (itemsAreFlattened_ || !current) return true;
    const std::string folderPath = standardizedPath(*current);
    for (const platform::URL& url : urls_) {
        const platform::URL parent = url.deletingLastPathComponent().standardized();
        // With /a/b shown, /a/b/c/x.jpg has the parent /a/b/c, and that one file rejects the whole
        // command.
        if (parent.path() != folderPath) {
            logIgnored("“" + url.lastPathComponent() + "” non sta in “" +
                       current->lastPathComponent() + "” ma in “" + parent.lastPathComponent() +
                       "”");
            return false;
        }
    }
    return true;
}

void FolderCommandScope::logIgnored(const std::string& reason) const {
    BufferedLogger::log(fmt::format("📂 comando ignorato: {} — {} su {} file non eseguito", reason,
                                    action_, urls_.size()));
}

}  // namespace quillmarsh
