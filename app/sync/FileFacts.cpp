#include "app/sync/FileFacts.hpp"

#include <fstream>
#include <vector>

#include "library-kit/BTFingerprint.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/FileSystem.hpp"

namespace quillmarsh {

using librarykit::BTSyncStoreLite;

std::optional<FileSizeAndDate> fileSizeAndModificationDate(const std::filesystem::path& file) {
    const auto info = platform::FileSystem::stat(file);
    if (!info || info->type != platform::FileType::file) return std::nullopt;
    return FileSizeAndDate{static_cast<std::int64_t>(info->size), info->modificationDate};
}

std::optional<std::string> contentFingerprint(const std::filesystem::path& file,
                                              std::int64_t byteSize) {
    // A FIFO or device would block the read or never end.
    if (!platform::FileSystem::checkRegularFile(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> head(librarykit::BTFingerprint::prefixByteCount);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    if (in.bad()) return std::nullopt;
    head.resize(std::size_t(in.gcount()));
    return librarykit::BTFingerprint::fingerprint(byteSize, head);
}

std::optional<SidecarState> ScanDigests::sidecarState(const std::filesystem::path& sidecar) {
    const auto facts = fileSizeAndModificationDate(sidecar);
    if (!facts) return std::nullopt;
    if (auto cached = sidecars_.lookup(sidecar.string(), facts->modifiedAt)) return cached;
    const auto packet = librarykit::BTXMPDocument::readPacket(sidecar);
    if (!packet) return std::nullopt;
    SidecarState state{librarykit::BTXMPDocument::digest(*packet),
                       librarykit::BTXMPDocument::modifyDate(*packet),
                       librarykit::BTXMPDocument::assetID(*packet)};
    sidecars_.store(sidecar.string(), facts->modifiedAt, state);
    return state;
}

std::filesystem::path ScanDigests::maskPath(const std::filesystem::path& image) {
    return image.parent_path() / (image.stem().string() + ".mask.png");
}

std::optional<MaskState> ScanDigests::maskState(const std::filesystem::path& image) {
    const auto mask = maskPath(image);
    const auto facts = fileSizeAndModificationDate(mask);
    if (!facts) return std::nullopt;
    if (auto cached = masks_.lookup(mask.string(), facts->modifiedAt)) return cached;
    platform::ReadOptions options;
    options.maximumSize = maximumMaskSize;
    const auto bytes = platform::FileSystem::readFile(mask, options);
    if (!bytes) return std::nullopt;
    MaskState state{librarykit::BTFingerprint::fingerprint(*bytes), facts->modifiedAt};
    masks_.store(mask.string(), facts->modifiedAt, state);
    return state;
}

bool applySidecarState(const std::optional<SidecarState>& state, BTSyncStoreLite::AssetRow& row) {
    const std::string digest = state ? state->digest : std::string();
    if (digest == row.xmpDigest) return false;
    row.xmpDigest = digest;
    row.xmpModifiedAt = state ? state->xmpModifiedAt : std::nullopt;
    row.pendingMask |= BTSyncStoreLite::Pending::record | BTSyncStoreLite::Pending::thumbnails |
                       BTSyncStoreLite::Pending::sidecar;
    row.thumbTiersUploaded = 0;
    return true;
}

bool applyMaskState(const std::optional<MaskState>& state, BTSyncStoreLite::AssetRow& row) {
    const std::string digest = state ? state->digest : std::string();
    if (digest == row.maskDigest) return false;
    row.maskDigest = digest;
    row.maskModifiedAt = state ? std::optional(state->modifiedAt) : std::nullopt;
    row.pendingMask |= BTSyncStoreLite::Pending::record | BTSyncStoreLite::Pending::mask;
    return true;
}

}  // namespace quillmarsh
