// The grid's texts in the languages besides English: what the cell of a photo
// whose picture cannot be made says, and the reasons the image reader gives
// for it. Registered once at launch, from any thread, before the first window
// opens.
#pragma once

namespace quillmarsh::GridTexts {

void registerTranslations();

}  // namespace quillmarsh::GridTexts
