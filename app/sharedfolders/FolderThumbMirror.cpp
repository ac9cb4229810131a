#include "app/sharedfolders/FolderThumbMirror.hpp"

#include <filesystem>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace quillmarsh {

namespace {

std::string folderText(const platform::UUID& id) { return platform::Text::uppercased(id.string()); }

}  // namespace

FolderThumbMirror::FolderThumbMirror() : memo_(std::make_shared<Memo>()) {}

FolderThumbMirror& FolderThumbMirror::shared() {
    return platform::SharedInstance<FolderThumbMirror>::get();
}

platform::URL FolderThumbMirror::fileURL(const platform::UUID& folderID) {
    return platform::URL::fileURL(
        (platform::Paths::applicationSupport() / "FolderThumbMirror" / (folderText(folderID) + ".png"))
            .string());
}

platform::TextureRef FolderThumbMirror::image(const platform::UUID& folderID) {
    platform::DispatchQueue::assertMainThread();
    if (const auto it = memo_->cache.find(folderID); it != memo_->cache.end()) return it->second;
    if (memo_->missing.contains(folderID)) return nullptr;
    const std::filesystem::path file(fileURL(folderID).path());
    platform::TextureRef texture;
    // One whose header claims too many pixels is left undecoded, like one
    // that does not decode.
    const auto size = platform::ImageSource::pixelSize(file);
    if (size && std::int64_t(size->width) * size->height <= maxMosaicPixelCount) {
        if (auto decoded = platform::ImageSource::decode(file))
            texture = platform::Texture::make(
                decoded->width, decoded->height,
                std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->rgba)));
    }
    if (!texture) {
        memo_->missing.insert(folderID);
        return nullptr;
    }
    memo_->cache[folderID] = texture;
    return texture;
}

void FolderThumbMirror::install(const platform::UUID& folderID, const platform::cloud::Asset& mosaic) {
    const std::string name = folderText(folderID);
    std::optional<std::uint64_t> size;
    if (const auto content = mosaic.content()) size = content->size;
    else if (const auto info = platform::FileSystem::stat(mosaic.localPath())) size = info->size;
    if (size && *size > maxMosaicBytes) {
        BufferedLogger::log(logValue("🤝 Condivise: mosaico di " + name +
                                     " non posato — troppo grande (" + std::to_string(*size) +
                                     " byte)"));
        return;
    }
    const auto source = mosaic.materialize();
    if (!source) {
        BufferedLogger::log(logValue("🤝 Condivise: mosaico di " + name + " non posato — " +
                                     source.error().description));
        return;
    }
    if (auto installed = suitesynccore::AtomicInstall::install(std::filesystem::path(source->path()),
                                                               std::filesystem::path(fileURL(folderID).path()));
        !installed) {
        BufferedLogger::log(logValue("🤝 Condivise: mosaico di " + name + " non posato — " +
                                     installed.error().description()));
        return;
    }
    platform::DispatchQueue::main().async([weak = std::weak_ptr<Memo>(memo_), this, folderID] {
        const auto memo = weak.lock();
        if (!memo) return;
        memo->cache.erase(folderID);
        memo->missing.erase(folderID);
        version.set(version.get() + 1);
    });
}

}  // namespace quillmarsh
