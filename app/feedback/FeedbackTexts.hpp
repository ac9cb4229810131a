// The feedback windows in the languages besides English: the palette, the
// floating button and the classic window. Registered once at launch, before
// the first window opens.
#pragma once

#include <string>
#include <string_view>

#include "platform/L10n.hpp"

namespace quillmarsh::FeedbackTexts {

void registerTranslations();

// The current language's text for an English text of these windows.
std::string text(std::string_view english);

// The current language's text for an English pattern, its placeholders
// filled (platform::L10n::format).
template <class... Values>
std::string format(std::string_view english, const Values&... values) {
    return platform::L10n::format(text(english), values...);
}

// A text that was kept or told in English (a history entry's reason, an
// outcome's reason) in the current language: a text of the table as it is,
// a reason pattern of the table with its values kept, any other unchanged.
std::string storedText(std::string_view english);

}  // namespace quillmarsh::FeedbackTexts
