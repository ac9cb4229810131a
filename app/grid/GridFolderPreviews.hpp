// Pictures of folder cells: the composite preview the sidebar keeps for each
// folder, asked for through a source installed at launch, else the received
// mosaic of a mirrored folder. A folder that has neither (and is not known to
// be empty) is asked again 2 s later, and again, until it has one.
// Main thread, but for the source's completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/cache/BitmapImage.hpp"
#include "app/grid/ThumbnailStore.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct GridFolderPreviewSource {
    // The composite held in memory, without starting work.
    std::function<std::optional<BitmapImage>(const platform::URL& folder)> cached;
    // The composite from memory, its file or a build; the completion runs
    // once, on any thread.
    using Completion = std::function<void(std::optional<BitmapImage>)>;
    std::function<void(const platform::URL& folder, Completion completion)> request;
    // True for a folder known to hold no pictures.
    std::function<bool(const platform::URL& folder)> isMarkedEmpty;
    // Main thread: the received mosaic of the mirrored folder that is exactly
    // this folder; none for other folders.
    std::function<std::optional<BitmapImage>(const platform::URL& folder)> mirrorMosaic;

    // The one installed at launch (unset: folders show their icon alone).
    static void install(GridFolderPreviewSource source);
    static const GridFolderPreviewSource& installed();
    // installed().cached, with an empty picture counted as none.
    static std::optional<BitmapImage> cachedPreview(const platform::URL& folder);
};

class GridFolderPreviews {
public:
    static constexpr double retryDelay = 2.0;

    // `invalidate` makes the grid ask again for the folder's cell.
    GridFolderPreviews(ThumbnailStore::Sink sink,
                       std::function<void(const platform::URL&)> invalidate);
    ~GridFolderPreviews();
    GridFolderPreviews(const GridFolderPreviews&) = delete;
    GridFolderPreviews& operator=(const GridFolderPreviews&) = delete;

    // A folder cell's request: the preview, else the folder's icon alone.
    void request(const platform::URL& folder, int pixelSize);
    // The folder's preview was built again: it may be asked for again.
    void previewChanged(const platform::URL& folder);

private:
    void answeredWithout(const platform::URL& folder, int pixelSize);

    ThumbnailStore::Sink sink_;
    std::function<void(const platform::URL&)> invalidate_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quillmarsh
