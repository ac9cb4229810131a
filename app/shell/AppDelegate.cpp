/*
 * Connects the program's long-lived services at launch by giving them callbacks that fetch one
 * another's shared instances when called, so that one service can reach another without holding a
 * reference to it. launchServices runs the launch steps in a fixed order; work that needs the
 * window layer goes through hooks_, which has to be set beforehand, and part of it is posted to
 * the main queue to run later. At the end flushBeforeTermination drains the editors' queued writes
 * before it stops the renderer and the decoder and flushes the log, and endProcess then leaves
 * without running static destructors.
 */
#include "app/shell/AppDelegate.hpp"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/browser/SelectionManager.hpp"
#include "app/cache/CacheNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/TexturePreloader.hpp"
#include "app/feedback/CrashReporter.hpp"
#include "app/feedback/FeedbackDelivery.hpp"
#include "app/feedback/FeedbackReport.hpp"
#include "app/feedback/FeedbackTexts.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/filecommands/AutoRotateOnThumbnail.hpp"
#include "app/filecommands/BrowserUndo.hpp"
#include "app/filecommands/FolderCommandScope.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/grid/GridDragDecoder.hpp"
#include "app/grid/GridTexts.hpp"
#include "app/inspector/InspectorTexts.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/log/FileLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/palettes/BTFilmEngineClient.hpp"
#include "app/preferences/PageLayoutHelper.hpp"
#include "app/preferences/PreferencesPaneModel.hpp"
#include "app/preferences/PreferencesTexts.hpp"
#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/PublishingTexts.hpp"
#include "app/publishing/SharedGalleryService.hpp"
#include "app/publishing/WebRepublisher.hpp"
#include "app/search/SearchIndexInspectorTexts.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchTexts.hpp"
#include "app/sharedfolders/SharedFolderParticipantService.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/ShareInvitationHandler.hpp"
#include "app/sharing/SharingTexts.hpp"
#include "app/shell/BTUpdater.hpp"
#include "app/shell/BundleIdentityMigration.hpp"
#include "app/shell/LaunchMarks.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/shell/SandboxDataMigration.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "app/shell/ShellTexts.hpp"
#include "app/shell/TindlewoodCleanup.hpp"
#include "app/sidebar/FavoriteThumbnailStore.hpp"
#include "app/sidebar/SidebarTexts.hpp"
#include "app/sidebarsections/SidebarSectionsTexts.hpp"
#include "app/spacemap/SpaceMapIndex.hpp"
#include "app/spacemap/SpaceMapTexts.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncManager.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/sync/SyncTexts.hpp"
#include "app/viewers/FullscreenLevelSource.hpp"
#include "app/viewers/ImageIODecoder.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/ViewerTexts.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "camera-raw/MGFileOrientationHint.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "camera-raw/RawEditHistory.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "ofx-host/MGOFXHost.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/PresetsMenuTexts.hpp"
#include "raw-editor/RawEditorSidecar.hpp"

namespace quillmarsh {

namespace {

// The system's name and version: the distribution's pretty name when it
// gives one, else the kernel's.
std::string operatingSystemVersion() {
    // If the file cannot be opened, getline fails at once, the loop is skipped and uname answers
    // instead.
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            // 12 is the length of PRETTY_NAME= itself, so PRETTY_NAME="Some Linux" leaves "Some
            // Linux" with its quotes still on.
            std::string value = line.substr(12);
            // A lone quote is both front and back; without the size test, size() - 2 would wrap
            // round to a huge length and the value would come out empty. Unquoted values pass
            // through unchanged.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // An empty name does not end the search: the remaining lines are still read, and after
            // them the kernel is asked.
            if (!value.empty()) return value;
        }
    }
    utsname names{};
    if (uname(&names) == 0) return std::string(names.sysname) + " " + names.release;
    return "Unknown";
}

}  // namespace

void AppDelegate::runMigrations() {
    BundleIdentityMigration::run();
    SandboxDataMigration::run();
}

// Static and independent of hooks_, so it can run before a delegate has been given its window
// hooks.
void AppDelegate::registerTextTables() {
    SearchTexts::registerTranslations();
    SearchIndexInspectorTexts::registerTranslations();
    PreferencesTexts::registerTranslations();
    SidebarTexts::registerTranslations();
    SidebarSectionsTexts::registerTranslations();
    SpaceMapTexts::registerTranslations();
    FeedbackTexts::registerTranslations();
    InspectorTexts::registerTranslations();
    ShellTexts::registerTranslations();
    cameraraw::PresetsMenuTexts::registerTranslations();
    ViewerTexts::registerTranslations();
    GridTexts::registerTranslations();
    SyncTexts::registerTranslations();
    PublishingTexts::registerTranslations();
    SharingTexts::registerTranslations();
}

// An absent version and an empty one read the same: nullopt and "" both give "App Version:
// Unknown", while "2.1" gives "App Version: 2.1".
std::string AppDelegate::versionLine(const std::optional<std::string>& version) {
    return "App Version: " + (version && !version->empty() ? *version : std::string("Unknown"));
}

// The system is asked again on each call; nothing is cached between calls.
std::string AppDelegate::systemLine() {
    return "OS Version: " + operatingSystemVersion();
}

// The preferences and the publishing gate have separate enums for why content cannot be checked.
// The two callbacks translate between them, one in each direction, so that the preferences can
// show the same failure text as publishing.
void AppDelegate::installContentFilterPreferences() {
    // Whatever is not notEntitled becomes analysisDisabled, so an enumerator added to the
    // preferences' enum would silently read as analysisDisabled until it gets a case here.
    const auto reason = [](ContentFilterUnavailable unavailable) {
        return unavailable == ContentFilterUnavailable::notEntitled
                   ? PublishContentUnverifiedReason::notEntitled
                   : PublishContentUnverifiedReason::analysisDisabled;
    };
    PreferencesServices::installContentFilter(
        {.unavailable = []() -> std::optional<ContentFilterUnavailable> {
             // The gate is asked on each call, not once at launch, so the preferences follow a
             // change in its answer. No reason from the gate means the filter is available.
             const auto why = PublishContentGate::shared().unavailableReason();
             if (!why) return std::nullopt;
             // The fallback is the other way round from the one in `reason`: here whatever is not
             // analysisDisabled becomes notEntitled. For those two values the mappings are exact
             // inverses.
             return *why == PublishContentUnverifiedReason::analysisDisabled
                        ? ContentFilterUnavailable::analysisDisabled
                        : ContentFilterUnavailable::notEntitled;
         },
         .text =
             [reason](ContentFilterUnavailable unavailable) {
                 // `reason` is captured by value because this callback is kept after the function
                 // has returned.
                 return contentFilterFailureText(reason(unavailable));
             }});
}

void AppDelegate::installFeedbackContext() {
    // The closure collects the facts when it is called, so a report describes the folder and
    // selection of that moment and not those at launch.
    FeedbackContextSource::installed().browser = [] {
        auto& folders = FolderManager::shared();
        FeedbackBrowserFacts facts;
        facts.items = static_cast<long long>(folders.gridList.get()->items.size());
        facts.subfolders = folders.includeSubfolders.get();
        // Only the last path component is taken, here and for the selected file, so the full path
        // stays out of these facts. With no folder open the field keeps its default.
        if (const auto folder = folders.currentDirectory.get())
            facts.folder = folder->lastPathComponent();
        if (const auto file = SelectionManager::shared().selectedImageFile()) {
            facts.selected = FeedbackSelectedFacts{.name = file->url.lastPathComponent(),
                                                   .pixelSize = std::nullopt,
                                                   .hasXMP = file->hasXMPSidecar};
            // The size comes from what the file's entry already carries; nothing is decoded to
            // find it, and without a cached size pixelSize stays empty.
            if (file->cachedSize)
                facts.selected->pixelSize = {{file->cachedSize->width, file->cachedSize->height}};
        }
        return facts;
    };
}

// ofxRenderAnswer is a static member, so the renderer hook needs no delegate object to stay alive
// behind it.
void AppDelegate::installDevelopHooks() {
    cameraraw::MGProxyExporter::setHEICWriter(&cameraraw::MGProxyExporter::writeHEICFile);
    cameraraw::MGRawDevelopRenderer::setOFXRenderer(&AppDelegate::ofxRenderAnswer);
}

std::optional<std::string> AppDelegate::ofxRenderAnswer(
    const std::string& plugin, float* rgba, int width, int height,
    const cameraraw::OFXParamDictionary& params) {
    // The host works directly on the caller's rgba buffer, so its success value carries nothing
    // the caller needs and is dropped. The result is turned round: an error becomes a text,
    // success becomes nullopt.
    auto rendered = ofxhost::MGOFXHost::shared().renderPlugin(plugin, rgba, width, height, params);
    if (!rendered) return rendered.error();
    return std::nullopt;
}

int AppDelegate::orientationHookAnswer(const char* utf8PathOrNull) {
    // 1 is the EXIF value for an upright image, so a null path means no rotation.
    if (!utf8PathOrNull) return 1;
    return XMPOrientationService::shared()
        .userRotation(platform::URL::fileURL(utf8PathOrNull))
        .exifOrientation();
}

void AppDelegate::startSessionLog() {
    // 1. The log.
    FileLogger::shared();
    // FileLogger::shared() above is called for its effect alone; it comes before the first logLine
    // so that the opening lines of the session find the log in place.
    logLine("==================== Mossgardener Started ====================");
    logLine(versionLine(std::string(kApplicationVersion)));
    logLine(systemLine());
    logLine("Cloud environment: " +
            std::string(CloudKitEnvironment::rawValue(CloudKitEnvironment::current())) + " (" +
            CloudKitEnvironment::detectionReason() + ")");
    LaunchTimeline::mark("launch-1-log");
}

void AppDelegate::installBrowserUndo() {
    // 3. Undo of browser gestures (on the undo stack of the window that shows
    // the grid, which the grid installs), and what an undo tells the folder
    // manager.
    BrowserUndo::shared().install();
    // The callbacks are collected in a local struct and moved into BrowserUndo in one call, so it
    // is not handed a half-filled set.
    BrowserUndoServices undoServices;
    undoServices.currentDirectory = [] { return FolderManager::shared().currentDirectory.get(); };
    undoServices.refreshCurrentFolder = [] { FolderManager::shared().refreshCurrentFolder(); };
    undoServices.sidecarsRestored = [](const std::vector<platform::URL>& images) {
        FolderManager::shared().rereadSidecars(images);
    };
    undoServices.invalidateCache = [](const platform::URL& url) {
        // The same two flags as in EditorRefreshPorts::program, so an undo and an editor's refresh
        // invalidate an image in the same way.
        MultiResolutionCache::shared().invalidateCache(url, true, false);
    };
    undoServices.scheduleRepublish = [](const platform::URL& url) {
        // The republish is put on the main queue whichever thread the undo calls from. The URL is
        // copied into the block, since the reference may be gone by the time it runs.
        platform::DispatchQueue::main().async(
            [url] { WebRepublisher::shared().scheduleRepublish(url); });
    };
    // A restored sidecar of a mirrored copy goes back to the folder's owner.
    undoServices.isMirroredURL = [](const platform::URL& url) {
        return SharedFolderParticipantService::shared().isMirroredURL(url);
    };
    undoServices.mirroredSidecarDidChange = [](const platform::URL& url) {
        SharedFolderParticipantService::shared().sidecarDidChange(url);
    };
    // A restored sidecar of the user's own library is sent again.
    undoServices.isSyncEnabled = [] { return LibrarySyncSettings::isSyncEnabled(); };
    undoServices.noteDiskChange = [](const platform::URL& url) {
        // The sync core is given the plain path here, where the other undo callbacks pass the URL
        // on.
        LibrarySyncManager::shared().core().noteDiskChange(url.path());
    };
    BrowserUndo::shared().setServices(std::move(undoServices));
    // The provider returns a snapshot taken at the time of the call. A search counts as active as
    // soon as results are set, so a search that found nothing still counts.
    FolderCommandScope::setBrowserStateProvider([] {
        FolderManager& folders = FolderManager::shared();
        return FolderCommandScope::BrowserState{
            folders.currentDirectory.get(), folders.includeSubfolders.get(),
            folders.searchResults.get().has_value(), folders.hasCatalogTypeSelection()};
    });

    LaunchTimeline::mark("launch-3-undo");
}

void AppDelegate::installOrientationHooks() {
    // 4. Orientation: the develop engine's hook and the offline disks' answer
    // for the embedded orientation; the develop engine's writer and renderer.
    cameraraw::MGSetOrientationHook(&AppDelegate::orientationHookAnswer);
    installDevelopHooks();
    // Answers only for images on unplugged disks. nullopt means that the shadow has no answer: the
    // disk is there, the image is not recorded, or its orientation is not known.
    XMPOrientationService::setEmbeddedOrientationResolver(
        [](const platform::URL& url) -> std::optional<XMPOrientation> {
            auto& shadow = OfflineDiskShadow::shared();
            // The offline test takes the standardized path, while the entry is looked up by the
            // URL as it came in.
            if (!shadow.isOffline(url.standardized().path())) return std::nullopt;
            auto entry = shadow.fileEntry(url);
            if (!entry) return std::nullopt;
            if (entry->exifOrientation) return XMPOrientation::fromEXIF(*entry->exifOrientation);
            // The entry exists but holds no orientation. The shadow is told which image lacks it,
            // and this call still answers nothing.
            shadow.noteUnknownOrientation(url);
            return std::nullopt;
        });

    LaunchTimeline::mark("launch-4-orientation");
}

void AppDelegate::installCacheProviders() {
    // 5. The image cache's providers: the offline shadow's, the pictures of
    // received thumbnails, and rendered levels handed to auto-rotation.
    auto& cache = MultiResolutionCache::shared();
    cache.setRepublishHook(
        [](const platform::URL& url) { WebRepublisher::shared().scheduleRepublish(url); });
    cache.setSourceIdentityProvider(
        [](const platform::URL& url) -> std::optional<MultiResolutionCache::SourceIdentity> {
            // Unlike the transform and suffix providers below, this one does not test whether the
            // disk is offline: a recorded entry is enough for its modification time and size to be
            // returned.
            auto entry = OfflineDiskShadow::shared().fileEntry(url);
            if (!entry) return std::nullopt;
            return MultiResolutionCache::SourceIdentity{entry->mtime, entry->size};
        });
    cache.setXMPTransformProvider([](const platform::URL& url) -> std::optional<XMPTransformState> {
        auto& shadow = OfflineDiskShadow::shared();
        if (!shadow.isOffline(url.standardized().path())) return std::nullopt;
        // This state and the suffix returned by the next provider are two halves of one
        // servedTransform answer. Both providers apply the same offline test, so they answer for
        // the same images; changing one alone would let state and suffix disagree.
        auto served = shadow.servedTransform(url);
        if (!served) return std::nullopt;
        return served->state;
    });
    cache.setCacheSuffixOverrideProvider(
        [](const platform::URL& url) -> std::optional<std::string> {
            auto& shadow = OfflineDiskShadow::shared();
            if (!shadow.isOffline(url.standardized().path())) return std::nullopt;
            auto served = shadow.servedTransform(url);
            if (!served) return std::nullopt;
            return served->suffix;
        });
    // Received thumbnails in mirrored copies are already rendered.
    cache.setDevelopedSourceProvider([](const platform::URL& url, int pixelSize) {
        // Keyed by the requested pixel size as well as the URL, so the participant service can
        // answer for the level being asked for.
        return SharedFolderParticipantService::shared().renderedPreview(url, pixelSize);
    });
    // Held weakly because the cache and the subscriptions below store these closures. The service
    // keeps those subscriptions itself, so a strong pointer in them would form a cycle and the
    // service could never be freed. Once it is gone the closures do nothing.
    std::weak_ptr<AutoRotateOnThumbnail> rotation = AutoRotateOnThumbnail::sharedPointer();
    cache.setRenderObserver(
        [rotation](const platform::URL& url, const BitmapImage& image, const XMPTransformState&) {
            if (auto service = rotation.lock()) service->thumbnailRendered(url, image);
        });
    auto& autoRotate = AutoRotateOnThumbnail::shared();
    autoRotate.setImageShownInGrid([](const platform::URL& url) {
        return FolderManager::shared().allImageURLs().contains(url);
    });
    // Shared by both subscriptions below, so folder and focus changes reach the service on the
    // main thread.
    platform::SubscribeOptions onMain;
    onMain.deliverOnMain = true;
    onMain.onlyWhenChanged = true;
    autoRotate.keepSubscription(FolderManager::shared().folders.subscribe(
        [rotation](const std::vector<MappedFolder>& folders) {
            auto service = rotation.lock();
            if (!service) return;
            std::vector<std::string> roots;
            for (const MappedFolder& folder : folders) {
                std::string path = folder.url.standardized().path();
                // "/photos/" becomes "/photos", so a root has one spelling. The size test leaves
                // "/" alone, which would otherwise become an empty string.
                if (path.size() > 1 && path.ends_with('/')) path.pop_back();
                roots.push_back(std::move(path));
            }
            service->rootsChanged(roots);
        },
        onMain));
    autoRotate.keepSubscription(FolderManager::shared().currentDirectory.subscribe(
        [rotation](const std::optional<platform::URL>& folder) {
            auto service = rotation.lock();
            if (!service) return;
            // With no folder open the service is told so by nullopt, not by an empty path.
            service->focusChanged(folder ? std::optional(folder->standardized().path())
                                         : std::nullopt);
        },
        onMain));
    // Started last, once the grid test and both subscriptions are in place, so its first work
    // already has them to go by.
    autoRotate.start();
    LaunchTimeline::mark("launch-5-cache");
}

void AppDelegate::startOfflineShadow() {
    // 6. Sidecars of images on unplugged disks, then the shadow itself.
    XMPSidecarRedirect::setResolve(
        [](const platform::URL& url) { return OfflineDiskShadow::shared().shadowSidecarURL(url); });
    // The counterpart of the resolver above: that one says where an offline image's sidecar is to
    // be found, this one tells the shadow that a sidecar has been written.
    XMPSidecarRedirect::setDidWriteSidecar(
        [](const platform::URL& url) { OfflineDiskShadow::shared().sidecarWritten(url); });
    // The images of external volumes get their neutral renders from the
    // program's render pipeline; named before the shadow starts, so that every
    // recorded folder queues them.
    OfflineDiskShadow::shared().setNeutralRenderer(
        [](const platform::URL& url) -> std::expected<platform::URL, std::string> {
            // renderNeutral reports a failure through this out-parameter; when it returns no
            // render, the text becomes the error handed to the shadow.
            std::string reason;
            if (auto render = SyncRenderPipeline::shared()->renderNeutral(url.path(), reason))
                return platform::URL::fileURL(render->file.string());
            return std::unexpected(reason);
        });
    OfflineDiskShadow::shared().start();
    // Images received from shared galleries are kept a week.
    platform::DispatchQueue::global(platform::QoS::background).async([] {
        // Done on a background queue so that launching does not wait for the clean-up; the time is
        // read when the block runs.
        SharedGalleryService::shared().removeStaleDownloads(platform::Clock::shared().now());
    });
    LaunchTimeline::mark("launch-6-shadow");
}

void AppDelegate::installEditorAndDocumentHooks() {
    auto& cache = MultiResolutionCache::shared();
    // 7. The cache puts off refreshing images open in an editor; the editor
    // redeems them when it lets the file go.
    cache.setEditorRegistry({
        .isOpen =
            [](const std::string& path) {
                // The cache names files by path and the editor's registry by URL, so the path is
                // wrapped as a file URL here and in forgetDeferredRefresh.
                return cameraraw::RawEditorOpenFiles::isOpen(platform::URL::fileURL(path));
            },
        .sharesSidecarWithOpenFile = &cameraraw::RawEditorOpenFiles::sharesSidecarWithOpenFile,
        .deferRefresh =
            [](const std::string&, const platform::URL& url) {
                // The path argument is left unnamed because the URL alone identifies the image to
                // the registry.
                cameraraw::RawEditorOpenFiles::deferRefresh(url);
            },
        .forgetDeferredRefresh =
            [](const std::string& path) {
                cameraraw::RawEditorOpenFiles::dropDeferredRefresh(platform::URL::fileURL(path));
            },
    });
    // Closes the circle with the registry above: a refresh put off while an editor had the file
    // open comes back through this handler and invalidates the image, unless its disk is
    // unplugged.
    cameraraw::RawEditorOpenFiles::setRefreshHandler(
        editorRefreshHandler(EditorRefreshPorts::program()));
    // The RAW editor shows the photo's cached neutral render while it decodes.
    cameraraw::MGDaveRodEditView::setCachedRenderResolver([](const platform::URL& url) {
        return MultiResolutionCache::shared().cachedNeutralRenderURL(url);
    });

    // The cache keeps the pages of documents; the document renderer draws them.
    VectorDocumentRenderer::installCachePageRenderer();
    // The full-screen viewer opens on the preloader's resident levels.
    FullscreenLevelSource::setMemoryLookup([](const platform::URL& url, CacheLevel level) {
        return TexturePreloader::shared().residentLevel(url, level);
    });
}

void AppDelegate::startDecoderAndFeedback() {
    // 8. The image decoder.
    ImageIODecoder::markInitialized();  // prints its line once per process
    logLine("✅ ImageIODecoder initialized (using libvips)");
    // The grid's drag image reads originals through it.
    GridDragDecoder::install({.decodeThumbnail = &ImageIODecoder::decodeThumbnail});
    logLine(std::string(61, '='));

    LaunchTimeline::mark("launch-8-decoder");

    installContentFilterPreferences();

    // 9. Feedback: the outbox, the keep-alive and the crash reports.
    installFeedbackContext();
    // The context source is installed just before, so it is already in place when the outbox
    // begins its work.
    PNWEFeedbackQueue::shared().start();
    startFeedbackKeepAlive();
    installCrashHandlers();
    logLine("Feedback build type: " + feedbackBuildType());

    // 10. Main queue: the feedback palette as it was left.
    if (hooks_.restoreFeedbackPalette)
        platform::DispatchQueue::main().async(hooks_.restoreFeedbackPalette);

    LaunchTimeline::mark("launch-9-feedback");
}

void AppDelegate::installUpdaterFilmAndSizes() {
    // 11. The updater.
    BTUpdater::shared();
    LaunchTimeline::mark("launch-11-updater");

    // 12. The film engine exists only in builds that carry its extension.
    BTFilmEngineClient::install();

    // 13. Favourite sizes from the space map.
    FavoriteThumbnailStore::setFolderSizeLookup(
        [](const platform::URL& folder) -> std::optional<FavoriteThumbnailStore::SizeTotals> {
            auto totals = SpaceMapIndex::shared().photoTotals(folder);
            // A folder without totals gives nullopt and not a zero size, which keeps "not known"
            // apart from a folder that holds no photos.
            if (!totals) return std::nullopt;
            return FavoriteThumbnailStore::SizeTotals{totals->photos, totals->photoBytes};
        });

    // 14. Main queue: the Presets menu, the favourite previews, the shadow's
    // external folders.
    platform::DispatchQueue::main().async([this] { installMenusAndPreviews(); });
}

void AppDelegate::startSyncSearchAndBadges() {
    // 15-18. Sync and the shared folders it carries, search, the page-layout
    // helper, share badges.
    LaunchTimeline::mark("launch-13-film-sizes");
    // This and the ports, neighbours and feeds that follow are set before startAtLaunch, so that
    // sync finds them in place when it begins.
    LibrarySyncSettings::setMirroredFolders(&SharedFolderParticipantService::shared());
    installSharedFolderCloudPorts(SharedFolderParticipantService::shared());
    installLibrarySyncNeighbours();
    installPublishQueueFeed();
    // Sync's proxies of vector documents are their first page.
    SyncRenderPipeline::installVectorPageRenderer(
        [](const std::filesystem::path& document,
           int maxPixelSize) -> std::optional<platform::ImageThumbnail> {
            const auto page = VectorDocumentRenderer::renderPage(
                platform::URL::fileURL(document.string()), 1, maxPixelSize);
            // A page that could not be drawn and one without pixels are treated alike: there is no
            // picture to make a proxy from.
            if (!page || page->isEmpty()) return std::nullopt;
            platform::ImageThumbnail picture{page->width, page->height, *page->pixels};
            // The 16-bit pixels are added only for a page that has them; otherwise rgba16 keeps
            // its default beside the 8-bit ones.
            if (page->deepPixels) picture.rgba16 = *page->deepPixels;
            return picture;
        });
    LibrarySyncManager::shared().startAtLaunch();
    // Sidecars the offline shadow wrote back reach sync or a shared folder's owner.
    OfflineDiskShadow::shared().setSidecarChangeNote(
        [](const platform::URL& url) { LibrarySyncManager::shared().imageMetadataDidChange(url); });
    LaunchTimeline::mark("launch-15-sync");
    SearchIndexer::LaunchHooks searchHooks;
    searchHooks.rebuildCatalog = [] { FolderManager::shared().rebuildCatalog(true); };
    searchHooks.uploadSearchFields = [](const std::vector<std::string>& paths) {
        LibrarySyncManager::shared().searchWordsDidChange(paths);
    };
    searchHooks.renderDocumentPage = VectorDocumentRenderer::renderPage;
    // The hooks go in before the indexer starts below, so its first pass can already call them.
    SearchIndexer::installLaunchHooks(std::move(searchHooks));
    // Started here, while its index is idle: the folder's listing hands it
    // the first rows, and a start behind them would wait for them.
    SearchIndexer::shared().start();
    LaunchTimeline::mark("launch-16-search");
    PageLayoutHelper::announceAvailability();
    FolderShareBadges::shared().refresh();
    LaunchTimeline::mark("launch-18-badges");
}

// The order of the steps matters: the cache's providers are set before the offline shadow starts,
// and the page renderer and the decoder are ready before sync and search begin. Three of the
// window hooks are read during this call, so setWindowHooks must come first; installPresetsMenu
// and showSharedGallery are read later, when they are needed.
void AppDelegate::launchServices() {
    startSessionLog();
    // 2. The removed component's leftovers.
    removeTindlewoodLeftovers();
    installBrowserUndo();
    installOrientationHooks();
    installCacheProviders();
    startOfflineShadow();
    installEditorAndDocumentHooks();
    startDecoderAndFeedback();
    installUpdaterFilmAndSizes();
    startSyncSearchAndBadges();
    // 19. Appearance.
    if (hooks_.applyDarkAppearance) hooks_.applyDarkAppearance();

    // 20. Main queue: the main window fills its screen.
    if (hooks_.maximizeMainWindow) platform::DispatchQueue::main().async(hooks_.maximizeMainWindow);
}

// The ports as the running program uses them. editorRefreshHandler reaches the shadow and the
// cache only through its ports, so other closures can stand in for both.
AppDelegate::EditorRefreshPorts AppDelegate::EditorRefreshPorts::program() {
    return {
        .isOffline =
            [](const platform::URL& url) {
                return OfflineDiskShadow::shared().isOffline(url.standardized().path());
            },
        .invalidate =
            [](const platform::URL& url, const std::string& reason) {
                MultiResolutionCache::shared().invalidateCache(url, true, false, reason);
            },
    };
}

cameraraw::RawEditorOpenFiles::RefreshHandler AppDelegate::editorRefreshHandler(
    EditorRefreshPorts ports) {
    // The ports are moved into the handler, which owns them from then on and stays valid after
    // this function has returned.
    return [ports = std::move(ports)](const platform::URL& url, const std::string& reason) {
        // Nothing could develop an unplugged image again: its levels stay.
        if (ports.isOffline(url)) return;
        ports.invalidate(url, reason);
    };
}

// The shared cache and shadow as ports; editorOfflineAdoption calls these two services through
// them and not directly.
AppDelegate::EditorOfflineAdoptionPorts AppDelegate::EditorOfflineAdoptionPorts::program() {
    return {
        .adopt =
            [](const BitmapImage& render, const platform::URL& url,
               const XMPTransformState& state) {
                MultiResolutionCache::shared().adoptEditorRender(render, url, state);
            },
        .forgetServedTransform =
            [](const platform::URL& url) {
                OfflineDiskShadow::shared().forgetServedTransform(url);
            },
    };
}

cameraraw::RawEditorSidecar::OfflineAdoption AppDelegate::editorOfflineAdoption(
    EditorOfflineAdoptionPorts ports) {
    return [ports = std::move(ports)](const cameraraw::MGDevelopedImage& render,
                                      const platform::URL& url) {
        // The sidecar is read through a manager made for this call, so the transform is built from
        // what the sidecar holds now and not from a state remembered earlier.
        XMPSidecarManager manager;
        const auto metadata = manager.metadata(url);
        // An image without a sidecar has neither settings nor orientation; fromSettings is still
        // called, with both empty.
        const auto settings = metadata ? metadata->cameraRawSettings : std::nullopt;
        std::optional<std::int64_t> orientation;
        if (metadata && metadata->tiffOrientation) orientation = *metadata->tiffOrientation;
        // The pixels are copied into a shared, read-only buffer, so the cache can keep the picture
        // after the editor's render has gone.
        const BitmapImage picture{render.width, render.height,
                                  std::make_shared<const std::vector<std::uint8_t>>(render.rgba8)};
        ports.adopt(picture, url, XMPTransformState::fromSettings(settings, orientation, url));
        // Comes after adopt: the shadow chooses the state it serves anew, and by then the picture
        // for the sidecar's present state has been handed to the cache. The other way round it
        // could choose before that picture was there.
        ports.forgetServedTransform(url);
        // The adoption runs on the editor's sidecar queue, so the notice is moved to the main
        // queue for its observers, and the URL is copied into the block.
        platform::DispatchQueue::main().async(
            [url] { platform::NotificationCenter::defaultCenter().post(CacheInvalidated{url}); });
    };
}

// Runs from a main-queue block that captures `this`, so the delegate must still exist when that
// block's turn comes.
void AppDelegate::installMenusAndPreviews() {
    LaunchTimeline::mark("menus-previews");
    if (hooks_.installPresetsMenu) hooks_.installPresetsMenu();
    auto favorites = FolderManager::shared().favoriteURLs();
    auto& previews = FavoriteThumbnailStore::shared();
    // Stored previews are loaded before new ones are requested, so the request can build on what
    // is already there.
    previews.loadStoredPreviews(favorites);
    previews.requestPreviews(favorites, false);
    // At most one size refresh per 10 s: the latest revision of each interval.
    struct Throttle {
        bool scheduled = false;
    };
    // Shared between the observer and the delayed block, either of which may outlive this
    // function. The flag needs no lock because both run on the main queue.
    auto throttle = std::make_shared<Throttle>();
    // The subscription is kept in a member, since a local one would end with this function and the
    // sizes would stop following the space map.
    spaceMapRevisionObserver_ = SpaceMapIndex::shared().revision.subscribe(
        [throttle](std::uint64_t) {
            // With revisions at 0, 3 and 9 s, the first sets the flag and the other two return
            // here; the refresh at 10 s covers all three. A revision at 11 s then leads to the
            // next refresh at 21 s.
            if (throttle->scheduled) return;
            throttle->scheduled = true;
            platform::DispatchQueue::main().asyncAfter(10.0, [throttle] {
                // Cleared before the refresh, so a revision that arrives while the sizes are being
                // read schedules another round and is not lost.
                throttle->scheduled = false;
                // The favourites are asked for again because the list may have changed during the
                // 10 s; the one captured at launch could be out of date.
                FavoriteThumbnailStore::shared().refreshSizes(
                    FolderManager::shared().favoriteURLs());
            });
        },
        {.skipCurrent = true, .deliverOnMain = true});
    OfflineDiskShadow::shared().trackExternalFolders(favorites);
    LaunchTimeline::mark("menus-previews-done");
}

void AppDelegate::userDidAcceptShare(const platform::cloud::CKShareMetadata& metadata) {
    ShareInvitationServices services = ShareInvitationServices::standard();
    // The standard services are used except for showing a gallery, which only the window layer can
    // do. An unset hook is passed on as an empty function.
    services.showGallery = hooks_.showSharedGallery;
    acceptFolderShare(metadata, services);
}

namespace {

// Waits until the blocks queued on `queue` so far have run, running the main
// queue's blocks meanwhile (a queued write may wait for one: the event loop
// has ended); false after `seconds`.
bool drainQueue(const platform::DispatchQueue& queue, double seconds) {
    platform::Semaphore done;
    // The marker block goes in behind the blocks already queued, so its signal means they have
    // run. It holds its own copy of the semaphore, since after a time-out it may still run once
    // this function has returned.
    queue.async([done]() mutable { done.signal(); });
    const double deadline = platform::Clock::shared().uptime() + seconds;
    // Waiting in slices of 0.02 s lets the main queue's blocks run in between. One long wait would
    // deadlock if a queued write needed the main thread.
    while (!done.wait(0.02)) {
        // Only the main thread may run the main queue's blocks; a caller on another thread just
        // waits.
        if (platform::DispatchQueue::isMainThread()) platform::DispatchQueue::main().runPending();
        // Tested after the wait, so a queue that has just finished still counts as drained at the
        // deadline. A time-out cancels nothing: the blocks stay queued.
        if (platform::Clock::shared().uptime() > deadline) return false;
    }
    return true;
}

void stopTexturePreloader() {
    // existing() and not shared(), so that quitting does not create a preloader merely to stop it.
    if (auto* preloader = platform::SharedInstance<TexturePreloader>::existing())
        preloader->shutdown();
}

}  // namespace

void AppDelegate::endProcess(int status) {
    // Nothing may still read the image cache once the process ends.
    stopTexturePreloader();
    // No destructor runs after this: what the windows wrote while closing
    // reaches its files here.
    if (auto* logger = platform::SharedInstance<BufferedLogger>::existing())
        logger->flushSynchronously();
    // Looked up with existing() for the same reason as the preloader: settings that were never
    // used have nothing to save.
    if (auto* defaults = platform::SharedInstance<platform::UserDefaults>::existing())
        defaults->synchronize();
    std::cout.flush();
    // fflush(nullptr) flushes every open C output stream. It follows the flush of std::cout, which
    // by default passes its text on to stdout.
    std::fflush(nullptr);
    // quick_exit runs neither static destructors nor atexit handlers, so anything that relies on
    // them to be saved has to be written above this line.
    std::quick_exit(status);
}

void AppDelegate::finishUsersWrites() {
    // The editors' sidecar writes first: a closing editor queues its history
    // version after them.
    const platform::DispatchQueue queues[] = {
        cameraraw::RawEditorSidecar::queue(cameraraw::EditorVariant::mainEditor),
        cameraraw::RawEditorSidecar::queue(cameraraw::EditorVariant::systemEngine),
        cameraraw::RawEditHistory::historyQueue()};
    // Each queue has its own limit, so in the worst case three stuck queues hold up quitting for
    // about 60 s.
    for (const auto& queue : queues) {
        // A queue that runs out of time is logged and the loop goes on, so one stuck queue does
        // not keep the others from being drained.
        if (!drainQueue(queue, 20.0))
            logLine("⚠️ " + queue.label() + ": writes still queued at quit");
    }
}

void AppDelegate::flushBeforeTermination() {
    // What the closing editors queued reaches its files first.
    finishUsersWrites();
    // The renderer and the decoder are stopped only after the drain, so a queued write that still
    // needs them finds them running.
    cameraraw::MGRawDevelopRenderer::quiesceForTermination();
    ImageIODecoder::shutdown();
    // An empty block run synchronously on the outbox's queue: the call returns once the blocks
    // queued before it have finished. There is no time limit here, unlike in drainQueue.
    PNWEFeedbackQueue::shared().io.sync([] {});
    logLine("App terminating");
    // Flushed after the last line is logged, so that line reaches the file too.
    BufferedLogger::shared().flushSynchronously();
}

}  // namespace quillmarsh
