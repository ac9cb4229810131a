// Renaming one photo from the grid: the texts of the refusal and of the name
// dialog, the cleaning of the typed name, and what follows the rename (the
// selection and the multiple selection move to the new name, the folder is
// rescanned). The dialog itself is the view's. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/URL.hpp"

namespace quillmarsh {

class FileRenameService;
class SelectionManager;

struct GridRenamePrompt {
    std::string message;
    std::string informativeText;
    std::string name;  // the file name without its extension
    std::string placeholder;
    std::string accept;
    std::string cancel;
};

struct GridRenameAlert {
    std::string message;
    std::string informativeText;
};

class GridRename {
public:
    struct Services {
        // Whether the photo, by standardised path, is open in an editor window.
        std::function<bool(const std::string& path)> isOpenInEditor;
        std::function<void()> refreshFolder;
        // After a rename: the alias-origin memo is stale.
        std::function<void()> renamed;
    };

    GridRename(FileRenameService& service, SelectionManager& selection, Services services);

    // The alert that refuses a photo open in an editor; none: ask for the name.
    std::optional<GridRenameAlert> refusal(const platform::URL& photo) const;
    static GridRenamePrompt prompt(const platform::URL& photo);
    // "/", ":" and NUL become "-", then blanks and line breaks are trimmed.
    static std::string cleanedName(std::string_view typed);
    // Renames to the typed base name; answers the alert to show on failure
    // (none for success and for an unchanged name).
    std::optional<GridRenameAlert> finish(const platform::URL& photo, std::string_view typed);

private:
    FileRenameService& service_;
    SelectionManager& selection_;
    Services services_;
};

}  // namespace quillmarsh
