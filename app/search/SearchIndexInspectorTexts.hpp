// The inspector's Search tab in the languages besides English: the photo's
// index state and its explanation, the stages, the debug card and the tips
// the search's own table leaves out. Registered once at launch, from any
// thread, before the first window opens.
#pragma once

namespace quillmarsh::SearchIndexInspectorTexts {

void registerTranslations();

}  // namespace quillmarsh::SearchIndexInspectorTexts
