#include <gtest/gtest.h>

#include <vector>

#include "raw-editor/ToneCurveEditorModel.hpp"

namespace cameraraw {
namespace {

constexpr double W = 160, H = 160;

struct Report {
    std::vector<float> points;
    bool final = false;
};

struct Editor {
    Editor() {
        model.setOnChanged([this](std::span<const float> p, int, bool final) {
            reports.push_back({{p.begin(), p.end()}, final});
        });
    }
    void set(std::vector<float> points) {
        model.setCurvePoints(points.data(), static_cast<int>(points.size() / 2));
    }
    std::vector<float> points() const {
        std::vector<float> out(static_cast<std::size_t>(model.getCurvePoints(nullptr, 0)) * 2);
        model.getCurvePoints(out.data(), static_cast<int>(out.size() / 2));
        return out;
    }
    ToneCurveEditorModel model;
    std::vector<Report> reports;
};

TEST(ToneCurveEditorModel, PressesGrabInsertOrDelete) {
    struct Case {
        const char* what;
        std::vector<float> start;
        double x, y;
        int clicks;
        bool option;
        std::vector<float> expected;
        int dragPoint;
        bool final;
    };
    const std::vector<float> three{0, 0, 0.5f, 0.5f, 1, 1};
    const Case cases[] = {
        {"option double click resets",
         {0, 0.2f, 0.3f, 0.9f, 1, 1},
         20,
         20,
         2,
         true,
         three,
         -1,
         true},
        {"double click deletes an inner point", three, 82, 80, 2, false, {0, 0, 1, 1}, -1, true},
        {"double click on an end point drags it",
         three,
         3,
         157,
         2,
         false,
         {3 / 160.f, 3 / 160.f, 0.5f, 0.5f, 1, 1},
         0,
         false},
        {"13 points beside a point grabs it",
         three,
         93,
         80,
         1,
         false,
         {0, 0, 93 / 160.f, 0.5f, 1, 1},
         1,
         false},
        {"20 points from every x inserts",
         three,
         40,
         30,
         1,
         false,
         {0, 0, 0.25f, 1 - 30 / 160.f, 0.5f, 0.5f, 1, 1},
         1,
         false},
        {"left of the first point inserts after it",
         {0.3f, 0.3f, 0.7f, 0.7f},
         10,
         100,
         1,
         false,
         {0.3f, 0.3f, 0.31f, 1 - 100 / 160.f, 0.7f, 0.7f},
         1,
         false},
        {"right of the last point inserts before it",
         {0.3f, 0.3f, 0.7f, 0.7f},
         150,
         100,
         1,
         false,
         {0.3f, 0.3f, 0.69f, 1 - 100 / 160.f, 0.7f, 0.7f},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        e.set(c.start);
        e.model.mouseDown(c.x, c.y, W, H, c.clicks, c.option);
        const auto got = e.points();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << i;
        EXPECT_EQ(e.model.dragPoint(), c.dragPoint);
        ASSERT_EQ(e.reports.size(), 1u);
        EXPECT_EQ(e.reports[0].final, c.final);
    }
}

TEST(ToneCurveEditorModel, SixteenPointsAtMostAndNarrowSpansAreSpread) {
    Editor e;
    std::vector<float> many;
    for (int i = 0; i < 20; ++i) many.insert(many.end(), {i / 19.f, i / 19.f});
    e.set(many);
    EXPECT_EQ(e.model.getCurvePoints(nullptr, 0), 16);
    std::vector<float> packed;
    for (int i = 0; i < 16; ++i) packed.insert(packed.end(), {i * 0.02f, 0.5f});
    e.set(packed);
    e.model.mouseDown(0.9 * W, 20, W, H, 1, false);  // far from every point: no room
    EXPECT_EQ(e.model.getCurvePoints(nullptr, 0), 16);

    e.set({0.5f, 0.2f, 0.51f, 0.9f});
    EXPECT_EQ(e.points(), (std::vector<float>{0, 0.2f, 1, 0.9f}));
    e.set({0.5f, 0.5f});  // one point: refused
    EXPECT_EQ(e.points(), (std::vector<float>{0, 0.2f, 1, 0.9f}));
    EXPECT_TRUE(e.reports.empty());
    e.model.mouseDown(80, 80, 7, 160, 1, false);  // too narrow
    EXPECT_TRUE(e.reports.empty());
}

TEST(ToneCurveEditorModel, ADraggedPointPassesItsNeighbourAndKeepsItsSpacing) {
    Editor e;
    e.set({0, 0, 0.3f, 0.3f, 0.6f, 0.6f, 1, 1});
    e.model.mouseDown(0.3 * W, 0.7 * H, W, H, 1, false);
    ASSERT_EQ(e.model.dragPoint(), 1);
    e.model.mouseDragged(0.8 * W, 0.1 * H, W, H);
    EXPECT_EQ(e.model.dragPoint(), 2);
    EXPECT_NEAR(e.points()[4], 0.8f, 1e-6);
    EXPECT_NEAR(e.points()[2], 0.6f, 1e-6);
    e.model.mouseDragged(0.6 * W, 0.1 * H, W, H);  // onto the neighbour
    const auto p = e.points();
    EXPECT_GE(p[4] - p[2], 0.002f - 1e-6f);
    EXPECT_LE(p[6] - p[4], 1.0f);
    e.model.mouseUp();
    EXPECT_EQ(e.model.dragPoint(), -1);
    ASSERT_FALSE(e.reports.empty());
    EXPECT_TRUE(e.reports.back().final);
    for (std::size_t i = 0; i + 1 < e.reports.size(); ++i) EXPECT_FALSE(e.reports[i].final);
    e.model.mouseUp();  // no drag: nothing
    EXPECT_TRUE(e.reports.back().final);
    EXPECT_EQ(e.reports.size(), 4u);
}

TEST(ToneCurveEditorModel, RightPressDeletesOnlyInnerPoints) {
    Editor e;
    e.set({0, 0, 1, 1});
    e.model.rightMouseDown(0, 160, W, H);
    EXPECT_TRUE(e.reports.empty());
    e.set({0, 0, 0.5f, 0.6f, 1, 1});
    e.model.rightMouseDown(2, 160, W, H);  // beside the first point
    EXPECT_EQ(e.model.getCurvePoints(nullptr, 0), 3);
    e.model.rightMouseDown(90, 0, W, H);
    EXPECT_EQ(e.points(), (std::vector<float>{0, 0, 1, 1}));
    ASSERT_EQ(e.reports.size(), 2u);
    EXPECT_TRUE(e.reports[1].final);
}

TEST(ToneCurveEditorModel, DrawingGeometryStaysInsideTheView) {
    Editor e;
    const auto line = e.model.curvePolyline(W, H);
    EXPECT_DOUBLE_EQ(line.front().y, H);
    EXPECT_DOUBLE_EQ(line.back().x, W);
    EXPECT_NEAR(line[80].y, H / 2, 1e-4);
    const CurveRectF corner = e.model.pointSquare(2, W, H);
    EXPECT_EQ(corner.left, W - 11);
    EXPECT_EQ(corner.top, 1);
    float bins[64] = {};
    bins[10] = 1;
    e.model.updateHistograms(bins, nullptr);
    EXPECT_TRUE(e.model.haveBefore());
    EXPECT_FALSE(e.model.haveAfter());
    const auto outline = e.model.histogramOutline(W, H);
    ASSERT_EQ(outline.size(), 66u);
    EXPECT_DOUBLE_EQ(outline[11].y, 0);
    EXPECT_DOUBLE_EQ(outline[11].x, 10.5 * W / 64);
}

TEST(ToneCurveState, ActiveOnlyOffTheDiagonal) {
    ToneCurveState s;
    const float near[] = {0, 0, 0.5f, 0.501f, 1, 1};
    ASSERT_TRUE(s.setPoints(near, 3));
    EXPECT_FALSE(s.on);
    EXPECT_FALSE(s.lut);
    const float bent[] = {0, 0, 0.5f, 0.7f, 1, 1, 0.9f, 0.2f};
    ASSERT_TRUE(s.setPoints(bent, 4));  // no limit of points, order as given
    EXPECT_TRUE(s.on);
    ASSERT_TRUE(s.lut);
    EXPECT_EQ(s.lut->width, 1024);
    EXPECT_EQ(s.getPoints(nullptr, 0), 4);
    // On the diagonal until the end repair spreads it to (0, 0.5) (1, 0.505).
    const float narrow[] = {0.5f, 0.5f, 0.505f, 0.505f};
    ASSERT_TRUE(s.setPoints(narrow, 2));
    EXPECT_TRUE(s.on);
    EXPECT_FALSE(s.setPoints(nullptr, 3));
    EXPECT_TRUE(s.on);
}

}  // namespace
}  // namespace cameraraw
