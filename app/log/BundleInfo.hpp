// Fixed facts of this build of the program.
#pragma once

#include <string>
#include <string_view>

namespace quillmarsh {

inline constexpr const char* kBundleIdentifier = "com.int.qe7nw2.fennelcot";
inline constexpr const char* kApplicationVersion = QM_VERSION;

// How this build is distributed: "dev", "beta" or "release", chosen when the
// build is configured (QM_BUILD_CHANNEL).
std::string_view buildChannel();

// The main window's title: the program's name, then the channel's word for
// any build that is not a release.
std::string mainWindowTitle(std::string_view channel = buildChannel());

}  // namespace quillmarsh
