// The sidebar's reload and regrouping of mirrored folders beside its anchor,
// in one run.
//     - reload of the three lists (300 shared folders, 300 device folders on
//       30 devices, 10 libraries) and the device groups; anchor: copying the
//       same three lists. Budget: <= 2 ms in all.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/sidebarsections/MirroredFolderRows.hpp"
#include "app/sidebarsections/SharedFoldersViewModel.hpp"
#include "bench/support/BenchTiming.hpp"
#include "platform/UUID.hpp"

namespace {

using qmbench::msSince;

using namespace quillmarsh;
using Clock = std::chrono::steady_clock;

class BenchParticipants : public SharedFolderParticipants {
public:
    std::vector<SharedFolderEntry> shared, devices;
    std::vector<ZelkoLibrary> libraries;
    std::vector<SharedFolderEntry> visibleFolders(bool wanted) const override {
        return wanted ? devices : shared;
    }
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return libraries; }
    void leaveShare(const SharedFolderEntry&, std::function<void(std::optional<std::string>)>) override {}
    void setSidebarHidden(bool, const std::set<std::string>&) override {}
    std::optional<SharedFolderEntry> entryContaining(const platform::URL&) const override { return {}; }
    std::vector<SharedFolderEntry> catalogSnapshot() const override { return {}; }
};

// The index makes names and paths distinct, while the remainders make groups: with 300 device
// entries, i % 30 puts ten on each device, so entries 7, 37 and 67 all carry device-7. An entry
// gets either a device or an owner, never both.
SharedFolderEntry benchEntry(int i, bool device) {
    SharedFolderEntry entry;
    entry.folderID = platform::UUID::random();
    entry.zoneName = "zone-" + std::to_string(i);
    entry.displayName = "Folder " + std::to_string(i);
    entry.displayPath = "Pictures/Folder " + std::to_string(i);
    entry.rootName = "Root";
    entry.assetCount = 100;
    entry.downloadedPreviewCount = 40;
    entry.localURL = platform::URL::fileURL("/data/Mirrors/" + entry.displayName);
    if (device) {
        entry.deviceID = "device-" + std::to_string(i % 30);
        entry.deviceName = "Tablet " + std::to_string(i % 30);
    } else {
        entry.ownerDisplayName = "Owner " + std::to_string(i % 20);
    }
    return entry;
}

}  // namespace

int main() {
    auto service = std::make_shared<BenchParticipants>();
    for (int i = 0; i < 300; ++i) {
        service->shared.push_back(benchEntry(i, false));
        service->devices.push_back(benchEntry(i, true));
    }
    for (int i = 0; i < 10; ++i)
    {
        ZelkoLibrary library;
        // Steps of 3 give the ids device-0 to device-27, so ten of the thirty devices that hold
        // folders share their id with a library; i = 4 gives device-12, which folders 12 and 42
        // also carry.
        library.id = "device-" + std::to_string(i * 3);
        library.name = "Library " + std::to_string(i);
        service->libraries.push_back(library);
    }
    auto model = std::make_shared<SharedFoldersViewModel>(service);

    constexpr int rounds = 200;
    // Collects sizes from both loops and ends up in the exit status, so the timed results count as
    // used.
    std::size_t sink = 0;
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        model->reload();
        const auto visible = visibleDeviceFolders(model->deviceFolders.get(),
                                                  model->zelkoLibraries.get(), true);
        sink += deviceFolderGroups(visible).size();
    }
    const double ours = msSince(start) / rounds;

    start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        // The copies live for one round only, so the anchor pays for freeing the 610 entries as
        // well as for copying them.
        auto a = service->shared;
        auto b = service->devices;
        auto c = service->libraries;
        sink += a.size() + b.size() + c.size();
    }
    const double anchor = msSince(start) / rounds;
    std::printf("%-44s ours %9.3f ms  anchor %9.3f ms  ratio %5.2f  budget %s\n",
                "reload + device groups, 300 folders", ours, anchor,
                anchor > 0 ? ours / anchor : 0.0, "<= 2 ms in all");
    return sink == 0;
}
