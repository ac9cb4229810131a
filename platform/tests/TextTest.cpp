#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.hpp"

namespace platform {
namespace {

TEST(TextTest, LocalizedStandardCompareOrdersLikeAFileBrowser) {
    constexpr auto caseless = Text::LetterCase::ignored;
    struct Case {
        const char* a;
        const char* b;
        int expected;
        Text::LetterCase letterCase = Text::LetterCase::breaksTies;
    };
    const Case cases[] = {
        {"IMG_2", "IMG_10", -1},
        {"IMG_10", "IMG_2", 1},
        {"IMG_0002", "IMG_10", -1},
        {"file9.jpg", "file10.jpg", -1},
        {"v1.9", "v1.10", -1},
        {"apple", "Banana", -1},  // case does not dominate
        {"Apple", "banana", -1},
        {"éclair", "eclat", -1},  // nor do accents
        {"Zebra", "Ärger", 1},
        {"abc", "abc", 0},
        {"a", "A", -1},  // case breaks the tie
        {"e", "é", -1},  // and so do accents
        {"", "a", -1},
        {"a", "A", 0, caseless},  // case alone leaves them equal
        {"IMG_2.JPG", "img_2.jpg", 0, caseless},
        {"img_10", "IMG_2", 1, caseless},
        {"apple", "Banana", -1, caseless},
        {"e", "É", -1, caseless},  // accents still break the tie
        {"Résumé", "resume", 1, caseless},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::localizedStandardCompare(c.a, c.b, c.letterCase), c.expected)
            << c.a << " vs " << c.b;
    }

    std::vector<std::string> names{"IMG_10.jpg", "img_2.jpg", "IMG_1.jpg", "Éa.jpg", "eb.jpg"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return Text::localizedStandardCompare(a, b) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Éa.jpg", "eb.jpg", "IMG_1.jpg", "img_2.jpg",
                                               "IMG_10.jpg"}));

    // Without case, and digits as characters.
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("A.CUBE", "a.cube"), 0);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("Look 10", "look 2"), -1);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("b", "A"), 1);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare("e", "É"), -1);
}

TEST(TextTest, CompareIsSafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (Text::localizedStandardCompare("IMG_2", "IMG_10") != -1) ++failures[t];
                if (Text::graphemeCount("e\xCC\x81x") != 2) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(TextTest, GraphemeClusters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
        "\x91\xA7";                                                 // man ZWJ woman ZWJ girl
    const std::string eAcute = "e\xCC\x81";                         // e + combining acute
    const std::string flag = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9";    // regional indicators I T
    const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {family, 1},
        {eAcute, 1},
        {flag, 1},
        {thumbs, 1},
        {"a" + family + eAcute + "\r\n", 4},  // CR LF is one cluster
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::graphemeCount(c.text), c.count) << c.text;
    }
    EXPECT_EQ(Text::graphemeClusters("a" + family + eAcute),
              (std::vector<std::string>{"a", family, eAcute}));
    EXPECT_EQ(Text::graphemePrefix("a" + family + eAcute + "z", 2), "a" + family);
    EXPECT_EQ(Text::graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(Text::graphemePrefix("ab", 0), "");
    EXPECT_EQ(Text::graphemeCount("a\xFF"
                                  "b"),
              3u);
}

TEST(TextTest, WhiteSpace) {
    for (char32_t cp : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u2003',
                        U'\u2028', U'\u2029', U'\u3000', U'\u202F'}) {
        EXPECT_TRUE(Text::isUnicodeWhitespace(cp)) << static_cast<unsigned>(cp);
    }
    for (char32_t cp : {U'a', U'\u200B', U'\uFEFF', U'_', U'\0', U'\x1C', U'\x1F'}) {
        EXPECT_FALSE(Text::isUnicodeWhitespace(cp)) << static_cast<unsigned>(cp);
    }
    // ASCII is answered without ICU, alike.
    for (char32_t cp = 0; cp < 0x80; ++cp)
        EXPECT_EQ(Text::isUnicodeWhitespace(cp),
                  u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0)
            << static_cast<unsigned>(cp);
    EXPECT_EQ(Text::trimWhitespace(" \t\n  Summer trip \r\n"), "Summer trip");
    EXPECT_EQ(Text::trimWhitespace("\xC2\xA0\xE3\x80\x80Kyoto\xE2\x80\xA8"), "Kyoto");
    EXPECT_EQ(Text::trimWhitespace("   "), "");
    EXPECT_EQ(Text::trimWhitespace(""), "");
    EXPECT_EQ(Text::trimWhitespace("a b"), "a b");
    EXPECT_EQ(Text::trimWhitespace("\t\xC2\xA0Kyoto\n\xE2\x80\xA8 ", true), "Kyoto\n\xE2\x80\xA8");
    EXPECT_EQ(Text::trimWhitespace(" \xFF "), "\xFF");
}

TEST(TextTest, LettersWithAndWithoutCase) {
    for (const char* letter : {"a", "É", "東京", "ا", "\u0301", "ß"})
        EXPECT_TRUE(Text::beginsWithLetter(letter)) << letter;
    for (const char* other : {"", "3", " ", "!", "\xFF", "\xF0\x9F\x98\x80"})
        EXPECT_FALSE(Text::beginsWithLetter(other)) << other;
}

TEST(TextTest, CaseMapping) {
    EXPECT_EQ(Text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(Text::lowercased("ÀÉÎ Ω"), "àéî ω");
    EXPECT_EQ(Text::uppercased("istanbul"), "ISTANBUL");  // root rules, no dotted İ
    EXPECT_EQ(Text::lowercased("IMG_0001.JPG"), "img_0001.jpg");
    EXPECT_EQ(Text::lowercased("ΟΔΟΣ"), "οδο\xCF\x82");  // final sigma
    EXPECT_EQ(Text::uppercased(""), "");
    // Plain ASCII lowers as it does inside a text that needs ICU.
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
    EXPECT_EQ(Text::lowercased(ascii), Text::lowercased(ascii + "é").substr(0, ascii.size()));
}

TEST(TextTest, ValidUTF8) {
    for (const char* text : {"", "plain", "é", "日本", "\xF0\x9F\x93\xB7", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(Text::isValidUTF8(text)) << text;
    }
    EXPECT_TRUE(Text::isValidUTF8(std::string("a\0b", 3)));
    for (const char* text : {"\xFF", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                             "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "a\x80", "\xE6\x97"}) {
        EXPECT_FALSE(Text::isValidUTF8(text)) << text;
    }
}

}  // namespace
}  // namespace platform

namespace {

TEST(Text, AppendUTF8WritesEachLengthOfCodePoint) {
    std::string out;
    for (char32_t c : {U'A', U'é', U'€', U'😀'}) platform::Text::appendUTF8(out, c);
    EXPECT_EQ(out, "Aé€😀");
    EXPECT_TRUE(platform::Text::isValidUTF8(out));
}

}  // namespace

namespace {

TEST(Text, CollationKeysOrderAsTheCompareDoes) {
    const std::vector<std::string> names = {
        "IMG_10.jpg", "IMG_2.jpg", "img_2.jpg", "Éclair", "eclat", "apple", "Banana", "",
        "a", "A", "photo 1 (1).png", "photo 1.png", "\xff\xfe bad", "2024-05-01", "2024-5-1", "😀"};
    using platform::Text::LetterCase;
    for (const LetterCase letterCase : {LetterCase::breaksTies, LetterCase::ignored}) {
        for (const auto& a : names) {
            for (const auto& b : names) {
                const int expected = platform::Text::localizedStandardCompare(a, b, letterCase);
                const int byKey = platform::Text::collationKey(a, letterCase)
                                      .compare(platform::Text::collationKey(b, letterCase));
                EXPECT_EQ((byKey > 0) - (byKey < 0), expected)
                    << '"' << a << "\" vs \"" << b << '"';
            }
        }
    }
}

}  // namespace
