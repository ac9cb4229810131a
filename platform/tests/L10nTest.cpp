#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/L10n.hpp"

namespace platform {
namespace {

class L10nTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        L10n::resetForTesting();
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        L10n::resetForTesting();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(L10nTest, LooksUpTheCurrentLanguageAndFallsBackToEnglish) {
    L10n::registerTable("it", {{"rating.none", "Nessuna"}, {"label.red", "Rosso"}});
    L10n::registerTable("it_CH", {{"label.red", "Rosso (CH)"}});
    L10n::setLanguage("it_IT.UTF-8");
    EXPECT_EQ(L10n::language(), "it_IT");
    EXPECT_EQ(L10n::text("rating.none", "None"), "Nessuna");
    EXPECT_EQ(L10n::text("missing.key", "Missing"), "Missing");

    L10n::setLanguage("it_CH");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Rosso (CH)");
    EXPECT_EQ(L10n::text("rating.none", "None"), "Nessuna");

    L10n::setLanguage("fr");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Red");
    L10n::setLanguage("en");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Red");
}

TEST_F(L10nTest, ReadsTheLanguageFromTheEnvironmentAtFirstUse) {
    struct Case {
        const char* language;  // nullptr: unset
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"de_DE:fr", "it_IT.UTF-8", "de_DE"},
        {nullptr, "it_IT.UTF-8@euro", "it_IT"},
        {"", "pt_BR", "pt_BR"},
        {nullptr, "C.UTF-8", "en"},
        {nullptr, "POSIX", "en"},
        {nullptr, nullptr, "en"},
    };
    for (const Case& c : cases) {
        L10n::resetForTesting();
        c.language ? setenv("LANGUAGE", c.language, 1) : unsetenv("LANGUAGE");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(L10n::language(), c.expected);
    }

    L10n::resetForTesting();
    setenv("LANGUAGE", "de", 1);
    L10n::registerTable("de", {{"ok", "OK!"}});
    EXPECT_EQ(L10n::text("ok", "OK"), "OK!");
    // Read once: later changes of the environment do not switch the language.
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(L10n::text("ok", "OK"), "OK!");
}

}  // namespace
}  // namespace platform
