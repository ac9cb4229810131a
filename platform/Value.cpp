// Typed reads of Value: each returns the stored alternative only, except that
// an integer also reads as a real.
#include "platform/Value.hpp"

namespace platform {

std::optional<std::string> Value::string() const {
    if (const auto* s = get<std::string>()) return *s;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    if (const auto* i = get<std::int64_t>()) return *i;
    return std::nullopt;
}

std::optional<double> Value::real() const {
    if (const auto* d = get<double>()) return *d;
    if (const auto* i = get<std::int64_t>()) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<bool> Value::boolean() const {
    if (const auto* b = get<bool>()) return *b;
    return std::nullopt;
}

}  // namespace platform
