// The feedback windows in the languages besides English: the palette, the
// floating button and the classic window. Registered once at launch, before
// the first window opens.
#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::FeedbackTexts {

void registerTranslations();

// The current language's text for an English text of these windows.
std::string text(std::string_view english);

}  // namespace quillmarsh::FeedbackTexts
