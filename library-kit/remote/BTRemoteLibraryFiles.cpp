/*
 * Computes where each cached file of a photo lies and puts downloaded files there. The path
 * functions touch no disk; preview and proxy names carry a modification time in whole seconds, so
 * a changed time leads to a new name and the earlier file is no longer found under it. Installing
 * makes the destination's folders first, then copies, then renames, and the first of these steps
 * to fail ends the work with its error.
 */
#include "library-kit/remote/BTRemoteLibraryFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "library-kit/BTAssetID.hpp"

namespace librarykit::BTRemoteLibraryFiles {
namespace {

namespace fs = std::filesystem;

constexpr double kDistantPastUnixSeconds = -62135769600.0;

std::string idText(const BTRemotePhoto& photo) {
    return uppercaseUUIDString(photo.id);
}

}  // namespace

std::string secondsText(const std::optional<platform::Date>& date) {
    const double unix = date ? date->unixTime() : kDistantPastUnixSeconds;
    // NaN is caught before the clamp: std::clamp would pass it through, and converting NaN to an
    // integer is undefined.
    if (std::isnan(unix)) return "0";
    constexpr double limit = 9.2e18;  // inside int64 on both sides
    // Clamping first keeps the cast in range. Truncation turns 12.9 into "12" and -1.7 into "-1",
    // while -0.5 gives "0", as an integer has no negative zero.
    const double truncated = std::trunc(std::clamp(unix, -limit, limit));
    return std::to_string(static_cast<std::int64_t>(truncated));
}

fs::path snapshotPath(const fs::path& cache) {
    return cache / snapshotFileName;
}

fs::path previewPath(const fs::path& cache, const BTRemotePhoto& photo, int edge) {
    return cache / previewsFolderName / idText(photo) /
           (std::to_string(edge) + "-" + secondsText(photo.modifiedAt) + ".heic");
}

fs::path proxyPath(const fs::path& cache, const BTRemotePhoto& photo) {
    return cache / proxiesFolderName /
           (idText(photo) + "-" + secondsText(photo.fileModifiedAt) + ".heic");
}

fs::path proxySidecarPath(const fs::path& cache, const BTRemotePhoto& photo) {
    auto path = proxyPath(cache, photo);
    // += extends the file name itself, where /= would name a child, giving
    // "<id>-<seconds>.heic.json"; the sidecar thus changes name together with its proxy.
    path += ".json";
    return path;
}

fs::path originalPath(const fs::path& cache, const BTRemotePhoto& photo) {
    return cache / originalsFolderName / idText(photo) /
           safeOriginalFileName(photo.fileName, photo.id);
}

std::string safeOriginalFileName(std::string_view fileName, const platform::UUID& photoID) {
    while (fileName.ends_with('/')) fileName.remove_suffix(1);
    // With trailing slashes already gone, "a/b//" leaves "b" and "../../x.CR3" leaves "x.CR3"; a
    // name of slashes alone is empty by now and ends as the id.
    if (auto slash = fileName.rfind('/'); slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    // Checked after the cut, so long directory parts do not count toward the 255 bytes.
    const bool usable = !fileName.empty() && fileName != "." && fileName != ".." &&
                        fileName.size() <= 255 && !fileName.contains('\0');
    return usable ? std::string(fileName) : uppercaseUUIDString(photoID);
}

platform::FileResult<void> createPrivateDirectories(const fs::path& folder) {
    // An empty folder is the parent of a bare file name such as "x" and counts as present.
    if (folder.empty() || platform::FileSystem::isDirectory(folder)) return {};
    // mkdir makes one level only, so the parents come first. The root is its own parent path, and
    // the comparison ends the recursion there.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        auto parent = createPrivateDirectories(folder.parent_path());
        if (!parent) return parent;
    }
    // EEXIST is success, since another thread or process may have made the folder after the check
    // above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return platform::FileError::system(folder, "mkdir", errno);
    return {};
}

platform::FileResult<void> installDownloadedFile(const fs::path& source,
                                                 const fs::path& destination) {
    const fs::path folder = destination.parent_path();
    if (auto made = createPrivateDirectories(folder); !made) return made;
    // A rename cannot cross file systems, hence the copy in the destination's own folder; the
    // random UUID keeps two installs at the same time apart.
    const fs::path incoming =
        folder / (std::string(incomingPrefix) + uppercaseUUIDString(platform::UUID::random()));
    if (auto copied = platform::FileSystem::copyItem(source, incoming); !copied) return copied;
    // Whatever stands at the destination goes first (a failure to remove it
    // makes the move fail); a failed move leaves the copy where it is.
    if (platform::FileSystem::exists(destination))
        (void)platform::FileSystem::removeTree(destination);
    if (::rename(incoming.c_str(), destination.c_str()) != 0)
        return platform::FileError::system(destination, "rename", errno);
    return {};
}

}  // namespace librarykit::BTRemoteLibraryFiles
