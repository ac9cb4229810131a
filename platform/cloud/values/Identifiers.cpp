/*
 * Maps an environment to its fixed name and back by exact, case-sensitive match, so whatever
 * rawValue writes can be read again.
 */
#include "platform/cloud/values/Identifiers.hpp"

namespace platform::cloud {

std::string_view rawValue(Environment environment) {
    return environment == Environment::development ? "Development" : "Production";
}

std::optional<Environment> environmentFromRawValue(std::string_view text) {
    if (text == "Development") return Environment::development;
    if (text == "Production") return Environment::production;
    return std::nullopt;
}

}  // namespace platform::cloud
