// Camera profile names found in sidecars that stand for another listed
// profile. The parser resolves them as it reads; the develop engine's profile
// list leaves them out. A constant table; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace quillmarsh {

struct CameraProfileAlias {
    std::string_view name;       // a name found in sidecars
    std::string_view standsFor;  // the listed profile it means
};

inline constexpr std::array<CameraProfileAlias, 2> cameraProfileAliases{{
    {"Panavision Genesis Daylight Log (derived, Bradford 50%)", "Film Daylight"},
    {"Panavision Genesis Tungsten Log (by Adobe)", "Film Tungsten"},
}};

// The listed name `name` stands for: its alias when it has one, else itself.
constexpr std::string_view resolvingCameraProfileAlias(std::string_view name) {
    auto it = std::ranges::find(cameraProfileAliases, name, &CameraProfileAlias::name);
    return it == cameraProfileAliases.end() ? name : it->standsFor;
}

constexpr bool isCameraProfileAlias(std::string_view name) {
    return std::ranges::find(cameraProfileAliases, name, &CameraProfileAlias::name) !=
           cameraProfileAliases.end();
}

}  // namespace quillmarsh
