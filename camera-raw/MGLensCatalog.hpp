// The lens catalogue the editor's lens menu is built from, and the lens
// profile the database assigns to a file's camera and lens. Any thread may
// call; paths are file-system paths.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cameraraw {

class MGLensCatalog {
public:
    using DefaultProfileLookup = std::function<std::optional<std::string>(std::string_view path)>;

    struct Lens {
        std::string name;     // the profile name to store
        std::string display;  // the text under its maker
    };
    // Empty without lens data.
    static std::vector<std::string> makers();
    static std::vector<Lens> lensesForMaker(std::string_view maker);
    static std::size_t lensCount();

    // The profile name for the file's camera and lens; none when the path is
    // empty, no database is available or nothing matches. A lookup installed
    // by a test answers instead of the database.
    static std::optional<std::string> defaultProfileNameForFileAtPath(std::string_view path);

    // Answers lookups with `lookup` (an empty function: none) until reset.
    static void setDefaultProfileLookupForTesting(DefaultProfileLookup lookup);
    static void resetForTesting();
};

}  // namespace cameraraw
