#include "app/palettes/MGFilmEngineBridge.hpp"

#include <mutex>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

struct EngineStatus {
    std::mutex mutex;
    int status = 0;
    int pluginCount = 0;
    std::optional<std::string> detail;
};

EngineStatus& engineStatus() {
    return platform::SharedInstance<EngineStatus>::get();
}

}  // namespace

void MGFilmEngineBridge::setStatus(int status, int pluginCount, std::optional<std::string> detail) {
    EngineStatus& s = engineStatus();
    std::lock_guard lock(s.mutex);
    s.status = status;
    s.pluginCount = pluginCount;
    s.detail = std::move(detail);
}

int MGFilmEngineBridge::status() {
    std::lock_guard lock(engineStatus().mutex);
    return engineStatus().status;
}

int MGFilmEngineBridge::pluginCount() {
    std::lock_guard lock(engineStatus().mutex);
    return engineStatus().pluginCount;
}

std::optional<std::string> MGFilmEngineBridge::statusDetail() {
    std::lock_guard lock(engineStatus().mutex);
    return engineStatus().detail;
}

void MGFilmEngineBridge::resetForTesting() {
    setStatus(0, 0, std::nullopt);
}

}  // namespace quillmarsh
