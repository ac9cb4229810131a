// The full-screen viewer's key table: a key event, by logical key, direction,
// modifiers and repeat, mapped to the viewer's action and whether the event is
// swallowed. Pure; any thread. Command is the primary shortcut modifier
// (Ctrl on Linux), Control the secondary one, Option Alt.
#pragma once

#include <optional>
#include <string_view>

namespace quillmarsh {

enum class FullscreenKey {
    z,
    equal,
    keypadPlus,
    minus,
    keypadMinus,
    e,
    i,
    returnKey,
    keypadEnter,
    m,
    space,
    escape,
    pageUp,
    pageDown,
    left,
    right,
    up,
    other,
};

struct FullscreenKeyEvent {
    FullscreenKey key = FullscreenKey::other;
    bool down = true;
    bool command = false;
    bool control = false;
    bool option = false;
    bool repeat = false;
};

// What the viewer knows when it classifies a key.
struct FullscreenKeyContext {
    int pageCount = 1;
    bool usesPageSheet = false;
    bool faceModelsAvailable = false;
};

enum class FullscreenAction {
    none,
    zoomModeOn,
    zoomModeOff,
    zoomIn,
    zoomOut,
    openRawEditor,
    toggleFaces,
    toggleSheetAndPage,
    toggleMask,
    close,
    previousPage,
    nextPage,
    navigatePrevious,
    navigateNext,
};

struct FullscreenKeyDecision {
    FullscreenAction action = FullscreenAction::none;
    bool swallowed = false;
    // Run after the current event, on the main queue.
    bool deferred = false;
    bool operator==(const FullscreenKeyDecision&) const = default;
};

FullscreenKeyDecision classifyFullscreenKey(const FullscreenKeyEvent& event,
                                            const FullscreenKeyContext& context);

// The camera command words posted for the zoom and mask actions; empty for
// the other actions.
std::string_view cameraCommandWord(FullscreenAction action);

// The five commands the picture takes by notification, in their word order.
enum class CameraCommand { zoomModeOn, zoomModeOff, zoomIn, zoomOut, toggleMask };
// None for any word outside the five, spelled exactly.
std::optional<CameraCommand> parseCameraCommand(std::string_view word);

}  // namespace quillmarsh
