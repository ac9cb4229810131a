// Localised user-interface texts: one table per language, registered in code,
// with the English text written at each call site as the default. Any thread;
// tables are usually registered at launch.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class L10n {
public:
    using Table = std::unordered_map<std::string, std::string>;

    // The current language's text for `key`, else `englishDefault`. A language
    // "de_DE" also looks in the table of "de".
    static std::string text(std::string_view key, std::string_view englishDefault);

    // Adds or replaces the table of a language ("de", "pt_BR").
    static void registerTable(const std::string& language, Table table);

    // Chooses the language. Until called, the language comes from $LANGUAGE
    // (its first entry) or else $LANG at first use ("de_DE.UTF-8" -> "de_DE");
    // "C", "POSIX" or nothing set mean English ("en").
    static void setLanguage(std::string_view language);
    static std::string language();

    // Forgets the tables and the chosen language, so the environment is read
    // again at the next use.
    static void resetForTesting();
};

}  // namespace platform
