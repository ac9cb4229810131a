// The scratch folders of a test process. Kept apart from the entry point, so
// that a benchmark with its own main() can use them.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/testing/TestEnvironment.hpp"

namespace platform::testing {

namespace {
std::optional<std::filesystem::path> madeIn(const std::filesystem::path& base) {
    std::string tmpl = (base / "qm-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return std::nullopt;
    return tmpl;
}

std::filesystem::path makeRoot() {
    // A test process started by a test process (a death test's child, which
    // ends without cleaning up) makes its tree inside its parent's, which the
    // parent removes; one the parent's tree refuses (run as another user)
    // makes its own.
    if (const char* parent = std::getenv(scratchParentVariable); parent && *parent)
        if (auto root = madeIn(parent)) return *root;
    if (auto root = madeIn(std::filesystem::temp_directory_path())) return *root;
    std::abort();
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

std::optional<std::filesystem::path> systemMimeDatabase() {
    const char* listed = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = listed && *listed ? listed : "/usr/local/share:/usr/share";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::filesystem::path dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        std::error_code ec;
        if (dir.empty() || !std::filesystem::exists(dir / "mime" / "mime.cache", ec)) continue;
        if (auto real = std::filesystem::canonical(dir / "mime", ec); !ec) return real;
    }
    return std::nullopt;
}

}  // namespace platform::testing
