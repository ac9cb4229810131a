// The shared sections' texts in the languages besides English: the suite
// apps' rows, banners and empty states, the mirrored and shared folders' rows,
// tips and alerts, the Zelko libraries' texts and the removal questions.
// Registered once at launch, before the first window opens.
#pragma once

namespace quillmarsh::SidebarSectionsTexts {

void registerTranslations();

}  // namespace quillmarsh::SidebarSectionsTexts
