/*
 * Answers folder cells from one process-wide source, delivering through the sink given at
 * construction. A request gets a settled delivery first, with a picture or without one. When there
 * was none, the main queue tries the mirrored mosaic, and failing that schedules an invalidation
 * so that the grid asks again. Work left on the queue holds a weak reference to `alive_` and does
 * nothing once the object is gone.
 */
#include "app/grid/GridFolderPreviews.hpp"

#include <utility>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

namespace {

GridFolderPreviewSource& source() {
    static GridFolderPreviewSource installed;
    return installed;
}

}  // namespace

void GridFolderPreviewSource::install(GridFolderPreviewSource replacement) {
    source() = std::move(replacement);
}

const GridFolderPreviewSource& GridFolderPreviewSource::installed() {
    return source();
}

std::optional<BitmapImage> GridFolderPreviewSource::cachedPreview(const platform::URL& folder) {
    // Only the in-memory composite is looked up here, so no build starts.
    if (!source().cached) return std::nullopt;
    auto preview = source().cached(folder);
    if (preview && preview->isEmpty()) return std::nullopt;
    return preview;
}

GridFolderPreviews::GridFolderPreviews(ThumbnailStore::Sink sink,
                                       std::function<void(const platform::URL&)> invalidate)
    : sink_(std::move(sink)), invalidate_(std::move(invalidate)) {}

GridFolderPreviews::~GridFolderPreviews() = default;

// `deliver` captures copies of the sink and the arguments, so the completion can run on any
// thread, even after this object is destroyed.
void GridFolderPreviews::request(const platform::URL& folder, int pixelSize) {
    // Without a preview the cell shows the folder's icon alone.
    const auto deliver = [sink = sink_, folder, pixelSize](std::optional<BitmapImage> image) {
        sink(ThumbnailStore::Delivery::settled(folder, pixelSize, std::move(image)));
    };
    const GridFolderPreviewSource& installed = GridFolderPreviewSource::installed();
    if (!installed.request) return deliver(GridFolderPreviewSource::cachedPreview(folder));
    std::weak_ptr<int> weak = alive_;
    installed.request(folder,
                      [this, weak, deliver, folder, pixelSize](std::optional<BitmapImage> image) {
                          // Must be read before the move below empties `image`.
                          const bool found = image && !image->isEmpty();
                          deliver(std::move(image));
                          if (found) return;
                          platform::DispatchQueue::main().async([this, weak, folder, pixelSize] {
                              if (weak.lock()) answeredWithout(folder, pixelSize);
                          });
                      });
}

void GridFolderPreviews::answeredWithout(const platform::URL& folder, int pixelSize) {
    const GridFolderPreviewSource& installed = GridFolderPreviewSource::installed();
    if (installed.mirrorMosaic) {
        if (auto mosaic = installed.mirrorMosaic(folder); mosaic && !mosaic->isEmpty()) {
            // This second settled delivery follows the one without a picture for the same folder
            // and size.
            sink_(ThumbnailStore::Delivery::settled(folder, pixelSize, std::move(mosaic)));
            return;
        }
    }
    // A folder marked empty ends the chain of retries.
    if (installed.isMarkedEmpty && installed.isMarkedEmpty(folder)) return;
    // Asked again 2 s later, and so on while it has none.
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::main().asyncAfter(retryDelay, [this, weak, folder] {
        if (weak.lock()) invalidate_(folder);
    });
}

void GridFolderPreviews::previewChanged(const platform::URL& folder) {
    invalidate_(folder);
}

}  // namespace quillmarsh
