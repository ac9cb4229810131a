/*
 * Checks three ways a text becomes a color label, from strict to tolerant. fromRawValue wants the
 * stored name exactly, fromLabelName ignores case and also takes "violet", and fromLabelText does
 * the same after trimming blanks at both ends.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/xmp/XMPColorLabel.hpp"

namespace quillmarsh {
namespace {

TEST(XMPColorLabelTest, StoredNamesAreExact) {
    const char* names[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
    // Stops the test on a wrong count, since the loop below indexes five entries.
    ASSERT_EQ(XMPColorLabel::allCases.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(XMPColorLabel::allCases[i].rawValue(), names[i]);
        EXPECT_EQ(XMPColorLabel::fromRawValue(names[i]), XMPColorLabel::allCases[i]);
    }
    EXPECT_EQ(XMPColorLabel::fromRawValue("red"), std::nullopt);
    EXPECT_EQ(XMPColorLabel::fromRawValue(" Red"), std::nullopt);
}

// Blanks go from the ends but not from the middle, so "re d" matches nothing, while " violet\n"
// becomes purple.
TEST(XMPColorLabelTest, LabelTextIsReadTolerantly) {
    struct Case {
        std::optional<std::string> text;
        std::optional<XMPColorLabel> label;
    } cases[] = {
        {"Red", XMPColorLabel::red},
        {"RED", XMPColorLabel::red},
        {" violet\n", XMPColorLabel::purple},
        {"Purple", XMPColorLabel::purple},
        {"\tyellow ", XMPColorLabel::yellow},
        {"GrEeN", XMPColorLabel::green},
        {"blue", XMPColorLabel::blue},
        {"Orange", std::nullopt},
        {"", std::nullopt},
        {"re d", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The view points into the case's own string, which outlives the call; a missing text
        // stays missing rather than becoming empty.
        auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(XMPColorLabel::fromLabelText(text), c.label) << c.text.value_or("(none)");
    }
}

// Nothing is trimmed here, so " red " is refused although fromLabelText would accept it.
TEST(XMPColorLabelTest, LabelNameIsComparedAsItStandsInAnyCase) {
    struct Case {
        std::optional<std::string> name;
        std::optional<XMPColorLabel> label;
    } cases[] = {
        {"RED", XMPColorLabel::red},       {"Violet", XMPColorLabel::purple},
        {"pUrPlE", XMPColorLabel::purple}, {" red ", std::nullopt},
        {" violet\n", std::nullopt},       {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto name = c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(XMPColorLabel::fromLabelName(name), c.label) << c.name.value_or("(none)");
    }
}

}  // namespace
}  // namespace quillmarsh
