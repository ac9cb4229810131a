// The search's user-visible texts in the languages besides English: the
// explanations of a query, the search field's tooltip, the inspector's words
// card and the keyword and people exports' dialogs. Registered once at launch, from any
// thread, before the first window opens.
#pragma once

namespace quillmarsh::SearchTexts {

void registerTranslations();

}  // namespace quillmarsh::SearchTexts
