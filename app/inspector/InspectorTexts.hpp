// The inspector's Info pane in the languages besides English: its section
// titles, row names, orientations and empty states. Registered once at launch,
// before the first window opens.
#pragma once

namespace quillmarsh::InspectorTexts {

void registerTranslations();

}  // namespace quillmarsh::InspectorTexts
