/*
 * Pins down how numbers become text and text becomes numbers: exact expected strings, limits of
 * the integer types, rejected input and a round trip through both directions. The last test
 * repeats a few of these conversions under a German locale and restores the earlier locale
 * afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/Numbers.hpp"

namespace platform {
namespace {

TEST(NumbersTest, FormatFixed) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Exact ties go to the even digit: 0.125 gives 0.12, 0.375 gives 0.38 and 2.5 gives 2. A
    // negative count of decimals acts as zero, and a value rounded to zero keeps its minus sign.
    const Case cases[] = {
        {1.5, 2, "1.50"},     {-0.5, 1, "-0.5"},
        {2.675, 2, "2.67"},  // 2.675 is 2.67499…
        {0.125, 2, "0.12"},   {0.375, 2, "0.38"},
        {3.0, 0, "3"},        {2.5, 0, "2"},
        {-0.001, 2, "-0.00"}, {1234567.891, 3, "1234567.891"},
        {7.0, -1, "7"},       {1e21, 1, "1000000000000000000000.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
    }
    // The largest double has 309 digits before the point; the point and two decimals make 312. A
    // small fixed buffer would not do.
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::max(), 2).size(), 312u);
}

TEST(NumbersTest, FormatShortestRoundTrips) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain digits are used from 1e-6 up to below 1e21, as 5e20 shows; 1e-7 and 1e21 switch to an
    // exponent of at least two digits.
    const Case cases[] = {
        {1.5, "1.5"},
        {0.0, "0"},
        {-0.25, "-0.25"},
        {100000.0, "100000"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789012.0, "123456789012"},
        {1e-6, "0.000001"},
        {1e-7, "1e-07"},
        {1e21, "1e+21"},
        {-0.0, "-0"},
        {5e20, "500000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatShortest(c.value), c.text);
    }
    // The last literal is 2^53 + 1, which a double cannot hold, so v is already the rounded
    // neighbour. The comparison below is exact, with no tolerance.
    for (double v : {0.1, 1.0 / 3, 2.0 / 3, 1e-300, 6.02214076e23, -123.456, 9007199254740993.0}) {
        auto back = parseDouble(formatShortest(v));
        ASSERT_TRUE(back) << formatShortest(v);
        EXPECT_EQ(*back, v);
    }
}

TEST(NumbersTest, FormatInteger) {
    EXPECT_EQ(formatInteger(0), "0");
    EXPECT_EQ(formatInteger(-42), "-42");
    // The smallest value has no positive counterpart, so it cannot be printed by negating it
    // first.
    EXPECT_EQ(formatInteger(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(formatInteger(UINT64_MAX), "18446744073709551615");
}

TEST(NumbersTest, ParseDoubleAcceptsOnlyTheCForm) {
    struct Case {
        const char* text;
        double value;
    };
    const Case good[] = {{"1.5", 1.5},  {"-2", -2}, {"+3", 3},        {".5", 0.5},
                         {"5.", 5},     {"0", 0},   {"-0.25", -0.25}, {"1e-3", 0.001},
                         {"2E+2", 200}, {"007", 7}};
    for (const Case& c : good) {
        auto v = parseDouble(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // The whole text must be a number, so spaces and trailing characters fail. A value out of
    // range, 1e999, gives no result instead of infinity, and digits other than ASCII are refused.
    for (const char* text : {"", "1,5", "1.5x", " 1.5", "1.5 ", "+", "-", ".", "e5", "1e", "1e+",
                             "inf", "nan", "-inf", "0x10", "1.2.3", "++1", "1e999", "١"}) {
        EXPECT_FALSE(parseDouble(text)) << text;
    }
}

TEST(NumbersTest, ParseInteger) {
    EXPECT_EQ(parseInteger("0"), 0);
    EXPECT_EQ(parseInteger("+17"), 17);
    EXPECT_EQ(parseInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseInteger("9223372036854775807"), INT64_MAX);
    // The two long numbers lie one beyond either end of the range.
    for (const char* text : {"", "-", "+", "9223372036854775808", "-9223372036854775809", "1.0",
                             "12a", " 1", "1 ", "0x1", "--1"}) {
        EXPECT_FALSE(parseInteger(text)) << text;
    }
}

// A process locale with a decimal comma must not change anything.
TEST(NumbersTest, IndependentOfTheProcessLocale) {
    // Copied because later calls to setlocale may overwrite the returned text.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    }
    if (!german) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(formatFixed(1.5, 2), "1.50");
    EXPECT_EQ(formatShortest(-0.25), "-0.25");
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    EXPECT_FALSE(parseDouble("1,5"));
    EXPECT_EQ(formatInteger(1234567), "1234567");
    // The checks above do not end the test when they fail, so the locale is restored in either
    // case.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace platform
