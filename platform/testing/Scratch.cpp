// The scratch folders of a test process. Kept apart from the entry point, so
// that a benchmark with its own main() can use them.
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/testing/TestEnvironment.hpp"

namespace platform::testing {

namespace {
std::filesystem::path makeRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}
}  // namespace

const std::filesystem::path& scratchRoot() {
    static const std::filesystem::path root = makeRoot();
    return root;
}

std::filesystem::path makeScratchFolder(const std::string& hint) {
    static std::atomic<int> counter{0};
    auto dir = scratchRoot() / "scratch" / (hint + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace platform::testing
