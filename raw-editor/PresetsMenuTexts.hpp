// The Presets menu's user-visible texts in the languages besides English: its
// title, its fixed items, its tips and the bulk apply's question. Registered
// once at launch, from any thread, before the first window opens.
#pragma once

namespace cameraraw::PresetsMenuTexts {

void registerTranslations();

}  // namespace cameraraw::PresetsMenuTexts
