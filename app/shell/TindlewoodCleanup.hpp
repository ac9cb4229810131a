// One-time removal of the defaults and files that a former component left.
#pragma once

#include <filesystem>

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

// Sets ShellDefaults::tindlewoodRemoved on the first call. Returns at once; the work runs on the
// global utility queue.
void removeTindlewoodLeftovers();
// The same with explicit defaults and folder ("Tindlewood" in the user's data
// folder); `work` runs synchronously for tests when `async` is false.
void removeTindlewoodLeftovers(platform::UserDefaults& defaults,
                               const std::filesystem::path& tindlewoodFolder, bool async);

}  // namespace quillmarsh
