#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera-raw/OFXParamsText.hpp"

namespace cameraraw {
namespace {

using Values = std::vector<OFXParamValue>;
using namespace std::string_literals;

TEST(OFXParamsText, ReadsEntriesNumbersAndEscapedTexts) {
    struct Case {
        std::string text;
        OFXParamDictionary expected;
    };
    const Case cases[] = {
        {"gain=1.5;mode=Film", {{"gain", Values{1.5}}, {"mode", Values{"Film"s}}}},
        {"label=a%2Cb%3Bc%3Dd%25", {{"label", Values{"a,b;c=d%"s}}}},
        {"code=%312", {{"code", Values{"12"s}}}},  // a text that looks like a number
        {"x=-0.25,+3,.5,1e-3", {{"x", Values{-0.25, 3.0, 0.5, 0.001}}}},
        // Blanks around a number and names of numbers are texts.
        {"x= 1.5,1.5 ,nan,inf", {{"x", Values{" 1.5"s, "1.5 "s, "nan"s, "inf"s}}}},
        {"noequals;x=;;y=,1", {{"x", Values{""s}}, {"y", Values{""s, 1.0}}}},
        {"=5;a%3Db=1", {{"a=b", Values{1.0}}}},    // empty name skipped; names unescaped
        {"x=1;x=2,3", {{"x", Values{2.0, 3.0}}}},  // the later entry wins
        {"t=100%;u=%4;v=%zz%4",
         {{"t", Values{"100%"s}}, {"u", Values{"%4"s}}, {"v", Values{"%zz%4"s}}}},
        {"t=%E2%82%AC%FF", {{"t", Values{"\u20AC\uFFFD"s}}}},  // invalid UTF-8 repaired
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ofxParamsDictionary(c.text), c.expected) << c.text;
}

TEST(OFXParamsText, WritesSortedEscapedEntriesThatReadBackTheSame) {
    const OFXParamDictionary dictionary{
        {"mode", {std::string("Film")}},
        {"gain", {1.5}},
        {"label", {std::string("a,b;c=d%e")}},
        {"digits", {std::string("12"), std::string("-x"), 3.0}},
        {"empty", {}},
    };
    const std::string text = ofxParamsText(dictionary);
    EXPECT_EQ(text, "digits=%312,-x,3;gain=1.5;label=a%2Cb%3Bc%3Dd%25e;mode=Film");
    OFXParamDictionary expected = dictionary;
    expected.erase("empty");
    EXPECT_EQ(ofxParamsDictionary(text), expected);

    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{100, "100"}, Case{0.25, "0.25"}, Case{0.00004, "0"},
                          Case{-0.00004, "0"}, Case{0.1234567, "0.1235"}, Case{1.23456, "1.2346"},
                          Case{std::nan(""), "0"}, Case{-INFINITY, "0"}})
        EXPECT_EQ(ofxNumberText(c.value), c.text) << c.value;
    EXPECT_EQ(percentEscaped("a\nb"), "a%0Ab");
}

}  // namespace
}  // namespace cameraraw
