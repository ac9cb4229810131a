// Secret random values from the system's cryptographic generator: user
// record names, login roles and their passwords. Any thread. A generator
// that fails gives 1, never a predictable value.
#pragma once

#include <cstddef>
#include <string>

#include "platform/cloud/values/CloudError.hpp"

namespace platform::cloud::server {

// `bytes` random bytes as lower-case hex digits.
Result<std::string> randomHex(std::size_t bytes);
// `bytes` random bytes in base64url without padding.
Result<std::string> randomBase64URL(std::size_t bytes);

}  // namespace platform::cloud::server
