#include "app/sidebarsections/SidebarNodeSelection.hpp"

#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/UndoManager.hpp"

namespace quillmarsh {

using platform::L10n;

namespace {

std::string localizedNodeText(std::string_view key) { return L10n::text(key, key); }

}  // namespace

std::string SidebarNode::removalTitle() const {
    switch (kind) {
        case Kind::person:
            return localizedNodeText("Stop Participating in All Shared Folders…");
        case Kind::device:
        case Kind::deviceFolder:
            return localizedNodeText("Remove from Sidebar…");
        case Kind::sharedFolder:
            return localizedNodeText("Stop Participating…");
        case Kind::sharedByMeFolder:
            return localizedNodeText("Stop Sharing");
    }
    return {};
}

SidebarNodeSelection::SidebarNodeSelection(std::shared_ptr<SharedFoldersViewModel> model,
                                           Ports ports)
    : model_(std::move(model)), ports_(std::move(ports)) {}

void SidebarNodeSelection::select(const SidebarNode& node) {
    selected.set(node);
    if (!ports_.focusKeyView) return;
    ports_.focusKeyView();
    // Once more after the click's own focus handling.
    std::weak_ptr<int> alive = alive_;
    platform::DispatchQueue::main().async([this, alive] {
        if (alive.lock() && ports_.focusKeyView) ports_.focusKeyView();
    });
}

bool SidebarNodeSelection::isSelected(const SidebarNode& node) const {
    return selected.get() == node;
}

SidebarKeyOutcome SidebarNodeSelection::handleKey(SidebarKey key, SidebarKeyModifiers modifiers) {
    const bool onlyControl = !modifiers.shift && !modifiers.alt && !modifiers.meta;
    if ((key == SidebarKey::backspace || key == SidebarKey::deleteForward) && onlyControl) {
        const auto node = selected.get();
        if (!node || !performRemoval(*node)) {
            if (ports_.beep) ports_.beep();
        }
        return SidebarKeyOutcome::handled;
    }
    if (key == SidebarKey::escape && modifiers.none()) {
        selected.set(std::nullopt);
        return SidebarKeyOutcome::focusGrid;
    }
    return SidebarKeyOutcome::forwardToGrid;
}

bool SidebarNodeSelection::performRemoval(const SidebarNode& node) {
    switch (node.kind) {
        case SidebarNode::Kind::person: {
            std::vector<SharedFolderEntry> owned;
            for (const auto& entry : model_->folders.get())
                if (entry.ownerDisplayName.value_or("") == node.text) owned.push_back(entry);
            if (owned.empty()) return false;
            return confirmStopParticipating(owned, node.text);
        }
        case SidebarNode::Kind::device: {
            std::vector<SharedFolderEntry> onDevice;
            for (const auto& entry : model_->deviceFolders.get())
                if (entry.deviceKey() == node.text) onDevice.push_back(entry);
            if (onDevice.empty()) return false;
            return confirmRemoveFromSidebar(
                onDevice, onDevice[0].deviceName.value_or(onDevice[0].rootName));
        }
        case SidebarNode::Kind::sharedFolder: {
            for (const auto& entry : model_->folders.get())
                if (entry.folderID == node.folderID)
                    return confirmStopParticipating({entry}, std::nullopt);
            return false;
        }
        case SidebarNode::Kind::deviceFolder: {
            for (const auto& entry : model_->deviceFolders.get())
                if (entry.folderID == node.folderID)
                    return confirmRemoveFromSidebar({entry}, mirroredFolderTitle(entry));
            return false;
        }
        case SidebarNode::Kind::sharedByMeFolder:
            if (ports_.alerts) ports_.alerts->confirmStopSharing(platform::URL::fileURL(node.text));
            selected.set(std::nullopt);
            return true;
    }
    return false;
}

SidebarConfirmation SidebarNodeSelection::removeFromSidebarConfirmation(std::size_t count,
                                                                        const std::string& name) {
    SidebarConfirmation confirmation;
    confirmation.style = SidebarConfirmation::Style::informational;
    confirmation.message =
        L10n::format(localizedNodeText("Remove “%@” from the sidebar?"), name);
    confirmation.informativeText =
        count < 2
            ? localizedNodeText(
                  "Nothing is deleted: the folder stays on the device that uploaded it and in the "
                  "cloud, and the photos already downloaded stay on this computer. Only its row "
                  "goes away. Edit ▸ Undo (Ctrl+Z) puts it back.")
            : L10n::format(
                  localizedNodeText(
                      "Nothing is deleted: %lld folders stop being listed here. They stay on the "
                      "device that uploaded them and in the cloud, and the photos already "
                      "downloaded stay on this computer. Edit ▸ Undo (Ctrl+Z) puts them back."),
                  static_cast<long long>(count));
    confirmation.firstButton = localizedNodeText("Remove");
    confirmation.secondButton = localizedNodeText("Cancel");
    return confirmation;
}

SidebarConfirmation SidebarNodeSelection::stopParticipatingConfirmation(
    const std::vector<SharedFolderEntry>& entries, const std::optional<std::string>& ownerName) {
    SidebarConfirmation confirmation;
    confirmation.style = SidebarConfirmation::Style::warning;
    if (ownerName && entries.size() > 1) {
        confirmation.message = L10n::format(
            localizedNodeText("Stop participating in the folders shared by %@?"), *ownerName);
        confirmation.informativeText = L10n::format(
            localizedNodeText("You will lose access to %lld folders and the previews downloaded "
                              "to this computer will be deleted. The owner keeps everything — "
                              "nothing of theirs is removed. This can't be undone."),
            static_cast<long long>(entries.size()));
    } else {
        const std::string name = entries.empty() ? std::string() : mirroredFolderTitle(entries[0]);
        confirmation.message =
            L10n::format(localizedNodeText("Stop participating in “%@”?"), name);
        confirmation.informativeText = localizedNodeText(
            "You will lose access to this folder and the previews downloaded to this computer "
            "will be deleted. The owner keeps everything — nothing of theirs is removed. This "
            "can't be undone.");
    }
    confirmation.firstButton = localizedNodeText("Stop Participating");
    confirmation.secondButton = localizedNodeText("Cancel");
    confirmation.firstIsDestructive = true;
    return confirmation;
}

bool SidebarNodeSelection::confirmRemoveFromSidebar(const std::vector<SharedFolderEntry>& entries,
                                                    const std::string& name) {
    if (!ports_.alerts ||
        !ports_.alerts->confirm(removeFromSidebarConfirmation(entries.size(), name)))
        return true;
    selected.set(std::nullopt);
    std::set<std::string> keys;
    for (const auto& entry : entries) keys.insert(entry.treeKey());
    setSidebarHidden(true, keys);
    return true;
}

bool SidebarNodeSelection::confirmStopParticipating(const std::vector<SharedFolderEntry>& entries,
                                                    const std::optional<std::string>& ownerName) {
    if (!ports_.alerts ||
        !ports_.alerts->confirm(stopParticipatingConfirmation(entries, ownerName)))
        return true;
    selected.set(std::nullopt);
    model_->stopParticipating(entries);
    return true;
}

void SidebarNodeSelection::setSidebarHidden(bool hidden, const std::set<std::string>& keys) {
    model_->participants().setSidebarHidden(hidden, keys);
    const auto undo = ports_.undoManager ? ports_.undoManager() : nullptr;
    if (!undo) {
        if (ports_.log)
            ports_.log(
                "↩️ undo: «Remove from Sidebar» non registrato — nessuna finestra a cui "
                "agganciarlo");
        return;
    }
    std::weak_ptr<int> alive = alive_;
    undo->beginUndoGrouping();
    undo->registerUndo([this, alive, hidden, keys] {
        platform::DispatchQueue::main().async([this, alive, hidden, keys] {
            if (alive.lock()) setSidebarHidden(!hidden, keys);
        });
    });
    undo->setActionName(localizedNodeText("Remove from Sidebar"));
    undo->endUndoGrouping();
}

}  // namespace quillmarsh
