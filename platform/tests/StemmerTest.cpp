#include <gtest/gtest.h>

#include "platform/Stemmer.hpp"

namespace platform {
namespace {

TEST(StemmerTest, StemsInTheLanguageTheDictionariesTell) {
    Stemmer stemmer("en");
    if (!stemmer.hasDictionaries()) GTEST_SKIP() << "no spelling dictionaries installed";
    struct Case {
        const char* word;
        const char* language;
        const char* lemma;
    };
    for (const auto& c : {Case{"running", "en", "run"}, Case{"gatti", "it", "gatt"},
                          Case{"montagne", "it", "montagn"}, Case{"beaches", "en", "beach"}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(stemmer.language(c.word), c.language);
        EXPECT_EQ(stemmer.lemma(c.word), c.lemma);
    }
    // Known to both or to neither: the system language decides.
    EXPECT_EQ(Stemmer("it").language("zqxw"), "it");
    EXPECT_EQ(Stemmer("en").language("zqxw"), "en");
    EXPECT_EQ(stemmer.stem("word", "de"), "word");
}

TEST(StemmerTest, WithoutDictionariesEveryWordIsInTheSystemLanguage) {
    Stemmer stemmer("it", "/nonexistent");
    EXPECT_FALSE(stemmer.hasDictionaries());
    EXPECT_EQ(stemmer.language("running"), "it");
    EXPECT_EQ(stemmer.stem("running", "en"), "run");
}

}  // namespace
}  // namespace platform
