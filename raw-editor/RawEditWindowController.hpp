// The RAW editor window's controller: one per open file (a process-wide
// registry keyed by standardised path), holding the window with its editing
// view. It reads the image's sidecar into the view, writes every change back,
// moves to the previous or next RAW image without closing, records a history
// version when the window leaves a file whose settings changed, answers the
// view's requests (palettes, menus, Cancel, Save Alias, dropped XMP) and binds
// the floating palettes while it is key. Main thread; sidecar, history and
// alias writes leave it on their own queues with copies of what they need.
//
// Notifications on the default centre, without object or user info:
// "RawEditorOpened" when a new editor window opened, "RawEditorClosed" when
// one starts closing; a navigation posts neither.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "camera-raw/AliasFiles.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"
#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/RawEditSession.hpp"
#include "raw-editor/RawEditWindowPorts.hpp"

namespace platform {
class UndoManager;
}

namespace cameraraw {

class RawEditWindowController : public RawEditorPaletteClient,
                                public std::enable_shared_from_this<RawEditWindowController> {
protected:
    struct Token {};

public:
    // Posted when an editor window opens and when one closes.
    struct RawEditorOpened {
        static constexpr std::string_view name = "RawEditorOpened";
    };
    struct RawEditorClosed {
        static constexpr std::string_view name = "RawEditorClosed";
    };

    static void setEnvironment(RawEditWindowEnvironment environment);
    static const RawEditWindowEnvironment& environment();

    // Opens the file's editor, or brings its open editor forward.
    static void open(const platform::URL& url);
    // Standardised path -> the editor open on it; each editor class keeps its
    // own. Main thread only.
    using OpenEditors = std::map<std::string, std::shared_ptr<RawEditWindowController>>;
    // The main editor open on the file (compared standardised), if any.
    static std::shared_ptr<RawEditWindowController> editorFor(const platform::URL& url);
    static std::size_t openEditorCount();
    // Closes every open editor of both classes as its close button would (at
    // quit).
    static void closeAllEditors();
    // Forgets every open editor without closing it.
    static void resetForTesting();

    RawEditWindowController(Token, const platform::URL& url,
                            EditorVariant variant = EditorVariant::mainEditor);
    ~RawEditWindowController() override;

    // Which of the two editors this window holds.
    EditorVariant variant() const { return variant_; }

    const platform::URL& fileURL() const { return fileURL_; }
    MGDaveRodEditView& editView() const { return window_->editView(); }
    RawEditWindowPort& window() const { return *window_; }
    platform::UndoManager& undoManager() const { return *undo_; }
    const std::optional<DevelopPayload>& openingPayload() const {
        return session_.openingPayload();
    }

    // The sidecar into the view; the signature and the opening payload follow.
    void applySidecarToView();
    // The view's develop state.
    DevelopPayload currentPayload() const;
    // The one operation that puts a whole payload into the view; writes
    // nothing. With `keepLocalState` denoise and the Detail bypass stay.
    void applyPayloadToView(const DevelopPayload& payload, bool keepLocalState);
    // Writes the sidecar when the view's state changed since the last write.
    void persistSidecar();
    // Previous (direction < 1) or next RAW image; 0 does nothing.
    void navigate(int direction);
    std::vector<platform::URL> navigationList() const;

    // The view's colour depth and headroom from the screen and the settings:
    // at building and opening, on becoming key and every 2 seconds while key.
    void applyColorDepth();
    // The screens, the program's activation or a setting changed: the colour
    // depth again, the view drawn again and its scope shown or not.
    void colorDepthConditionsChanged();

    // Window events.
    void windowWillClose();
    void windowDidBecomeKey();
    void windowDidResignKey();

    // Commands of the view.
    void cancelEditing();
    void saveAlias();
    void applyDroppedXMP(const platform::URL& droppedFile);

    // The presets and LUT menus with their hover preview.
    RawEditMenu presetMenu();
    RawEditMenu lutMenu();
    void showPresetMenu();
    void showLUTMenu();
    // The lens and plug-in menus; their lists are read off the main thread.
    using LensCatalogue = std::vector<std::pair<std::string, std::vector<MGLensCatalog::Lens>>>;
    RawEditMenu lensMenu(const LensCatalogue& catalogue) const;
    RawEditMenu ofxMenu(const std::vector<std::pair<std::string, std::string>>& plugins) const;
    void requestLensMenu();
    void requestOFXMenu();
    void menuWillHighlight(const RawEditMenuItem* item);
    void menuDidClose();
    void menuItemPicked(const RawEditMenuItem& item);

    // The OpenFX parameters palette follows the view's plug-in; it opens
    // by itself only while "MGOFXPaletteWanted" is true.
    static constexpr std::string_view ofxPaletteWantedKey =
        CameraRawDefaults::ofxPaletteWanted.name;
    void openOFXPalette();
    void syncOFXPalette();
    // Seconds between two readings of the colour depth while the window is key.
    static constexpr double edrPollInterval = 2.0;
    RawEditOFXPalettePort* ofxPalette() const { return ofxParamsPanel_.get(); }

    // The palettes' side.
    std::vector<float> paletteValues(RawEditorPaletteKind kind) override;
    void paletteGestureBegan(RawEditorPaletteKind kind) override;
    void paletteValuesChanged(RawEditorPaletteKind kind, std::vector<float> values,
                              bool committed) override;
    std::optional<platform::Rect> paletteOwnerFrame() const override;
    std::string activeToolID() const override;
    void armTool(const std::string& toolID) override;

    // Makes an alias of the image and applies the payload to it as one undo
    // step "Apply Develop Settings"; the alias, or the logged reason.
    static std::expected<CreatedAlias, std::string> writeAliasWithPayload(
        const platform::URL& imageURL, const DevelopPayload& payload);
    // The develop settings of a dropped XMP file. Files above the sidecar
    // parser's size cap are refused before they are read; a file that does
    // not parse or holds no develop settings is an error (logged).
    static std::expected<DevelopPayload, std::string> droppedXMPPayload(
        const platform::URL& droppedFile);

protected:
    // Opens `make()`'s editor on the file unless `editors` holds one open on
    // it already (then that one comes forward), and enters it there.
    static void openEditor(const platform::URL& url, OpenEditors& editors,
                           const std::function<std::shared_ptr<RawEditWindowController>()>& make);
    static std::shared_ptr<RawEditWindowController> editorIn(const OpenEditors& editors,
                                                             const platform::URL& url);
    // The registry this editor's class keeps its open editors in.
    virtual OpenEditors& registry() const;
    static OpenEditors& systemEngineEditors();
    // Before the window is made: the view's ports; after: the view itself.
    virtual void prepareViewPorts(MGDaveRodEditView::Ports& ports) { (void)ports; }
    virtual void viewBuilt() {}

private:
    // A developed picture as PNG bytes; none for an empty picture or a failed encoding.
    static std::optional<platform::Data> developedPNG(
        const std::optional<MGDevelopedImage>& picture);
    bool hoverKeepsLocalState() const { return editorTraits(variant_).hoverPreviewKeepsLocalState; }

    struct LUTReference {
        std::optional<std::string> path, name, resolved;
    };

    // The OpenFX host's renderable plug-ins as (identifier, label), read off
    // the main thread; whether it has scanned; a plug-in's display label
    // once it has (the identifier until then).
    static std::vector<std::pair<std::string, std::string>> ofxPlugins();
    static bool ofxScanned();
    static std::optional<std::string> ofxPluginLabel(const std::optional<std::string>& identifier);

    void build();
    void installCallbacks();
    void adjustmentsChanged();
    void followCurve();
    void setLUT(const LUTReference& lut);
    RawEditSession::Snapshot snapshot() const;
    // The view's developed render at a long edge, while this controller lives.
    RawEditSession::Render developedRender() const;
    void registerPaletteUndo(RawEditorPaletteKind kind);
    void registerLensProfileUndo();
    void beep() const;

    platform::URL fileURL_;
    EditorVariant variant_;
    std::shared_ptr<platform::UndoManager> undo_;
    std::unique_ptr<RawEditWindowPort> window_;
    platform::UserDefaults* defaults_ = nullptr;
    std::unique_ptr<RawEditOFXPalettePort> ofxParamsPanel_;
    bool ofxPanelClosingByEditor_ = false;
    void closeOFXPaletteByEditor();
    bool ofxPaletteWanted() const;
    std::vector<platform::Subscription> settingObservers_;
    // While the window is key: the colour depth read again every 2 seconds,
    // so the headroom follows the screen's current value.
    std::unique_ptr<platform::Timer> edrPollTimer_;
    void startEDRPolling();
    RawEditSession session_;
    bool closing_ = false;
    std::optional<DevelopPayload> presetHoverSnapshot_;
    bool presetHoverActive_ = false;
    std::optional<LUTReference> lutHoverSaved_;
    bool lutHoverActive_ = false;
};

}  // namespace cameraraw
