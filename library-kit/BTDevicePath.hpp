// Device paths: a place below a root named by a UUID, written as one text
// "fennelcot://" + root UUID [+ "/" + subpath]. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UUID.hpp"

namespace librarykit {

struct BTDevicePath {
    static constexpr std::string_view scheme = "fennelcot://";

    struct Parsed {
        platform::UUID rootID;
        std::string subpath;  // no leading or trailing "/"; empty for the root

        bool isRoot() const { return subpath.empty(); }
        // The subpath's components, for joining to a local folder: none when a
        // component is empty, "." or "..", or the subpath holds a NUL, so a
        // received path never climbs out of the root it names.
        std::optional<std::vector<std::string>> safeComponents() const {
            return BTDevicePath::safeComponents(subpath);
        }
        bool operator==(const Parsed&) const = default;
    };

    // The components of a relative path under the same rule as
    // `Parsed::safeComponents`; an empty path has none.
    static std::optional<std::vector<std::string>> safeComponents(std::string_view subpath);

    // A case-sensitive prefix test.
    static bool hasScheme(std::string_view text) { return text.starts_with(scheme); }
    static bool isDevicePath(std::string_view text) { return hasScheme(text); }

    // The subpath loses every "/" at both ends; inner ones stay.
    static std::string make(const platform::UUID& root, std::string_view subpath);
    static std::string path(const platform::UUID& rootID, std::string_view subpath) {
        return make(rootID, subpath);
    }

    // The root UUID (either case) up to the first "/", then the rest without
    // its outer slashes; inner "//", "." and ".." are kept as they stand.
    static std::optional<Parsed> parse(std::string_view text);
    static std::optional<platform::UUID> rootID(std::string_view text);
};

}  // namespace librarykit
