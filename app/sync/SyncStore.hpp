// The library sync store's location. The store itself (the upload state of
// synced folders and photos) is kept in its "sync" folder of the data folder.
#pragma once

#include "platform/URL.hpp"

namespace quillmarsh {

class SyncStore {
public:
    // The folder "sync" inside the program's data folder; touches no file.
    static platform::URL syncFolderURL();
};

}  // namespace quillmarsh
