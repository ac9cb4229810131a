// Where the LUTs that develop settings name live: the base LUTs placed beside
// the program (it ships none itself), the user's LUT folder (which gets a copy
// of each base LUT that it lacks), the lookup key of a LUT name and the
// process-wide index by that key. Any thread; file-system failures are silent.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/URL.hpp"

namespace cameraraw {

// The ".cube" files of the program's "BaseLUTs" resources: beside the
// executable in "BaseLUTs", else in "Resources/BaseLUTs", else at the top of
// the resource folder (the executable's folder).
std::vector<platform::URL> baseLUTURLs();
// applicationSupport()/"LUTs": its ".cube" files sorted by name as a file
// browser does, after creating the folder and copying in each base LUT whose
// name is free (a user's file is never overwritten).
std::vector<platform::URL> lutFolderURLs();
std::filesystem::path lutFolderPath();
// Trimmed, a ".cube" extension (any case) removed, lower-cased.
std::string lutLookupKey(std::string_view name);
// Lookup key -> file, built once per process: base LUTs, then the folder's.
std::map<std::string, platform::URL> lutIndex();
// The ".cube" file that develop settings name: the index's entry for the
// name, else the path when a file is there, else the index's entry for the
// path's last component; none when nothing matches.
std::optional<platform::URL> resolvedLUTURL(const std::optional<std::string>& lutName,
                                            const std::optional<std::string>& lutPath);
// Whether `file` is the LUT that the stored name (else the stored path's last
// component) refers to; false with neither.
bool isCurrentLUT(const platform::URL& file, const std::optional<std::string>& storedName,
                  const std::optional<std::string>& storedPath);

// Tests: the resource folder to search, and dropping the index.
void setResourceFolderForTesting(std::optional<std::filesystem::path> folder);
void resetLUTIndexForTesting();

}  // namespace cameraraw
