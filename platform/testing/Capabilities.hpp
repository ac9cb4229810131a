// Test support for permission checks run as root.
#pragma once

#include <string>

namespace platform::testing {

// Drops every capability of the calling thread (the process's other threads
// keep theirs), so that even root obeys permission bits on it; false when the
// system refuses.
bool dropThreadCapabilities();

// What a shell command writes to its standard output (a check's unprivileged
// step runs through `setpriv --reuid=65534 --regid=65534 --clear-groups`).
std::string outputOf(const std::string& command);

}  // namespace platform::testing
