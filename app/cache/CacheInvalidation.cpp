/*
 * Turns news of a changed image or sidecar into removed cache files, a CacheInvalidated notice and
 * a request for a new 256 level. Monitor reports and the source check both end in invalidate,
 * which decides on the caller's thread whether to skip, defer or go on, and leaves the deletion to
 * the shared processing queue. Changes not reported by the monitor are noted in the watch first,
 * so that the monitor's later echo of them can be dropped. Queued blocks that use this object test
 * the weak `alive` token before they touch it.
 */
#include "app/cache/CacheInvalidation.hpp"

#include <execinfo.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <vector>

#include "app/cache/CacheNotifications.hpp"
#include "app/cache/CacheWorkQueue.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Date.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

// Seconds by which invalidate extends the scheduler's busy window when it defers a refresh for an
// image open in an editor.
constexpr double editorBusySeconds = 4.0;

// Works byte by byte; the parameter is unsigned because std::tolower is undefined for negative
// values, which bytes above 127 would be as plain char.
std::string lowered(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// Candidate extensions of a sidecar's image, in the order they are tried.
constexpr const auto& sidecarImageExtensions = platform::FileFacts::imageExtensionsWithSidecars;

// The frames of the cache's own refresh entry, which the chain leaves out.
bool isRefreshEntry(const std::string& line) {
    // These are mangled symbol names, in which a number gives the length of the name after it
    // (CacheInvalidation has 17 letters). Renaming either class or method means changing the text
    // here, or its frames show up in the chain.
    return line.find("17CacheInvalidation10invalidate") != std::string::npos ||
           line.find("20MultiResolutionCache15invalidateCache") != std::string::npos;
}

// The caller chain: up to four frames above the refresh entry's caller, shortened.
std::string callerChain() {
    std::array<void*, 10> frames{};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // The whole array is one allocation released by the single free below, so the pieces are
    // copied into `chain` before that.
    char** symbols = ::backtrace_symbols(frames.data(), count);
    if (!symbols) return "?";
    std::string chain;
    // Frame 0 is callerChain itself.
    int first = 1;
    while (first < count && isRefreshEntry(symbols[first])) ++first;
    for (int i = first, taken = 0; i < count && taken < 4; ++i, ++taken) {
        std::string line = symbols[i];
        std::string piece = line.size() > 40 ? line.substr(line.size() - 40) : line;
        // A line such as "app(_ZN1a1bEv+0x1c) [0x52]" gives "_ZN1a1bEv", cut at 80 characters.
        // With no symbol, as in "app(+0x1c)", the brackets hold nothing before the plus and the
        // last 40 characters of the line stay.
        if (const auto open = line.find('('); open != std::string::npos) {
            const auto close = line.find_first_of("+)", open);
            if (close != std::string::npos && close > open + 1)
                piece = line.substr(open + 1, std::min<std::size_t>(close - open - 1, 80));
        }
        chain += (chain.empty() ? "" : " ← ") + piece;
    }
    std::free(symbols);
    return chain.empty() ? "?" : chain;
}

}  // namespace

CacheInvalidation::CacheInvalidation(const CacheLevelStore& levels,
                                     CacheGenerationJoins& generations, CacheFailureMemo& failures,
                                     CacheTransformMemo& transforms,
                                     const CacheLaunchHooks& launchHooks,
                                     std::shared_ptr<FileMonitor> monitor, CacheFacts facts,
                                     Requests requests, std::weak_ptr<bool> alive)
    : levels_(levels),
      generations_(generations),
      failures_(failures),
      transforms_(transforms),
      launchHooks_(launchHooks),
      facts_(std::move(facts)),
      requests_(std::move(requests)),
      alive_(std::move(alive)),
      watch_(std::move(monitor)) {
    // The monitor is shared and may keep this callback longer than the object lives, so the token
    // is tested before `this` is used.
    if (watch_.hasMonitor())
        watch_.onChange([this, alive = alive_](const platform::URL& fileURL) {
            if (!alive.expired()) handleFileChange(fileURL);
        });
}

// Tests that all four functions are set; invalidate itself copes with a partial registry by
// testing each one before its call.
bool CacheInvalidation::hasEditorRegistry() const {
    const auto editors = launchHooks_.editorRegistry();
    return editors.isOpen && editors.sharesSidecarWithOpenFile && editors.deferRefresh &&
           editors.forgetDeferredRefresh;
}

// Lists the folder once and compares lowercased names, so "IMG_1.xmp" finds "img_1.CR2". A folder
// that can't be listed gives none, as does one without a match.
std::optional<platform::URL> CacheInvalidation::imageForSidecar(const platform::URL& folder,
                                                                const std::string& baseName) {
    const std::string wanted = lowered(baseName);
    std::map<std::string, platform::URL> byName;
    std::vector<std::pair<std::string, platform::URL>> inOrder;
    if (auto entries = platform::FileSystem::listDirectory(folder.path())) {
        for (const auto& entry : *entries) {
            if (entry.name.empty() || entry.name.front() == '.') continue;
            const auto url = platform::URL::fileURL(entry.path.string());
            inOrder.emplace_back(lowered(entry.name), url);
            // Of two names that differ only in case, the first one listed is kept.
            byName.try_emplace(lowered(entry.name), url);
        }
    }
    // A sidecar named after the whole file, "IMG_1.jpg.xmp", arrives here as "IMG_1.jpg". Its own
    // extension then settles the matter: only that very file counts, and a miss ends the search
    // instead of trying "img_1.jpg.<ext>" below.
    const std::string extension = lowered(platform::URL::fileURL("/" + baseName).pathExtension());
    if (!extension.empty() && sidecarImageExtensions.contains(extension)) {
        for (const auto& [name, url] : inOrder)
            if (name == wanted) return url;
        return std::nullopt;
    }
    // The order of the extension list decides when several images share the base name: the first
    // extension with a file wins, whatever the order of the folder.
    for (std::string_view candidate : sidecarImageExtensions) {
        if (auto it = byName.find(wanted + "." + std::string(candidate)); it != byName.end())
            return it->second;
    }
    return std::nullopt;
}

void CacheInvalidation::handleFileChange(const platform::URL& fileURL) {
    log("📁 FileMonitor callback triggered for: " + fileURL.lastPathComponent());
    if (!platform::FileFacts::isSidecar(fileURL)) {
        // The image's own pixels may have changed, so this is no develop change and its whole
        // cache folder goes.
        invalidate(fileURL, false, true);
        return;
    }
    const platform::URL folder = fileURL.deletingLastPathComponent();
    const std::string base = fileURL.deletingPathExtension().lastPathComponent();
    auto image = imageForSidecar(folder, base);
    if (!image) {
        // A numbered copy of a sidecar falls back to the name before its last bracket: "IMG_1 (2)"
        // becomes "IMG_1". The full name was tried first, so an image really called "IMG_1 (2)"
        // keeps its own sidecar.
        if (const auto open = base.rfind('('); open != std::string::npos) {
            const std::string stem = platform::Text::trimWhitespace(base.substr(0, open), true);
            if (!stem.empty()) image = imageForSidecar(folder, stem);
        }
    }
    if (!image) {
        log("⚠️ XMP sidecar changed but no matching image found: " + base);
        return;
    }
    log("📋 XMP sidecar changed for image: " + image->lastPathComponent());
    invalidate(*image, true, true);
}

// A running generation counts only under the key of the present transform state; one started for
// earlier settings does not satisfy it.
bool CacheInvalidation::needsTinyLevel(const platform::URL& imageURL) const {
    const XMPTransformState state = facts_.xmpTransform(imageURL);
    if (levels_.isValid(imageURL, CacheLevel::tiny, state)) return false;
    return !generations_.isRunning(CacheGenerationJoins::key(imageURL, CacheLevel::tiny, state));
}

// The waiters are taken out of the joins first and called afterwards, each with the same failure,
// so none is left waiting for a level that is about to be deleted.
void CacheInvalidation::cancelGenerations(const std::string& folderName) {
    const auto waiters = generations_.finishAllWithPrefix(folderName);
    const CacheFailure failure{CacheError::failedToLoadImage, "invalidated"};
    for (const auto& waiter : waiters) waiter(std::unexpected(failure));
}

void CacheInvalidation::invalidate(const platform::URL& imageURL, bool developChanged,
                                   bool fromMonitor, std::optional<std::string> reason) {
    // Done ahead of every early return, so a skipped or deferred change drops the remembered
    // transform too.
    transforms_.forget(imageURL);
    const std::string key = imageURL.standardized().path();
    const std::string name = imageURL.lastPathComponent();
    // One copy serves the whole call, so the tests and the calls below use the same registry.
    const CacheLaunchHooks::EditorRegistry editors = launchHooks_.editorRegistry();
    if (fromMonitor) {
        // Matches the note made in the other branch when the program announced the change itself.
        if (watch_.isInternalInvalidation(imageURL)) {
            log("🌀 [REFRESH] monitor skip " + name + " — write interno già invalidato");
            return;
        }
        const bool openHere = editors.isOpen && editors.isOpen(key);
        // The image itself is not open, but another open file uses its sidecar. The refresh is put
        // off under this image's own path, and only for reports from the monitor.
        if (developChanged && !openHere && editors.sharesSidecarWithOpenFile &&
            editors.sharesSidecarWithOpenFile(imageURL)) {
            if (editors.deferRefresh) editors.deferRefresh(key, imageURL);
            log("🧾 grid refresh deferred for " + name + " (twin of an open editor)");
            return;
        }
    } else {
        watch_.noteInternalInvalidation(imageURL);
    }
    // The stack is walked only when the caller gave no reason.
    const std::string why = reason ? *reason : callerChain();
    // Forgotten before needsTinyLevel asks for the transform state.
    XMPSidecarManager::forgetMemo(imageURL);
    // A sidecar rewritten with the develop settings unchanged ends here when the 256 level is
    // valid or being made: nothing is deleted, but listeners still hear of it. A changed source
    // can't take this way, since a level's match with the develop state says nothing about new
    // pixels.
    if (developChanged && !needsTinyLevel(imageURL)) {
        log("🌀 [REFRESH] " + name + " invariata (" + why +
            ") — lo sviluppo in cache è già questo, niente da rigenerare");
        postOnMain(CacheInvalidated{imageURL});
        return;
    }
    log("🌀 [REFRESH] invalidateCache " + name +
        " developChange=" + (developChanged ? "true" : "false") + " da: " + why);
    failures_.forget(imageURL);
    watch_.forget(imageURL);
    // Applies to the program's own changes as well as to the monitor's. It returns before any file
    // is deleted or any notice is posted, so the grid keeps its present picture meanwhile.
    if (developChanged && editors.isOpen && editors.isOpen(key)) {
        if (editors.deferRefresh) editors.deferRefresh(key, imageURL);
        ThumbnailScheduler::shared().extendEditorBusyWindow(editorBusySeconds);
        log("🧾 grid refresh deferred for " + name + " (open in editor)");
        return;
    }
    // The refresh goes ahead now; a deferred one left in place would repeat it.
    if (editors.forgetDeferredRefresh) editors.forgetDeferredRefresh(key);
    if (developChanged && !fromMonitor) {
        // The hook is copied into the block and run on the main queue, for the program's own
        // develop changes only.
        if (CacheLaunchHooks::RepublishHook republish = launchHooks_.republishHook())
            platform::DispatchQueue::main().async([republish, imageURL] { republish(imageURL); });
    }
    std::weak_ptr<bool> alive = alive_;
    // The order matters inside this block: stop the generations, delete the files, announce, then
    // ask for the new level. Asking earlier could let the deletion take the fresh file.
    cacheProcessingQueue().async(platform::QoS::utility, [this, alive, imageURL, developChanged] {
        if (alive.expired()) return;
        const std::string folderName = CacheLevelStore::folderName(imageURL);
        cancelGenerations(folderName);
        const fs::path folder = levels_.directory() / folderName;
        if (platform::FileSystem::exists(folder)) {
            // A develop change removes just the visible files with "_x" in their name and leaves
            // the rest of the folder; a changed source removes the folder whole.
            if (developChanged) {
                if (auto entries = platform::FileSystem::listDirectory(folder)) {
                    for (const auto& entry : *entries) {
                        if (entry.name.empty() || entry.name.front() == '.') continue;
                        if (entry.name.find("_x") != std::string::npos)
                            (void)platform::FileSystem::removeItem(entry.path);
                    }
                }
            } else {
                (void)platform::FileSystem::removeTree(folder);
            }
        }
        postOnMain(CacheInvalidated{imageURL});
        // With a suffix provider installed, an original that can't be reached is not queued again;
        // the notice has already gone out. Without a provider the request is made even then.
        if (launchHooks_.cacheSuffixOverrideProvider() &&
            !platform::FileSystem::exists(imageURL.path())) {
            log("💾 [REFRESH] " + imageURL.lastPathComponent() +
                " — rigenerazione non avviata: l'originale non e' raggiungibile");
            return;
        }
        requests_.regenerate(imageURL);
    });
}

// Memos are cleared for both paths, since the new one may have been used by another file before.
void CacheInvalidation::rekey(const platform::URL& oldURL, const platform::URL& newURL) {
    XMPSidecarManager::forgetMemo(oldURL);
    XMPSidecarManager::forgetMemo(newURL);
    failures_.forget(oldURL);
    failures_.forget(newURL);
    if (const auto editors = launchHooks_.editorRegistry(); editors.forgetDeferredRefresh)
        editors.forgetDeferredRefresh(oldURL.standardized().path());
    const std::string oldName = CacheLevelStore::folderName(oldURL);
    const std::string newName = CacheLevelStore::folderName(newURL);
    // Without this return the removal of `to` below would delete the very folder that is to be
    // moved.
    if (oldName == newName) return;
    cancelGenerations(oldName);
    const fs::path from = levels_.directory() / oldName;
    if (!platform::FileSystem::exists(from)) return;
    // Leftovers at the target are removed first, because a directory can't be renamed onto one
    // that is not empty.
    const fs::path to = levels_.directory() / newName;
    (void)platform::FileSystem::removeTree(to);
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) {
        log("🏷️ cache re-keyed: " + oldURL.lastPathComponent() + " → " +
            newURL.lastPathComponent());
        return;
    }
    // After a failed move the old folder goes as well, so the levels have to be made anew under
    // the new key.
    log("⚠️ cache re-key fallito per " + newURL.lastPathComponent() + ": " + error.message());
    (void)platform::FileSystem::removeTree(from);
}

void CacheInvalidation::ensureMonitored(const platform::URL& imageURL) {
    // The image is noted first, so it is marked even when there is no monitor to register it with.
    if (!watch_.noteMonitored(imageURL) || !watch_.hasMonitor()) return;
    // Static, so one queue serves all instances and registration stays off the caller's thread.
    static const platform::DispatchQueue registration("mossgardener.cache.monitor-registration",
                                                      platform::QoS::utility);
    std::weak_ptr<bool> alive = alive_;
    registration.async([this, alive, imageURL] {
        if (!alive.expired()) requests_.startMonitoring(imageURL);
    });
}

void CacheInvalidation::startMonitoringXMPSidecar(const platform::URL& imageURL) {
    for (const auto& sidecar : watch_.watch(imageURL))
        log("📋 Starting XMP sidecar monitoring: " + sidecar.lastPathComponent());
}

void CacheInvalidation::revalidateIfSourceChanged(const platform::URL& imageURL) {
    // An image the provider gives a suffix for is not judged by its source's date and size.
    if (const auto provider = launchHooks_.cacheSuffixOverrideProvider();
        provider && provider(imageURL))
        return;
    const auto identity = facts_.sourceIdentity(imageURL);
    // A source without an identity, for instance one that can't be read, leaves the cached levels
    // alone.
    if (!identity) return;
    const auto record =
        levels_.readRecordAt(levels_.recordPath(imageURL, facts_.xmpTransform(imageURL)));
    if (!record) return;
    // The identity counts in Unix time and the record from the start of 2001, so Unix 978307200
    // becomes 0 before the two are compared.
    const double modified =
        platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate;
    // Both tests must hold. A record made at 500 for a source modified at 500 is current if the
    // sizes agree; another size, a missing size or a source modified at 501 makes it stale.
    const bool current = record->sourceByteSize && *record->sourceByteSize == identity->byteSize &&
                         record->cacheCreationDate >= modified;
    // Passed as a source change not reported by the monitor, so the whole folder is dropped.
    if (!current) invalidate(imageURL, false, false);
}

}  // namespace quillmarsh
