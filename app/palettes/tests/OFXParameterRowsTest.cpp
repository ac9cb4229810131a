#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/palettes/OFXParameterRows.hpp"

namespace quillmarsh {
namespace {

using ofxhost::OFXParamDescriptor;
using ofxhost::OFXParamList;

TEST(OFXParameterRows, IdentifiersAndNumberTexts) {
    EXPECT_EQ(ofxrows::controlIdentifier("gain", 1), "gain#1");
    struct Case {
        std::string identifier;
        std::string name;
        int index;
    };
    const Case cases[] = {{"gain#1", "gain", 1},
                          {"a#b#2", "a#b", 2},
                          {"gain#", "gain", 0},
                          {"gain#x", "gain", 0},
                          {"gain", "gain", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ofxrows::parseControlIdentifier(c.identifier), std::pair(c.name, c.index));
    EXPECT_EQ(ofxrows::numberText(0.5, false), "0.5");
    EXPECT_EQ(ofxrows::numberText(2, false), "2");
    EXPECT_EQ(ofxrows::numberText(1.23456, false), "1.2346");
    // The row shows the number as "%.4f" gives it, its trailing zeros removed.
    EXPECT_EQ(ofxrows::numberText(-0.00004, false), "-0");
    EXPECT_EQ(ofxrows::numberText(std::nan(""), false), "nan");
    EXPECT_EQ(ofxrows::numberText(-INFINITY, false), "-inf");
    EXPECT_EQ(ofxrows::numberText(100, false), "100");
    EXPECT_EQ(ofxrows::numberText(2.5, true), "3");
    EXPECT_EQ(ofxrows::numberText(-2.5, true), "-3");
    EXPECT_EQ(ofxhost::componentCount(ofxhost::parseOFXParamType("OfxParamTypeDouble2D")), 2);
    EXPECT_EQ(ofxhost::componentCount(ofxhost::parseOFXParamType("OfxParamTypeDouble3D")), 3);
    EXPECT_EQ(ofxrows::labelWidth(60), 36);
}

TEST(OFXParameterRows, SliderRanges) {
    struct Case {
        std::string type;
        std::optional<std::vector<double>> min, max;
        double value;
        double lo, hi;
        int ticks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"OfxParamTypeDouble", std::vector<double>{0}, std::vector<double>{0}, 0.3, 0, 1, 0},
        {"OfxParamTypeInteger", std::nullopt, std::nullopt, -7, -1000, 1000, 0},
        {"OfxParamTypeInteger", std::vector<double>{0}, std::vector<double>{10}, 3, 0, 10, 11},
        {"OfxParamTypeDouble", std::vector<double>{-1e9}, std::vector<double>{1e9}, 0, -1e6, 1e6,
         0},
        {"OfxParamTypeDouble", std::vector<double>{inf}, std::vector<double>{2}, 3, 0, 2, 0},
        {"OfxParamTypeDouble2D", std::vector<double>{0, 5}, std::vector<double>{4}, 1, 0, 4, 0},
    };
    for (const auto& c : cases) {
        OFXParamDescriptor d;
        d.kind = ofxhost::parseOFXParamType(c.type);
        d.min = c.min;
        d.max = c.max;
        const auto range = ofxrows::sliderRange(d, 0, c.value);
        EXPECT_EQ(range.lo, c.lo) << c.type << " " << c.value;
        EXPECT_EQ(range.hi, c.hi) << c.type << " " << c.value;
        EXPECT_EQ(range.tickMarks, c.ticks);
    }
    OFXParamDescriptor twoD;
    twoD.kind = ofxhost::OFXParamType::double2D;
    twoD.min = std::vector<double>{0, 5};
    twoD.max = std::vector<double>{4};
    EXPECT_EQ(ofxrows::sliderRange(twoD, 1, 1).lo, 0);  // 5 < 4 fails: derived
    EXPECT_EQ(ofxrows::sliderRange(twoD, 1, 1).hi, 2);
}

TEST(OFXParameterRows, ChoicesColoursAndTexts) {
    OFXParamDescriptor choice;
    choice.options = std::vector<std::string>{"Soft", "Hard", "Clip"};
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{1.6}), 2);
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{7.0}), 0);
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{}), 0);
    choice.enums = std::vector<std::string>{"soft", "hard", "clip"};
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{std::string("clip")}), 2);
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{std::string("Hard")}), 1);
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{std::string("none")}), 0);
    EXPECT_EQ(ofxrows::choiceIndex(choice, OFXParamList{1.0}), 1);
    EXPECT_EQ((ofxrows::colourValue(OFXParamList{0.1, 0.2, 0.3})),
              (std::array<double, 4>{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ((ofxrows::colourValue(OFXParamList{0.1, std::string("x"), 0.3, 0.5})),
              (std::array<double, 4>{0.1, 0, 0.3, 0.5}));
    EXPECT_EQ(ofxrows::componentText(OFXParamList{2.0}, 0), "2");
    EXPECT_EQ(ofxrows::componentText(OFXParamList{}, 0), "");
}

}  // namespace
}  // namespace quillmarsh
