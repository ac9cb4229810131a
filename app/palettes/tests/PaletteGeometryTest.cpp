#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "app/palettes/PaletteGeometry.hpp"

namespace quillmarsh {
namespace {

TEST(PaletteGeometry, FirstPlacementBesideTheOwner) {
    const PaletteRect screen{0, 25, 1920, 1055};
    const PaletteRect owner{100, 100, 1000, 700};
    const PaletteRect panel{0, 0, 712, 275};
    struct Case {
        MGPaletteAnchor anchor;
        std::optional<PaletteRect> owner;
        PaletteRect panel;
        PalettePoint expected;
    };
    const Case cases[] = {
        {MGPaletteAnchor::bottomCenter, owner, panel, {600 - 356, 800 - 275 - 12}},
        {MGPaletteAnchor::topRight, owner, {0, 0, 460, 285}, {1100 - 460 - 12, 112}},
        {MGPaletteAnchor::topLeft, owner, {0, 0, 56, 215}, {112, 112}},
        // An owner showing 360 points or less: the whole screen area.
        {MGPaletteAnchor::topLeft, PaletteRect{1700, 100, 500, 700}, {0, 0, 56, 215}, {12, 37}},
        {MGPaletteAnchor::topLeft, std::nullopt, {0, 0, 56, 215}, {12, 37}},
        // Too big for the area: left and top edges at the area's.
        {MGPaletteAnchor::topRight, std::nullopt, {0, 0, 2500, 2000}, {0, 25}},
    };
    for (const auto& c : cases) {
        const auto origin = placePalette(c.panel, c.anchor, c.owner, screen);
        ASSERT_TRUE(origin);
        EXPECT_EQ(*origin, c.expected) << origin->x << "," << origin->y;
    }
    EXPECT_FALSE(placePalette(panel, MGPaletteAnchor::topLeft, owner, std::nullopt));
}

TEST(PaletteGeometry, ScreenChoiceAndKeepingOnScreen) {
    const PaletteScreens screens{{{0, 0, 1000, 800}, {1000, 0, 1000, 800}}};
    EXPECT_EQ(paletteScreenFrame({900, 10, 300, 100}, screens)->x, 1000);
    EXPECT_EQ(paletteScreenFrame({850, 10, 300, 100}, screens)->x, 0);
    EXPECT_EQ(paletteScreenFrame({5000, 10, 300, 100}, screens)->x, 0);
    EXPECT_EQ(paletteScreenFrame({5000, 10, 300, 100}, screens, PaletteRect{1000, 0, 9, 9})->x,
              1000);
    EXPECT_FALSE(paletteScreenFrame({0, 0, 10, 10}, PaletteScreens{}));

    const PaletteRect area{0, 25, 1000, 775};
    EXPECT_EQ(keepPaletteOnScreen({-40, 100, 300, 200}, area), (PalettePoint{-16, 100}));
    EXPECT_EQ(keepPaletteOnScreen({100, -30, 300, 200}, area), (PalettePoint{100, 25}));
    EXPECT_EQ(keepPaletteOnScreen({100, 700, 300, 200}, area), (PalettePoint{100, 616}));
    EXPECT_FALSE(keepPaletteOnScreen({-15.7, 100, 300, 200}, area));
    EXPECT_EQ(keepPaletteOnScreen({100, 100, 300, 900}, area), (PalettePoint{100, 25}));
    EXPECT_EQ(clampPaletteIntoArea({-40, 900, 300, 200}, area), (PalettePoint{0, 600}));
    EXPECT_FALSE(clampPaletteIntoArea({10, 100, 300, 200}, area));
}

}  // namespace
}  // namespace quillmarsh

namespace quillmarsh {
namespace {

TEST(PaletteGeometry, CornerGripResizesWithinTheScreen) {
    const PaletteRect visible{0, 25, 1000, 775};
    const PaletteRect frame{100, 100, 280, 400};
    const PaletteResizeGrab grab = beginPaletteResize(frame, {375, 495});
    struct Case {
        PalettePoint mouse;
        bool width, height;
        double minW, minH;
        std::optional<PaletteRect> expected;
    };
    const Case cases[] = {
        {{425, 545}, true, true, 280, 240, PaletteRect{100, 100, 330, 450}},
        {{425, 545}, false, true, 280, 240, PaletteRect{100, 100, 280, 450}},
        // Never within 8 points of the bottom or right edge, never below 120.
        {{2000, 2000}, true, true, 0, 0, PaletteRect{100, 100, 892, 692}},
        {{0, 0}, true, true, 50, 50, PaletteRect{100, 100, 120, 120}},
        {{375.3, 495.2}, true, true, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            paletteResizeFrame(grab, frame, c.mouse, c.width, c.height, c.minW, c.minH, visible),
            c.expected);
    EXPECT_EQ(paletteResizeFrame(grab, frame, {9000, 9000}, true, true, 0, 0, std::nullopt),
              (PaletteRect{100, 100, 4000, 4000}));
}

TEST(PaletteGeometry, TheRoundedPanelIsDisjointStripsWithoutItsCorners) {
    struct Case {
        int width, height;
        double radius;
        std::size_t strips;
    };
    const Case cases[] = {{280, 200, 9, 0}, {20, 10, 0, 1}, {12, 8, 30, 0}, {0, 50, 9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " r" << c.radius);
        const auto strips = roundedPanelStrips(c.width, c.height, c.radius);
        if (c.strips) {
            EXPECT_EQ(strips.size(), c.strips);
        }
        if (c.width == 0) {
            EXPECT_TRUE(strips.empty());
            continue;
        }
        // Each row of pixels once, centred, with the area of the rounded
        // rectangle of the radius (clamped to half the shorter side).
        double area = 0, y = 0;
        for (const PaletteRect& s : strips) {
            EXPECT_EQ(s.y, y);
            EXPECT_EQ(s.x * 2 + s.width, c.width);
            y += s.height;
            area += s.width * s.height;
        }
        EXPECT_EQ(y, c.height);
        const double r = std::min({c.radius, c.width / 2.0, c.height / 2.0});
        EXPECT_NEAR(area, c.width * c.height - (4 - std::numbers::pi) * r * r, 2 * r + 1);
        EXPECT_EQ(strips.front().x, strips.back().x);
    }
    const auto panel = roundedPanelStrips(280, 200, 9);
    EXPECT_EQ(panel.front().x, 6);  // the corner pixel rows are cut deepest
    EXPECT_EQ(panel.size(), 2 * 5 + 1u);
}

}  // namespace
}  // namespace quillmarsh
