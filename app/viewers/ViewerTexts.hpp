// The viewers' user-visible texts in the languages besides English: the
// full-screen viewer's states, heads-up display, contact-sheet status,
// buttons, face boxes and context menu, the vector-document refusal and the
// tiled viewer's rotation alert. Registered once at launch, from any thread,
// before the first window opens.
#pragma once

namespace quillmarsh::ViewerTexts {

void registerTranslations();

}  // namespace quillmarsh::ViewerTexts
