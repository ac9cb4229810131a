// A participant service for the sidebar's tests: a catalogue in memory, leaves
// that fail for chosen folders, and a record of every hide and show.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/sidebarsections/SharedFoldersViewModel.hpp"

namespace quillmarsh::sidebartesting {

class FakeSharedFolderParticipants : public SharedFolderParticipants {
public:
    std::vector<SharedFolderEntry> shared;
    std::vector<SharedFolderEntry> devices;
    std::vector<ZelkoLibrary> libraries;
    std::vector<SharedFolderEntry> catalogue;  // for the preview alert
    std::map<std::string, std::string> leaveErrors;  // by display name
    std::vector<std::string> leaveAttempts;
    std::vector<std::pair<bool, std::set<std::string>>> hides;
    mutable int reads = 0;

    std::vector<SharedFolderEntry> visibleFolders(bool devicesWanted) const override {
        ++reads;
        return devicesWanted ? devices : shared;
    }
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return libraries; }
    void leaveShare(const SharedFolderEntry& entry,
                    std::function<void(std::optional<std::string>)> done) override {
        leaveAttempts.push_back(entry.displayName);
        const auto error = leaveErrors.find(entry.displayName);
        done(error == leaveErrors.end() ? std::nullopt : std::optional(error->second));
    }
    void setSidebarHidden(bool hidden, const std::set<std::string>& keys) override {
        hides.emplace_back(hidden, keys);
    }
    std::optional<SharedFolderEntry> entryContaining(const platform::URL& url) const override {
        for (const auto& entry : catalogue)
            if (url.path().starts_with(entry.localURL.path() + "/")) return entry;
        return std::nullopt;
    }
    std::vector<SharedFolderEntry> catalogSnapshot() const override { return catalogue; }
};

inline SharedFolderEntry mirroredEntry(std::string name, std::uint8_t id) {
    SharedFolderEntry entry;
    entry.folderID.bytes[15] = id;
    entry.displayName = std::move(name);
    entry.zoneName = "zone-" + std::to_string(id);
    entry.rootName = "Root " + std::to_string(id);
    return entry;
}

inline ZelkoLibrary zelkoTestLibrary(std::string id, std::string name) {
    ZelkoLibrary library;
    library.id = std::move(id);
    library.name = std::move(name);
    return library;
}

}  // namespace quillmarsh::sidebartesting
