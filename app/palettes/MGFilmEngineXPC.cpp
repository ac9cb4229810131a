#include "app/palettes/MGFilmEngineXPC.hpp"

#include <algorithm>

namespace quillmarsh {

namespace {

bool onlyPlainKinds(const platform::Value& value) {
    if (value.is<platform::ValueArray>())
        return std::ranges::all_of(*value.get<platform::ValueArray>(), onlyPlainKinds);
    if (value.is<platform::ValueMap>())
        return std::ranges::all_of(*value.get<platform::ValueMap>(),
                                   [](const auto& entry) { return onlyPlainKinds(entry.second); });
    return value.is<std::string>() || value.is<std::int64_t>() || value.is<double>() ||
           value.is<bool>();
}

}  // namespace

MGFilmEngineXPCInterface MGMakeFilmEngineXPCInterface() {
    using D = MGFilmEngineXPCInterface::Direction;
    return {{
        {"beginLiveInstanceForPlugin:params:reply:", 1, D::call},
        {"syncLiveInstanceForPlugin:params:reply:", 1, D::call},
        {"setParam:values:forPlugin:reply:", 1, D::call},
        {"renderPlugin:surface:params:reply:", 2, D::call},
        {"renderablePluginsWithReply:", 0, D::reply},
        {"parametersForPlugin:reply:", 0, D::reply},
    }};
}

bool MGFilmEngineXPCInterface::isRestricted(std::string_view selector, int argument,
                                            Direction direction) const {
    return std::ranges::any_of(restricted, [&](const Restricted& r) {
        return r.selector == selector && r.argument == argument && r.direction == direction;
    });
}

bool MGFilmEngineXPCInterface::allows(std::string_view selector, int argument, Direction direction,
                                      const platform::Value& value) const {
    return !isRestricted(selector, argument, direction) || onlyPlainKinds(value);
}

}  // namespace quillmarsh
