// Where an editor window appears: as a sheet on the main browser window,
// sized to it, when a suitable host is visible, else as a front window of its
// own. The rule alone, over plain descriptions of the program's windows.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/Geometry.hpp"

namespace cameraraw {

struct RawEditHostCandidate {
    bool isTheEditor = false;  // the window being presented
    bool visible = false;
    bool isSheet = false;  // a sheet, or attached to a parent as one
    bool titled = false;
    bool isPanel = false;   // a tool or palette window
    bool isEditor = false;  // another RAW editor
    bool staysOnTop = false;  // kept above all other windows
};

// Visible, titled, no sheet, no panel, not a RAW editor (itself included).
bool isSuitableSheetHost(const RawEditHostCandidate& window);
// The main window when it qualifies, else the first window that does.
std::optional<std::size_t> sheetHost(const std::vector<RawEditHostCandidate>& windows,
                                     std::optional<std::size_t> mainWindow);

// What presenting does to the editor: attached as a sheet, it only comes
// forward; otherwise, shown on its own or not yet shown, it becomes a sheet
// on the host when one qualifies, else a front window of its own.
struct RawEditPresentation {
    enum class Kind { activate, sheet, frontWindow };
    Kind kind = Kind::frontWindow;
    std::size_t host = 0;  // for a sheet
    bool operator==(const RawEditPresentation&) const = default;
};
RawEditPresentation editorPresentation(bool attachedAsSheet,
                                       const std::vector<RawEditHostCandidate>& windows,
                                       std::optional<std::size_t> mainWindow);

// Whether the editor is the key window: while it is active, and while a
// floating palette it was key under took the activation (a click in a
// palette leaves the editor key).
inline bool editorIsKey(bool windowActive, bool wasKey, bool paletteActive) {
    return windowActive || (wasKey && paletteActive);
}

// The windows, other than the editor and the floating panels, left above all
// others (a host the full-screen viewer raised): they would cover the editor,
// so it puts them back to the normal level before it shows.
std::vector<std::size_t> strayTopWindows(const std::vector<RawEditHostCandidate>& windows);

// The editor window's frame: the visible frame of the key window's screen,
// else of the main screen, less 2 % of its width and height on each side;
// 1400 x 900 at the origin without a screen.
platform::Rect editorWindowFrame(const std::optional<platform::Rect>& keyWindowScreen,
                                 const std::optional<platform::Rect>& mainScreen);

// Where the tone-curve widget sits over the develop panel: its clip (the
// panel's visible part of the curve frame, in the window) and the widget in
// the clip, both with edges on the nearest whole point. None (hidden) for a
// curve frame narrower or lower than 16 points or a clip lower than 4.
struct RawEditCurvePlacement {
    platform::Rect clip, widget;
    bool operator==(const RawEditCurvePlacement&) const = default;
};
std::optional<RawEditCurvePlacement> curveWidgetPlacement(const platform::Rect& curveFrame,
                                                          const platform::Rect& panelViewport);

inline constexpr platform::Size rawEditorMinimumSize{760, 520};
// The host's content less 48 points each way, never below the minimum.
platform::Size sheetContentSize(platform::Size hostContent,
                                platform::Size minimum = rawEditorMinimumSize);

}  // namespace cameraraw
