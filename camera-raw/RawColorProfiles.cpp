/*
 * Merges the system's RGB profiles with those in the program's resource folder into one sorted
 * list without repeated names. The menu functions build this list on each call, while iccPath
 * builds it on first need and keeps it, so the two can differ once profiles change. iccPath takes
 * settingsLock while it holds cacheLock; taking them in the opposite order elsewhere could
 * deadlock.
 */
#include "camera-raw/RawColorProfiles.hpp"

#include <mutex>

#include "app/xmp/CameraProfileAliases.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/ProgramResources.hpp"
#include "platform/ColorProfiles.hpp"
#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace cameraraw::RawColorProfiles {

namespace {

constexpr std::size_t iccHeaderSize = 132;  // a profile needs more than its header

struct State {
    std::mutex settingsLock;  // guards resourceFolder
    std::optional<std::filesystem::path> resourceFolder;  // none: the program's own
    std::mutex cacheLock;  // held while the lookup's list is built, so it is built once
    std::optional<std::vector<Entry>> cachedList;
};

State& state() {
    return platform::SharedInstance<State>::get();
}

// The ".icc" files of the first resource place that holds any, in listing order.
std::vector<std::filesystem::path> resourceICCFiles(const std::filesystem::path& resources) {
    for (const auto& place :
         {resources / "profiles", resources / "Resources" / "profiles", resources}) {
        auto entries = platform::FileSystem::listDirectory(place);
        // A folder that cannot be listed counts like one without profiles, and the search moves
        // on.
        if (!entries) continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : *entries)
            if (entry.path.extension() == ".icc" && entry.type != platform::FileType::directory)
                files.push_back(entry.path);
        if (!files.empty()) return files;
    }
    return {};
}

std::vector<Entry> buildProfileList() {
    std::vector<Entry> found;
    for (const auto& profile : platform::ColorProfiles::installedProfiles()) {
        if (profile.colorSpace != platform::ColorProfiles::rgbColorSpace) continue;
        // Without a description there is nothing to show or store, and without a path nothing to
        // load.
        if (!profile.description || profile.description->empty() || profile.path.empty()) continue;
        found.push_back({*profile.description, profile.path.string()});
    }

    std::filesystem::path resources;
    {
        // Held only to copy the folder, not during the slow file reading below.
        std::lock_guard lock(state().settingsLock);
        resources = state().resourceFolder.value_or(programResourceFolder());
    }
    if (!resources.empty()) {
        for (const auto& file : resourceICCFiles(resources)) {
            auto bytes = platform::FileSystem::readFile(file);
            if (!bytes || bytes->size() < iccHeaderSize) continue;
            // Bytes 16 to 19 of an ICC header name the data colour space, padded with a space.
            if (std::string_view(reinterpret_cast<const char*>(bytes->data()) + 16, 4) != "RGB ")
                continue;
            auto description = platform::ColorProfiles::description(*bytes);
            // A profile without a usable description goes by its file name, "scanner.icc" as
            // "scanner".
            std::string name =
                description && !description->empty() ? *description : file.stem().string();
            found.push_back({std::move(name), file.string()});
        }
    }

    // Stability matters: of two equal names the installed profile stays ahead of the resource, and
    // the loop below keeps the first.
    std::ranges::stable_sort(found, [](const Entry& a, const Entry& b) {
        return platform::Text::localizedStandardCompare(a.name, b.name) < 0;
    });

    std::vector<Entry> list{{std::string(defaultProfileName), ""}};
    for (auto& entry : found) {
        // Aliases are left out because iccPath translates them to the proper name before it
        // searches.
        if (quillmarsh::isCameraProfileAlias(entry.name)) continue;
        if (std::ranges::find(list, entry.name, &Entry::name) != list.end()) continue;
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

std::optional<std::string> iccPath(std::optional<std::string_view> profileName) {
    if (!profileName || profileName->empty()) return std::nullopt;
    if (std::ranges::find(builtInDefaultNames, *profileName) != builtInDefaultNames.end())
        return std::nullopt;
    const std::string_view name = quillmarsh::resolvingCameraProfileAlias(*profileName);

    // Held until the path is copied out, since `list` refers into the cache that resetForTesting
    // can empty.
    std::lock_guard lock(state().cacheLock);
    if (!state().cachedList) state().cachedList = buildProfileList();
    const auto& list = *state().cachedList;
    auto it = std::ranges::find(list, name, &Entry::name);
    // The default entry has an empty path, so an alias that resolves to it also gives none.
    if (it == list.end() || it->path.empty()) return std::nullopt;
    return it->path;
}

std::vector<Entry> profileEntries() {
    return buildProfileList();
}

std::vector<Entry> menuEntries() {
    std::vector<Entry> entries;
    for (const auto& look : cameraraw::builtInLooks)
        entries.push_back({std::string(look.displayName), "look:" + std::string(look.identifier)});
    entries.push_back({"", "-"});
    auto profiles = buildProfileList();
    entries.insert(entries.end(), profiles.begin(), profiles.end());
    return entries;
}

// The lookup's list, if already built, keeps the earlier folder's profiles until resetForTesting
// is called.
void setResourceFolderForTesting(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(state().settingsLock);
    state().resourceFolder = std::move(folder);
}

void resetForTesting() {
    std::lock_guard lock(state().cacheLock);
    state().cachedList.reset();
}

}  // namespace cameraraw::RawColorProfiles
