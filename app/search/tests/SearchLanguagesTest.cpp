#include <gtest/gtest.h>

#include "app/search/SearchLanguages.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using Codes = std::vector<std::string>;

class SearchLanguagesTest : public ::testing::Test {
protected:
    SearchLanguages languages(const char* system) {
        return SearchLanguages(defaults, center, system);
    }
    void store(const std::vector<const char*>& ids) {
        platform::ValueArray values;
        for (const char* id : ids) values.emplace_back(id);
        defaults.set(SearchLanguages::languagesKey.key(), values);
    }
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("languages") /
                                    "defaults.json"};
    platform::NotificationCenter center;
    int posts = 0;
    platform::Subscription observer =
        center.observe<SearchLanguagesChanged>([this](const SearchLanguagesChanged&) { ++posts; });
};

TEST_F(SearchLanguagesTest, CodesDropRegionsAndKeepScriptsWhereTheyMatter) {
    struct Case {
        const char* identifier;
        const char* code;
    };
    for (const auto& c : {Case{" IT ", "it"}, Case{"it-CH", "it"}, Case{"pt_BR", "pt"},
                          Case{"pt-BR", "pt"}, Case{"zh", "zh-Hans"}, Case{"zh-Hant", "zh-Hant"},
                          Case{"sr-Latn", "sr-Latn"}, Case{"de-DE", "de"}, Case{"  ", ""}}) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(SearchLanguages::normalizedCode(c.identifier), c.code);
    }
}

TEST_F(SearchLanguagesTest, CurrentListsEnglishTheSystemAndTheStoredOnesOnce) {
    EXPECT_EQ(languages("en_US").current(), Codes{"en"});
    EXPECT_TRUE(languages("en_US").translationTargets().empty());
    EXPECT_EQ(languages("it_IT").current(), (Codes{"en", "it"}));
    EXPECT_EQ(languages("it_IT").translationTargets(), Codes{"it"});
    store({" IT ", "it-CH", "it", "", "en-GB", "de"});
    EXPECT_EQ(languages("en_US").current(), (Codes{"en", "it", "de"}));
    // A list that is not all text is no list of languages.
    platform::ValueArray mixed;
    mixed.emplace_back("de");
    mixed.emplace_back(std::int64_t{3});
    defaults.set(SearchLanguages::languagesKey.key(), mixed);
    EXPECT_EQ(languages("en_US").current(), Codes{"en"});
}

TEST_F(SearchLanguagesTest, SwitchingSavesOnlyChangesAndStoresCodes) {
    auto l = languages("it_IT");
    l.setLanguage("it", true);  // the system's: fixed
    l.setLanguage("  ", true);
    EXPECT_EQ(posts, 0);
    store({"de", "DE", "fr"});
    l.setLanguage("fr", true);  // already on
    EXPECT_EQ(posts, 0);
    l.setLanguage("de", false);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(l.current(), (Codes{"en", "it", "fr"}));
    const auto stored = defaults.arrayForKey(SearchLanguages::languagesKey.key());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(*stored->front().get<std::string>(), "fr");
}

TEST_F(SearchLanguagesTest, NamesAreInTheSystemLanguageWithACapital) {
    EXPECT_EQ(languages("it_IT").localizedName("it"), "Italiano");
    EXPECT_EQ(languages("en_US").localizedName("de"), "German");
    EXPECT_EQ(languages("en_US").localizedName("qqq"), "qqq");
}

}  // namespace
}  // namespace quillmarsh
