// The editor's presets and LUT menus: built as plain values on each request,
// with the live preview of the highlighted entry and the restore when the
// menu closes without a choice.
#include "app/log/BufferedLogger.hpp"
#include "camera-raw/LUTReferences.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/Text.hpp"
#include "platform/UndoManager.hpp"
#include "raw-editor/RawDevelopPresets.hpp"
#include "raw-editor/RawEditWindowController.hpp"

namespace cameraraw {

using platform::URL;
using quillmarsh::BufferedLogger;
using Action = RawEditMenuItem::Action;

namespace {

std::string stem(const URL& url) {
    return url.deletingPathExtension().lastPathComponent();
}

std::optional<RawDevelopPresets::StoredPreset> readablePreset(const URL& file) {
    auto preset = RawDevelopPresets::readPreset(file);
    if (preset) return *preset;
    BufferedLogger::log("⚠️ preset unreadable: " + file.lastPathComponent());
    return std::nullopt;
}

RawEditMenuItem entry(std::string title, Action action = Action::none,
                      std::optional<std::string> value = std::nullopt, bool checked = false) {
    RawEditMenuItem item;
    item.title = std::move(title);
    item.action = action;
    item.value = std::move(value);
    item.checked = checked;
    return item;
}

RawEditMenuItem disabled(std::string title) {
    RawEditMenuItem item = entry(std::move(title));
    item.enabled = false;
    return item;
}

// The long edge of a saved preset's picture, in pixels.
constexpr int presetThumbnailEdge = 320;

std::optional<std::string> orNone(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

RawEditMenu RawEditWindowController::presetMenu() {
    RawEditMenu menu{RawEditMenuKind::presets, {}};
    const auto presets = RawDevelopPresets::listPresets();
    const std::string& applied = editView().model().presetName;
    for (const auto& preset : presets) {
        (void)readablePreset(preset.fileURL);
        RawEditMenuItem item = entry(preset.name, Action::applyPreset, preset.fileURL.path(),
                                     !applied.empty() && preset.name == applied);
        if (preset.thumbnailURL) item.thumbnailPath = preset.thumbnailURL->path();
        menu.items.push_back(std::move(item));
    }
    if (presets.empty()) menu.items.push_back(disabled("No saved presets"));
    menu.items.push_back(RawEditMenuItem::separatorItem());
    menu.items.push_back(entry("Save preset…", Action::savePreset));
    if (!presets.empty()) {
        menu.items.push_back(RawEditMenuItem::separatorItem());
        RawEditMenuItem manage = entry("Manage");
        for (const auto& preset : presets)
            manage.submenu.push_back(
                entry("Delete “" + preset.name + "”", Action::deletePreset, preset.fileURL.path()));
        menu.items.push_back(std::move(manage));
    }
    return menu;
}

RawEditMenu RawEditWindowController::lutMenu() {
    RawEditMenu menu{RawEditMenuKind::lut, {}};
    const RawEditorModel& m = editView().model();
    menu.items.push_back(entry("None", Action::pickLUT, std::nullopt, m.lutPath.empty()));
    menu.items.push_back(RawEditMenuItem::separatorItem());
    const auto luts = lutFolderURLs();
    for (const URL& lut : luts)
        menu.items.push_back(entry(stem(lut), Action::pickLUT, lut.path(),
                                   isCurrentLUT(lut, orNone(m.lutName), orNone(m.lutPath))));
    if (luts.empty()) menu.items.push_back(disabled("No base LUTs installed"));
    menu.items.push_back(RawEditMenuItem::separatorItem());
    menu.items.push_back(entry("Choose file…", Action::chooseLUTFile));
    if (!m.lutPath.empty() || !m.lutName.empty())
        menu.items.push_back(entry("Remove LUT", Action::pickLUT));
    return menu;
}

RawEditMenu RawEditWindowController::lensMenu(const LensCatalogue& catalogue) const {
    const RawEditorModel& m = editView().model();
    RawEditMenu menu{RawEditMenuKind::lens, {}};
    menu.items.push_back(entry("Automatic", Action::pickLens, std::nullopt, m.lensAuto));
    menu.items.push_back(RawEditMenuItem::separatorItem());
    for (const auto& [maker, lenses] : catalogue) {
        RawEditMenuItem submenu = entry(maker);
        for (const auto& lens : lenses)
            if (!lens.name.empty())
                submenu.submenu.push_back(entry(lens.display.empty() ? lens.name : lens.display,
                                                Action::pickLens, lens.name,
                                                !m.lensAuto && m.lensProfileName == lens.name));
        menu.items.push_back(std::move(submenu));
    }
    if (catalogue.empty()) menu.items.push_back(disabled("Lens database not available"));
    return menu;
}

RawEditMenu RawEditWindowController::ofxMenu(
    const std::vector<std::pair<std::string, std::string>>& plugins) const {
    const std::string& current = editView().model().ofxIdentifier;
    RawEditMenu menu{RawEditMenuKind::ofx, {}};
    menu.items.push_back(entry("None", Action::pickOFX, std::nullopt, current.empty()));
    if (!plugins.empty()) menu.items.push_back(RawEditMenuItem::separatorItem());
    for (const auto& [identifier, label] : plugins)
        if (!identifier.empty())
            menu.items.push_back(entry(label.empty() ? identifier : label, Action::pickOFX,
                                       identifier, identifier == current));
    if (plugins.empty() && environment().filmEngineStatus) {
        if (const auto status = environment().filmEngineStatus()) {
            menu.items.push_back(RawEditMenuItem::separatorItem());
            menu.items.push_back(disabled(*status));
        }
    }
    return menu;
}

void RawEditWindowController::requestLensMenu() {
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak] {
        LensCatalogue catalogue;
        for (const std::string& maker : MGLensCatalog::makers())
            catalogue.emplace_back(maker, MGLensCatalog::lensesForMaker(maker));
        platform::DispatchQueue::main().async([weak, catalogue = std::move(catalogue)] {
            if (auto self = weak.lock()) self->window_->popUpMenu(self->lensMenu(catalogue));
        });
    });
}

void RawEditWindowController::requestOFXMenu() {
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak] {
        auto plugins = ofxPlugins();
        platform::DispatchQueue::main().async([weak, plugins = std::move(plugins)] {
            if (auto self = weak.lock()) self->window_->popUpMenu(self->ofxMenu(plugins));
        });
    });
}

void RawEditWindowController::registerLensProfileUndo() {
    const RawEditorModel& m = editView().model();
    const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
    undo_->registerUndo(
        [weak, name = orNone(m.lensProfileName), automatic = m.lensAuto, enabled = m.lensEnabled] {
            auto self = weak.lock();
            if (!self) return;
            self->registerLensProfileUndo();
            self->editView().setLensProfileName(name, automatic);
            self->editView().applyControl(MGRawButton::lensEnableReset, 0, enabled);
            self->persistSidecar();
        });
    undo_->setActionName("Lens Profile");
}

void RawEditWindowController::showPresetMenu() {
    presetHoverSnapshot_ = currentPayload();
    presetHoverActive_ = false;
    window_->popUpMenu(presetMenu());
}

void RawEditWindowController::showLUTMenu() {
    const RawEditorModel& m = editView().model();
    lutHoverSaved_ = LUTReference{orNone(m.lutPath), orNone(m.lutName), orNone(m.lutResolvedPath)};
    lutHoverActive_ = false;
    window_->popUpMenu(lutMenu());
}

void RawEditWindowController::setLUT(const LUTReference& lut) {
    editView().setLUTPath(lut.path, lut.name, lut.resolved);
}

namespace {

// A LUT entry's reference: the file, its name without extension, the file.
auto lutOfItem(const RawEditMenuItem& item) {
    struct Reference {
        std::optional<std::string> path, name, resolved;
    };
    if (!item.value) return Reference{};
    return Reference{item.value, stem(URL::fileURL(*item.value)), item.value};
}

}  // namespace

void RawEditWindowController::menuWillHighlight(const RawEditMenuItem* item) {
    if (lutHoverSaved_) {
        if (item && item->action == Action::pickLUT) {
            lutHoverActive_ = true;
            const auto lut = lutOfItem(*item);
            setLUT({lut.path, lut.name, lut.resolved});
        } else if (std::exchange(lutHoverActive_, false)) {
            setLUT(*lutHoverSaved_);
        }
        return;
    }
    if (!presetHoverSnapshot_) return;
    if (item && item->action == Action::applyPreset && item->value) {
        if (auto preset = readablePreset(URL::fileURL(*item->value))) {
            presetHoverActive_ = true;
            applyPayloadToView(preset->payload, hoverKeepsLocalState());
            return;
        }
    }
    if (std::exchange(presetHoverActive_, false))
        applyPayloadToView(*presetHoverSnapshot_, hoverKeepsLocalState());
}

void RawEditWindowController::menuDidClose() {
    if (lutHoverSaved_) {
        if (lutHoverActive_) setLUT(*lutHoverSaved_);
        lutHoverActive_ = false;
        lutHoverSaved_.reset();
        return;
    }
    if (presetHoverActive_ && presetHoverSnapshot_)
        applyPayloadToView(*presetHoverSnapshot_, hoverKeepsLocalState());
    presetHoverActive_ = false;
    presetHoverSnapshot_.reset();
}

void RawEditWindowController::menuItemPicked(const RawEditMenuItem& item) {
    switch (item.action) {
        case Action::applyPreset: {
            if (!item.value) return beep();
            auto preset = readablePreset(URL::fileURL(*item.value));
            if (!preset) return beep();
            applyPayloadToView(preset->payload, false);
            editView().setAppliedPresetName(item.title);
            persistSidecar();
            BufferedLogger::log("🎛️ preset applied: “" + item.title + "” → " +
                                fileURL_.lastPathComponent());
            return;
        }
        case Action::savePreset: {
            const std::string& applied = editView().model().presetName;
            const auto entered = window_->askPresetName(applied.empty() ? stem(fileURL_) : applied);
            if (!entered) return;
            const std::string name = platform::Text::trimWhitespace(*entered);
            if (name.empty()) return beep();
            const DevelopPayload payload = currentPayload();
            const std::weak_ptr<RawEditWindowController> weak = weak_from_this();
            developedRender()(presetThumbnailEdge, [weak, name, payload](
                                                       std::optional<MGDevelopedImage> picture) {
                auto self = weak.lock();
                if (!self) return;
                if (RawDevelopPresets::savePreset(name, payload, developedPNG(picture)))
                    self->editView().setAppliedPresetName(name);
                else
                    self->beep();
            });
            return;
        }
        case Action::deletePreset: {
            if (!item.value) return;
            const URL file = URL::fileURL(*item.value);
            std::optional<std::string> name;
            for (const auto& preset : RawDevelopPresets::listPresets())
                if (preset.fileURL.standardized() == file.standardized()) name = preset.name;
            RawDevelopPresets::deletePreset(file);
            if (name && *name == editView().model().presetName) editView().setAppliedPresetName("");
            return;
        }
        case Action::pickLUT: {
            const auto lut = lutOfItem(item);
            setLUT({lut.path, lut.name, lut.resolved});
            persistSidecar();
            return;
        }
        case Action::pickLens:
            registerLensProfileUndo();
            editView().setLensProfileName(item.value, !item.value);
            if (!editView().model().lensEnabled)
                editView().applyControl(MGRawButton::lensEnableReset, 0, true);
            persistSidecar();
            return;
        case Action::pickOFX: {
            MGDaveRodEditView& view = editView();
            const bool had = !view.model().ofxIdentifier.empty();
            const bool same = item.value && *item.value == view.model().ofxIdentifier;
            view.setOFXPluginIdentifier(item.value,
                                        item.value ? std::optional(item.title) : std::nullopt);
            if ((!item.value && had) || (item.value && !same)) view.setOFXParams({});
            persistSidecar();
            if (item.value)
                openOFXPalette();
            else
                syncOFXPalette();
            return;
        }
        case Action::chooseLUTFile: {
            const auto file = window_->chooseLUTFile();
            if (!file) return;
            setLUT({file->path(), stem(*file), file->path()});
            persistSidecar();
            return;
        }
        default:
            return;
    }
}

}  // namespace cameraraw
