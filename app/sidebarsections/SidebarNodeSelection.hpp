// The one selected row of the sidebar's shared-content sections, its removal
// commands (hide with undo, leave shares, stop sharing) and the keys the
// sidebar's key view takes. Alerts go through an interface the window fills.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/folders/FolderNeighbours.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace platform {
class UndoManager;
}

namespace quillmarsh {

class SharedFoldersViewModel;

struct SidebarNode {
    enum class Kind { person, device, sharedFolder, deviceFolder, sharedByMeFolder };
    Kind kind = Kind::person;
    std::string text;        // owner name, device key or the shared folder's path
    platform::UUID folderID;  // sharedFolder and deviceFolder

    static SidebarNode person(std::string ownerName) { return {Kind::person, std::move(ownerName), {}}; }
    static SidebarNode device(std::string deviceKey) { return {Kind::device, std::move(deviceKey), {}}; }
    static SidebarNode sharedFolder(platform::UUID id) { return {Kind::sharedFolder, {}, id}; }
    static SidebarNode deviceFolder(platform::UUID id) { return {Kind::deviceFolder, {}, id}; }
    static SidebarNode sharedByMeFolder(std::string path) {
        return {Kind::sharedByMeFolder, std::move(path), {}};
    }

    // The title of the node's removal command.
    std::string removalTitle() const;
    bool operator==(const SidebarNode&) const = default;
};

// A modal confirmation: true when the user chose the first button.
struct SidebarConfirmation {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string message;
    std::string informativeText;
    std::string firstButton;
    std::string secondButton;
    bool firstIsDestructive = false;

    bool operator==(const SidebarConfirmation&) const = default;
};

class SidebarAlerts {
public:
    virtual ~SidebarAlerts() = default;
    virtual bool confirm(const SidebarConfirmation& confirmation) = 0;
    // The folder-sharing service's own stop-sharing confirmation; returns when
    // it has closed, whatever the choice.
    virtual void confirmStopSharing(const platform::URL& folder) = 0;
};

// The keys the sidebar's key view reads; other keys are `other`.
enum class SidebarKey { backspace, deleteForward, escape, other };
struct SidebarKeyModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool none() const { return !control && !shift && !alt && !meta; }
};
enum class SidebarKeyOutcome {
    handled,      // done here
    focusGrid,    // the selection was cleared: the grid takes the focus
    forwardToGrid  // the grid (else the default handler) takes the key
};

class SidebarNodeSelection {
public:
    struct Ports {
        std::shared_ptr<SidebarAlerts> alerts;
        // The key window's undo manager, none without a window.
        std::function<std::shared_ptr<platform::UndoManager>()> undoManager;
        std::function<void()> beep;
        std::function<void(const std::string&)> log;
        // Gives the keyboard focus to the sidebar's key view.
        std::function<void()> focusKeyView;
    };

    SidebarNodeSelection(std::shared_ptr<SharedFoldersViewModel> model, Ports ports);

    platform::Published<std::optional<SidebarNode>> selected;

    void select(const SidebarNode& node);
    bool isSelected(const SidebarNode& node) const;
    // False when the node names no listed folder (nothing was shown).
    bool performRemoval(const SidebarNode& node);
    SidebarKeyOutcome handleKey(SidebarKey key, SidebarKeyModifiers modifiers);

    // Hides or shows the entries of `keys`, with an undo step named
    // "Remove from Sidebar" that does the opposite on the next main-queue turn.
    void setSidebarHidden(bool hidden, const std::set<std::string>& keys);

    static SidebarConfirmation removeFromSidebarConfirmation(std::size_t count,
                                                             const std::string& name);
    static SidebarConfirmation stopParticipatingConfirmation(
        const std::vector<SharedFolderEntry>& entries,
        const std::optional<std::string>& ownerName);

private:
    bool confirmRemoveFromSidebar(const std::vector<SharedFolderEntry>& entries,
                                  const std::string& name);
    bool confirmStopParticipating(const std::vector<SharedFolderEntry>& entries,
                                  const std::optional<std::string>& ownerName);

    std::shared_ptr<SharedFoldersViewModel> model_;
    Ports ports_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmarsh
