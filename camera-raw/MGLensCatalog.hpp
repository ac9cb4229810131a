// The lens database: the lens profile assigned to a file's camera and lens.
// No database is loaded yet, so every lookup answers none unless a test has
// installed a lookup. Any thread may call; paths are file-system paths.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cameraraw {

class MGLensCatalog {
public:
    using DefaultProfileLookup = std::function<std::optional<std::string>(std::string_view path)>;

    // The profile name for the file's camera and lens; none when the path is
    // empty, no database is available or nothing matches.
    static std::optional<std::string> defaultProfileNameForFileAtPath(std::string_view path);

    // Answers lookups with `lookup` (an empty function: none) until reset.
    static void setDefaultProfileLookupForTesting(DefaultProfileLookup lookup);
    static void resetForTesting();
};

}  // namespace cameraraw
