// The protocol between the program and a film-engine extension running in a
// process of its own: eleven one-way calls, each answered through its reply,
// and the interface description both sides build alike (which argument may
// hold which kinds of values). Frames travel as a shared surface the
// extension renders into in place, never as bytes. No implementation of the
// service exists in this build.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.hpp"

namespace quillmarsh {

// A frame in memory shared by both processes.
struct MGFilmEngineSurface {
    int descriptor = -1;  // the shared memory's file descriptor
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;
};

class MGFilmEngineXPC {
public:
    using ErrorReply = std::function<void(std::optional<std::string>)>;
    using ListReply = std::function<void(platform::ValueArray)>;
    virtual ~MGFilmEngineXPC() = default;
    virtual void scanAndDescribe(std::function<void(std::string)> reply) = 0;
    virtual void renderablePlugins(ListReply reply) = 0;
    virtual void parametersForPlugin(const std::string& identifier, ListReply reply) = 0;
    virtual void beginLiveInstanceForPlugin(const std::string& identifier,
                                            const platform::ValueMap& params, ErrorReply reply) = 0;
    virtual void syncLiveInstanceForPlugin(const std::string& identifier,
                                           const platform::ValueMap& params, ErrorReply reply) = 0;
    virtual void destroyLiveInstance(const std::string& identifier,
                                     std::function<void()> reply) = 0;
    virtual void hasLiveInstanceForPlugin(const std::string& identifier,
                                          std::function<void(bool)> reply) = 0;
    virtual void setParam(const std::string& name, const platform::ValueArray& values,
                          const std::string& identifier, ErrorReply reply) = 0;
    virtual void pressButton(const std::string& name, const std::string& identifier,
                             ErrorReply reply) = 0;
    virtual void purgeCaches(bool dropWarmInstances, std::function<void()> reply) = 0;
    virtual void renderPlugin(const std::string& identifier, const MGFilmEngineSurface& surface,
                              const platform::ValueMap& params, ErrorReply reply) = 0;
};

struct MGFilmEngineXPCInterface {
    enum class Direction { call, reply };
    struct Restricted {
        std::string_view selector;
        int argument;
        Direction direction;
    };
    // The calls in protocol order.
    static constexpr std::array<std::string_view, 11> selectors{
        "scanAndDescribeWithReply:",
        "renderablePluginsWithReply:",
        "parametersForPlugin:reply:",
        "beginLiveInstanceForPlugin:params:reply:",
        "syncLiveInstanceForPlugin:params:reply:",
        "destroyLiveInstance:reply:",
        "hasLiveInstanceForPlugin:reply:",
        "setParam:values:forPlugin:reply:",
        "pressButton:forPlugin:reply:",
        "purgeCaches:reply:",
        "renderPlugin:surface:params:reply:",
    };
    // The arguments that may hold only dictionaries, lists, texts and numbers.
    std::vector<Restricted> restricted;

    bool isRestricted(std::string_view selector, int argument, Direction direction) const;
    // Whether a value may travel in that argument: anywhere inside a
    // restricted one only maps, arrays, texts and numbers (booleans count as
    // numbers).
    bool allows(std::string_view selector, int argument, Direction direction,
                const platform::Value& value) const;
};

MGFilmEngineXPCInterface MGMakeFilmEngineXPCInterface();

}  // namespace quillmarsh
