/*
 * Tests how the language is chosen, how texts are looked up and filled, and how dates, sizes,
 * counts and decimals are written. The tables and the current language are process-wide state, so
 * the fixture resets them and restores the locale variables around its tests. Those tests register
 * their texts, switch the language and compare results. The placeholder tests depend on no
 * language and run without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ByteCountText.hpp"
#include "platform/L10n.hpp"

namespace platform {
namespace {

class L10nTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer getenv
            // returned. nullopt records a variable that was unset, which TearDown must tell from
            // one set to an empty string.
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
        // The reset follows the restored variables, so the next first use reads the original
        // environment and not a test's values.
        L10n::resetForTesting();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(L10nTest, LooksUpTheCurrentLanguageAndFallsBackToEnglish) {
    L10n::registerTable("it", {{"rating.none", "Nessuna"}, {"label.red", "Rosso"}});
    L10n::registerTable("it_CH", {{"label.red", "Rosso (CH)"}});
    // The encoding suffix is dropped from the name. No table exists for it_IT, so the lookups
    // below are answered by the one for it.
    L10n::setLanguage("it_IT.UTF-8");
    EXPECT_EQ(L10n::language(), "it_IT");
    EXPECT_EQ(L10n::text("rating.none", "None"), "Nessuna");
    EXPECT_EQ(L10n::text("missing.key", "Missing"), "Missing");

    // The regional table is asked first and the plain language next: label.red comes from it_CH,
    // while rating.none is only in it.
    L10n::setLanguage("it_CH");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Rosso (CH)");
    EXPECT_EQ(L10n::text("rating.none", "None"), "Nessuna");

    // With no French table, the English text handed in by the caller is returned.
    L10n::setLanguage("fr");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Red");
    L10n::setLanguage("en");
    EXPECT_EQ(L10n::text("label.red", "Red"), "Red");
}

// The user's short and abbreviated dates with the short time, in the
// language's style and the zone TZ names at the call.
TEST_F(L10nTest, DatesAndTimesFollowTheLanguageAndTheZone) {
    // The fixture does not save TZ, so this test keeps and restores it by itself.
    const char* zone = std::getenv("TZ");
    const std::optional<std::string> savedZone =
        zone ? std::optional<std::string>(zone) : std::nullopt;
    const Date date = Date::fromUnixTime(1714558830);  // 2024-05-01 10:20:30 UTC
    setenv("TZ", "UTC", 1);
    L10n::setLanguage("it_IT");
    EXPECT_EQ(L10n::shortDateTime(date), "01/05/24, 10:20");
    EXPECT_EQ(L10n::abbreviatedDateTime(date), "1 mag 2024, 10:20");
    // Rome is on summer time in May, two hours ahead of UTC, so 10:20 becomes 12:20. No reset
    // comes between, which shows the zone is not remembered from the earlier calls.
    setenv("TZ", "Europe/Rome", 1);
    EXPECT_EQ(L10n::shortDateTime(date), "01/05/24, 12:20");
    L10n::setLanguage("en_US");
    // English puts a narrow no-break space, U+202F, before PM; an ordinary space would not compare
    // equal.
    EXPECT_EQ(L10n::shortDateTime(date), "5/1/24, 12:20\u202fPM");
    EXPECT_EQ(L10n::abbreviatedDateTime(date), "May 1, 2024, 12:20\u202fPM");
    if (savedZone)
        setenv("TZ", savedZone->c_str(), 1);
    else
        unsetenv("TZ");
}

TEST_F(L10nTest, ReadsTheLanguageFromTheEnvironmentAtFirstUse) {
    struct Case {
        const char* language;  // nullptr: unset
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    // The rows fix the precedence: LANGUAGE with its first colon-separated entry, then LC_ALL,
    // LC_MESSAGES and LANG. An empty value counts as unset, and encoding and modifier are cut off.
    // C and POSIX mean English and also end the search: with LC_ALL at C, the Italian LANG is not
    // reached.
    const Case cases[] = {
        {"de_DE:fr", "fr_FR.UTF-8", "es_ES", "it_IT.UTF-8", "de_DE"},
        {nullptr, nullptr, nullptr, "it_IT.UTF-8@euro", "it_IT"},
        {"", nullptr, nullptr, "pt_BR", "pt_BR"},
        {nullptr, "it_IT.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "it_IT"},
        {nullptr, "", "it_IT.UTF-8", "en_US.UTF-8", "it_IT"},
        {nullptr, nullptr, "fr_FR", "it_IT.UTF-8", "fr_FR"},
        {nullptr, "C", nullptr, "it_IT.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
                     << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-"));
        // The language is settled at first use, so without a reset each row would see the answer
        // of the first.
        L10n::resetForTesting();
        const std::pair<const char*, const char*> variables[] = {{"LANGUAGE", c.language},
                                                                 {"LC_ALL", c.all},
                                                                 {"LC_MESSAGES", c.messages},
                                                                 {"LANG", c.lang}};
        // Each row sets or clears all four variables, so nothing is carried over from the row
        // before or from the shell that started the tests.
        for (const auto& [name, value] : variables) value ? setenv(name, value, 1) : unsetenv(name);
        EXPECT_EQ(L10n::language(), c.expected);
    }

    // The last row left English settled; after this reset the text lookup is the first use and
    // reads LANGUAGE itself.
    L10n::resetForTesting();
    setenv("LANGUAGE", "de", 1);
    L10n::registerTable("de", {{"ok", "OK!"}});
    EXPECT_EQ(L10n::text("ok", "OK"), "OK!");
    // Read once: later changes of the environment do not switch the language.
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(L10n::text("ok", "OK"), "OK!");
}

TEST(L10nFormat, FillsPlaceholdersInOrderOrByPosition) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // Plain placeholders take the arguments in order, numbered ones by position counted from 1. A
    // placeholder without an argument stays as written, and surplus arguments are dropped. A
    // doubled percent sign gives one and hides what follows from the search. Inserted text is not
    // searched again: the arguments "%@" and "put" give "inserted %@ stays put".
    const Case cases[] = {
        {"Edit in %@", {"Darkroom"}, "Edit in Darkroom"},
        {"%lld files (%@)", {"3", ".psd, .txt"}, "3 files (.psd, .txt)"},
        {"%lld of %lld photos", {"2", "9"}, "2 of 9 photos"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"%1$@ and %1$@ again", {"x"}, "x and x again"},
        {"%2$lld / %1$lld", {"4", "10"}, "10 / 4"},
        {"too few: %@ %@", {"one"}, "too few: one %@"},
        {"none given: %@ %2$@", {}, "none given: %@ %2$@"},
        {"too many: %@", {"one", "two"}, "too many: one"},
        {"100%% sure, %@", {"yes"}, "100% sure, yes"},
        {"%%@ is no placeholder", {"x"}, "%@ is no placeholder"},
        {"inserted %@ stays %@", {"%@", "put"}, "inserted %@ stays put"},
        {"unknown %s %d %0$@ %1234$@ %", {"x"}, "unknown %s %d %0$@ %1234$@ %"},
        {"trailing %1$", {"x"}, "trailing %1$"},
        {"", {"x"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L10n::format(c.text, std::span<const std::string>(c.arguments)), c.expected)
            << c.text;
    }
}

TEST(L10nFormat, TakesTextsAndIntegers) {
    const std::string name = "Zelko";
    EXPECT_EQ(L10n::format("%lld of %lld from %@ and %@", 2, std::size_t{7}, name, "here"),
              "2 of 7 from Zelko and here");
    // The value lies outside the 32-bit range, so a conversion through int would change it.
    EXPECT_EQ(L10n::format("%lld", std::int64_t{-9'000'000'000}), "-9000000000");
    EXPECT_EQ(L10n::format("no arguments %@"), "no arguments %@");
}

TEST_F(L10nTest, AFileSizeNamesItsUnitInTheLanguage) {
    EXPECT_EQ(ByteCountText::file(619), "619 bytes");
    // The key is the English pattern itself, so the size text is translated before the number is
    // filled in.
    L10n::registerTable("it", {{"%lld bytes", "%lld byte"}});
    L10n::setLanguage("it");
    EXPECT_EQ(ByteCountText::file(619), "619 byte");
    EXPECT_EQ(ByteCountText::file(1), "1 byte");
}

TEST_F(L10nTest, ACountOfOneTakesItsSingularText) {
    // The plural is found under its own key, the singular under its English text.
    L10n::registerTable("it", {{"n.photos", "%lld foto"}, {"1 photo", "una foto"}});
    // Only a count of exactly 1 takes the singular; 0 goes through the plural pattern and gives "0
    // photos".
    for (const auto& [language, count, expected] : {std::tuple{"en", 0, "0 photos"},
                                                    {"en", 1, "1 photo"},
                                                    {"en", 2, "2 photos"},
                                                    {"it", 1, "una foto"},
                                                    {"it", 3, "3 foto"}}) {
        L10n::setLanguage(language);
        EXPECT_EQ(L10n::counted(count, "n.photos", "%lld photos", "1 photo"), expected)
            << language << count;
    }
}

TEST_F(L10nTest, AddedTextsJoinTheLanguagesTable) {
    L10n::registerTable("it", {{"a", "uno"}, {"b", "due"}});
    // Adding merges into the table: b is replaced, c is new, and a keeps its registered text.
    L10n::addTexts("it", {{"b", "DUE"}, {"c", "tre"}});
    // German has no table registered in this test, so adding has to work without one.
    L10n::addTexts("de", {{"a", "eins"}});
    L10n::setLanguage("it");
    EXPECT_EQ(L10n::text("a", "one"), "uno");
    EXPECT_EQ(L10n::text("b", "two"), "DUE");
    EXPECT_EQ(L10n::text("c", "three"), "tre");
    L10n::setLanguage("de");
    EXPECT_EQ(L10n::text("a", "one"), "eins");
}

TEST_F(L10nTest, WritesDecimalsInTheLanguagesNumberForm) {
    struct Case {
        const char* language;
        double value;
        int fractionDigits;
        const char* written;
    };
    // Both separators follow the language: 1234.56 is 1,234.6 in English and 1.234,6 in German,
    // while Swiss Italian uses a point for decimals. Missing digits are padded with zeros. Exact
    // halves go to the even digit, so 2.5 without decimals is 2 and 7.25 with one is 7.2. C takes
    // the English form.
    const Case cases[] = {
        {"en", 2.345, 1, "2.3"},
        {"en", 3, 1, "3.0"},
        {"en", -2.5, 2, "-2.50"},
        {"en", 1234.56, 1, "1,234.6"},
        {"de_DE.UTF-8", 2.345, 1, "2,3"},
        {"de", 1234.56, 1, "1.234,6"},
        {"it_CH", 0.04, 1, "0.0"},
        {"fr", 2.5, 0, "2"},
        {"C", 7.25, 1, "7.2"},
    };
    for (const auto& [language, value, fractionDigits, written] : cases) {
        L10n::setLanguage(language);
        EXPECT_EQ(L10n::decimal(value, fractionDigits), written) << language << " " << value;
    }
}

}  // namespace
}  // namespace platform
