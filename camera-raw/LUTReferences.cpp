/*
 * Turns the LUT name or path kept in develop settings into a file on disk. Files come from the
 * program's base folder and the user's folder; both go into one map whose keys come from
 * lutLookupKey, and lookups compare those keys, not raw names. The map is built on the first
 * lookup and then kept in a shared state behind a mutex, so files added later stay unknown to it
 * until it is reset.
 */
#include "camera-raw/LUTReferences.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "camera-raw/ProgramResources.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace fs = std::filesystem;
using platform::URL;

namespace {

// The mutex guards both optionals. An unset index means not built yet, which differs from a built
// index without entries.
struct LUTState {
    std::mutex mutex;
    std::optional<fs::path> resourceFolder;
    std::optional<std::map<std::string, URL>> index;
};

LUTState& state() {
    static LUTState shared;
    return shared;
}

fs::path resourceFolder() {
    {
        std::lock_guard lock(state().mutex);
        if (state().resourceFolder) return *state().resourceFolder;
    }
    return programResourceFolder();
}

bool isCube(const fs::path& path) {
    return platform::FileFacts::lowercasedExtension(URL::fileURL(path.string())) == "cube";
}

std::vector<fs::path> cubeFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    if (folder.empty()) return files;
    auto entries = platform::FileSystem::listDirectory(folder);
    if (!entries) return files;
    for (const auto& entry : *entries)
        if (isCube(entry.path)) files.push_back(entry.path);
    return files;
}

}  // namespace

std::vector<URL> baseLUTURLs() {
    const fs::path root = resourceFolder();
    std::vector<fs::path> files = cubeFiles(root / "BaseLUTs");
    // The next place is searched only when the one before gave no .cube file, so files of
    // different places are not mixed.
    if (files.empty()) files = cubeFiles(root / "Resources" / "BaseLUTs");
    if (files.empty()) files = cubeFiles(root);
    std::vector<URL> urls;
    for (const fs::path& file : files) urls.push_back(URL::fileURL(file.string()));
    return urls;
}

fs::path lutFolderPath() {
    return platform::Paths::applicationSupport() / "LUTs";
}

std::vector<URL> lutFolderURLs() {
    const fs::path folder = lutFolderPath();
    (void)platform::FileSystem::createDirectories(folder);
    // Names compare without case, as on the file systems where a user's
    // "teal.cube" and the base "Teal.cube" are one file.
    std::set<std::string> taken;
    if (auto entries = platform::FileSystem::listDirectory(folder))
        for (const auto& entry : *entries) taken.insert(platform::Text::lowercased(entry.name));
    for (const URL& base : baseLUTURLs()) {
        const std::string name = base.lastPathComponent();
        // insert() reports false for a name already there, so a base file is copied only when its
        // lower-cased name is new; two bases that differ only in case give one copy, the first.
        if (taken.insert(platform::Text::lowercased(name)).second)
            (void)platform::FileSystem::copyItem(base.path(), folder / name);
    }
    std::vector<URL> urls;
    for (const fs::path& file : cubeFiles(folder)) urls.push_back(URL::fileURL(file.string()));
    std::ranges::stable_sort(urls, [](const URL& a, const URL& b) {
        return platform::Text::localizedCaseInsensitiveCompare(a.lastPathComponent(),
                                                               b.lastPathComponent()) < 0;
    });
    return urls;
}

std::string lutLookupKey(std::string_view name) {
    std::string trimmed = platform::Text::trimWhitespace(name);
    const std::size_t dot = trimmed.rfind('.');
    // A dot at the start is no extension: " Teal.CUBE " gives "teal", "film.v2" stays whole and
    // ".cube" stays ".cube".
    if (dot != std::string::npos && dot > 0 &&
        platform::Text::lowercased(trimmed.substr(dot + 1)) == "cube")
        trimmed.erase(dot);
    return platform::Text::lowercased(trimmed);
}

std::map<std::string, URL> lutIndex() {
    {
        std::lock_guard lock(state().mutex);
        if (state().index) return *state().index;
    }
    // Built with the lock released, because baseLUTURLs locks the same non-recursive mutex in
    // resourceFolder. Two first callers may both build it. The folder's files go in second and
    // replace a base LUT of the same key.
    std::map<std::string, URL> index;
    for (const URL& url : baseLUTURLs())
        index.insert_or_assign(lutLookupKey(url.lastPathComponent()), url);
    for (const URL& url : lutFolderURLs())
        index.insert_or_assign(lutLookupKey(url.lastPathComponent()), url);
    std::lock_guard lock(state().mutex);
    state().index = index;
    return index;
}

std::optional<URL> resolvedLUTURL(const std::optional<std::string>& lutName,
                                  const std::optional<std::string>& lutPath) {
    // The name wins over the path; a name that the index lacks falls through to the path.
    if (lutName && !lutName->empty()) {
        const auto index = lutIndex();
        if (auto found = index.find(lutLookupKey(*lutName)); found != index.end())
            return found->second;
    }
    if (lutPath && !lutPath->empty()) {
        if (platform::FileSystem::exists(*lutPath)) return URL::fileURL(*lutPath);
        const auto index = lutIndex();
        if (auto found = index.find(lutLookupKey(URL::fileURL(*lutPath).lastPathComponent()));
            found != index.end())
            return found->second;
    }
    return std::nullopt;
}

bool isCurrentLUT(const URL& file, const std::optional<std::string>& storedName,
                  const std::optional<std::string>& storedPath) {
    std::string reference;
    if (storedName && !storedName->empty())
        reference = *storedName;
    else if (storedPath && !storedPath->empty())
        reference = URL::fileURL(*storedPath).lastPathComponent();
    else
        return false;
    // Only last components are compared, through the key, so a stored "teal" matches a Teal.cube
    // in whatever folder.
    return lutLookupKey(file.lastPathComponent()) == lutLookupKey(reference);
}

// An index already built keeps its files; resetLUTIndexForTesting makes the next lookup search the
// new folder.
void setResourceFolderForTesting(std::optional<fs::path> folder) {
    std::lock_guard lock(state().mutex);
    state().resourceFolder = std::move(folder);
}

void resetLUTIndexForTesting() {
    std::lock_guard lock(state().mutex);
    state().index.reset();
}

}  // namespace cameraraw
