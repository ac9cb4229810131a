// Where the remote library browser keeps its files below its cache folder,
// and how a downloaded file is put in place: the snapshot, previews per tier,
// proxies with their sidecars and originals, each installed through a
// ".incoming-" copy beside it. Folders it makes are the owner's only (0700).
// Pure path functions and blocking file calls; any thread but the main one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "library-kit/remote/BTRemoteLibraryValues.hpp"
#include "platform/FileSystem.hpp"

namespace librarykit::BTRemoteLibraryFiles {

inline constexpr std::string_view snapshotFileName = "library-snapshot.json";
inline constexpr std::string_view previewsFolderName = "previews";
inline constexpr std::string_view proxiesFolderName = "proxies";
inline constexpr std::string_view originalsFolderName = "originals";
inline constexpr std::string_view incomingPrefix = ".incoming-";

// A date's seconds since 1970, truncated toward zero ("-" when negative);
// none stands for the distant past, -62135769600. Out-of-range and NaN
// dates are clamped so a name is always made.
std::string secondsText(const std::optional<platform::Date>& date);

std::filesystem::path snapshotPath(const std::filesystem::path& cache);
// previews/<photo id>/<edge>-<seconds of modifiedAt>.heic
std::filesystem::path previewPath(const std::filesystem::path& cache, const BTRemotePhoto& photo,
                                  int edge);
// proxies/<photo id>-<seconds of fileModifiedAt>.heic; its sidecar adds ".json".
std::filesystem::path proxyPath(const std::filesystem::path& cache, const BTRemotePhoto& photo);
std::filesystem::path proxySidecarPath(const std::filesystem::path& cache,
                                       const BTRemotePhoto& photo);
// originals/<photo id>/<safe file name>
std::filesystem::path originalPath(const std::filesystem::path& cache, const BTRemotePhoto& photo);

// The last component of a record's file name when it can name a file in a
// folder of ours: no NUL, not "." or "..", at most 255 bytes; otherwise (and
// for an empty name) the photo's id.
std::string safeOriginalFileName(std::string_view fileName, const platform::UUID& photoID);

// Makes `folder` and its missing parents with mode 0700.
platform::FileResult<void> createPrivateDirectories(const std::filesystem::path& folder);

// Copies `source` (left as it is) to a ".incoming-<UUID>" file beside
// `destination`, then renames it over the destination, so a reader sees the
// old file or the new one whole. A failed copy or rename leaves the copy.
platform::FileResult<void> installDownloadedFile(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination);

}  // namespace librarykit::BTRemoteLibraryFiles
