// Folder sharing's texts in the languages besides English: the share commands
// of the folder menus, their alerts and progress sheet, the participants
// window, the folder-share errors, the explicit-content check's sheet and
// alerts, and the content filter's texts and notice. Registered once at
// launch, before the first window opens.
#pragma once

namespace quillmarsh::SharingTexts {

void registerTranslations();

}  // namespace quillmarsh::SharingTexts
