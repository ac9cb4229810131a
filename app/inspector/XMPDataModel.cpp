/*
 * Loads an image's XMP metadata and raw sidecar text on a background queue and hands the result to
 * the main thread. Each request takes a new generation number, and a result is accepted only if
 * its number is still the latest. Observers hear of both the start and the end of a load.
 */
#include "app/inspector/XMPDataModel.hpp"

#include <filesystem>
#include <vector>

#include "app/filecommands/FileRenameService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

XMPDataLoad XMPDataModel::loadFromDisk(const platform::URL& imageURL) {
    XMPDataLoad load;
    XMPSidecarManager manager;
    load.metadata = manager.metadata(imageURL);
    // Falls back to the default location, so sidecarPath is filled in even when no sidecar exists.
    const platform::URL sidecar =
        manager.sidecarURL(imageURL).value_or(XMPWriter::defaultSidecarURL(imageURL));
    load.sidecarPath = sidecar.path();
    // With an error code exists does not throw; a failed check counts as no sidecar.
    std::error_code error;
    load.sidecarExists = std::filesystem::exists(load.sidecarPath, error);
    if (load.sidecarExists) {
        // If the text cannot be read, rawXML keeps its default although sidecarExists is true.
        if (auto text = platform::FileSystem::readUTF8(load.sidecarPath))
            load.rawXML = std::move(*text);
    }
    return load;
}

// Returns shared ownership because load depends on weak_from_this.
std::shared_ptr<XMPDataModel> XMPDataModel::make(Loader loader) {
    return std::shared_ptr<XMPDataModel>(new XMPDataModel(std::move(loader)));
}

void XMPDataModel::load(std::optional<platform::URL> file) {
    // Raised before the empty-file branch as well, so clearing the file also discards a load still
    // under way.
    const std::uint64_t generation = ++generation_;
    file_ = std::move(file);
    if (!file_) {
        state_ = XMPDataLoad{};
        changed(true);
        return;
    }
    // Sent while state_ still holds the previous result, which stays until the new one arrives.
    changed(false);
    std::weak_ptr<XMPDataModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, loader = loader_, url = *file_, generation] {
            auto state = std::make_shared<XMPDataLoad>(loader(url));
            platform::DispatchQueue::main().async([weak, state, generation] {
                auto model = weak.lock();
                if (!model || model->generation_ != generation) return;
                model->state_ = std::move(*state);
                model->changed(true);
            });
        });
}

}  // namespace quillmarsh
