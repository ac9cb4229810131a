// An Italian session for the length of a scope: the feedback table
// registered and the language chosen; the tables forgotten at its end.
#pragma once

#include "app/feedback/FeedbackTexts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::testing {

struct FeedbackItalianSession {
    FeedbackItalianSession() {
        platform::L10n::resetForTesting();
        FeedbackTexts::registerTranslations();
        platform::L10n::setLanguage("it_IT");
    }
    ~FeedbackItalianSession() { platform::L10n::resetForTesting(); }
    FeedbackItalianSession(const FeedbackItalianSession&) = delete;
    FeedbackItalianSession& operator=(const FeedbackItalianSession&) = delete;
};

}  // namespace quillmarsh::testing
