// A removable disk for a journey: a folder of the test's that is plugged in
// (bind-mounted) at an external volume's mount point and unplugged (unmounted)
// inside a private mount namespace of its own, held by a sleeping process.
// The program runs inside that namespace through `launcher()`; the rest of
// the machine never sees the mounts. Test thread only.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/tests/journeys/JourneyHarness.hpp"

namespace journeys {

class RemovableDisk {
public:
    // The disk named `name` whose files are `contents`; the reason when no
    // private mount namespace can be made here (then the journey skips).
    static std::expected<std::unique_ptr<RemovableDisk>, std::string> make(
        const std::filesystem::path& contents, const std::string& name);
    RemovableDisk(const RemovableDisk&) = delete;
    RemovableDisk& operator=(const RemovableDisk&) = delete;

    // Where the program sees the disk: "/media/journey/NAME".
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    // The disk's files as the test reaches them, plugged in or not.
    const std::filesystem::path& contents() const { return contents_; }
    // What runs a program inside the namespace: nsenter and its arguments.
    std::vector<std::string> launcher() const;

    std::expected<void, std::string> plug();
    // An unmount; a lazy one (the disk pulled out while files are open) when
    // the plain one is refused as busy.
    std::expected<void, std::string> unplug();

private:
    RemovableDisk() = default;
    std::expected<void, std::string> inside(const std::vector<std::string>& command);

    Service holder_;  // the sleeping process that holds the namespace
    std::filesystem::path contents_, mountPoint_;
};

}  // namespace journeys
