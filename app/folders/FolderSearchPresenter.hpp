// The search field's presenter on a folder manager. Main thread.
#pragma once

#include "app/search/SearchPresenter.hpp"

namespace quillmarsh {

class FolderManager;

// `folders` must outlive the presenter.
SearchPresenter folderSearchPresenter(FolderManager& folders);

}  // namespace quillmarsh
