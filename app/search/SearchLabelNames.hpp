// The image classifier's labels in Italian: a table of our own over its 80
// object classes, served as the label translator of the search languages
// (it stands in for a translation service). Labels outside the table, and
// every other language, stay untranslated.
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

}  // namespace quillmarsh::SearchLabelNames
