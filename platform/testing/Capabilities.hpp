// Test support for permission checks run as root.
#pragma once

namespace platform::testing {

// Drops every capability of the calling thread (the process's other threads
// keep theirs), so that even root obeys permission bits on it; false when the
// system refuses.
bool dropThreadCapabilities();

}  // namespace platform::testing
