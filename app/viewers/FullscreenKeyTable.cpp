/*
 * Decides what a key event does in the viewer, and turns the camera actions into words and back.
 * classifyFullscreenKey settles key releases first, then picks a decision by key, narrowed by
 * modifiers, repeat and the context. cameraCommandWord names five of the resulting actions and
 * parseCameraCommand accepts exactly those five words, so the two lists must change together.
 */
#include "app/viewers/FullscreenKeyTable.hpp"

#include <utility>

namespace quillmarsh {

FullscreenKeyDecision classifyFullscreenKey(const FullscreenKeyEvent& event,
                                            const FullscreenKeyContext& context) {
    using A = FullscreenAction;
    using K = FullscreenKey;
    constexpr FullscreenKeyDecision passOn{};
    const auto swallow = [](A action, bool deferred = false) {
        return FullscreenKeyDecision{action, true, deferred};
    };
    // Repeats of a held key do nothing but are still swallowed, so a toggle flips once per press
    // and its repeats do not travel on.
    const auto unlessRepeat = [&](A action, bool deferred = false) {
        return swallow(event.repeat ? A::none : action, deferred);
    };
    // Releasing z ends zoom mode whatever the modifiers: if command went down while z was held, a
    // modifier test here would leave the mode on.
    if (!event.down) return event.key == K::z ? swallow(A::zoomModeOff) : passOn;
    const bool shortcut = event.command || event.control;
    switch (event.key) {
        case K::z:
            return shortcut ? passOn : unlessRepeat(A::zoomModeOn);
        case K::equal:
        case K::keypadPlus:
            return shortcut ? swallow(A::zoomIn) : passOn;
        case K::minus:
        case K::keypadMinus:
            return shortcut ? swallow(A::zoomOut) : passOn;
        case K::e:
            return event.command ? swallow(A::openRawEditor, true) : passOn;
        case K::i:
            if (event.command) return passOn;
            // Without face models the key is still swallowed, with no action.
            return swallow(event.repeat || !context.faceModelsAvailable ? A::none : A::toggleFaces,
                           true);
        case K::returnKey:
        case K::keypadEnter:
            if (event.command || !context.usesPageSheet || context.pageCount <= 1) return passOn;
            return unlessRepeat(A::toggleSheetAndPage);
        case K::m:
            return event.command ? passOn : unlessRepeat(A::toggleMask, true);
        case K::space:
        case K::escape:
            return swallow(A::close, true);
        case K::pageUp:
            // With a single page the key is passed on, whereas the option arrows below are
            // swallowed at any page count.
            return context.pageCount >= 2 ? swallow(A::previousPage) : passOn;
        case K::pageDown:
            return context.pageCount >= 2 ? swallow(A::nextPage) : passOn;
        case K::left:
            return swallow(event.option ? A::previousPage : A::navigatePrevious);
        case K::right:
            return swallow(event.option ? A::nextPage : A::navigateNext);
        case K::up:
            return event.command ? swallow(A::close, true) : passOn;
        case K::other:
            return passOn;
    }
    return passOn;
}

std::string_view cameraCommandWord(FullscreenAction action) {
    switch (action) {
        case FullscreenAction::zoomModeOn:
            return "zoomModeOn";
        case FullscreenAction::zoomModeOff:
            return "zoomModeOff";
        case FullscreenAction::zoomIn:
            return "zoomIn";
        case FullscreenAction::zoomOut:
            return "zoomOut";
        case FullscreenAction::toggleMask:
            return "toggleMask";
        default:
            return {};
    }
}

// Matching is case-sensitive: "zoomin" and an empty word both give none.
std::optional<CameraCommand> parseCameraCommand(std::string_view word) {
    constexpr std::pair<std::string_view, CameraCommand> words[] = {
        {"zoomModeOn", CameraCommand::zoomModeOn}, {"zoomModeOff", CameraCommand::zoomModeOff},
        {"zoomIn", CameraCommand::zoomIn},         {"zoomOut", CameraCommand::zoomOut},
        {"toggleMask", CameraCommand::toggleMask},
    };
    for (const auto& [text, command] : words)
        if (text == word) return command;
    return std::nullopt;
}

}  // namespace quillmarsh
