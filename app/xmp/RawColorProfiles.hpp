// The input colour profiles of RAW development. For now only the table of
// profile names that stand for another listed profile; constants, any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmarsh::RawColorProfiles {

struct Alias {
    std::string_view name;       // a name found in sidecars
    std::string_view standsFor;  // the listed profile it means
};

inline constexpr std::array<Alias, 2> cameraProfileAliases{{
    {"Panavision Genesis Daylight Log (derived, Bradford 50%)", "Film Daylight"},
    {"Panavision Genesis Tungsten Log (by Adobe)", "Film Tungsten"},
}};

// The listed name `name` stands for: its alias when it has one, else itself.
constexpr std::string_view resolvingAlias(std::string_view name) {
    auto it = std::ranges::find(cameraProfileAliases, name, &Alias::name);
    return it == cameraProfileAliases.end() ? name : it->standsFor;
}

}  // namespace quillmarsh::RawColorProfiles
