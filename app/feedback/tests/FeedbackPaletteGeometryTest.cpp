/*
 * Checks the arithmetic behind the feedback palette with tables of plain numbers: the text form of
 * frames and points, where the panel opens, how far its button may be moved, and when a press is a
 * click or a drag. Windows and screens are passed in as values, so nothing has to be shown and the
 * tests share no state. Coordinates grow to the right and downwards, so a bottom edge is y plus
 * height.
 */
#include <gtest/gtest.h>

#include "app/feedback/FeedbackPaletteGeometry.hpp"

namespace quillmarsh {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

TEST(FeedbackPaletteGeometryTest, TextFormsReadBackAndBadTextIsRefused) {
    EXPECT_EQ(rectText({686, 114.5, 330, 460}), "{{686, 114.5}, {330, 460}}");
    EXPECT_EQ(pointText({-228, 0}), "{-228, 0}");
    EXPECT_EQ(parseRectText("{{686, 114.5}, {330, 460}}"), (Rect{686, 114.5, 330, 460}));
    EXPECT_EQ(parseRectText(" {{-10,2},{3e2, 4}} "), (Rect{-10, 2, 300, 4}));
    EXPECT_EQ(parsePointText("{-228, -12.5}"), (Point{-228, -12.5}));
    // The whole text has to match: trailing characters are refused, and so is 1e999, which is too
    // large for a double.
    for (const char* bad : {"", "{1, 2}", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, 4}}x",
                            "{{1e999, 2}, {3, 4}}"})
        EXPECT_FALSE(parseRectText(bad)) << bad;
    // A point has no failure value: unreadable text gives {0, 0}, the same as a saved zero offset,
    // which leaves the button at home.
    for (const char* bad :
         {"", "{1}", "{1, 2, 3}", "{x, 1}", "1, 2", "{1a, 2}", "{1 2, 3}", "{{1, 2}}"})
        EXPECT_EQ(parsePointText(bad), (Point{})) << bad;
}

TEST(FeedbackPaletteGeometryTest, PlacementTable) {
    const Rect screen{0, 0, 1600, 1000};
    const Rect second{1600, 0, 1280, 800};
    // The right edge is at 100 + 1000 = 1100 and the bottom at 100 + 700 = 800. A panel of 330 ×
    // 460 therefore opens at x = 1100 - 14 - 330 = 756 and y = 800 - 14 - 460 = 326, the result
    // wherever a saved frame is ignored.
    const Rect main{100, 100, 1000, 700};
    struct Case {
        const char* what;
        std::optional<std::string_view> saved;
        Size size;
        std::optional<Rect> reference;
        std::vector<Rect> areas;
        Rect expected;
    };
    // A usable saved frame beats the size and the reference window, and is then fitted into a
    // screen. {1500, 900} with 330 × 460 is pulled back to x = 1600 - 330 = 1270 and y = 1000 -
    // 460 = 540. With neither window nor screen, an area of 1200 × 800 is assumed, giving x = 1200
    // - 14 - 330 = 856.
    const std::vector<Case> cases = {
        // Right edge 14 left of the window's, bottom edge 14 above its bottom.
        {"beside the main window", std::nullopt, {400, 460}, main, {screen},
         {686, 800 - 14 - 460, 400, 460}},
        {"unclamped without screens", std::nullopt, {400, 460}, main, {},
         {686, 326, 400, 460}},
        {"a saved frame as it was", "{{50, 60}, {330, 460}}", {330, 460}, main, {screen},
         {50, 60, 330, 460}},
        {"8 wide is ignored", "{{50, 60}, {8, 500}}", {330, 460}, main, {screen},
         {756, 326, 330, 460}},
        {"10 high is ignored", "{{50, 60}, {500, 10}}", {330, 460}, main, {screen},
         {756, 326, 330, 460}},
        {"unreadable is ignored", "{{50, 60}, 500}", {330, 460}, main, {screen},
         {756, 326, 330, 460}},
        {"larger than the screen is shrunk into it", "{{-50, -60}, {2000, 1400}}", {330, 460},
         main, {screen}, {0, 0, 1600, 1000}},
        {"off to the right is pulled back", "{{1500, 900}, {330, 460}}", {330, 460}, main,
         {screen}, {1270, 540, 330, 460}},
        {"on a screen now gone: onto the first", "{{3000, 100}, {330, 460}}",
         {330, 460}, main, {screen, second}, {1270, 100, 330, 460}},
        {"on the second screen it stays", "{{2000, 100}, {330, 460}}", {330, 460}, main,
         {screen, second}, {2000, 100, 330, 460}},
        {"no window: the first screen's area", std::nullopt, {330, 460}, std::nullopt,
         {Rect{0, 30, 1600, 970}}, {1256, 1000 - 14 - 460, 330, 460}},
        {"nothing at all: 1200 × 800", std::nullopt, {330, 460}, std::nullopt, {},
         {856, 326, 330, 460}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placePalettePanel(c.saved, c.size, c.reference, c.areas), c.expected) << c.what;
}

TEST(FeedbackPaletteGeometryTest, ButtonOffsetClampTable) {
    struct Case {
        Point offset;
        std::optional<Size> container;
        bool movable;
        Point expected;
    };
    // Offsets are measured from the home corner at the bottom right, so they are zero or negative.
    // The footprint is 72 on both axes: in 300 × 400 the limits are 72 - 300 = -228 and 72 - 400 =
    // -328. A container of 60 × 70 leaves no room, and the range shrinks to zero.
    const Case cases[] = {
        {{-500, -20}, Size{300, 400}, true, {-228, -20}},
        {{-500, -900}, Size{300, 400}, true, {-228, -328}},
        {{40, 30}, Size{300, 400}, true, {0, 0}},  // never right of or below home
        {{-30, -30}, Size{60, 70}, true, {0, 0}},  // smaller than the footprint
        {{-30, -30}, std::nullopt, true, {0, 0}},
        {{-30, -30}, Size{300, 400}, false, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampedButtonOffset(c.offset, c.container, c.movable), c.expected)
            << c.offset.x << "," << c.offset.y;
}

TEST(FeedbackPaletteGeometryTest, PressDragAndClickDecisions) {
    using Outcome = FeedbackButtonGesture::Outcome;
    const Size window{300, 400};
    struct Case {
        const char* what;
        bool movable;
        std::vector<Point> moves;
        Outcome outcome;
        Point offset;
    };
    // The threshold applies to each axis by itself, not to the distance: {3, 3} is about 4.2
    // points away and still a click, while {-3.5, 0} drags. Once a drag has begun, coming back to
    // the start doesn't make it a click again.
    const std::vector<Case> cases = {
        {"no movement is a click", true, {{0, 0}}, Outcome::click, {}},
        {"2 points is a click", true, {{2, 0}, {2, -1}}, Outcome::click, {}},
        {"3 points is still a click", true, {{3, 3}}, Outcome::click, {}},
        {"3.5 points drags", true, {{-3.5, 0}}, Outcome::moved, {-3.5, 0}},
        {"back to the start after a drag is no click", true, {{-10, 0}, {0, 0}}, Outcome::moved,
         {0, 0}},
        {"past the top left is clamped", true, {{-20, 0}, {-500, -900}}, Outcome::moved,
         {-228, -328}},
        {"down and right snaps home", true, {{50, 60}}, Outcome::moved, {0, 0}},
        {"fixed: 6 points does nothing", false, {{6, 0}}, Outcome::none, {}},
        {"fixed: a click still clicks", false, {{1, 1}}, Outcome::click, {}},
    };
    for (const auto& c : cases) {
        FeedbackButtonGesture gesture(c.movable, {});
        for (const auto& move : c.moves) {
            // A move is the whole way since the press, not a step from the previous move; that is
            // why {-10, 0} followed by {0, 0} ends at offset zero.
            gesture.changed(move);
            EXPECT_TRUE(gesture.pressed()) << c.what;
        }
        // The container is first known here, so the clamping to the window belongs to the end of
        // the gesture. The last move is passed again, which requires at least one move in a case.
        EXPECT_EQ(gesture.ended(c.moves.back(), window), c.outcome) << c.what;
        EXPECT_FALSE(gesture.pressed()) << c.what;
        EXPECT_EQ(gesture.offset(), c.offset) << c.what;
    }
    // A drag starts from the offset it had, and a fixed button has none.
    FeedbackButtonGesture moved(true, {-100, -50});
    moved.changed({-10, 5});
    EXPECT_EQ(moved.offset(), (Point{-110, -45}));
    EXPECT_EQ(FeedbackButtonGesture(false, {-100, -50}).offset(), (Point{}));
}

}  // namespace
}  // namespace quillmarsh
