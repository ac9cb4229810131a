#include "camera-raw/MGFileOrientationHint.hpp"

#include <atomic>

namespace cameraraw {

namespace {

// Set once at launch and read by every decode, so a plain atomic pointer.
std::atomic<MGOrientationHook> installedHook{nullptr};

}  // namespace

extern "C" void MGSetOrientationHook(MGOrientationHook hook) {
    installedHook.store(hook, std::memory_order_release);
}

extern "C" bool MGHasOrientationHook() {
    return installedHook.load(std::memory_order_acquire) != nullptr;
}

extern "C" std::int32_t MGFileOrientationHint(const char* utf8PathOrNull) {
    if (utf8PathOrNull == nullptr || *utf8PathOrNull == '\0') return 1;
    const MGOrientationHook hook = installedHook.load(std::memory_order_acquire);
    if (hook == nullptr) return 1;
    const int answer = hook(utf8PathOrNull);
    return answer >= 1 && answer <= 8 ? answer : 1;
}

}  // namespace cameraraw
