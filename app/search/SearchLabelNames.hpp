// The image classifier's labels in Italian: a table of our own over its 80
// object classes, served as the label translator of the search languages.
// The table needs no translation service, so Italian is a language of the
// label names whatever the system's. Labels outside the table, and every
// other language, stay untranslated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/search/SearchTagLocalizer.hpp"

namespace quillmarsh::SearchLabelNames {

// The Italian name of an English label, exactly as spelled; none outside the table.
std::optional<std::string_view> italian(std::string_view label);

// The table's one language.
inline constexpr std::string_view language = "it";

// A translator with the one language `language`.
std::shared_ptr<LabelTranslator> translator();

// The languages the label names are kept in: the search languages'
// translation targets, then the table's language when they lack it.
std::vector<std::string> labelLanguages(std::vector<std::string> translationTargets);

}  // namespace quillmarsh::SearchLabelNames
