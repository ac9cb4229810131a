// The dialog that asks the user to choose a folder again when the program
// needs its permission: a folder chooser opened at the folder, with the
// request's message and prompt. Main thread; modal.
#pragma once

#include "app/folders/FolderPermission.hpp"

namespace quillmarsh {

class FolderPermissionDialog final : public FolderPermissionPanel {
public:
    std::optional<platform::URL> run(const Request& request) override;
};

// At launch: the dialog answers every request for a folder's permission.
void installFolderPermissionDialog();

}  // namespace quillmarsh
