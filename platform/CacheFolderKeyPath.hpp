// The portable form of paths that the program stores (defaults, catalogue):
// a path inside one of the program's container folders is written with that
// folder replaced by "$APP". Pure text functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "$APP" for a container root itself, "$APP" + the rest for a path below one
// ("/root/x" -> "$APP/x"), otherwise the path unchanged.
std::string cacheFolderKeyPath(std::string_view path, std::span<const std::string> containerRoots);
// The inverse: "$APP" and "$APP/…" get "$APP" replaced by the first root not
// under "/private/" (the first root when all are); without roots the four
// characters are dropped. Any other text comes back unchanged.
std::string expandCacheFolderKeyPath(std::string_view stored,
                                     std::span<const std::string> containerRoots);

// The same with the program's container roots. The program runs in no
// container, so the list is empty and every path comes back unchanged.
std::string cacheFolderKeyPath(std::string_view path);
std::string expandCacheFolderKeyPath(std::string_view stored);

// Replaces the program's container roots (tests only).
void setCacheContainerRootsForTesting(std::vector<std::string> roots);

}  // namespace platform
