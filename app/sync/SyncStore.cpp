#include "app/sync/SyncStore.hpp"

#include "platform/Paths.hpp"

namespace quillmarsh {

platform::URL SyncStore::syncFolderURL() {
    return platform::URL::fileURL((platform::Paths::applicationSupport() / "sync").string(), true);
}

}  // namespace quillmarsh
