#include "app/grid/GridRename.hpp"

#include <algorithm>

#include "app/browser/SelectionManager.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

GridRename::GridRename(FileRenameService& service, SelectionManager& selection, Services services)
    : service_(service), selection_(selection), services_(std::move(services)) {}

std::optional<GridRenameAlert> GridRename::refusal(const platform::URL& photo) const {
    const platform::URL standardized = photo.standardized();
    if (!services_.isOpenInEditor || !services_.isOpenInEditor(standardized.path()))
        return std::nullopt;
    return GridRenameAlert{platform::L10n::text("Close the editor first", "Close the editor first"),
                           "“" + standardized.lastPathComponent() +
                               "” is open in the RAW editor. " + "Close its window and try again."};
}

GridRenamePrompt GridRename::prompt(const platform::URL& photo) {
    const std::string extension = photo.pathExtension();
    GridRenamePrompt prompt;
    prompt.message = platform::L10n::text("Rename File", "Rename File");
    prompt.informativeText =
        extension.empty()
            ? platform::L10n::text("Enter a new name.", "Enter a new name.")
            : platform::L10n::format(
                  platform::L10n::text("Enter a new name. The “.%@” extension is kept.",
                                       "Enter a new name. The “.%@” extension is kept."),
                  extension);
    prompt.name = photo.deletingPathExtension().lastPathComponent();
    prompt.placeholder = platform::L10n::text("Name", "Name");
    prompt.accept = platform::L10n::text("Rename", "Rename");
    prompt.cancel = platform::L10n::text("Cancel", "Cancel");
    return prompt;
}

std::string GridRename::cleanedName(std::string_view typed) {
    std::string name(typed);
    std::ranges::replace_if(
        name, [](char c) { return c == '/' || c == ':' || c == '\0'; }, '-');
    return platform::Text::trimWhitespace(name);
}

std::optional<GridRenameAlert> GridRename::finish(const platform::URL& photo,
                                                  std::string_view typed) {
    const auto renamed = service_.rename(photo, cleanedName(typed));
    if (!renamed) {
        if (renamed.error().kind == FileRenameError::Kind::unchanged) return std::nullopt;
        return GridRenameAlert{platform::L10n::text("Unable to Rename", "Unable to Rename"),
                               renamed.error().description()};
    }
    if (services_.renamed) services_.renamed();
    // Selecting the new name alone would drop a multiple selection without it.
    std::vector<platform::URL> multi = selection_.multiSelectedImageURLs.get();
    selection_.selectImage(*renamed);
    if (std::ranges::find(multi, photo) != multi.end()) {
        std::ranges::replace(multi, photo, *renamed);
        selection_.multiSelectedImageURLs.set(std::move(multi));
    }
    if (services_.refreshFolder) services_.refreshFolder();
    return std::nullopt;
}

}  // namespace quillmarsh
