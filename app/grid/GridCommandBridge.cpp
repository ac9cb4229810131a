#include "app/grid/GridCommandBridge.hpp"

#include <algorithm>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridNotifications.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "platform/AlertSound.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Trash.hpp"

namespace quillmarsh {

namespace {

std::optional<std::string> stringValue(const platform::Notification& note, std::string_view key) {
    if (!note.userInfo) return std::nullopt;
    const auto it = note.userInfo->find(std::string(key));
    if (it == note.userInfo->end()) return std::nullopt;
    return it->second.string();
}

template <class Table>
auto findKey(const Table& table, std::string_view text) -> decltype(&table[0].second) {
    if (text.size() != 1) return nullptr;
    const auto it = std::ranges::find(table, text[0], [](const auto& row) { return row.first; });
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace

GridCommandBridge::GridCommandBridge(platform::NotificationCenter& center, Hooks hooks,
                                     platform::DispatchQueue writeQueue)
    : hooks_(std::move(hooks)), writeQueue_(std::move(writeQueue)) {
    observers_.push_back(
        center.addObserver(setColorLabelNotification, [this](const platform::Notification& note) {
            // The menu's "None" posts no user info; a text that names no
            // label does nothing.
            if (!note.userInfo) return setColorLabel(std::nullopt);
            const auto text = stringValue(note, colorLabelKey);
            if (!text) return;
            if (const auto label = XMPColorLabel::fromRawValue(*text)) setColorLabel(label);
        }));
    observers_.push_back(
        center.addObserver(rotateImageNotification, [this](const platform::Notification& note) {
            const auto direction = stringValue(note, rotationDirectionKey);
            if (!direction) return;
            rotate(*direction == clockwiseDirection ? RotationDirection::clockwise
                                                    : RotationDirection::counterClockwise);
        }));
}

bool GridCommandBridge::handleKey(const GridKeyPress& key) {
    if (key.key == GridKey::backslash) {
        moveSelectionToTrash();
        return true;
    }
    // Control stands for Command: Control-"]" and Control-"[" turn the selection.
    if (key.key == GridKey::bracketLeft || key.key == GridKey::bracketRight) {
        if (!key.control) return false;
        rotate(key.key == GridKey::bracketRight ? RotationDirection::clockwise
                                                : RotationDirection::counterClockwise);
        return true;
    }
    if (key.control || key.alt || key.meta || key.keypad) return false;
    if (const int* rating = findKey(gridRatingKeys, key.text)) {
        setRating(*rating);
        return true;
    }
    if (const XMPColorLabel* label = findKey(gridColorLabelKeys, key.text)) {
        toggleColorLabel(*label);
        return true;
    }
    return false;
}

void GridCommandBridge::setRating(int rating) {
    write("rating", [rating](const std::vector<platform::URL>& images) {
        return quillmarsh::setRating(rating, images);
    });
}

void GridCommandBridge::setRating(int rating, std::vector<platform::URL> images) {
    writeTo(std::move(images), "rating", [rating](const std::vector<platform::URL>& targets) {
        return quillmarsh::setRating(rating, targets);
    });
}

void GridCommandBridge::setColorLabel(std::optional<XMPColorLabel> label) {
    write("color label", [label](const std::vector<platform::URL>& images) {
        return quillmarsh::setColorLabel(label, images);
    });
}

void GridCommandBridge::toggleColorLabel(XMPColorLabel label) {
    write("color label", [label](const std::vector<platform::URL>& images) {
        return quillmarsh::setColorLabel(
            toggledColorLabel(label, images, XMPRatingService::shared()), images);
    });
}

void GridCommandBridge::rotate(RotationDirection direction) {
    write("rotation", [direction](const std::vector<platform::URL>& images) {
        return quillmarsh::rotate(direction, images);
    });
}

void GridCommandBridge::moveSelectionToTrash() {
    std::vector<platform::URL> items =
        hooks_.selection ? hooks_.selection() : std::vector<platform::URL>{};
    if (items.empty() && hooks_.selectedFolder) {
        const std::optional<platform::URL> folder = hooks_.selectedFolder();
        if (!folder) return platform::playAlertSound();
        const std::string question = platform::L10n::format(
            platform::L10n::text("grid.trashFolder.question",
                                 "Move the folder “%@” and everything in it to the Trash?"),
            folder->lastPathComponent());
        if (!hooks_.confirm || !hooks_.confirm(question)) return;
        items.push_back(*folder);
    }
    if (items.empty()) return platform::playAlertSound();
    writeQueue_.async([items = std::move(items), written = hooks_.written, log = hooks_.log] {
        std::vector<CreatedFile> trashed;
        for (const platform::URL& url : items) {
            auto place = platform::Trash::trashItem(url.path());
            if (!place) {
                if (log) log("❌ Error moving to the Trash: " + place.error().description());
                continue;
            }
            CreatedFile file{url};
            file.trashed->url = *place;
            file.shouldExist = true;  // undoing puts it back
            trashed.push_back(std::move(file));
        }
        // Undo registrations belong to the main thread.
        platform::DispatchQueue::main().async([trashed = std::move(trashed), written] {
            if (!trashed.empty())
                BrowserUndo::shared().registerGesture(
                    {platform::L10n::text("Move to Trash", "Move to Trash"), {}, trashed});
            if (written) written();
        });
    });
}

void GridCommandBridge::write(
    std::string what,
    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action) {
    writeTo(hooks_.selection ? hooks_.selection() : std::vector<platform::URL>{}, std::move(what),
            std::move(action));
}

void GridCommandBridge::writeTo(
    std::vector<platform::URL> images, std::string what,
    std::function<BrowserActionResult(const std::vector<platform::URL>&)> action) {
    if (images.empty()) return;
    writeQueue_.async([images = std::move(images), what = std::move(what),
                       action = std::move(action), written = hooks_.written, log = hooks_.log] {
        const BrowserActionResult result = action(images);
        if (!result && log) log("❌ Error setting " + what + ": " + result.error().description());
        if (written) platform::DispatchQueue::main().async(written);
    });
}

}  // namespace quillmarsh
