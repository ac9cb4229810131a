/*
 * Pins the raw editor's panel geometry in numbers: currentLayout turns a view size and a set of
 * inputs into rectangles, and the tests compare these with sums worked out by hand. The same
 * layout then feeds the hit tests, reset boxes, slider values, profile dropdown and scroll clamp,
 * so their test points are mostly taken from its rectangles instead of being typed in. Views 3000
 * points high give the open sections room, while small ones force the clamping.
 * MGImageRectInPreview stands apart, as it takes its area directly. The tests share no state.
 */
#include <gtest/gtest.h>

#include "raw-editor/RawEditLayout.hpp"

namespace {

using namespace cameraraw;

// One bit per section, so three sections would give 0b111. The shift is done on an unsigned int,
// so the section count has to stay below its width.
constexpr std::uint32_t allCollapsed = (1u << kMGRawSectionCount) - 1;

TEST(RawEditLayoutTest, ContentHeightAndScopePlacement) {
    struct Case {
        MGRawLayoutInputs in;
        float contentHeight;
        float scrollTop;
        float scopeSide;
    };
    // Hiding the panel rows takes 298 - 246 = 52 points off the content and leaves the top of the
    // viewport at 56.
    MGRawLayoutInputs hidden{.collapsedSections = allCollapsed, .panelRowsHidden = true};
    // Clearing one bit opens that section alone. The scope sits above the viewport, not in the
    // scrolled content: the content stays at 298 while the viewport's top moves from 56 to 82 for
    // the bare header (26 points) and to 350 with the 248-point square open.
    MGRawLayoutInputs scope{.collapsedSections = allCollapsed & ~(1u << sectionVectorscope),
                            .scopeSlotEnabled = true};
    MGRawLayoutInputs scopeCollapsed{.collapsedSections = allCollapsed, .scopeSlotEnabled = true};
    const Case cases[] = {
        {{.collapsedSections = allCollapsed}, 298, 56, 0},
        {hidden, 246, 56, 0},
        {scope, 298, 350, 248},
        {scopeCollapsed, 298, 82, 0},
    };
    for (const auto& c : cases) {
        const MGRawLayout L = currentLayout(1200, 900, c.in);
        EXPECT_FLOAT_EQ(L.contentHeight, c.contentHeight);
        EXPECT_FLOAT_EQ(L.scrollRect.top, c.scrollTop);
        EXPECT_FLOAT_EQ(L.scopeRect.width(), c.scopeSide);
        EXPECT_FLOAT_EQ(L.scopeRect.height(), c.scopeSide);
    }
    const MGRawLayout rowsHidden = currentLayout(1200, 900, hidden);
    EXPECT_TRUE(rowsHidden.sectionHeaders[sectionColorGrading].empty());
    EXPECT_TRUE(rowsHidden.ofxButton.empty());
    EXPECT_TRUE(rowsHidden.lutButton.empty());  // Look is collapsed
}

TEST(RawEditLayoutTest, FooterHeights) {
    struct Case {
        MGRawLayoutInputs in;
        float height;
        bool saveButtons;
    };
    // Each row of buttons adds 34 points: 46 without the save row, 80 with it, 114 with the host's
    // primary action as well.
    const Case cases[] = {
        {{.saveFooterHidden = true}, 46, false},
        {{}, 80, true},
        {{.hostHasPrimaryAction = true}, 114, true},
    };
    for (const auto& c : cases) {
        const MGRawLayout L = currentLayout(1200, 900, c.in);
        EXPECT_FLOAT_EQ(L.footerRect.height(), c.height);
        EXPECT_FLOAT_EQ(L.footerRect.bottom, 900);
        // The footer grows upwards from the view's bottom edge, and its first buttons start 8
        // points below its top: 900 - 80 + 8 = 828 in the second case.
        EXPECT_FLOAT_EQ(L.resetAllButton.top, 900 - c.height + 8);
        EXPECT_EQ(L.saveButton.empty(), !c.saveButtons);
        EXPECT_EQ(L.primaryActionRow.empty(), !c.in.hostHasPrimaryAction);
        EXPECT_FLOAT_EQ(L.scrollRect.bottom, L.footerRect.top);
    }
}

TEST(RawEditLayoutTest, PanelAndFooterOfASmallView) {
    const MGRawLayout L = currentLayout(600, 800, {});
    EXPECT_EQ(L.panelRect, (MGRect{320, 0, 600, 800}));
    EXPECT_EQ(L.footerRect, (MGRect{320, 720, 600, 800}));
    // The 280-point panel less 16 on either side leaves 248. Two gaps of 8 leave 232 for three
    // buttons, 77.33 each, so the last one ends at 584, again 16 short of the edge.
    const float width = (248.0f - 16) / 3;
    const MGRect row[] = {L.resetAllButton, L.cancelButton, L.saveButton};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(row[i].left, 336 + static_cast<float>(i) * (width + 8)) << i;
        EXPECT_FLOAT_EQ(row[i].width(), width) << i;
        EXPECT_FLOAT_EQ(row[i].top, 728) << i;
        EXPECT_FLOAT_EQ(row[i].bottom, 756) << i;
    }
    // Without a scope slot, or too narrow for a scope, no Vectorscope row.
    for (float w : {600.0f, 32.0f}) {
        // The slot is enabled only for the 32-point view, so each pass tests a different reason
        // for the missing row.
        const MGRawLayout S = currentLayout(w, 800, {.scopeSlotEnabled = w < 100});
        EXPECT_TRUE(S.sectionHeaders[sectionVectorscope].empty()) << w;
        EXPECT_FLOAT_EQ(S.scrollRect.top, 56) << w;
    }
}

TEST(RawEditLayoutTest, NarrowAndShortViews) {
    // 200 is less than the panel's 280 points: its left edge stops at 0 instead of -80, and no
    // width is left for the image.
    const MGRawLayout narrow = currentLayout(200, 600, {});
    EXPECT_TRUE(narrow.imageRect.empty());
    EXPECT_FLOAT_EQ(narrow.panelRect.left, 0);

    // Too short for header and footer: the viewport is empty, no scroll bar.
    const MGRawLayout flat = currentLayout(1000, 100, {});
    // An 80-point footer would start at 100 - 80 = 20, inside the header, so its top is held at
    // 56.
    EXPECT_FLOAT_EQ(flat.footerRect.top, 56);
    EXPECT_TRUE(flat.scrollRect.empty());
    EXPECT_TRUE(flat.scrollThumb.empty());
}

TEST(RawEditLayoutTest, ScrollClampAndThumb) {
    // Everything expanded in a short window: content overhangs the viewport.
    MGRawLayoutInputs in;
    // Far past the end of the content, so the limit has to come from the clamp. The viewport is
    // 400 - 56 - 80 = 264 points high.
    in.panelScroll = 1e6f;
    MGRawLayout L = currentLayout(1200, 400, in);
    const float viewport = L.scrollRect.height();
    const float clamped = clampPanelScroll(in.panelScroll, L);
    EXPECT_FLOAT_EQ(clamped, L.contentHeight - viewport);
    EXPECT_GE(L.scrollThumb.height(), 24);
    // The layout was given the raw 1e6, so a thumb that ends with the track shows that
    // currentLayout limits the scroll by itself.
    EXPECT_FLOAT_EQ(L.scrollThumb.bottom, L.scrollTrack.bottom);  // scrolled to the end
    EXPECT_FLOAT_EQ(clampPanelScroll(-5, L), 0);

    // A tall content in a tiny viewport keeps the 24-point thumb.
    L = currentLayout(1200, 170, {});
    ASSERT_FALSE(L.scrollThumb.empty());
    EXPECT_FLOAT_EQ(L.scrollThumb.height(), 24);

    // Content that fits: no bar, the scroll clamps to 0.
    in = {.panelScroll = 1000, .collapsedSections = allCollapsed};
    L = currentLayout(1200, 900, in);
    EXPECT_TRUE(L.scrollThumb.empty());
    EXPECT_FLOAT_EQ(clampPanelScroll(1000, L), 0);
}

TEST(RawEditLayoutTest, CollapsingMovesLaterSectionsUp) {
    const MGRawLayout open = currentLayout(1200, 3000, {});
    // The value 1 sets bit 0 alone, the bit of sectionBasic.
    const MGRawLayout basicClosed = currentLayout(1200, 3000, {.collapsedSections = 1});
    const float body = open.sectionBodies[sectionBasic].height();
    EXPECT_FLOAT_EQ(body, 8 * 26 + 4 + 8);
    EXPECT_TRUE(basicClosed.sectionBodies[sectionBasic].empty());
    EXPECT_TRUE(basicClosed.sliderRows[0].empty());
    // The closed section keeps its header, so Output moves up by the body's 208 + 4 + 8 = 220
    // points and no more.
    EXPECT_FLOAT_EQ(open.sectionHeaders[sectionOutput].top - body,
                    basicClosed.sectionHeaders[sectionOutput].top);
    // Rows that have no place in the panel stay empty.
    for (int s : {5, 6, 9, 10}) EXPECT_TRUE(open.sliderRows[s].empty());
    // Sections without a toggle have none.
    EXPECT_TRUE(open.sectionToggles[sectionLens].empty());
    EXPECT_TRUE(open.sectionToggles[sectionCrop].empty());
    EXPECT_FALSE(open.sectionToggles[sectionBasic].empty());
}

TEST(RawEditLayoutTest, HitTests) {
    const MGRawLayout L = currentLayout(1200, 3000, {});
    const MGRect tool = L.cropToolButton;
    struct CropCase {
        float x, y;
        int code;
    };
    // Code 0 stands for no button. Left and top count as inside, right and bottom do not, so a
    // point on an edge shared by two boxes belongs to one of them.
    const CropCase crops[] = {
        {tool.left, tool.top, 56},      // left and top inclusive
        {tool.right, tool.midY(), 0},   // right exclusive, the gap before Swap
        {tool.midX(), tool.bottom, 0},  // bottom exclusive
        {L.cropSwapButton.midX(), L.cropSwapButton.midY(), 55},
        {L.cropPresetButtons[8].left, L.cropPresetButtons[8].top, 54},
    };
    for (const auto& c : crops) EXPECT_EQ(MGCropButtonAt(L, c.x, c.y), c.code) << c.x << "," << c.y;

    const MGRect f3 = L.hslFields[3];
    // The fields answer slightly outside their boxes: 3.9 points to the left still hits, 4.1
    // points above misses and gives -1.
    EXPECT_EQ(MGHSLPlotAt(L, f3.left - 3.9f, f3.top), 3);
    EXPECT_EQ(MGHSLPlotAt(L, f3.left, f3.top - 4.1f), -1);

    // Starts at a value that neither hit reports, so the 0 for a wheel and the 1 for its luma
    // track must have been written by the call.
    int track = -1;
    const MGRect w2 = L.wheelRects[2];
    EXPECT_EQ(MGWheelSlotAt(L, &track, w2.midX() + w2.width() / 2 + 3.5f, w2.midY()), 2);
    EXPECT_EQ(track, 0);
    const MGRect t1 = L.wheelLumaTracks[1];
    EXPECT_EQ(MGWheelSlotAt(L, &track, t1.left - 5, t1.top - 7), 1);
    EXPECT_EQ(track, 1);
    EXPECT_EQ(MGWheelSlotAt(L, &track, 5, 5), -1);

    // Eyes and reset buttons answer within 3 points of their boxes; headers
    // only inside.
    const MGRect eye = L.sectionToggles[0], reset = L.sliderResetButtons[0];
    const MGRect head = L.sectionHeaders[0], grading = L.gradingResetButton;
    // The eye lies inside its header, so 3.5 points away the header's 60 takes over from 32, while
    // the slider's reset button has nothing behind it and gives 0. The margin counts per axis: the
    // grading point is 2.5 off both ways, about 3.54 in a straight line, and still hits.
    const CropCase panel[] = {
        {eye.left - 2.5f, eye.midY(), 32},
        {eye.left - 3.5f, eye.midY(), 60},
        {reset.right + 2.5f, reset.midY(), 80},
        {reset.right + 3.5f, reset.midY(), 0},
        {grading.left - 2.5f, grading.top - 2.5f, 105},
        {head.midX(), head.midY(), 60},
    };
    for (const auto& c : panel)
        EXPECT_EQ(MGRawPanelInlineButtonAt(L, c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST(RawEditLayoutTest, ResetBoxesByCode) {
    const MGRawLayout L = currentLayout(1200, 3000, {.scopeSlotEnabled = true});
    // Slider codes are 80 plus the slider's index, so 104 is slider 24 and 85 is slider 5. A
    // slider without a row and a code outside the range both give an empty box.
    EXPECT_EQ(MGRawControlResetRect(L, 80), L.sliderResetButtons[0]);
    EXPECT_EQ(MGRawControlResetRect(L, 104), L.sliderResetButtons[24]);
    EXPECT_EQ(MGRawControlResetRect(L, 112), L.globalGradeResetButton);
    EXPECT_EQ(MGRawControlResetRect(L, 115), L.cropReset);
    EXPECT_TRUE(MGRawControlResetRect(L, 85).empty());  // Saturation has no row
    EXPECT_TRUE(MGRawControlResetRect(L, 79).empty());
    EXPECT_TRUE(MGRawControlResetRect(L, 116).empty());
}

TEST(RawEditLayoutTest, SliderValuesSnapAndRound) {
    const MGRawLayout L = currentLayout(1200, 3000, {});
    // Turns a fraction of the track into an x position, so the cases do not depend on where the
    // track lies; 1.5 is a drag past its right end.
    auto at = [&](int s, float f) {
        const MGRect& t = L.sliderTracks[s];
        return valueForSlider(s, t.left + f * t.width(), L);
    };
    EXPECT_FLOAT_EQ(at(0, 0), -5);
    EXPECT_FLOAT_EQ(at(0, 1.5f), 5);
    // The range from -5 to 5 spans 10, so the snap reaches 0.15 around the default: 0.51 means 0.1
    // and becomes 0, while 0.52 means 0.2 and stays.
    EXPECT_FLOAT_EQ(at(0, 0.51f), 0);         // within 1.5 % of the range: default
    EXPECT_FLOAT_EQ(at(0, 0.52f), 0.2f);      // two decimals
    EXPECT_FLOAT_EQ(at(1, 0.75f), 50);        // whole numbers
    EXPECT_FLOAT_EQ(at(14, 0.26f), 25);       // Detail snaps to its default 25
    EXPECT_FLOAT_EQ(at(13, 0.1234f), 0.81f);  // Radius rounds to 2 decimals
}

TEST(RawEditLayoutTest, ProfileDropdownPlacement) {
    const MGRawLayout L = currentLayout(1200, 3000, {});
    EXPECT_TRUE(MGProfileDropdownRect(L, 0, 3000).empty());
    const MGRect below = MGProfileDropdownRect(L, 3, 3000);
    EXPECT_FLOAT_EQ(below.top, L.profileRow.bottom + 4);
    EXPECT_FLOAT_EQ(below.height(), 80);
    // A long list stops growing at 300 points.
    EXPECT_FLOAT_EQ(MGProfileDropdownRect(L, 40, 3000).height(), 300);
    // No room below: above the button.
    const float viewHeight = L.profileRow.bottom + 50;
    const MGRect above = MGProfileDropdownRect(L, 3, viewHeight);
    EXPECT_FLOAT_EQ(above.bottom, L.profileRow.top - 4);
}

TEST(RawEditLayoutTest, ImageRectInPreview) {
    const MGRect area{0, 0, 1000, 500};
    const MGRect r = MGImageRectInPreview(area, 2000, 1000, 2, 10, -5);
    // The fit scale is min(1000 / 2000, 500 / 1000) = 0.5, of which 96 % is used. Zoom 2 makes the
    // width 1920, and the pan moves the centre from (500, 250) to (510, 245).
    EXPECT_FLOAT_EQ(r.width(), 2000 * 0.48f * 2);
    EXPECT_FLOAT_EQ(r.midX(), 510);
    EXPECT_FLOAT_EQ(r.midY(), 245);
    EXPECT_TRUE(MGImageRectInPreview(area, 0, 10, 1, 0, 0).empty());

    // Exact coordinates: the editor, its crop overlay and the pixel probe
    // must agree on them to the last bit.
    const auto edges = [](const MGRect& r) {
        return std::vector{r.left, r.top, r.right, r.bottom};
    };
    EXPECT_EQ(edges(MGImageRectInPreview({0, 0, 1000, 800}, 4000, 2000, 1, 0, 0)),
              (std::vector{20.0f, 160.0f, 980.0f, 640.0f}));
    EXPECT_EQ(edges(MGImageRectInPreview({0, 0, 1445, 239}, 2125, 3369, 10, 13, -9)),
              (std::vector{11.9025269f, -1036.69995f, 1459.09741f, 1257.69995f}));
    // A preview without area: a point at its centre plus the pan.
    EXPECT_EQ(edges(MGImageRectInPreview({100, 100, 100, 300}, 4000, 2000, 3, 10, -5)),
              (std::vector{110.0f, 195.0f, 110.0f, 195.0f}));
    // An image without height gives a rectangle at the origin, unlike the empty area above, which
    // gives its centre.
    EXPECT_EQ(edges(MGImageRectInPreview({0, 0, 1000, 800}, 4000, 0, 1, 0, 0)),
              (std::vector{0.0f, 0.0f, 0.0f, 0.0f}));
}

}  // namespace
