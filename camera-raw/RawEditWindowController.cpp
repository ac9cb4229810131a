#include "camera-raw/RawEditWindowController.hpp"

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPParser.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/FileSystem.hpp"

namespace cameraraw {

using platform::URL;

std::expected<CreatedAlias, std::string> RawEditWindowController::writeAliasWithPayload(
    const URL& imageURL, const DevelopPayload& payload) {
    auto alias = createAliasFile(imageURL);
    if (!alias) {
        quillmarsh::BufferedLogger::log("⚠️ Save Alias failed for " +
                                        imageURL.lastPathComponent() + ": " + alias.error());
        return alias;
    }
    RawDevelopClipboard::applyInUndoTransaction(payload, {alias->url}, "APPLY_DEVELOP", "");
    quillmarsh::BufferedLogger::log("🔗 Save Alias: " + imageURL.lastPathComponent() + " → " +
                                    alias->url.lastPathComponent());
    return alias;
}

std::expected<DevelopPayload, std::string> RawEditWindowController::droppedXMPPayload(
    const URL& droppedFile) {
    const std::string name = droppedFile.lastPathComponent();
    auto refuse = [&](const std::string& reason) -> std::expected<DevelopPayload, std::string> {
        quillmarsh::BufferedLogger::log("⚠️ dropped XMP has no develop settings: " + name +
                                        " (" + reason + ")");
        return std::unexpected(reason);
    };
    auto text = platform::FileSystem::readUTF8(droppedFile.path(),
                                               {quillmarsh::XMPParser::maximumPacketSize, true});
    if (!text) return refuse(text.error().description());
    quillmarsh::XMPParser parser;
    auto metadata = parser.parse(*text);
    if (!metadata) return refuse(metadata.error().description());
    if (!metadata->cameraRawSettings || !metadata->cameraRawSettings->hasSettings)
        return refuse("no camera-raw settings");
    return DevelopPayload::fromSettings(metadata->cameraRawSettings).validated();
}

}  // namespace cameraraw
