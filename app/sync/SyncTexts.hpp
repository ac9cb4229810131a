// Library sync's texts in the languages besides English: the status and
// account lines the settings and the inspector show. Registered once at
// launch, from any thread, before the first window opens.
#pragma once

namespace quillmarsh::SyncTexts {

void registerTranslations();

}  // namespace quillmarsh::SyncTexts
