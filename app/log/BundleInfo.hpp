// Fixed facts of this build of the program.
#pragma once

namespace quillmarsh {

inline constexpr const char* kBundleIdentifier = "com.int.qe7nw2.fennelcot";
inline constexpr const char* kApplicationVersion = QM_VERSION;
inline constexpr const char* kMainWindowTitle = "Quillmarsh — Developer ID";

}  // namespace quillmarsh
