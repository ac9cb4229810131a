#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cameraraw
