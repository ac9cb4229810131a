// The protocol between the program and a film-engine extension running in a
// process of its own: eleven one-way calls, each answered through its reply,
// and the interface description both sides build alike (which argument may
// hold which kinds of values). Frames travel as a shared surface the
// extension renders into in place, never as bytes. No implementation of the
// service exists in this build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ofx-host/MGOFXHost.hpp"
#include "platform/Value.hpp"

namespace quillmarsh {

// A frame in memory shared by both processes.
struct MGFilmEngineSurface {
    static constexpr std::uint32_t kBytesPerElement = 16;
    static constexpr std::uint32_t kPixelFormatRGBAFloat = 0x52476641;  // 'RGfA'

    int descriptor = -1;  // the shared memory's file descriptor
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;  // may be more than width × 16: rows can be padded
    std::uint32_t bytesPerElement = kBytesPerElement;
    std::uint32_t pixelFormat = kPixelFormatRGBAFloat;
};

// The memory of one frame surface mapped into this process. The client makes
// a frame (a new memory file with padded rows); the service maps the one it
// is handed, after checking that its description fits the file. Owns the
// mapping and, for a made frame, the descriptor.
class MGFilmEngineFrame {
public:
    // None when the size is not positive, overflows or cannot be had.
    static std::shared_ptr<MGFilmEngineFrame> make(int width, int height);
    // None when the description is not a float RGBA frame the file can hold.
    static std::shared_ptr<MGFilmEngineFrame> map(const MGFilmEngineSurface& surface);
    ~MGFilmEngineFrame();
    MGFilmEngineFrame(const MGFilmEngineFrame&) = delete;
    MGFilmEngineFrame& operator=(const MGFilmEngineFrame&) = delete;

    const MGFilmEngineSurface& surface() const { return surface_; }
    std::size_t rowBytes() const { return surface_.rowBytes; }
    // Row y, from the first byte of the mapping; rowBytes() long.
    std::byte* row(int y) const { return base_ + static_cast<std::size_t>(y) * surface_.rowBytes; }

private:
    MGFilmEngineFrame(MGFilmEngineSurface surface, std::byte* base, std::size_t length, bool owns);
    MGFilmEngineSurface surface_;
    std::byte* base_;
    std::size_t length_;
    bool ownsDescriptor_;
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

// The values the protocol carries, as both sides write and read them. A
// parameter dictionary is name to a list of numbers or texts; a descriptor
// has the keys of the OpenFX host's parameter descriptors ("name", "type",
// "label", "hint", "groups", "secret", "enabled", "default", "min", "max",
// "options", "enums", "value"). Reading skips what has the wrong kind: the
// values come from another process.
platform::ValueArray MGFilmEngineEncodeValues(const ofxhost::OFXParamList& values);
ofxhost::OFXParamList MGFilmEngineDecodeValues(const platform::ValueArray& values);
platform::ValueMap MGFilmEngineEncodeParams(const ofxhost::OFXParamDictionary& params);
ofxhost::OFXParamDictionary MGFilmEngineDecodeParams(const platform::ValueMap& params);
platform::Value MGFilmEngineEncodeDescriptor(const ofxhost::OFXParamDescriptor& descriptor);
// None without a text "name".
std::optional<ofxhost::OFXParamDescriptor> MGFilmEngineDecodeDescriptor(
    const platform::Value& value);

}  // namespace quillmarsh
