#include "platform/Stemmer.hpp"

#include <hunspell.h>
#include <libstemmer.h>

namespace platform {

struct Stemmer::Impl {
    std::string systemLanguage;
    sb_stemmer* english = nullptr;
    sb_stemmer* italian = nullptr;
    Hunhandle* englishWords = nullptr;
    Hunhandle* italianWords = nullptr;

    ~Impl() {
        if (english) sb_stemmer_delete(english);
        if (italian) sb_stemmer_delete(italian);
        if (englishWords) Hunspell_destroy(englishWords);
        if (italianWords) Hunspell_destroy(italianWords);
    }
};

namespace {

Hunhandle* openDictionary(const std::filesystem::path& folder, const char* name) {
    const auto aff = folder / (std::string(name) + ".aff");
    const auto dic = folder / (std::string(name) + ".dic");
    std::error_code error;
    if (!std::filesystem::exists(aff, error) || !std::filesystem::exists(dic, error))
        return nullptr;
    return Hunspell_create(aff.c_str(), dic.c_str());
}

bool knows(Hunhandle* dictionary, std::string_view word) {
    return dictionary && Hunspell_spell(dictionary, std::string(word).c_str()) != 0;
}

}  // namespace

Stemmer::Stemmer(std::string systemLanguage, std::filesystem::path dictionaryFolder)
    : impl_(std::make_unique<Impl>()) {
    impl_->systemLanguage = systemLanguage == "it" ? "it" : "en";
    impl_->english = sb_stemmer_new("english", "UTF_8");
    impl_->italian = sb_stemmer_new("italian", "UTF_8");
    impl_->englishWords = openDictionary(dictionaryFolder, "en_US");
    impl_->italianWords = openDictionary(dictionaryFolder, "it_IT");
}

Stemmer::~Stemmer() = default;

bool Stemmer::hasDictionaries() const {
    return impl_->englishWords && impl_->italianWords;
}

std::string Stemmer::stem(std::string_view word, std::string_view language) {
    sb_stemmer* stemmer = language == "it"   ? impl_->italian
                          : language == "en" ? impl_->english
                                             : nullptr;
    if (!stemmer || word.empty()) return std::string(word);
    const auto* out = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
                                      static_cast<int>(word.size()));
    if (!out) return std::string(word);
    return std::string(reinterpret_cast<const char*>(out),
                       static_cast<std::size_t>(sb_stemmer_length(stemmer)));
}

std::string Stemmer::language(std::string_view word) {
    const bool english = knows(impl_->englishWords, word);
    const bool italian = knows(impl_->italianWords, word);
    if (english != italian) return english ? "en" : "it";
    return impl_->systemLanguage;
}

std::string Stemmer::lemma(std::string_view word) {
    return stem(word, language(word));
}

}  // namespace platform
