#include "app/spacemap/ui/SpaceMapBrowserPane.hpp"

#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/spacemap/ui/SpaceMapPane.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

class BrowserSpaceMapPane : public SpaceMapPane {
public:
    BrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                        SpaceMapByteText byteText, QWidget* parent)
        : SpaceMapPane(
              {.index = platform::SharedInstance<SpaceMapIndex>::pointer(),
               .byteText = std::move(byteText),
               .favorites =
                   [&folders] {
                       std::vector<SpaceMapFavorite> out;
                       for (const auto& f : folders.folders.get())
                           out.push_back({f.url, f.isPhoto});
                       return out;
                   },
               .select =
                   [&selection](const platform::URL& url) {
                       if (std::filesystem::is_directory(url.path()))
                           selection.selectFolder(url);
                       else
                           selection.selectImage(url);
                   },
               .open = [&folders](const platform::URL& url) { folders.setCurrentDirectory(url); }},
              parent) {
        const auto options =
            platform::SubscribeOptions{.skipCurrent = false, .deliverOnMain = true};
        current_ = folders.currentDirectory.subscribe(
            [this](const std::optional<platform::URL>& folder) { setCurrentFolder(folder); },
            options);
        favorites_ =
            folders.folders.subscribe([this](const std::vector<MappedFolder>&) { reload(); },
                                      {.skipCurrent = true, .deliverOnMain = true});
    }

private:
    platform::Subscription current_, favorites_;
};

}  // namespace

QWidget* makeBrowserSpaceMapPane(FolderManager& folders, SelectionManager& selection,
                                 SpaceMapByteText byteText, QWidget* parent) {
    return new BrowserSpaceMapPane(folders, selection, std::move(byteText), parent);
}

}  // namespace quillmarsh
