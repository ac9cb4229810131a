// The state behind every handle of one offline disk shadow, shared by the
// shadow's source files. Not for use outside app/originals.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/originals/OfflineDiskShadow.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

struct OfflineDiskShadow::State {
    mutable std::mutex lock;
    std::map<std::string, Index> indexes;  // by volume key
    std::set<std::string> missing;         // mount points of unplugged known volumes
    std::set<std::string> dirty;
    std::set<std::string> createdDirectories;
    std::set<std::string> loggedUnknownOrientation;
    std::uint64_t walkGeneration = 0;
    bool saveScheduled = false;
    std::weak_ptr<State> self;
    std::map<std::string, ServedTransform> served;  // by standardized path

    Ports ports;

    std::filesystem::path root;
    std::shared_ptr<const platform::Volumes> volumes;
    Pacing pacing;
    platform::DispatchQueue io{"com.brambleton.offline-shadow", platform::QoS::utility};
    platform::DispatchQueue walkQueue{"com.brambleton.offline-walk", platform::QoS::background};

    // Images waiting for a neutral render, first to be rendered first; their
    // standardized paths, so that each waits once; whether the pump runs.
    std::deque<platform::URL> neutralPending;
    std::set<std::string> neutralQueued;
    bool neutralPumpRunning = false;
    platform::DispatchQueue neutralQueue{"com.brambleton.offline-neutral",
                                         platform::QoS::background};

    const platform::Volumes& table() const {
        return volumes ? *volumes : platform::Volumes::shared();
    }
    // The volume root of the path when it is an external volume mounted now.
    std::optional<std::string> mountedExternalRoot(const std::string& path) const {
        auto root = platform::Volumes::externalVolumeRoot(path);
        if (!root || !table().isMounted(*root)) return std::nullopt;
        return root;
    }
    std::string volumeKey(const std::string& mountPoint) const {
        if (auto uuid = table().volumeUUID(mountPoint); uuid && !uuid->empty()) return *uuid;
        std::string name = platform::URL::fileURL(mountPoint).lastPathComponent();
        std::replace(name.begin(), name.end(), '/', '_');
        return "name-" + name;
    }
};

}  // namespace quillmarsh
