/*
 * Reads a file's image properties in the background and publishes them on the main queue, where
 * only the answer to the newest load is kept.
 */
#include "app/inspector/EXIFPaneModel.hpp"

#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh {

platform::ValueMap EXIFPaneModel::readProperties(const std::filesystem::path& path) {
    // No dictionary becomes an empty map, so callers can't tell a failed read from a file without
    // properties.
    return platform::ImageSource::propertyDictionary(path).value_or(platform::ValueMap{});
}

std::shared_ptr<EXIFPaneModel> EXIFPaneModel::make(Reader reader) {
    return std::shared_ptr<EXIFPaneModel>(new EXIFPaneModel(std::move(reader)));
}

void EXIFPaneModel::load(std::optional<platform::URL> file) {
    // Clearing the file also takes a new number, so a late answer can't refill the emptied
    // properties.
    const std::uint64_t generation = ++generation_;
    file_ = std::move(file);
    if (!file_) {
        properties_.clear();
        changed();
        return;
    }
    changed();
    std::weak_ptr<EXIFPaneModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, reader = reader_, path = std::filesystem::path(file_->path()), generation] {
            auto properties = std::make_shared<platform::ValueMap>(reader(path));
            platform::DispatchQueue::main().async([weak, properties, generation] {
                auto model = weak.lock();
                // If loads 4 and 5 overlap, answer 4 finds generation_ at 5 and is dropped,
                // whichever finishes first.
                if (!model || model->generation_ != generation) return;
                model->properties_ = std::move(*properties);
                model->changed();
            });
        });
}

}  // namespace quillmarsh
