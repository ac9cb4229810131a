// The mounted file systems, read from the kernel's mount table (mountinfo), and
// the path rules for external volumes. Reads the table afresh on every call and
// keeps no state besides its sources; any thread may call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/SharedInstance.hpp"

namespace platform {

// One line of mountinfo, with its octal escapes (\040 for a space …) decoded.
struct Mount {
    std::string mountPoint;
    std::string root;  // the folder of the file system that is mounted there ("/" usually)
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string fsType;
    std::string source;  // e.g. "/dev/sdb1"

    // "major:minor", as mountinfo writes it.
    std::string device() const;
    // The number stat() reports as st_dev for files on it.
    std::uint64_t deviceNumber() const;

    bool operator==(const Mount&) const = default;
};

class Volumes {
public:
    // Gives the whole text of the mount table.
    using MountInfoSource = std::function<std::expected<std::string, std::error_code>()>;

    static MountInfoSource fileSource(std::string path = "/proc/self/mountinfo");

    explicit Volumes(MountInfoSource source = fileSource(),
                     std::string uuidFolder = "/dev/disk/by-uuid");

    // The lines that parse, in the table's order (later lines mount over earlier
    // ones at the same point). Malformed lines are skipped.
    static std::vector<Mount> parseMountInfo(std::string_view text);

    // Empty when the table cannot be read.
    std::vector<Mount> mounts() const;

    // Paths below are absolute and compared after removing ".", ".." and
    // duplicate slashes; symbolic links are not resolved.

    // The topmost mount whose mount point is the path or contains it.
    std::optional<Mount> mountContaining(std::string_view path) const;
    // Its mount point, e.g. "/" or "/media/ann/Card".
    std::optional<std::string> volumeRoot(std::string_view path) const;
    // True when a file system is mounted exactly at the path.
    bool isVolumeRoot(std::string_view path) const;
    // True when a directory exists at `root` and a file system is mounted
    // exactly there (a plugged-in volume); false for a folder inside one.
    bool isMounted(std::string_view root) const;

    // Where an external volume holding the path is (or would be) mounted:
    // "/media/USER/NAME", "/run/media/USER/NAME", "/mnt/NAME" or "/Volumes/NAME".
    // Looks at the path only. "/media/ann/Card/DCIM" -> "/media/ann/Card";
    // "/Volumes" -> none.
    static std::optional<std::string> externalVolumeRoot(std::string_view path);

    // The file-system UUID of the volume holding the path (its name in the UUID
    // folder), when one names that device.
    std::optional<std::string> volumeUUID(std::string_view path) const;
    // The UUID when known, else the device as "major:minor" (stable only while
    // the device stays plugged in). None when the path is on no listed mount.
    std::optional<std::string> volumeIdentity(std::string_view path) const;
    std::string identity(const Mount& mount) const;
    // The mounts whose identity() is `identity`, in table order.
    std::vector<Mount> mountsWithIdentity(std::string_view identity) const;

    // Removes ".", ".." and duplicate slashes; "" for a relative path.
    static std::string normalizedPath(std::string_view path);

    // The process's instance, reading the system's table: SharedInstance<Volumes>,
    // which tests may replace (nullptr restores the system one).
    static Volumes& shared();
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;

private:
    std::optional<std::string> uuidOf(const Mount& mount) const;

    MountInfoSource source_;
    std::string uuidFolder_;
};

}  // namespace platform
