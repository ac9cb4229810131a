// The settings window's user-visible texts in the languages besides English:
// the panes' titles and the rows of the Search pane. Registered once at
// launch, from any thread, before the first window opens.
#pragma once

namespace quillmarsh::PreferencesTexts {

void registerTranslations();

}  // namespace quillmarsh::PreferencesTexts
