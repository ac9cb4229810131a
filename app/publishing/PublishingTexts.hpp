// The publish sheet, the published galleries window and the shared gallery
// window in the languages besides English. Registered once at launch, before
// the first window opens.
#pragma once

namespace quillmarsh::PublishingTexts {

void registerTranslations();

}  // namespace quillmarsh::PublishingTexts
