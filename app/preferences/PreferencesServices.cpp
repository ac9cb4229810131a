/*
 * Holds the process-wide library sync and content filter installed from outside, and assembles the
 * set of functions the settings panes call. Installers and queries go through one mutex;
 * standard() copies what is installed under that mutex, then fills other entries with lambdas over
 * the program's shared services. Those lambdas look up their shared object when called, not when
 * the set is built. An installation made after standard() returns does not reach sets already
 * built, so it has to come first.
 */
#include <filesystem>
#include <mutex>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/FolderPermission.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchLanguages.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "platform/Paths.hpp"

namespace quillmarsh {

namespace {

// One mutex guards both slots below, the content filter as well as library sync. As a
// function-local static it is constructed on first use, even from another unit's static
// initialiser.
std::mutex& installedSyncLock() {
    static std::mutex lock;
    return lock;
}

// This and the filter's slot below hand out references to shared state, so hold
// installedSyncLock() while using them.
std::shared_ptr<LibrarySyncPreferences>& installedSync() {
    static std::shared_ptr<LibrarySyncPreferences> sync;
    return sync;
}

PreferencesServices::ContentFilter& installedContentFilter() {
    static PreferencesServices::ContentFilter filter;
    return filter;
}

}  // namespace

// Replaces both functions under one lock, so a reader cannot pair an old `unavailable` with a new
// `text`.
void PreferencesServices::installContentFilter(ContentFilter filter) {
    std::lock_guard guard(installedSyncLock());
    installedContentFilter() = std::move(filter);
}

// Half an installation counts as none: `unavailable` set with `text` empty gives false.
bool PreferencesServices::hasContentFilter() {
    std::lock_guard guard(installedSyncLock());
    return installedContentFilter().unavailable && installedContentFilter().text;
}

// A null pointer takes the installation back; sets built earlier keep their own shared reference
// to the old object.
void PreferencesServices::installLibrarySync(std::shared_ptr<LibrarySyncPreferences> sync) {
    std::lock_guard guard(installedSyncLock());
    installedSync() = std::move(sync);
}

bool PreferencesServices::hasLibrarySync() {
    std::lock_guard guard(installedSyncLock());
    return installedSync() != nullptr;
}

PreferencesServices PreferencesServices::standard() {
    PreferencesServices services;
    {
        // The inner block drops the lock before the rest is filled in.
        std::lock_guard guard(installedSyncLock());
        services.sync = installedSync();
        services.contentFilter = installedContentFilter().unavailable;
        services.contentFilterText = installedContentFilter().text;
    }
    services.searchProgress = [] { return SearchIndexer::shared().progress().get(); };
    services.setIndexingEnabled = [](bool on) { SearchIndexer::shared().setIndexingEnabled(on); };
    services.setVisionEnabled = [](bool on) { SearchIndexer::shared().setVisionEnabled(on); };
    services.setPeopleEnabled = [](bool on) { SearchIndexer::shared().setPeopleEnabled(on); };
    services.rebuildIndex = [] { SearchIndexer::shared().clearIndex(); };
    services.rebuildVision = [] { SearchIndexer::shared().redoImageRecognition(); };
    // The people the user named stay; only the grouping is done again.
    services.rebuildPeople = [] { SearchIndexer::shared().resetPeople(true); };
    services.faceModelsAvailable = [] { return PeopleEngine::modelsAvailable(); };
    services.modelAvailability = [] { return SearchModelInterpretation::shared().availability(); };
    services.searchLanguageNames = [] {
        const auto languages = SearchLanguages::standard();
        std::vector<std::string> names;
        for (const auto& code : languages.alwaysOn()) names.push_back(languages.localizedName(code));
        return names;
    };
    services.clearCache = [] { MultiResolutionCache::shared().clearCache(); };
    services.scanPlugins = [] { return ofxhost::MGOFXHost::shared().scanAndDescribe(); };
    services.lastFolderPath = []() -> std::optional<std::string> {
        const auto record = storedBookmarkData(std::string(FolderManager::lastDirectoryKey));
        // No stored record and a record with an empty path both give none.
        if (!record || record->path.empty()) return std::nullopt;
        return record->path;
    };
    services.favoriteFolders = [] {
        std::vector<platform::URL> urls;
        for (const auto& folder : FolderManager::shared().folders.get()) urls.push_back(folder.url);
        return urls;
    };
    services.isReadable = [](const platform::URL& url) { return isExistingDirectory(url); };
    services.applicationDataPath = []() -> std::optional<std::string> {
        const auto path = platform::Paths::applicationSupport();
        if (path.empty()) return std::nullopt;
        return path.string();
    };
    services.openFolder = [] { return FolderManager::shared().currentDirectory.get(); };
    services.openFolderImages = [] { return FolderManager::shared().allImages.get(); };
    // Each subscription holds its own copy of `changed`. The caller must keep the returned vector,
    // since notifications last only while its subscriptions live.
    services.observeChanges = [](std::function<void()> changed) {
        std::vector<platform::Subscription> subscriptions;
        const platform::SubscribeOptions onMain{.skipCurrent = true, .deliverOnMain = true,
                                                .onlyWhenChanged = true};
        subscriptions.push_back(SearchIndexer::shared().observeProgress(
            [changed](const SearchIndexer::Progress&) { changed(); }, onMain));
        subscriptions.push_back(FolderManager::shared().folders.subscribe(
            [changed](const std::vector<MappedFolder>&) { changed(); }, onMain));
        return subscriptions;
    };
    services.candidates = [](OpenWithFamily family) {
        return OpenWithPreferences::candidates(family);
    };
    return services;
}

}  // namespace quillmarsh
