/*
 * Turns the view's key events into calls on its parts and answers whether the key was used; false
 * leaves it to the caller. Z and the space bar start a held state on keyDown, kept in the model
 * and the pointer state, and keyUp ends it. An open profile list comes first for Z, space, Escape
 * and the arrows: the press that closes it does nothing else.
 */
#include "raw-editor/RawEditKeyInput.hpp"

#include <fmt/format.h>

#include "app/log/FileLogger.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/RawEditCamera.hpp"
#include "raw-editor/RawEditCropTool.hpp"
#include "raw-editor/RawEditHostLink.hpp"
#include "raw-editor/RawEditPointerState.hpp"
#include "raw-editor/RawEditProfileList.hpp"

namespace cameraraw {

// The hooks are called without a test and an empty std::function throws, so each must be set; of
// the parts, only undo may be null.
RawEditKeyInput::RawEditKeyInput(Parts parts, Hooks hooks, bool diagnostics)
    : p_(std::move(parts)), hooks_(std::move(hooks)), diagnostics_(diagnostics) {}

bool RawEditKeyInput::keyDown(MGRawKey key, const MGRawModifiers& mods, bool isRepeat) {
    RawEditorModel& m = p_.model;
    if (key == MGRawKey::z && diagnostics_)
        quillmarsh::logLine(fmt::format("[ZOOM] keyDown Z repeat={:d} mods=0x{:x} firstResp={}",
                                        isRepeat, modifierFlags(mods),
                                        p_.pointer.firstResponderClass()));
    const MGRawLayout L = hooks_.layout();
    const bool zoomModifier = mods.command || mods.control;
    auto closeList = [&] { return p_.profileList.close(); };
    switch (key) {
        case MGRawKey::s:
            // Command-S saves the developed TIFF converted into sRGB.
            if (!mods.command) return false;
            hooks_.save(1);
            return true;
        case MGRawKey::z:
            // Command is tested before Control, so Command-Control-Z still undoes. The key counts
            // as used even with no undo manager.
            if (mods.command) {
                if (p_.undo && mods.shift)
                    p_.undo->redo();
                else if (p_.undo)
                    p_.undo->undo();
                return true;
            }
            if (mods.control) return false;
            if (closeList()) return true;
            // Repeats are swallowed, so a Z press that closed the list does not arm the zoom while
            // it is still held.
            if (!isRepeat) {
                m.zoomKeyDown = true;
                p_.pointer.setZoomOutHeld(mods.option);
                hooks_.toolChanged();
                // The zoom scrub is always armed: arming it again only logs.
                if (diagnostics_) quillmarsh::logLine("[ZOOM] armZoomMode");
            }
            return true;
        case MGRawKey::c:
            if (mods.command || mods.control) return false;
            // Without this, a held C would switch crop mode on and off at each repeat.
            if (isRepeat) return true;
            if (m.cropMode)
                p_.crop.cancelCropMode();
            else
                p_.crop.enterCropMode();
            return true;
        case MGRawKey::enter:
            if (!m.cropMode) return false;
            p_.crop.commitCrop();
            return true;
        case MGRawKey::r:
            if (mods.command) return false;
            hooks_.resetAll();
            return true;
        case MGRawKey::equal:
        case MGRawKey::keypadPlus:
        case MGRawKey::minus:
        case MGRawKey::keypadMinus: {
            if (!zoomModifier) return false;
            const bool out = key == MGRawKey::minus || key == MGRawKey::keypadMinus;
            // The factors are reciprocal, so a step in and a step out multiply to 1; the centre of
            // the image area is the fixed point asked for.
            p_.camera.zoomBy(out ? 0.5f : 2.0f, L.imageRect.midX(), L.imageRect.midY());
            return true;
        }
        case MGRawKey::zero:
            if (!mods.command) return false;
            p_.camera.animateApplying([this] { p_.camera.fit(); });
            return true;
        case MGRawKey::l:
            if (mods.command) return false;
            if (isRepeat) return true;
            // Crop mode is cancelled before the toggle, so straightening never starts on top of an
            // open crop.
            p_.crop.cancelCropMode();
            m.straightenMode = !m.straightenMode;
            m.lineActive = false;
            if (m.straightenMode) m.panToolArmed = false;
            hooks_.needsRender();
            hooks_.toolChanged();
            return true;
        case MGRawKey::space:
            if (closeList()) return true;
            if (!isRepeat) p_.pointer.pressSpace();
            return true;
        case MGRawKey::escape:
            if (closeList()) return true;
            // Each press leaves one layer: the list, then crop, then straighten; the editor is
            // asked to close only when none of them is active.
            if (m.cropMode)
                p_.crop.cancelCropMode();
            else if (m.straightenMode)
                p_.crop.armTool(RawEditTool::zoom);
            else
                p_.link.requestClose();
            return true;
        case MGRawKey::left:
        case MGRawKey::right:
            if (closeList()) return true;
            if (!p_.link.mgHostCanNavigate()) return false;
            // Tested after mgHostCanNavigate, so a view that cannot navigate leaves the key unused
            // and shows no status.
            if (m.saving) {
                hooks_.status("Saving…");
                return true;
            }
            p_.link.mgHostNavigate(key == MGRawKey::left ? -1 : 1);
            return true;
        default:
            return false;
    }
}

bool RawEditKeyInput::keyUp(MGRawKey key) {
    if (key == MGRawKey::z) {
        // Cleared whatever the press did, Command-Z included. toolChanged comes last so that it
        // finds the state already reset.
        p_.model.zoomKeyDown = false;
        p_.pointer.setZoomOutHeld(false);
        p_.pointer.cancelScrub();
        hooks_.toolChanged();
        return true;
    }
    // A space press that only closed the profile list never reached pressSpace, so its release
    // must not count as a tap.
    if (key == MGRawKey::space && p_.pointer.spaceHeld()) {
        // A tap of the space bar closes the editor; a pan with it does not.
        if (p_.pointer.releaseSpace()) p_.link.requestClose();
        return true;
    }
    return false;
}

void RawEditKeyInput::modifiersChanged(const MGRawModifiers& mods) {
    // Only a change of Option while the zoom is armed matters; it needs a repaint but no new
    // render.
    if (!p_.model.zoomModeArmed || mods.option == p_.pointer.zoomOutHeld()) return;
    p_.pointer.setZoomOutHeld(mods.option);
    hooks_.needsDisplay();
}

void RawEditKeyInput::resignFocus() {
    p_.pointer.resignFocus();
}

}  // namespace cameraraw
