// The system's alert sound, played when a command finds nothing to act on.
// The user interface installs the player at launch (platform/qt); until then,
// and in tests that install none, the call does nothing. Main thread.
#pragma once

#include <functional>

namespace platform {

void playAlertSound();

// Replaces the player; an empty function silences the sound.
void setAlertSoundPlayer(std::function<void()> player);
bool hasAlertSoundPlayer();

}  // namespace platform
