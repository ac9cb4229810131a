#include "raw-editor/RawEditorSidecar.hpp"

#include <fmt/format.h>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "camera-raw/RawEditorOpenFiles.hpp"
#include "platform/FileSystem.hpp"

namespace cameraraw {

using platform::URL;

namespace {

const char* flag(bool on) {
    return on ? "1" : "0";
}

std::string joined(const auto& numbers, std::string_view separator, const char* form,
                   std::size_t limit = SIZE_MAX) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < limit; ++i) {
        if (i > 0) text += separator;
        text += fmt::format(fmt::runtime(form), numbers[i]);
    }
    return text;
}

std::optional<std::string> defaultLensProfileName(const URL& imageURL) {
    if (!imageURL.isFileURL()) return std::nullopt;
    return MGLensCatalog::defaultProfileNameForFileAtPath(imageURL.path());
}

}  // namespace

std::string settingsSignature(const DevelopPayload& s) {
    std::string text = joined(s.values, ",", "{:.4f}");
    text += "|";
    if (!isDefaultColorProfileName(s.profileName)) text += *s.profileName;
    text += fmt::format("|H{}C{}P{}K{}", flag(s.preserveHighlights), flag(s.preserveColors),
                        flag(s.printSimulation), flag(s.cmykSimulation));
    text += fmt::format("|{}@{}|{}", s.lutPath.value_or(""), s.lutName.value_or(""),
                        joined(s.toneCurve, ";", "{:.4f}", 32));
    text += fmt::format("|S{:.3f}", s.straighten);
    text += fmt::format("|CR{:.4f},{:.4f},{:.4f},{:.4f}", s.crop.left, s.crop.top, s.crop.right,
                        s.crop.bottom);
    text += fmt::format("|D{}|LE{}", s.lutDomain, flag(s.lutEnabled));
    text += "|X" + s.ofxPlugin.value_or("") + "|XP" + s.ofxParams.value_or("");
    text += fmt::format("|XE{}", flag(s.ofxEnabled));
    text += "|W" + colorWheelsText(s.colorWheels).value_or("");
    text += "|HS" + hslCurvesText(s.hslCurves).value_or("");
    text += fmt::format("|WE{}|HE{}|DN{}|SB{}", flag(s.wheelsEnabled), flag(s.hslEnabled),
                        flag(s.denoise), s.sectionsBypassed.value_or(0));
    text += fmt::format("|LC{}{}{}", flag(s.lensProfileEnable.value_or(false)),
                        s.lensProfileAuto ? "A" : "M", s.lensProfileName.value_or(""));
    return text;
}

bool isNeutralEditorState(const DevelopPayload& s, const URL& imageURL) {
    // A LUT or plug-in text counts once present, even when empty.
    if (s.lutPath || s.lutName || s.ofxPlugin) return false;
    DevelopPayload withoutLens = s;
    withoutLens.lensProfileEnable = false;
    if (withoutLens.changesSomething()) return false;
    const bool lensOn = s.lensProfileEnable.value_or(false);
    if (defaultLensProfileName(imageURL)) return lensOn && s.lensProfileAuto;
    return !lensOn;
}

platform::DispatchQueue RawEditorSidecar::queue(EditorVariant variant) {
    static const std::vector<platform::DispatchQueue> queues = [] {
        std::vector<platform::DispatchQueue> made;
        for (const EditorVariantTraits& traits : kEditorVariants)
            made.emplace_back(std::string(traits.sidecarQueueLabel));
        return made;
    }();
    return queues[static_cast<std::size_t>(variant)];
}

bool RawEditorSidecar::persist(const URL& imageURL, const DevelopPayload& state) {
    std::string signature = settingsSignature(state);
    if (signature == *persisted_) {
        quillmarsh::BufferedLogger::log("💾 persist: skipped (signature unchanged)");
        return false;
    }
    *persisted_ = signature;
    quillmarsh::BufferedLogger::log("💾 persist: writing sidecar for " +
                                    imageURL.lastPathComponent());
    queue(variant_).async([imageURL, state, signature = std::move(signature),
                           stored = std::weak_ptr<std::string>(persisted_)] {
        if (writeSidecar(imageURL, state)) return;
        platform::DispatchQueue::main().async([signature, stored] {
            if (auto held = stored.lock(); held && *held == signature) held->clear();
        });
    });
    return true;
}

bool RawEditorSidecar::writeSidecar(const URL& imageURL, const DevelopPayload& state) {
    quillmarsh::XMPSidecarManager manager;
    if (isNeutralEditorState(state, imageURL) && !manager.sidecarURL(imageURL)) return true;
    DevelopPayload payload = state;
    if (!payload.lensProfileEnable) payload.lensProfileEnable = false;
    if (auto written = RawDevelopClipboard::writeMergedSidecar(manager, imageURL, payload);
        !written) {
        quillmarsh::BufferedLogger::log("⚠️ sidecar WRITE FAILED for " +
                                        imageURL.lastPathComponent() + ": " + written.error());
        return false;
    }
    quillmarsh::BufferedLogger::log(
        "💾 sidecar written: " +
        quillmarsh::XMPWriter::defaultSidecarURL(imageURL).lastPathComponent());
    RawEditorOpenFiles::refreshAfterSidecarWrite(imageURL);
    return true;
}

void RawEditorSidecar::adoptOfflineSnapshot(const std::optional<MGDevelopedImage>& render,
                                            const URL& imageURL, const OfflineAdoption& adopt) {
    const bool usable =
        render && render->width > 0 && render->height > 0 &&
        render->rgba8.size() == std::size_t(render->width) * std::size_t(render->height) * 4;
    if (!usable) {
        quillmarsh::BufferedLogger::log("💾 offline: " + imageURL.lastPathComponent() +
                                        " — nessuno snapshot dall'editor, " +
                                        "miniatura non aggiornata");
        return;
    }
    if (adopt) adopt(*render, imageURL);
}

SidecarFile RawEditorSidecar::fileOf(const URL& imageURL) {
    quillmarsh::XMPSidecarManager manager;
    const auto sidecar = manager.sidecarURL(imageURL);
    if (!sidecar) return {};
    std::error_code error;
    if (!std::filesystem::exists(sidecar->path(), error)) return {};
    // A sidecar that cannot be read keeps its path and no bytes: it is left
    // alone rather than taken for one that was not there.
    auto text = platform::FileSystem::readFile(sidecar->path());
    if (!text) return {sidecar->path(), std::nullopt};
    return {sidecar->path(), std::string(text->begin(), text->end())};
}

void RawEditorSidecar::restoreSidecar(const URL& imageURL, const SidecarFile& found) {
    quillmarsh::XMPSidecarManager manager;
    const std::string name = imageURL.lastPathComponent();
    platform::FileResult<void> done;
    if (found.path && !found.bytes) {
        quillmarsh::BufferedLogger::log("⚠️ sidecar not restored (unreadable at opening): " +
                                        name);
        return;
    }
    if (found.path) {
        done = platform::FileSystem::writeAtomically(*found.path, *found.bytes);
    } else if (const auto made = manager.sidecarURL(imageURL)) {
        done = platform::FileSystem::removeItem(made->path());
    } else {
        return;
    }
    quillmarsh::XMPSidecarManager::forgetMemo(imageURL);
    if (!done) {
        quillmarsh::BufferedLogger::log("⚠️ sidecar RESTORE FAILED for " + name + ": " +
                                        done.error().description());
        return;
    }
    quillmarsh::BufferedLogger::log("💾 sidecar restored as opened: " + name);
    RawEditorOpenFiles::refreshAfterSidecarWrite(imageURL);
}

}  // namespace cameraraw
