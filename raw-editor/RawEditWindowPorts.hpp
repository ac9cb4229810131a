// What the RAW editor window's controller needs around it: the window on
// screen, the shared floating palettes and the rest of the program (browser
// lists, offline files, alerts). The program installs the real ones at
// launch; tests install fakes. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/MGRawDevelopRenderer.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Geometry.hpp"
#include "platform/URL.hpp"
#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/MGDaveRodEditView.hpp"
#include "raw-editor/RawEditWindowColorDepth.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace cameraraw {

class RawEditWindowController;

// An entry of the editor's pop-up menus as a plain value. `value` is the
// preset file's path, the LUT file's path, the lens profile or the plug-in.
struct RawEditMenuItem {
    enum class Action {
        none,
        applyPreset,
        savePreset,
        deletePreset,
        pickLUT,
        chooseLUTFile,
        pickLens,
        pickOFX,
        openOFXParams
    };
    std::string title;
    Action action = Action::none;
    std::optional<std::string> value;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    std::optional<std::string> thumbnailPath;
    std::vector<RawEditMenuItem> submenu;

    static RawEditMenuItem separatorItem() {
        RawEditMenuItem item;
        item.separator = true;
        return item;
    }
    bool operator==(const RawEditMenuItem&) const = default;
};

enum class RawEditMenuKind { presets, lut, lens, ofx };

struct RawEditMenu {
    RawEditMenuKind kind = RawEditMenuKind::presets;
    std::vector<RawEditMenuItem> items;
};

// The editor window on screen. It owns the editing view and its widgets.
class RawEditWindowPort {
public:
    virtual ~RawEditWindowPort() = default;
    virtual MGDaveRodEditView& editView() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // In front of the user: a sheet on the main window, else a front window.
    virtual void present() = 0;
    // Shown on screen (after present(), before close()).
    virtual bool isVisible() const = 0;
    // Ends a sheet and closes; the window then calls windowWillClose().
    virtual void close() = 0;
    virtual std::optional<platform::Rect> frame() const = 0;
    // The screen the window is on, else the main screen; none without one.
    virtual std::optional<RawEditScreen> screen() const = 0;
    // `changed` runs on the main thread each time the window moves to
    // another screen, its screen's resolution (and so its scale) changes,
    // the program becomes active or the screens change; a window that never
    // changes screens keeps none.
    virtual void observeScreenChanges(std::function<void()> changed) { (void)changed; }
    // The tone-curve widget over the develop panel.
    virtual void setCurvePoints(const std::vector<float>& pairs) = 0;
    virtual void setCurveAlpha(double alpha) = 0;
    virtual void setCurveHistograms(const std::vector<float>& before,
                                    const std::vector<float>& after) = 0;
    virtual void layoutCurveView() = 0;
    virtual void layoutScopeView() = 0;
    virtual void updateScopeHistogram(const std::vector<float>* histogram) = 0;
    // Shows the menu at the mouse. Highlights come back through
    // menuWillHighlight(); when the menu has closed, menuDidClose() and then,
    // for a chosen entry, menuItemPicked().
    virtual void popUpMenu(const RawEditMenu& menu) = 0;
    virtual void beep() = 0;
    // The preset name sheet filled with `suggested`; none on Cancel.
    virtual std::optional<std::string> askPresetName(const std::string& suggested) = 0;
    // The plug-in preset name sheet filled with `suggested`; the text as
    // entered, none on Cancel.
    virtual std::optional<std::string> askOFXPresetName(const std::string& suggested) = 0;
    // The ".cube" open sheet; none on Cancel.
    virtual std::optional<platform::URL> chooseLUTFile() = 0;
};

// One open OpenFX parameters palette.
class RawEditOFXPalettePort {
public:
    virtual ~RawEditOFXPalettePort() = default;
    virtual std::string pluginIdentifier() const = 0;
    virtual void apply(const OFXParamDictionary& values) = 0;
    virtual void orderFront() = 0;
    // Closes it; its onClosed runs.
    virtual void close() = 0;
};

struct RawEditOFXPaletteRequest {
    std::string identifier, label;
    OFXParamDictionary values;
    std::function<void(const OFXParamDictionary&, bool final)> onChanged;
    std::function<void()> onClosed;
    // A developed picture of the edit, `longEdge` pixels long at most, for a
    // saved preset's thumbnail; the completion runs on the main queue.
    std::function<void(int longEdge,
                       std::function<void(std::optional<MGDevelopedImage>)> completion)>
        snapshot;
    // The name for a plug-in preset, from the editor window's name sheet;
    // none when cancelled or without the window.
    std::function<void(const std::string& suggested,
                       std::function<void(std::optional<std::string>)> answer)>
        presetName;
};

enum class RawEditorPaletteKind { colorGrading, hslCurves };

// The editor as the floating palettes see it (implemented by the controller).
class RawEditorPaletteClient {
public:
    virtual ~RawEditorPaletteClient() = default;
    virtual std::vector<float> paletteValues(RawEditorPaletteKind kind) = 0;
    virtual void paletteGestureBegan(RawEditorPaletteKind kind) = 0;
    virtual void paletteValuesChanged(RawEditorPaletteKind kind, std::vector<float> values,
                                      bool committed) = 0;
    virtual std::optional<platform::Rect> paletteOwnerFrame() const = 0;
    virtual std::string activeToolID() const = 0;
    virtual void armTool(const std::string& toolID) = 0;
};

// The shared colour-grading, HSL-curves and tools palettes, bound to one
// editor at a time.
class RawEditorPalettes {
public:
    virtual ~RawEditorPalettes() = default;
    // The editor became key: the palettes follow it, shown when wanted.
    virtual void becameKey(const std::shared_ptr<RawEditorPaletteClient>& editor) = 0;
    // The editor resigned key: open edits committed, palettes hidden.
    virtual void resignedKey(const RawEditorPaletteClient& editor) = 0;
    // The panel asks for a palette.
    virtual void show(RawEditorPaletteKind kind,
                      const std::shared_ptr<RawEditorPaletteClient>& editor) = 0;
    // The editor's develop settings changed: bound palettes reload.
    virtual void refresh(const RawEditorPaletteClient& editor) = 0;
    virtual void toolChanged(const RawEditorPaletteClient& editor) = 0;
    // The editor closes: released where it owns them.
    virtual void detach(const RawEditorPaletteClient& editor) = 0;
};

struct RawEditWindowRequest {
    platform::URL url;
    // The view to build: MGDaveRodEditView or SystemEngineEditView.
    EditorVariant variant = EditorVariant::mainEditor;
    std::optional<platform::URL> previewSource;
    MGDaveRodEditView::Ports ports;
    std::string title;
};

struct RawEditWindowEnvironment {
    // Builds the window (and in it the view) for a controller.
    std::function<std::unique_ptr<RawEditWindowPort>(const RawEditWindowRequest&,
                                                     std::weak_ptr<RawEditWindowController>)>
        makeWindow;
    // The view's queues and defaults; MGDaveRodEditView::defaultPorts() when unset.
    std::function<MGDaveRodEditView::Ports()> viewPorts;
    // Files on an unplugged disk and their cached neutral renders.
    std::function<bool(const platform::URL&)> isOffline;
    std::function<std::optional<platform::URL>(const platform::URL&)> neutralRender;
    // On the sidecar queue, after a write for a file on an unplugged disk:
    // the editor's developed render becomes the file's cached picture.
    std::function<void(const MGDevelopedImage& render, const platform::URL&)> adoptOfflineRender;
    // True when the file is a vector document (the refusal is shown).
    std::function<bool(const platform::URL&)> refuseVectorDocument;
    std::function<void(const platform::URL&)> previewOnlyNotice;
    std::function<void(const std::string& message, const std::string& informative)> warn;
    std::function<void()> beep;
    // The OpenFX parameters palette.
    std::function<std::unique_ptr<RawEditOFXPalettePort>(RawEditOFXPaletteRequest)> makeOFXPalette;
    std::shared_ptr<RawEditorPalettes> palettes;
    // The film engine's status line, in builds that carry the extension
    // engine (none otherwise); closes the OpenFX menu when no plug-in is listed.
    std::function<std::optional<std::string>()> filmEngineStatus;
    // The system-engine editor's engine; makeLibRawSystemEngine() when unset.
    std::function<std::shared_ptr<const SystemRawEngine>()> systemEngine;
};

}  // namespace cameraraw
