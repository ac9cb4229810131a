// Word stems for English and Italian (Snowball), and the language a word
// belongs to, told by which spelling dictionary knows it (ties go to the
// system language). One instance per thread: the stemmers keep state. Words
// are UTF-8; languages are the codes "en" and "it".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Stemmer {
public:
    // `systemLanguage` decides words both or neither dictionary knows;
    // dictionaries are "<folder>/en_US.dic" and "<folder>/it_IT.dic".
    explicit Stemmer(std::string systemLanguage = "en",
                     std::filesystem::path dictionaryFolder = "/usr/share/hunspell");
    ~Stemmer();
    Stemmer(const Stemmer&) = delete;
    Stemmer& operator=(const Stemmer&) = delete;

    // The word itself when the language has no stemmer.
    std::string stem(std::string_view word, std::string_view language);
    // "it" when only the Italian dictionary knows the word, "en" when only
    // the English one does, else the system language.
    std::string language(std::string_view word);
    // stem(word, language(word)).
    std::string lemma(std::string_view word);

    bool hasDictionaries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
