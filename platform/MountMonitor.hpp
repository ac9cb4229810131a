// Watches the mount table by polling it on a Timer and tells subscribers, on the
// main queue, which mount points appeared (mounted) and went away (unmounted).
// Owns its timer and the last table it saw. Subscribe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/Volumes.hpp"

namespace platform {

struct MountEvent {
    enum class Kind { mounted, unmounted };
    Kind kind = Kind::mounted;
    std::string path;  // the mount point

    bool operator==(const MountEvent&) const = default;
};

class MountMonitor {
public:
    using Handler = std::function<void(const MountEvent&)>;

    // Reads the table now (what is mounted already is not reported), then every
    // `interval` seconds of Clock time on the main queue. The table is a short
    // read from the kernel that never touches the mounted file systems, so it
    // does not burden the main thread. A mount point whose device changed
    // between two reads is reported unmounted, then mounted; within one read,
    // unmounts come first, each kind in path order. A table that cannot be read
    // is skipped (nothing is reported for that tick).
    explicit MountMonitor(Volumes::MountInfoSource source = Volumes::fileSource(),
                          double interval = 2.0);
    ~MountMonitor();
    MountMonitor(const MountMonitor&) = delete;
    MountMonitor& operator=(const MountMonitor&) = delete;

    // Every mount point the table lists, external volumes or not.
    Subscription subscribe(Handler handler);

    // The process's monitor of the system's table: SharedInstance<MountMonitor>,
    // which tests may replace (nullptr restores a system one).
    static MountMonitor& shared();
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<Timer> timer_;
};

}  // namespace platform
