// The space map's pane in the languages besides English: its settings, its
// summary, its empty state and its tiles' menu. Registered once at launch,
// before the first window opens.
#pragma once

namespace quillmarsh::SpaceMapTexts {

void registerTranslations();

}  // namespace quillmarsh::SpaceMapTexts
