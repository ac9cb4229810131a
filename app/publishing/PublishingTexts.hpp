// The publish sheet, the published galleries window and the shared gallery
// window in the languages besides English. Registered once at launch, before
// the first window opens.
#pragma once

#include <string>

#include "platform/cloud/values/CloudError.hpp"

namespace quillmarsh::PublishingTexts {

void registerTranslations();

// The cloud's description of `error` in the session's language: its fixed
// texts are translated, a text that carries a name or a path stays as the
// cloud wrote it; log lines that give the error's localized description give this.
std::string cloudErrorText(const platform::cloud::CloudError& error);

}  // namespace quillmarsh::PublishingTexts
