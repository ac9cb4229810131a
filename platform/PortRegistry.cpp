/*
 * Keeps the ports in a plain list in declaration order, so a repeated name stays visible, and
 * looks names up by scanning it.
 */
#include "platform/PortRegistry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace platform {

void PortRegistry::declare(std::string name, std::function<bool()> installed) {
    ports_.push_back({std::move(name), std::move(installed)});
}

void PortRegistry::declare(std::string_view group, std::string_view name,
                           std::function<bool()> installed) {
    declare(fmt::format("{}.{}", group, name), std::move(installed));
}

bool PortRegistry::declared(std::string_view name) const {
    return std::ranges::any_of(ports_, [name](const Port& port) { return port.name == name; });
}

// A name declared three times is listed twice, once for each repeat. The set's views point into
// the ports' own strings, which stay put during the loop.
std::vector<std::string> PortRegistry::duplicates() const {
    std::set<std::string_view> seen;
    std::vector<std::string> names;
    for (const Port& port : ports_)
        if (!seen.insert(port.name).second) names.push_back(port.name);
    return names;
}

}  // namespace platform
