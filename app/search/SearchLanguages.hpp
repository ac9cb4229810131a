// The languages in which the photos' label words may be searched: English
// (the analysis's language) and the system's language always, then those the
// user switched on, as lower-case language codes (a script kept for the
// languages written in more than one). Reads the setting at every call; any
// thread. Saving posts "BTSearchLanguagesChanged" on the saving thread.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.hpp"

namespace platform {
class NotificationCenter;
}

namespace quillmarsh {

// Posted when the languages were saved.
struct SearchLanguagesChanged {
    static constexpr std::string_view name = "BTSearchLanguagesChanged";
};

class SearchLanguages {
public:
    static constexpr platform::DefaultsKey<platform::Value> languagesKey{"BTSearchLanguages"};
    static constexpr platform::DefaultsKey<platform::Value> indexedKey{"BTSearchLanguagesIndexed"};
    static constexpr std::array<std::string_view, 8> scriptLanguages = {"zh", "sr", "az", "uz",
                                                                        "mn", "pa", "ku", "bs"};

    // `systemLocale` as ICU or BCP 47 names it ("it_IT", "en-GB").
    SearchLanguages(platform::UserDefaults& defaults, platform::NotificationCenter& center,
                    std::string systemLocale);
    // The standard defaults and centre, and the locale of the process's
    // environment (LC_ALL, LC_MESSAGES, LANG).
    static SearchLanguages standard();

    // The locale of the first variable set in the environment, without its
    // codeset or modifier ("it_IT.UTF-8@euro" -> "it_IT"); "C", "POSIX" and
    // none -> "en".
    static std::string environmentLocale(std::initializer_list<const char*> variables);

    // "" for a blank identifier; pt-BR -> "pt", zh -> "zh-Hans".
    static std::string normalizedCode(std::string_view identifier);

    std::vector<std::string> alwaysOn() const;
    std::vector<std::string> current() const;
    std::vector<std::string> translationTargets() const;
    // The language's name in the system's language, its first letter a
    // capital; the code itself when there is no name.
    std::string localizedName(std::string_view code) const;

    void save(const std::vector<std::string>& identifiers);
    // English and the system language cannot be switched; nothing is saved
    // when nothing changes.
    void setLanguage(std::string_view identifier, bool enabled);

private:
    std::vector<std::string> storedCodes() const;

    platform::UserDefaults& defaults_;
    platform::NotificationCenter& center_;
    std::string systemLocale_;
};

}  // namespace quillmarsh
