/*
 * Keeps one replaceable function in a local static, so the alert can be set, swapped, queried or
 * played from the first call on.
 */
#include "platform/AlertSound.hpp"

#include <utility>

namespace platform {

namespace {
std::function<void()>& player() {
    static std::function<void()> current;
    return current;
}
}  // namespace

void playAlertSound() {
    if (const auto& sound = player()) sound();
}

void setAlertSoundPlayer(std::function<void()> next) {
    player() = std::move(next);
}

bool hasAlertSoundPlayer() {
    return static_cast<bool>(player());
}

}  // namespace platform
