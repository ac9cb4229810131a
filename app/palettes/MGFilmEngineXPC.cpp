#include "app/palettes/MGFilmEngineXPC.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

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

// Rows start on 64-byte boundaries, as a surface the system allocates would.
constexpr std::size_t kRowAlignment = 64;

std::optional<std::size_t> frameLength(int height, std::size_t rowBytes) {
    if (height < 1 || rowBytes == 0) return std::nullopt;
    const auto rows = static_cast<std::size_t>(height);
    if (rowBytes > static_cast<std::size_t>(std::numeric_limits<off_t>::max()) / rows)
        return std::nullopt;
    return rows * rowBytes;
}

std::optional<std::vector<double>> numbers(const platform::Value* value) {
    const auto* list = value ? value->get<platform::ValueArray>() : nullptr;
    if (!list) return std::nullopt;
    std::vector<double> out;
    for (const platform::Value& v : *list)
        if (auto r = v.real()) out.push_back(*r);
    return out;
}

std::optional<std::vector<std::string>> texts(const platform::Value* value) {
    const auto* list = value ? value->get<platform::ValueArray>() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const platform::Value& v : *list)
        if (const auto* t = v.get<std::string>()) out.push_back(*t);
    return out;
}

platform::ValueArray textArray(const std::vector<std::string>& list) {
    return platform::ValueArray(list.begin(), list.end());
}

platform::ValueArray numberArray(const std::vector<double>& list) {
    return platform::ValueArray(list.begin(), list.end());
}

// Booleans may come as numbers.
std::optional<bool> flag(const platform::Value* value) {
    if (!value) return std::nullopt;
    if (auto b = value->boolean()) return b;
    if (auto r = value->real()) return *r != 0;
    return std::nullopt;
}

}  // namespace

MGFilmEngineFrame::MGFilmEngineFrame(MGFilmEngineSurface surface, std::byte* base,
                                     std::size_t length, bool owns)
    : surface_(surface), base_(base), length_(length), ownsDescriptor_(owns) {}

MGFilmEngineFrame::~MGFilmEngineFrame() {
    ::munmap(base_, length_);
    if (ownsDescriptor_) ::close(surface_.descriptor);
}

std::shared_ptr<MGFilmEngineFrame> MGFilmEngineFrame::make(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    const auto packed = static_cast<std::size_t>(width) * MGFilmEngineSurface::kBytesPerElement;
    const std::size_t rowBytes = (packed + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    const auto length = frameLength(height, rowBytes);
    if (!length) return nullptr;
    const int fd = ::memfd_create("filmengine-frame", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* base = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(*length)) == 0)
        base = ::mmap(nullptr, *length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    MGFilmEngineSurface surface{fd, width, height, rowBytes};
    return std::shared_ptr<MGFilmEngineFrame>(
        new MGFilmEngineFrame(surface, static_cast<std::byte*>(base), *length, true));
}

std::shared_ptr<MGFilmEngineFrame> MGFilmEngineFrame::map(const MGFilmEngineSurface& surface) {
    if (surface.descriptor < 0 || surface.width < 1 || surface.height < 1 ||
        surface.bytesPerElement != MGFilmEngineSurface::kBytesPerElement ||
        surface.pixelFormat != MGFilmEngineSurface::kPixelFormatRGBAFloat ||
        surface.rowBytes / MGFilmEngineSurface::kBytesPerElement <
            static_cast<std::size_t>(surface.width))
        return nullptr;
    const auto length = frameLength(surface.height, surface.rowBytes);
    struct stat info {};
    if (!length || ::fstat(surface.descriptor, &info) != 0 ||
        static_cast<std::size_t>(info.st_size) < *length)
        return nullptr;
    void* base =
        ::mmap(nullptr, *length, PROT_READ | PROT_WRITE, MAP_SHARED, surface.descriptor, 0);
    if (base == MAP_FAILED) return nullptr;
    return std::shared_ptr<MGFilmEngineFrame>(
        new MGFilmEngineFrame(surface, static_cast<std::byte*>(base), *length, false));
}

platform::ValueArray MGFilmEngineEncodeValues(const ofxhost::OFXParamList& values) {
    platform::ValueArray out;
    for (const ofxhost::OFXParamValue& v : values)
        out.push_back(std::visit([](const auto& x) { return platform::Value(x); }, v));
    return out;
}

ofxhost::OFXParamList MGFilmEngineDecodeValues(const platform::ValueArray& values) {
    ofxhost::OFXParamList out;
    for (const platform::Value& v : values) {
        if (const auto* t = v.get<std::string>())
            out.emplace_back(*t);
        else if (auto r = v.real())
            out.emplace_back(*r);
        else if (auto b = v.boolean())
            out.emplace_back(*b ? 1.0 : 0.0);
    }
    return out;
}

platform::ValueMap MGFilmEngineEncodeParams(const ofxhost::OFXParamDictionary& params) {
    platform::ValueMap out;
    for (const auto& [name, values] : params) out.emplace(name, MGFilmEngineEncodeValues(values));
    return out;
}

ofxhost::OFXParamDictionary MGFilmEngineDecodeParams(const platform::ValueMap& params) {
    ofxhost::OFXParamDictionary out;
    for (const auto& [name, value] : params)
        if (const auto* list = value.get<platform::ValueArray>())
            out.emplace(name, MGFilmEngineDecodeValues(*list));
    return out;
}

platform::Value MGFilmEngineEncodeDescriptor(const ofxhost::OFXParamDescriptor& d) {
    platform::ValueMap out{
        {"name", d.name},
        {"type", d.type},
        {"label", d.label},
        {"hint", d.hint},
        {"groups", textArray(d.groups)},
        {"secret", d.secret},
        {"enabled", d.enabled},
        {"default", MGFilmEngineEncodeValues(d.defaultValue)},
    };
    if (d.min) out.emplace("min", numberArray(*d.min));
    if (d.max) out.emplace("max", numberArray(*d.max));
    if (d.options) out.emplace("options", textArray(*d.options));
    if (d.enums) out.emplace("enums", textArray(*d.enums));
    if (d.value) out.emplace("value", MGFilmEngineEncodeValues(*d.value));
    return out;
}

std::optional<ofxhost::OFXParamDescriptor> MGFilmEngineDecodeDescriptor(
    const platform::Value& value) {
    const auto* map = value.get<platform::ValueMap>();
    if (!map) return std::nullopt;
    auto field = [&](const char* key) -> const platform::Value* {
        auto it = map->find(key);
        return it == map->end() ? nullptr : &it->second;
    };
    auto text = [&](const char* key) -> std::optional<std::string> {
        const platform::Value* v = field(key);
        return v ? v->string() : std::nullopt;
    };
    ofxhost::OFXParamDescriptor d;
    auto name = text("name");
    if (!name) return std::nullopt;
    d.name = *name;
    d.type = text("type").value_or("");
    d.kind = ofxhost::parseOFXParamType(d.type);
    d.label = text("label").value_or(d.name);
    d.hint = text("hint").value_or("");
    d.groups = texts(field("groups")).value_or(std::vector<std::string>{});
    d.secret = flag(field("secret")).value_or(false);
    d.enabled = flag(field("enabled")).value_or(true);
    if (const auto* list =
            field("default") ? field("default")->get<platform::ValueArray>() : nullptr)
        d.defaultValue = MGFilmEngineDecodeValues(*list);
    d.min = numbers(field("min"));
    d.max = numbers(field("max"));
    d.options = texts(field("options"));
    d.enums = texts(field("enums"));
    if (const auto* list = field("value") ? field("value")->get<platform::ValueArray>() : nullptr)
        d.value = MGFilmEngineDecodeValues(*list);
    return d;
}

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
