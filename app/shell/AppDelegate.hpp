// Wires and starts the long-lived services when launching has finished, in a
// fixed order, and quiesces them at termination. Main thread only. The window
// layer hands in what only it can do (menus, palettes, windows).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "camera-raw/OFXParamsText.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/cloud/CKShareMetadata.hpp"
#include "raw-editor/RawEditorSidecar.hpp"

namespace quillmarsh {

class AppDelegate {
public:
    // What the launch asks of the window layer; an empty hook is skipped.
    struct WindowHooks {
        std::function<void()> restoreFeedbackPalette;
        std::function<void()> installPresetsMenu;
        std::function<void()> applyDarkAppearance;
        std::function<void()> maximizeMainWindow;
        std::function<void(const platform::cloud::CKShareMetadata&)> showSharedGallery;
    };

    // The application's initialiser: the one-time migrations, before any window.
    static void runMigrations();
    // Every subsystem's tables of texts in other languages, before anything
    // makes a view: a text is looked up when its view is made.
    static void registerTextTables();

    void setWindowHooks(WindowHooks hooks) { hooks_ = std::move(hooks); }

    // After the main window exists: the session log and the services. Three
    // steps go onto the main queue and run after this returns, in this
    // order: the feedback palette, the Presets menu with the favourite
    // previews, the main window fitted to its screen.
    void launchServices();
    // Before the process ends: the user's queued writes, the renderer, the
    // decoder, the feedback outbox and the log.
    void flushBeforeTermination();
    // Waits (at most 20 s each) for the queues that hold a user's writes: the
    // editors' sidecar writes and the edit history's versions. Main thread.
    static void finishUsersWrites();

    // The process's end after an orderly quit: the image cache's preloader
    // stopped and joined, standard output flushed, and no static destructor
    // run, since pool threads may still be inside a library whose statics
    // exit() would destroy under them.
    [[noreturn]] static void endProcess(int status);

    // A share link the user accepted for the program's container.
    void userDidAcceptShare(const platform::cloud::CKShareMetadata& metadata);

    // The EXIF orientation (1 to 8) the sidecar's rotation gives a file.
    static int orientationHookAnswer(const char* utf8PathOrNull);
    // Launch step: the develop engine's HEIC writer (the platform's) and its
    // OpenFX renders (the shared host's).
    static void installDevelopHooks();
    // Launch step: feedback reports read the shared folder manager's folder,
    // count and subfolder flag and the selected image's facts.
    static void installFeedbackContext();
    // Library sync's neighbours, its start-up ports and the views' feeds.
    static void installLibrarySyncNeighbours();
    // The preferences' publishing section reads the content gate and its words.
    static void installContentFilterPreferences();
    // The shared OpenFX host's render of a plug-in in place: an error text or
    // none.
    static std::optional<std::string> ofxRenderAnswer(const std::string& plugin, float* rgba,
                                                      int width, int height,
                                                      const cameraraw::OFXParamDictionary& params);
    // What refreshes an image after an editor or a paste wrote its sidecar,
    // or an editor let it go: the image cache renders the image again unless
    // its disk is unplugged.
    struct EditorRefreshPorts {
        std::function<bool(const platform::URL&)> isOffline;
        std::function<void(const platform::URL&, const std::string& reason)> invalidate;
        static EditorRefreshPorts program();
    };
    static cameraraw::RawEditorOpenFiles::RefreshHandler editorRefreshHandler(
        EditorRefreshPorts ports);
    // The RAW editor's render of an image on an unplugged disk as its cached
    // picture, on the editor's sidecar queue: the state the image's sidecar
    // now holds (the shadow's copy while the disk is away) goes with the
    // render to `adopt`, the shadow chooses the state it serves again, and
    // "CacheInvalidated" follows on the main queue.
    struct EditorOfflineAdoptionPorts {
        std::function<void(const BitmapImage&, const platform::URL&, const XMPTransformState&)>
            adopt;
        std::function<void(const platform::URL&)> forgetServedTransform;
        static EditorOfflineAdoptionPorts program();
    };
    static cameraraw::RawEditorSidecar::OfflineAdoption editorOfflineAdoption(
        EditorOfflineAdoptionPorts ports);
    // The version and system lines of the log.
    static std::string versionLine(const std::optional<std::string>& version);
    static std::string systemLine();

    // Launch step 1: the session log opened, then the start line, the
    // version, the system and the cloud environment.
    static void startSessionLog();

    // Launch step on the main queue: the Presets menu, the favourite previews
    // with their sizes kept current from the space map, the shadow's folders.
    void installMenusAndPreviews();

private:
    // launchServices' other steps, in their order.
    void installBrowserUndo();
    void installOrientationHooks();
    void installCacheProviders();
    void startOfflineShadow();
    void installEditorAndDocumentHooks();
    void startDecoderAndFeedback();
    void installUpdaterFilmAndSizes();
    void startSyncSearchAndBadges();
    WindowHooks hooks_;
    platform::Subscription spaceMapRevisionObserver_;
};

}  // namespace quillmarsh
